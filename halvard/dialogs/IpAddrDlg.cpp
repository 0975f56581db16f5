/*
 * Edits the IP settings a rack uses after its next start. init reads the mode and the twelve
 * octets from the rack's memory into radio buttons and fields; OK runs aboutToAccept, which checks
 * the fields, writes them back and closes the dialog only when every write succeeded. Address,
 * mask and gateway are handled as three groups of four fields, where the position in the group is
 * also the element index in memory. For checking, a group is packed into one 32-bit number with
 * the first octet on top.
 */
#include "dialogs/IpAddrDlg.h"
#include "KLIB/klib_status.h"

#include "app/DevStateAddresses.h"
#include "app/HlvdObject.h"
#include "device/rackinterface/IHDev.h"
#include "msgbox/MessageBoxes.h"

#include <QIntValidator>
#include <QMessageBox>

const char* const kNoteMsg_relaunch =
    "To enable this setting,\n Please restart the target device in Static IP (Manual) mode.";

namespace {

// Has to match the constant of the same name in the device information dialog, which decides
// whether this dialog is offered.
constexpr int kKovarModelType = 6;
constexpr int kOctetsPerAddress = 4;

const QString kCurrentModeAddress = QStringLiteral("/Current/Dev:0/CurrIPSelectMode:0");
const QString kNextModeAddress = QStringLiteral("/Current/Dev:0/NextIPSelectMode:0");
// Every family table has these three parameters with four elements under Dev 0, so the same
// addresses serve all racks.
const char* const kNextAddressFormat = "/Current/Dev:0/NextIPAddress:%d";
const char* const kNextMaskFormat = "/Current/Dev:0/NextSubnetMask:%d";
const char* const kNextGatewayFormat = "/Current/Dev:0/NextDefaultGateway:%d";

const char* const kTitle = "IP Address";
const char* const kInvalidAddress = "Invalid IP Address.";
const char* const kInvalidMask = "Invalid Subnet Mask.";
const char* const kInvalidGateway = "Invalid Gateway Address.";
const char* const kNotStored = "The IP settings could not be stored.";

// The address of element index: the format's "%d" replaced by the index.
QString elementAddress(const char* format, int index)
{
    // Each format holds a single "%d": kNextMaskFormat with index 2 gives
    // "/Current/Dev:0/NextSubnetMask:2".
    return QString::fromUtf8(format).replace(QStringLiteral("%d"), QString::number(index));
}

constexpr int kMostOctetDigits = 3;
constexpr u32 kHighestOctet = 255;

// An octet is one to three decimal digits up to 255, nothing else: a sign, a blank or an empty
// field is none, and a number above 255 is refused whole (the rack's memory would clamp it).
bool octetOf(const QLineEdit* field, u32& octet)
{
    const QString text = field->text();
    // Limiting the length first keeps the sum below at 999 or less, so it cannot overflow.
    if (text.isEmpty() || text.size() > kMostOctetDigits)
        return false;
    octet = 0;
    for (const QChar character : text) {
        if (character < QLatin1Char('0') || character > QLatin1Char('9'))
            return false;
        octet = octet * 10 + static_cast<u32>(character.unicode() - '0');
    }
    // "300" is summed to 300 and refused here, while "007" passes as 7. After a false result octet
    // may hold such a partial or oversized number, so callers must not use it.
    return octet <= kHighestOctet;
}

} // namespace

