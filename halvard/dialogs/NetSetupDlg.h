#pragma once
// Chooses the host interface on which the document looks for racks, or "Offline": one row per
// IPv4 address of every usable interface (up, running, able to multicast), sorted by name under
// the "Offline" row, the document's current one preselected. OK hands the current row's MAC and
// address to the document; "Offline" hands two empty texts.
#include "ui_NetSetupDlg.h"

#include "app/HlvdStatus.h"

#include <QDialog>

namespace Hlvd {
class HlvdObject;
}

class NetSetupDlg : public QDialog {
    Q_OBJECT
public:
    enum Column { kNameColumn = 0, kAddressColumn = 1, kMaskColumn = 2, kMacColumn = 3 };

    explicit NetSetupDlg(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~NetSetupDlg() override;

    // Once: keeps the document and the save-confirm flag (passed on to the document) and fills
    // the list; KLIB_E_FAIL without a document, on a second call or when a row cannot be made.
    [[nodiscard]] kerr_t init(Hlvd::HlvdObject* document, bool withSaveConfirm);
    [[nodiscard]] kerr_t setupContents();

public slots:
    void accept() override;
    void itemDoubleClickedSlot(QTreeWidgetItem* item, int column);

private:
    Ui_NetSetupDlg m_ui;
    Hlvd::HlvdObject* m_document = nullptr;
    bool m_withSaveConfirm = true;
};
