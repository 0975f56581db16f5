#pragma once
// Everything the rack of one slot reported about itself, read-only: one column of values under
// sixteen row titles, read once when the dialog opens. A slot without device information shows
// the titles with empty values.
#include "ui_PropDlg.h"

#include "app/HlvdStatus.h"

#include "device/rackinterface/HDevInfo.h"

#include <QDialog>

namespace Hlvd {
class HlvdObject;
}

class PropDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int kNumRows = 16;
    static constexpr int kParameterRow = 8;

    explicit PropDlg(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~PropDlg() override;

    [[nodiscard]] kerr_t setupUiTableTitle();
    // Once: keeps the document and the slot and fills the values; KLIB_E_FAIL without a document
    // or on a second call.
    [[nodiscard]] kerr_t init(Hlvd::HlvdObject* document, unsigned slot);
    [[nodiscard]] kerr_t setupContents();
    // The parameter-set version on one line per part: each "," becomes a line break, and the
    // row grows to hold the lines.
    [[nodiscard]] kerr_t replaceCommaWithNewLineSPCVerText(HDevInfo* info);
    [[nodiscard]] kerr_t setItemText(int row, const QString& text);

private:
    Hlvd::HlvdObject* m_document = nullptr;
    unsigned m_slot = 0;
    Ui_PropDlg m_ui;
};