IpAddrDlg::IpAddrDlg(QWidget* parent, Qt::WindowFlags flags) : QDialog(parent, flags)
{
    m_ui.setupUi(this);
    setWindowFlags((windowFlags() &
                    ~(Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint | Qt::WindowContextHelpButtonHint)) |
                   Qt::CustomizeWindowHint);
    // The order matters: the ids 0 to 3 handed out below are the mode numbers read from and
    // written to the rack's memory. Swapping two buttons would store the wrong mode.
    QRadioButton* const modes[] = {m_ui.m_btnLinkLocal, m_ui.m_btnDhcp, m_ui.m_btnIpUnitId, m_ui.m_btnIpManual};
    int id = 0;
    for (QRadioButton* button : modes)
        m_modeGroup.addButton(button, id++);
    m_modeGroup.setExclusive(true);
    QLineEdit* address[] = {m_ui.m_ipOct1, m_ui.m_ipOct2, m_ui.m_ipOct3, m_ui.m_ipOct4};
    QLineEdit* mask[] = {m_ui.m_subOct1, m_ui.m_subOct2, m_ui.m_subOct3, m_ui.m_subOct4};
    QLineEdit* gateway[] = {m_ui.m_gwOct1, m_ui.m_gwOct2, m_ui.m_gwOct3, m_ui.m_gwOct4};
    setupUiIpEdit(address, kOctetsPerAddress, m_addressFields);
    setupUiIpEdit(mask, kOctetsPerAddress, m_maskFields);
    setupUiIpEdit(gateway, kOctetsPerAddress, m_gatewayFields);
    m_ui.m_noteLabel->setText(QString::fromUtf8(kNoteMsg_relaunch));
    // OK runs the checks and the writes; only they close the dialog.
    disconnect(m_ui.buttonBox, &QDialogButtonBox::accepted, this, nullptr);
    connect(m_ui.buttonBox, &QDialogButtonBox::accepted, this, &IpAddrDlg::aboutToAccept);
}

IpAddrDlg::~IpAddrDlg() = default;

void IpAddrDlg::setupUiIpEdit(QLineEdit** fields, unsigned count, QVector<QLineEdit*>& out)
{
    for (unsigned i = 0; i < count; ++i) {
        // The validator lets a field be empty while the user types, so it does not replace the
        // octet check on OK. The field is its parent and deletes it.
        fields[i]->setValidator(new QIntValidator(0, 255, fields[i]));
        out.append(fields[i]);
    }
}

kerr_t IpAddrDlg::init(Hlvd::HlvdObject* document, unsigned slot)
{
    // The first document given stays for the life of the dialog. If setupContents then fails, a
    // second init is refused as well, so the caller has to make a new dialog.
    if (m_document != nullptr)
        return KLIB_E_FAIL_S32;
    m_document = document;
    m_slot = slot;
    return setupContents();
}

kerr_t IpAddrDlg::setupContents()
{
    IHDev* device = m_document != nullptr ? m_document->getIHDev(m_slot) : nullptr;
    if (device == nullptr)
        return KLIB_E_FAIL_S32;
    setWindowTitle(QStringLiteral("IP Address ") + QStringLiteral("#%1").arg(m_slot + 1));
    const bool selectable = isIPSelectEnabled();
    KVariant modeValue;
    // Where the mode can be chosen, the value for the next start is shown, as that is the one OK
    // writes. Otherwise the mode in use now is shown for information.
    const kerr_t read = device->getParam(selectable ? kNextModeAddress : kCurrentModeAddress, modeValue);
    if (read < 0)
        return read;
    const u32 mode = modeValue.toUInt32();
    // The ids end at 3; for a larger number the group has no button and button() would return
    // null.
    if (mode >= static_cast<u32>(m_modeGroup.buttons().size()))
        return KLIB_E_FAIL_S32;
    m_modeGroup.button(static_cast<int>(mode))->setChecked(true);
    if (selectable) {
        m_ui.m_ipSelectMode->setEnabled(true);
    } else {
        // The checked button alone stays enabled, so the mode cannot be changed on a rack where it
        // would not be written.
        for (QAbstractButton* button : m_modeGroup.buttons())
            button->setEnabled(m_modeGroup.id(button) == static_cast<int>(mode));
    }
    // The two arrays run in parallel, address, mask, gateway, and must keep the same order;
    // writeSettings pairs them in the same way.
    const char* const formats[] = {kNextAddressFormat, kNextMaskFormat, kNextGatewayFormat};
    QVector<QLineEdit*>* const groups[] = {&m_addressFields, &m_maskFields, &m_gatewayFields};
    for (int i = 0; i < 3; ++i) {
        const kerr_t filled = getIpEditFromMem(*device, formats[i], *groups[i]);
        if (filled < 0)
            return filled;
    }
    return 0;
}

bool IpAddrDlg::isIPSelectEnabled() const
{
    // Decides in both directions: which mode setupContents reads and whether writeSettings writes
    // one.
    return m_document != nullptr && m_document->getMountModelType(m_slot) == kKovarModelType;
}

