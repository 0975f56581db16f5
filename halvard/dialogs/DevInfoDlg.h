#pragma once
// The overview of all rack slots: one row per slot with its number and, for a mounted model, the
// rack's product, name, run mode, address, port and firmware. It opens no other dialog: it asks
// its opener for the IP address or properties dialog of a slot by signal.
//
// "Set IP Address" (button and item menu alike) is offered for a connected rack whose model is
// not the Kovar-A, or a Kovar-A whose firmware is 3.12.0 or later, compared number by number.
// The header menu shows and hides the columns that are not fixed; every dialog starts from the
// default columns.
#include "ui_DeviceInfoDlg.h"

#include "app/HlvdStatus.h"

#include <QDialog>
#include <QVector>

namespace Hlvd {
class HlvdObject;
}

class DevInfoDlg : public QDialog {
    Q_OBJECT
public:
    struct TTitleState {
        const char* title;
        s32 width;
        bool shown;
        bool fixed;
    };

    explicit DevInfoDlg(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~DevInfoDlg() override;

    // Once: keeps the document and fills the rows; KLIB_E_FAIL without a document or on a second
    // call.
    [[nodiscard]] kerr_t init(Hlvd::HlvdObject* document);
    [[nodiscard]] kerr_t setupContents();
    void updateHeader();
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Both always 0.
    kerr_t openHeaderContextMenu();
    kerr_t openItemContextMenu(unsigned row);
    // The current row's slot index; KLIB_E_FAIL without a current row.
    [[nodiscard]] kerr_t getSelectedId(unsigned& slot) const;
    bool isDeviceConnected(unsigned slot) const;
    // Whether the IP address of the slot's rack may be set now.
    bool canSetIPAddress(unsigned slot) const;

    // The lowest Kovar-A firmware that takes its IP settings from the dialog.
    static const char* const kKovarIPSetupVersion;

signals:
    void requestSetIPAddress(quint32 unitId);
    void requestDetail(quint32 unitId);
    void requestFirmareUpdate();

public slots:
    // Each always 0: without a current row the button does nothing.
    kerr_t onSetIPAddr();
    kerr_t onDetail();
    kerr_t onFirmUpdate();
    void onItemSelectionChanged();

private:
    Hlvd::HlvdObject* m_document = nullptr;
    Ui_DeviceInfoDlg m_ui;
    QVector<TTitleState> m_titleStates;
};
