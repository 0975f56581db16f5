#pragma once
// How one mounted rack gets its IPv4 address at its next start, and the static address, mask and
// gateway it then uses. The dialog reads the rack's memory when it opens and writes the user's
// settings back with context 1 on OK; the rack's connection carries them to the rack.
//
// Only the Kovar-A's mode can be chosen (and is written); other models show their current mode.
// In every mode each of the twelve fields must hold an octet (one to three digits, 0 to 255) and
// is written as checked; with "Static IP (Manual)" the settings' rules are checked as well. Each
// failure is named in a warning with the focus on the field to correct, and nothing is written. A refused write keeps the dialog open: the workgroup
// manager's refusal (0x80030401) as a "Confirmation", any other as a warning that the settings
// could not be stored. Writes made before the refusal stay.
#include "ui_IpAddrDlg.h"

#include "app/HlvdStatus.h"

#include <QButtonGroup>
#include <QDialog>
#include <QVector>

class IHDev;
class QLineEdit;

namespace Hlvd {
class HlvdObject;
}

// The note under the static settings, shown for every model.
extern const char* const kNoteMsg_relaunch;

class IpAddrDlg : public QDialog {
    Q_OBJECT
public:
    // The code of a Kovar-A's memory while a workgroup manager holds the rack.
    static constexpr kerr_t kWorkgroupRefusal = static_cast<kerr_t>(0x80030401u);
    static constexpr int kStaticManualMode = 3;

    explicit IpAddrDlg(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~IpAddrDlg() override;

    // Once: keeps the document and the slot and fills the dialog from the rack's memory; a
    // failure means the dialog is not to be shown.
    [[nodiscard]] kerr_t init(Hlvd::HlvdObject* document, unsigned slot);
    [[nodiscard]] kerr_t setupContents();
    [[nodiscard]] kerr_t confirmAddress();
    // Every field an octet, else the warning of its group; the three addresses as checked.
    [[nodiscard]] kerr_t confirmOctets(u32& address, u32& mask, u32& gateway);
    // The four fields' octets, the first in the top byte; a field that is no octet gets the focus.
    [[nodiscard]] kerr_t getUint32Addr(const QVector<QLineEdit*>& fields, u32& out) const;
    [[nodiscard]] kerr_t check1stOct(u8 octet) const;
    [[nodiscard]] kerr_t checkSubnetMask(u32 mask) const;
    [[nodiscard]] kerr_t checkIpAddr(u32 mask, u32 address) const;
    [[nodiscard]] kerr_t checkDefaultGateway(u32 mask, u32 address, u32 gateway) const;
    [[nodiscard]] kerr_t getIpEditFromMem(IHDev& device, const char* format, QVector<QLineEdit*>& fields);
    // Writes the four fields' octets; a field that is no octet writes nothing of the group.
    [[nodiscard]] kerr_t setIpEditToMem(IHDev& device, const char* format, QVector<QLineEdit*>& fields);
    [[nodiscard]] kerr_t setSelectModeToMem(IHDev& device, int mode);
    bool isIPSelectEnabled() const;
    void setupUiIpEdit(QLineEdit** fields, unsigned count, QVector<QLineEdit*>& out);

public slots:
    // Run by OK: 0 when the dialog was accepted, else the failure (the dialog stays open).
    [[nodiscard]] kerr_t aboutToAccept();

private:
    // The rule failed: the warning, then the focus to the field to correct. Always KLIB_E_FAIL.
    [[nodiscard]] kerr_t refuse(const char* message, QLineEdit* focus);
    // The first failing write's status; the writes before it stay.
    [[nodiscard]] kerr_t writeSettings(IHDev& device, int mode);

    Hlvd::HlvdObject* m_document = nullptr;
    unsigned m_slot = 0;
    Ui_IpAddrDlg m_ui;
    QButtonGroup m_modeGroup;
    QVector<QLineEdit*> m_addressFields;
    QVector<QLineEdit*> m_maskFields;
    QVector<QLineEdit*> m_gatewayFields;
};