kerr_t IpAddrDlg::getIpEditFromMem(IHDev& device, const char* format, QVector<QLineEdit*>& fields)
{
    for (int i = 0; i < fields.size(); ++i) {
        KVariant value;
        const kerr_t read = device.getParam(elementAddress(format, i), value);
        // Stops at the first failed read; the fields before it are already filled, and the error
        // travels up through init.
        if (read < 0)
            return read;
        fields[i]->setText(QString::number(value.toUInt32()));
    }
    return 0;
}

kerr_t IpAddrDlg::setIpEditToMem(IHDev& device, const char* format, QVector<QLineEdit*>& fields)
{
    // The octets the checks took, or nothing of the group.
    QVector<u32> octets;
    // The first pass only parses, so a bad field in the group is found before any of its octets is
    // written.
    for (const QLineEdit* field : fields) {
        u32 octet = 0;
        if (!octetOf(field, octet))
            return KLIB_E_FAIL_S32;
        octets.append(octet);
    }
    for (int i = 0; i < fields.size(); ++i) {
        KVariant value;
        value = static_cast<unsigned int>(octets[i]);
        const kerr_t written = device.setParam(elementAddress(format, i), value, Hlvd::kUserContext);
        // The loop ends at the first refusal. If the third octet is refused, the first two have
        // already been passed to the rack and the fourth is not.
        if (written < 0)
            return written;
    }
    return 0;
}

kerr_t IpAddrDlg::setSelectModeToMem(IHDev& device, int mode)
{
    const KVariant value(mode);
    const kerr_t written = device.setParam(kNextModeAddress, value, Hlvd::kUserContext);
    // Positive results count as success and become 0.
    return written < 0 ? written : 0;
}

kerr_t IpAddrDlg::aboutToAccept()
{
    IHDev* device = m_document != nullptr ? m_document->getIHDev(m_slot) : nullptr;
    if (device == nullptr)
        return KLIB_E_FAIL_S32;
    // The group is exclusive, so the first checked button is the only one. The start value 0 would
    // apply if none were checked.
    int mode = 0;
    for (QAbstractButton* button : m_modeGroup.buttons()) {
        if (button->isChecked()) {
            mode = m_modeGroup.id(button);
            break;
        }
    }
    // Every mode writes the twelve octets: each is checked, the static settings' rules only
    // matter for "Static IP (Manual)".
    u32 address = 0;
    u32 mask = 0;
    u32 gateway = 0;
    // confirmAddress includes the octet check. In the other modes the three numbers only serve as
    // outputs and are not used further, since the fields themselves are written.
    const kerr_t confirmed = mode == kStaticManualMode ? confirmAddress() : confirmOctets(address, mask, gateway);
    if (confirmed < 0)
        return confirmed;
    const kerr_t written = writeSettings(*device, mode);
    // Tested before the general failure so that this refusal gets its own message. In both cases
    // accept() is not reached and the dialog stays open with the entries.
    if (written == kWorkgroupRefusal) {
        MsgBox::show(QMessageBox::Information, this, QStringLiteral("Confirmation"),
                     QStringLiteral("Access denied by\n Workgroup Manager"), QMessageBox::Ok);
        return written;
    }
    if (written < 0) {
        // Reporting a refused write as done would let the user think the rack takes the
        // settings at its next start.
        MsgBox::show(QMessageBox::Warning, nullptr, QString::fromUtf8(kTitle), QString::fromUtf8(kNotStored),
                     QMessageBox::Ok);
        return written;
    }
    accept();
    return 0;
}

kerr_t IpAddrDlg::writeSettings(IHDev& device, int mode)
{
    // The mode goes first, and a failure there returns before any octet is written. Other racks
    // keep their mode and receive just the twelve octets.
    if (isIPSelectEnabled()) {
        const kerr_t written = setSelectModeToMem(device, mode);
        if (written < 0)
            return written;
    }
    const char* const formats[] = {kNextAddressFormat, kNextMaskFormat, kNextGatewayFormat};
    QVector<QLineEdit*>* const groups[] = {&m_addressFields, &m_maskFields, &m_gatewayFields};
    for (int i = 0; i < 3; ++i) {
        const kerr_t written = setIpEditToMem(device, formats[i], *groups[i]);
        if (written < 0)
            return written;
    }
    return 0;
}

