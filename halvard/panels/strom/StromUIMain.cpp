/*
 * Shows one rack's state in lamps, labels and buttons laid over a picture, and writes back the
 * settings its buttons change. The constructor places the widgets; init binds the device,
 * registers the display functions as observers of rack addresses and calls them for a first
 * showing. From then on a change in the rack calls a display function, which reads what it needs
 * afresh and redraws, for slot data in all four rows. No rack value is kept in the panel, so these
 * functions may run in any order. The converter switches and power lamps go through controllers
 * that the panel owns.
 */
#include "panels/strom/StromUIMain.h"

#include "device/rackinterface/IHDev.h"
#include "panels/PanelWidgets.h"
#include "panels/StatusUnits.h"
#include "panels/strom/StromUserPatch.h"
#include "widgets/BoundControls.h"
#include "widgets/HButton.h"
#include "widgets/HLabelDisplay.h"
#include "widgets/HStateDisplay.h"
#include "widgets/HStateDisplayBlink.h"

#include <QLabel>
#include <QPalette>
#include <QPixmap>
#include <new>

namespace Strom {

namespace {

// A card that reports this name is shown as "----", the same text as an empty slot.
const char kCardNameDefault[] = "0";
const char kCardNameCardK9[] = "Card-K9";
const char kNameNoAssign[] = "----";
const char kNameNoAssignShort[] = "--";
// Indexed by the SRCSource value: 0 shows SLOT, 1 shows WCLK IN. The count below comes from the
// list itself, so the range check in srcSourceChanged follows when a text is added.
const char* const kWCLKSourceTextList[] = {"SLOT", "WCLK IN"};
constexpr u32 kWCLKSourceCount = sizeof kWCLKSourceTextList / sizeof kWCLKSourceTextList[0];
const QSize kTarnMainSize(752, 543);
const QRect kSysUnitRect(611, 49, 49, 42);
const QRect kSyncUnitRect(659, 49, 49, 42);
const char kTextFontFamily[] = "Arial";
// Indexed by the RoutingPattern value, 0 to 7. The count below bounds both openRoutingPattern and
// the pop-up's constructor, so neither can read past the table.
const char* const patternImageNameList[] = {
    ":strom/images/bg_pattern_0.png", ":strom/images/bg_pattern_1.png", ":strom/images/bg_pattern_2.png",
    ":strom/images/bg_pattern_3.png", ":strom/images/bg_pattern_4.png", ":strom/images/bg_pattern_5.png",
    ":strom/images/bg_pattern_6.png", ":strom/images/bg_pattern_7.png",
};
constexpr u32 kPatternCount = sizeof patternImageNameList / sizeof patternImageNameList[0];

constexpr u32 kUserContext = 1;
constexpr int kCardSlots = 4;
constexpr int kRowPitch = 39;
// Observed by masterWCLKChanged and routingPatternChanged beside their own parameters, because
// both show something different while the rack is not connected.
const char kConnectionState[] = "/DevState/devstate:0/ConnectionState:0";

// Word-clock selections: 0 the network, 1 and 2 WCLK IN, 3 SLOT1 1/2.
enum WordClockLamp { kWclkInLamp = 0, kSlotLamp = 1, kNetworkLamp = 2 };

// The address of one slot parameter: "SRCOn" with slot 2 gives "/Current/Slot:2/SRCOn:0". Slots
// count from 0 here.
QString slotAddress(const char* name, int slot)
{
    return QStringLiteral("/Current/Slot:%1/%2:0").arg(slot).arg(QLatin1String(name));
}

// The address of a parameter of the whole rack: "PowerOn" with element 1 gives
// "/Current/Dev:0/PowerOn:1". Most callers leave the element at 0.
QString deviceAddress(const char* name, int element = 0)
{
    return QStringLiteral("/Current/Dev:0/%1:%2").arg(QLatin1String(name)).arg(element);
}

QString connectionStateAddress()
{
    return QString::fromLatin1(kConnectionState);
}

const char kGreenLamp[] = ":strom/images/ind_dev_led_circle_green.png";
const char kSwitchStrip[] = ":strom/images/btn_SW.png";

} // namespace

using namespace PanelWidgets;

// Builds the panel without a device. Rack-driven functions check m_device and answer a failure
// until init has bound one, so the buttons connected here can be pressed early without effect. The
// widgets are made with this panel as parent and are destroyed with it.
UIMain::UIMain(QWidget* parent, Qt::WindowFlags flags) : FrontPanel(":strom/images/bg_dev_StromA.png", parent, flags)
{
    // Rows are appended in slot order, which makes the slot number the index into each of the
    // per-slot vectors.
    for (int slot = 0; slot < kCardSlots; ++slot)
        buildSlotRow(slot);

    m_wclkInLamp = makeBlinkLamp(this, QRect(147, 287, 16, 16), kGreenLamp, 2);
    m_slotWclkLamp = makeBlinkLamp(this, QRect(147, 312, 16, 16), kGreenLamp, 2);
    m_networkLamp = makeBlinkLamp(this, QRect(147, 337, 16, 16), kGreenLamp, 2);
    // The order must match the enum WordClockLamp, since masterWCLKChanged compares positions in
    // this vector with its values.
    m_wordClockLamps = {m_wclkInLamp, m_slotWclkLamp, m_networkLamp};
    m_wordClockButton = makeStripButton(this, QPoint(142, 360), kSwitchStrip, 4, true);
    m_internalPowerLamp = makeLamp(this, QRect(631, 367, 30, 30), kGreenLamp, 2);
    m_externalPowerLamp = makeLamp(this, QRect(670, 367, 30, 30), ":strom/images/ind_dev_led_circle_yellow.png", 2);

    m_routingPatternButton = makeStripButton(this, QPoint(372, 290), ":strom/images/cbtn_black.png", 2, false);
    m_routingPatternButton->setTextEnable(true);
    QPalette buttonColours = m_routingPatternButton->palette();
    buttonColours.setColor(QPalette::ButtonText, Qt::white);
    m_routingPatternButton->setPalette(buttonColours);
    QFont buttonFont = m_routingPatternButton->font();
    // A size in pixels keeps the text in proportion to the button's picture, where a point size
    // would grow with the screen's resolution setting.
    buttonFont.setPixelSize(12);
    buttonFont.setFamily(QString::fromLatin1(kTextFontFamily));
    buttonFont.setBold(true);
    m_routingPatternButton->setFont(buttonFont);
    m_userPatchButton = makeStripButton(this, QPoint(372, 352), ":strom/images/cbtn_gray.png", 2, false);

    m_systemUnit = new Hlvd::SysUnit(this);
    m_systemUnit->setGeometry(kSysUnitRect);
    m_syncUnit = new Hlvd::SyncUnit(this);
    m_syncUnit->setGeometry(kSyncUnitRect);

    resize(kTarnMainSize);
    connect(m_routingPatternButton, &HButton::clicked, this, &UIMain::openRoutingPattern);
    connect(m_userPatchButton, &HButton::clicked, this, &UIMain::openUserPatch);
}

// Places one slot's widgets, each row 39 pixels below the one before: the lock lamp sits at y 83
// for slot 0 and at y 200 for slot 3.
void UIMain::buildSlotRow(int slot)
{
    const int offset = kRowPitch * slot;
    m_slotLockLamps.append(
        makeBlinkLamp(this, QRect(344, 83 + offset, 16, 16), ":strom/images/ind_dev_led_circle_green_red_x2.png", 5));
    m_srcSwitches.append(makeStripButton(this, QPoint(408, 77 + offset), kSwitchStrip, 4, true));
    m_srcLockLamps.append(
        makeLamp(this, QRect(389, 83 + offset, 16, 16), ":strom/images/ind_dev_led_circle_red_green.png", 3));
    m_cardNameLabels.append(makeStatusText(this, QRect(107, 77 + offset, 126, 28)));
    m_inputCountLabels.append(makeStatusText(this, QRect(243, 77 + offset, 36, 28)));
    m_outputCountLabels.append(makeStatusText(this, QRect(283, 77 + offset, 36, 28)));
    m_srcWordClockLabels.append(makeStatusText(this, QRect(447, 77 + offset, 102, 28)));
}

UIMain::~UIMain()
{
    // Goes first, while the switches and lamps the controllers were set up with still exist; the
    // child widgets are destroyed later, by the base class.
    deleteControllers();
    if (m_userPatch) {
        UserPatch* window = m_userPatch;
        m_userPatch = nullptr;
        // The editor has no parent, so the panel must delete it. It emits deleted from its
        // destructor, and without this cut that signal would call back into a panel being
        // destroyed.
        disconnect(window, nullptr, this, nullptr);
        delete window;
    }
}

// Also called by init, so the lists are emptied and the pointers set to null: a second call then
// deletes nothing twice.
void UIMain::deleteControllers()
{
    qDeleteAll(m_srcSwitchControllers);
    m_srcSwitchControllers.clear();
    delete m_internalPowerController;
    m_internalPowerController = nullptr;
    delete m_externalPowerController;
    m_externalPowerController = nullptr;
}

// Registers one member function for the same parameter in all four slots. The function is not told
// which slot changed, which is why the slot functions go through every row.
void UIMain::registerSlotObserver(const char* name, kerr_t (UIMain::*slot)())
{
    // Best effort: a parameter that cannot be observed leaves its widget as first shown.
    for (int i = 0; i < kCardSlots; ++i)
        (void)m_device->registerObserver(slotAddress(name, i), *this, kUserContext, slot);
}

// Needs a device that bind accepts, and answers a failure otherwise. After that it answers 0,
// whatever the single registrations and first readings bring.
kerr_t UIMain::init(unsigned int slotIndex, IHDev* device, IHMainUICallback* callback)
{
    if (!bind(slotIndex, device, callback))
        return KLIB_E_FAIL_S32;
    // Both refuse only a null device, which bind has refused already.
    (void)m_systemUnit->init(device);
    (void)m_syncUnit->init(device);
    // A parameter that cannot be observed or read leaves its widget as it is: each control's
    // set-up, registration and first showing is best effort, and the panel shows whatever the
    // rack answers.
    deleteControllers(); // a panel bound anew keeps one control per widget

    // Each controller ties one switch to its slot's SRCOn. The panel observes the same parameter
    // below for the lock lamp, which goes dark when the converter is switched off.
    for (int i = 0; i < kCardSlots; ++i) {
        auto* control = new ControllerForQPushButton;
        (void)control->setup(m_srcSwitches[i], device, slotAddress("SRCOn", i));
        m_srcSwitchControllers.append(control);
    }
    registerSlotObserver("SRCOn", &UIMain::srcLockChanged);
    registerSlotObserver("SRCLockStatus", &UIMain::srcLockChanged);
    (void)srcLockChanged();
    registerSlotObserver("SLOTLockStatus", &UIMain::slotLockChanged);
    (void)slotLockChanged();
    registerSlotObserver("CardSRCEnable", &UIMain::cardSRCEnableChanged);
    if (cardNameChanged() >= 0)
        (void)srcSourceChanged();
    // The lock status decides whether a slot counts as occupied, so a change there must redraw
    // every text of the row: clock source, name and both channel counts.
    registerSlotObserver("SLOTLockStatus", &UIMain::srcSourceChanged);
    registerSlotObserver("SLOTLockStatus", &UIMain::cardNameChanged);
    registerSlotObserver("SLOTLockStatus", &UIMain::inputPortNumChanged);
    registerSlotObserver("SLOTLockStatus", &UIMain::outputPortNumChanged);
    (void)srcSourceChanged();
    registerSlotObserver("SRCSource", &UIMain::srcSourceChanged);
    (void)srcSourceChanged();

    m_internalPowerController = new ControllerForHStateDisplay;
    (void)m_internalPowerController->setup(m_internalPowerLamp, device, deviceAddress("PowerOn", 0));
    m_externalPowerController = new ControllerForHStateDisplay;
    (void)m_externalPowerController->setup(m_externalPowerLamp, device, deviceAddress("PowerOn", 1));

    // One function serves all three addresses, because the lamps depend on the selection, the lock
    // and the connection together.
    for (const QString& address :
         {deviceAddress("WordClockSelect"), deviceAddress("MasterWCLKLockStatus"), connectionStateAddress()})
        (void)device->registerObserver(address, *this, kUserContext, &UIMain::masterWCLKChanged);
    (void)masterWCLKChanged();
    // The unique connection matters when init runs again: with a second connection one press would
    // step the selection twice, from the network straight to SLOT1 1/2.
    connect(m_wordClockButton, &HButton::clicked, this, &UIMain::wordClockButtonPressed, Qt::UniqueConnection);

    for (const QString& address : {deviceAddress("RoutingPattern"), connectionStateAddress()})
        (void)device->registerObserver(address, *this, kUserContext, &UIMain::routingPatternChanged);
    (void)routingPatternChanged();

    registerSlotObserver("SLOTInputPortNum", &UIMain::inputPortNumChanged);
    (void)inputPortNumChanged();
    registerSlotObserver("SLOTOutputPortNum", &UIMain::outputPortNumChanged);
    (void)outputPortNumChanged();
    registerSlotObserver("CardName", &UIMain::cardNameChanged);
    (void)cardNameChanged();
    // The converter's clock cell reads the name too ("CARD" for a Card-K9 with its converter):
    // a card swapped in while the enable stays reports only its name.
    registerSlotObserver("CardName", &UIMain::srcSourceChanged);
    return 0;
}

// Picks one of three pictures for each slot: 0 with the converter off, 1 when it is on without
// lock, 2 when it is on and locked. A slot that cannot be read is passed over and the others still
// follow; the answer is the status of the last read made.
kerr_t UIMain::srcLockChanged()
{
    if (!m_device)
        return KLIB_E_FAIL_S32;
    s32 result = 0;
    for (int i = 0; i < kCardSlots; ++i) {
        KVariant on;
        result = read(slotAddress("SRCOn", i), on);
        if (result < 0)
            continue;
        // With the converter off the lock status is not asked for, so a lock still reported cannot
        // light the lamp.
        if (on.toInt32() == 0) {
            m_srcLockLamps[i]->setCurrentImageIndex(0);
            continue;
        }
        KVariant locked;
        result = read(slotAddress("SRCLockStatus", i), locked);
        if (result >= 0)
            m_srcLockLamps[i]->setCurrentImageIndex(locked.toInt32() != 0 ? 2 : 1);
    }
    return result;
}

// The status itself is the picture number in a strip of five, 0 to 4. Values 2 and 4 blink as
// well; any other value stops the blinking.
kerr_t UIMain::slotLockChanged()
{
    if (!m_device)
        return KLIB_E_FAIL_S32;
    s32 result = 0;
    for (int i = 0; i < kCardSlots; ++i) {
        KVariant status;
        result = read(slotAddress("SLOTLockStatus", i), status);
        if (result < 0)
            continue;
        const int value = status.toInt32();
        m_slotLockLamps[i]->setCurrentImageIndex(value);
        m_slotLockLamps[i]->doBlink(value == 2 || value == 4);
    }
    return result;
}

bool UIMain::hasCard(int slot, HLabelDisplay* label, const char* noCard)
{
    KVariant status;
    if (read(slotAddress("SLOTLockStatus", slot), status) < 0)
        return false;
    // Zero alone means an empty slot. Every other status counts as a card, including 2 and 4, at
    // which the lock lamp blinks.
    if (status.toInt32() == 0) {
        label->setText(QString::fromLatin1(noCard));
        return false;
    }
    return true;
}

// Writes the name column. A Card-K9 whose CardSRCEnable is not 0 gets a second line, "(w/SRC)";
// other cards show the bare name even when the enable is set.
kerr_t UIMain::cardNameChanged()
{
    if (!m_device)
        return KLIB_E_FAIL_S32;
    for (int i = 0; i < kCardSlots; ++i) {
        if (!hasCard(i, m_cardNameLabels[i], kNameNoAssign))
            continue;
        QString text;
        KVariant name;
        if (read(slotAddress("CardName", i), name) >= 0) {
            // The guard turns a null text into an empty one before the conversion.
            const QString cardName = QString::fromUtf8(name.toString() ? name.toString() : "");
            if (cardName == QLatin1String(kCardNameDefault)) {
                text = QString::fromLatin1(kNameNoAssign);
            } else {
                text = cardName;
                KVariant srcEnable;
                if (read(slotAddress("CardSRCEnable", i), srcEnable) >= 0 && srcEnable.toInt32() != 0 &&
                    cardName == QLatin1String(kCardNameCardK9))
                    text += QStringLiteral("\n(w/SRC)");
            }
        }
        m_cardNameLabels[i]->setText(text);
    }
    return 0;
}

// The enable appears in two columns, as "(w/SRC)" behind the name and as "CARD" in the clock
// column, so both are redrawn.
kerr_t UIMain::cardSRCEnableChanged()
{
    const kerr_t named = cardNameChanged();
    if (named < 0)
        return named;
    return srcSourceChanged();
}

// Fills the clock column by precedence: "----" for an empty slot, "CARD" for a Card-K9 with its
// converter enabled, else the text for SRCSource. If the enable cannot be read the cell stays, as
// the choice between the last two would be open.
kerr_t UIMain::srcSourceChanged()
{
    if (!m_device)
        return KLIB_E_FAIL_S32;
    for (int i = 0; i < kCardSlots; ++i) {
        if (!hasCard(i, m_srcWordClockLabels[i], kNameNoAssign))
            continue;
        KVariant srcEnable;
        if (read(slotAddress("CardSRCEnable", i), srcEnable) < 0)
            continue;
        KVariant name;
        if (srcEnable.toInt32() != 0 && read(slotAddress("CardName", i), name) >= 0 && name.toString() &&
            QString::fromUtf8(name.toString()) == QLatin1String(kCardNameCardK9)) {
            m_srcWordClockLabels[i]->setText(QStringLiteral("CARD"));
            continue;
        }
        KVariant source;
        if (read(slotAddress("SRCSource", i), source) < 0)
            continue;
        const u32 index = source.toUInt32();
        // A source of 2 or more has no text and leaves the label unchanged.
        if (index < kWCLKSourceCount)
            m_srcWordClockLabels[i]->setText(QString::fromLatin1(kWCLKSourceTextList[index]));
    }
    return 0;
}

// Shared by the input and output columns, which differ in parameter and labels alone.
kerr_t UIMain::showPortCount(const char* name, const QVector<HLabelDisplay*>& labels)
{
    if (!m_device)
        return KLIB_E_FAIL_S32;
    for (int i = 0; i < kCardSlots; ++i) {
        if (!hasCard(i, labels[i], kNameNoAssignShort))
            continue;
        KVariant count;
        if (read(slotAddress(name, i), count) >= 0)
            labels[i]->setText(QString::number(count.toInt32()));
    }
    return 0;
}

kerr_t UIMain::inputPortNumChanged()
{
    return showPortCount("SLOTInputPortNum", m_inputCountLabels);
}

kerr_t UIMain::outputPortNumChanged()
{
    return showPortCount("SLOTOutputPortNum", m_outputCountLabels);
}

// Lights one of the three lamps and darkens the other two. Selection 0 lights the network lamp, 3
// the slot lamp and any other value WCLK IN, so 1 and 2 look alike. The answer is the selection's
// read status if that fails or the rack is away, else that of the lock.
kerr_t UIMain::masterWCLKChanged()
{
    if (!m_device)
        return KLIB_E_FAIL_S32;
    KVariant selection;
    s32 result = read(deviceAddress("WordClockSelect"), selection);
    if (result < 0)
        return result;
    if (!checkConnect()) {
        for (HStateDisplayBlink* lamp : m_wordClockLamps)
            lamp->setCurrentImageIndex(0);
        return result;
    }
    int lit = kWclkInLamp;
    switch (selection.toUInt32()) {
    case 0:
        lit = kNetworkLamp;
        break;
    case 3:
        lit = kSlotLamp;
        break;
    default:
        lit = kWclkInLamp;
        break;
    }
    KVariant locked;
    result = read(deviceAddress("MasterWCLKLockStatus"), locked);
    // A lock that cannot be read counts as missing, so the chosen lamp blinks rather than claiming
    // a lock.
    const bool blink = result < 0 || locked.toInt32() == 0;
    for (int lamp = 0; lamp < m_wordClockLamps.size(); ++lamp) {
        m_wordClockLamps[lamp]->setCurrentImageIndex(lamp == lit ? 1 : 0);
        m_wordClockLamps[lamp]->doBlink(lamp == lit && blink);
    }
    return result;
}

// Steps from the value in the rack, not from what the lamps show. The lamps are not touched here;
// they follow when the write reaches masterWCLKChanged through the observer.
kerr_t UIMain::wordClockButtonPressed()
{
    if (!m_device)
        return KLIB_E_FAIL_S32;
    KVariant selection;
    const s32 result = read(deviceAddress("WordClockSelect"), selection);
    if (result < 0)
        return result;
    // Network, WCLK IN, SLOT1 1/2, network.
    unsigned int next = 0;
    // The steps are 0 to 2, 2 to 3, and 3 back to 0. Selection 1 also goes to 0, since the default
    // takes everything else.
    switch (selection.toInt32()) {
    case 0:
        next = 2;
        break;
    case 2:
        next = 3;
        break;
    default:
        next = 0;
        break;
    }
    return m_device->setParam(deviceAddress("WordClockSelect"), KVariant(next), kUserContext);
}

// Shows for example "PATTERN #3" for the value 3, and "----" while the rack is not connected.
kerr_t UIMain::routingPatternChanged()
{
    if (!m_device || !m_routingPatternButton)
        return KLIB_E_FAIL_S32;
    KVariant pattern;
    const s32 result = read(deviceAddress("RoutingPattern"), pattern);
    if (result >= 0) {
        m_routingPatternButton->setText(checkConnect() ? QStringLiteral("PATTERN #%1").arg(pattern.toInt32())
                                                       : QString::fromLatin1(kNameNoAssign));
    }
    return result;
}

kerr_t UIMain::openRoutingPattern()
{
    if (!m_device)
        return KLIB_E_FAIL_S32;
    if (!checkConnect())
        return 0;
    KVariant value;
    // A pattern that cannot be read opens picture 0; a number from 8 upwards opens nothing.
    const u32 pattern = read(deviceAddress("RoutingPattern"), value) < 0 ? 0 : value.toUInt32();
    if (pattern >= kPatternCount)
        return 0;
    auto* popup = new (std::nothrow) RoutingPatternPopup(pattern, this, Qt::Tool);
    if (!popup)
        return KLIB_E_FAIL_S32;
    // The dialog deletes itself once closed, so popup must not be used after exec returns.
    popup->setAttribute(Qt::WA_DeleteOnClose);
    popup->setWindowState(Qt::WindowActive);
    popup->exec();
    return 0;
}

kerr_t UIMain::openUserPatch()
{
    if (!m_device)
        return KLIB_E_FAIL_S32;
    // An editor already open is brought to the front instead of making a second one; the pointer
    // is null again as soon as that window is destroyed.
    if (m_userPatch) {
        m_userPatch->raise();
        m_userPatch->setWindowState(Qt::WindowActive);
        m_userPatch->setFocus(Qt::OtherFocusReason);
        return 0;
    }
    m_userPatch = new (std::nothrow) UserPatch(nullptr, Qt::Dialog);
    if (!m_userPatch)
        return KLIB_E_FAIL_S32;
    // Connected before the window can be closed: closing deletes it, and this signal is what keeps
    // m_userPatch from pointing at a destroyed window.
    connect(m_userPatch, &UserPatch::deleted, this, &UIMain::onDeleteUserPatch);
    m_userPatch->setAttribute(Qt::WA_DeleteOnClose);
    m_userPatch->setWindowState(Qt::WindowActive);
    // The device is set, so init builds the whole window; one whose grid cannot follow the patch
    // still opens (its cells still write).
    (void)m_userPatch->init(m_device);
    m_userPatch->show();
    return 0;
}

kerr_t UIMain::onDeleteUserPatch()
{
    m_userPatch = nullptr;
    return 0;
}

// Fixes the dialog to the picture's size by setting minimum and maximum alike. For a number beyond
// the table the dialog stays empty.
RoutingPatternPopup::RoutingPatternPopup(unsigned int pattern, QWidget* parent, Qt::WindowFlags flags)
    : QDialog(parent, flags)
{
    setObjectName(QStringLiteral("RoutingPatternPopup"));
    setWindowTitle(QStringLiteral("ROUTING PATTERN"));
    setFocusPolicy(Qt::NoFocus);
    if (pattern >= kPatternCount)
        return;
    const QPixmap picture(QString::fromLatin1(patternImageNameList[pattern]));
    auto* label = new QLabel(this);
    label->setPixmap(picture);
    label->setGeometry(QRect(QPoint(0, 0), picture.size()));
    setMinimumSize(picture.size());
    setMaximumSize(picture.size());
}

} // namespace Strom