kerr_t IpAddrDlg::refuse(const char* message, QLineEdit* focus)
{
    // The focus is set after the message has been closed. The constant failure result lets the
    // checks report and leave with a single return.
    MsgBox::show(QMessageBox::Warning, nullptr, QString::fromUtf8(kTitle), QString::fromUtf8(message), QMessageBox::Ok);
    if (focus != nullptr)
        focus->setFocus(Qt::OtherFocusReason);
    return KLIB_E_FAIL_S32;
}

kerr_t IpAddrDlg::confirmAddress()
{
    u32 first = 0;
    // octetOf has limited the number to 255 before the cast runs, so the cast to u8 loses nothing.
    if (!octetOf(m_ui.m_ipOct1, first) || check1stOct(static_cast<u8>(first)) < 0)
        return refuse(kInvalidAddress, m_ui.m_ipOct1);
    if (!octetOf(m_ui.m_gwOct1, first) || check1stOct(static_cast<u8>(first)) < 0)
        return refuse(kInvalidGateway, m_ui.m_gwOct1);
    u32 address = 0;
    u32 mask = 0;
    u32 gateway = 0;
    const kerr_t octets = confirmOctets(address, mask, gateway);
    if (octets < 0)
        return octets;
    // The mask comes before the address and gateway checks, because both split their number into
    // network and host part with it and need its ones to be contiguous.
    if (checkSubnetMask(mask) < 0)
        return refuse(kInvalidMask, m_ui.m_subOct1);
    if (checkIpAddr(mask, address) < 0)
        return refuse(kInvalidAddress, m_ui.m_ipOct1);
    if (checkDefaultGateway(mask, address, gateway) < 0)
        return refuse(kInvalidGateway, m_ui.m_gwOct1);
    return 0;
}

kerr_t IpAddrDlg::confirmOctets(u32& address, u32& mask, u32& gateway)
{
    // A field that is no octet has the focus already.
    if (getUint32Addr(m_addressFields, address) < 0)
        return refuse(kInvalidAddress, nullptr);
    if (getUint32Addr(m_maskFields, mask) < 0)
        return refuse(kInvalidMask, nullptr);
    if (getUint32Addr(m_gatewayFields, gateway) < 0)
        return refuse(kInvalidGateway, nullptr);
    return 0;
}

kerr_t IpAddrDlg::getUint32Addr(const QVector<QLineEdit*>& fields, u32& out) const
{
    if (fields.size() != kOctetsPerAddress)
        return KLIB_E_FAIL_S32;
    for (const QLineEdit* field : fields) {
        if (field == nullptr)
            return KLIB_E_FAIL_S32;
    }
    u32 value = 0;
    for (QLineEdit* field : fields) {
        u32 octet = 0;
        if (!octetOf(field, octet)) {
            field->setFocus(Qt::OtherFocusReason);
            return KLIB_E_FAIL_S32;
        }
        value = (value << 8) | octet;
    }
    out = value;
    return 0;
}

kerr_t IpAddrDlg::check1stOct(u8 octet) const
{
    // 0 and 127, the loopback range, cannot be a rack's address, and from 224 on come the
    // multicast and reserved ranges. 1 to 126 and 128 to 223 remain.
    return octet == 0 || octet == 127 || octet >= 224 ? KLIB_E_FAIL_S32 : 0;
}

kerr_t IpAddrDlg::checkSubnetMask(u32 mask) const
{
    // Leading ones only: the inverted mask plus one is a power of two (or wraps to 0).
    const u32 inverted = ~mask;
    return mask != 0 && (inverted & (inverted + 1u)) == 0 ? 0 : KLIB_E_FAIL_S32;
}

kerr_t IpAddrDlg::checkIpAddr(u32 mask, u32 address) const
{
    const u32 host = address & ~mask;
    return host == 0 || host == ~mask ? KLIB_E_FAIL_S32 : 0;
}

kerr_t IpAddrDlg::checkDefaultGateway(u32 mask, u32 address, u32 gateway) const
{
    if (gateway == address || ((address ^ gateway) & mask) != 0)
        return KLIB_E_FAIL_S32;
    const u32 host = gateway & ~mask;
    // The gateway has to be a usable host address as well, by the same rule as in checkIpAddr.
    return host == 0 || host == ~mask ? KLIB_E_FAIL_S32 : 0;
}
