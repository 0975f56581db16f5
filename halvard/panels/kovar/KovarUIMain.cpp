/*
 * Shows the state of a Kovar rack on lamps and texts and steps its settings by buttons. The
 * constructor only builds widgets; init binds the device, registers a handler for each parameter
 * and shows everything once. A handler takes no value from the notification but reads its
 * parameters again, so it can be run at any time and in any order. Buttons go through stepParam,
 * which writes to the rack and touches no lamp; redrawing is left to the handlers. The frame
 * arrays hold which LED of a group is lit and are rebuilt by the handler that uses them.
 */
#include "panels/kovar/KovarUIMain.h"

#include "device/rackinterface/IHDev.h"
#include "msgbox/MessageBoxes.h"
#include "panels/PanelWidgets.h"
#include "panels/StatusUnits.h"
#include "widgets/HButton.h"
#include "widgets/HLabelDisplay.h"
#include "widgets/HStateDisplay.h"
#include "widgets/HStateDisplayBlink.h"

#include <QMessageBox>
#include <initializer_list>

namespace Kovar {

namespace {

// Formats as the rack's memory names them; every "%d" is 0 (the rack has one of each node).
const char kSrcOn[] = "/Current/SRC:%d/On:%d";
const char kSrcInputClock[] = "/Current/SRCInputClock:%d/Source:%d";
const char kSrcClockWclkIn[] = "/Current/SRCClock_WCLKIN:%d/LockUnlock:%d";
const char kSrcClockMadi[] = "/Current/SRCClock_MADI:%d/LockUnlock:%d";
const char kInputRateFs[] = "/Current/InputRate:%d/Fs:%d";
const char kInputRateFsRate[] = "/Current/InputRate:%d/FsRate:%d";
const char kInFrame[] = "/Current/InStatus:%d/Frame:%d";
const char kInChannel[] = "/Current/InStatus:%d/Channel:%d";
const char kOutFrame[] = "/Current/OutStatus:%d/Frame:%d";
const char kOutChannel[] = "/Current/OutStatus:%d/Channel:%d";
const char kMasterSel[] = "/Current/Dev:%d/MasterWCLK:%d/Sel:%d";
const char kMasterFs[] = "/Current/Dev:%d/MasterWCLK:%d/Fs:%d";
const char kMasterOrvikFs[] = "/Current/Dev:%d/MasterWCLK_Orvik:%d/Fs:%d";
const char kMasterWclkInLock[] = "/Current/Dev:%d/MasterWCLK_WCLKIN:%d/LockUnlock:%d";
const char kMasterMadiLock[] = "/Current/Dev:%d/MasterWCLK_MADI:%d/LockUnlock:%d";
const char kMasterOrvikLock[] = "/Current/Dev:%d/MasterWCLK_Orvik:%d/LockUnlock:%d";
const char kExtCtrl[] = "/Current/Dev:%d/ExtCtrl:%d/On:%d";
const char kConnectionState[] = "/DevState/devstate:0/ConnectionState:0";

const char kLedStrip[] = ":kovar/images/ind_dev_circle_green.png";
const char kButtonStrip[] = ":kovar/images/btn_SW.png";
const char kNoStatus[] = "----";
constexpr u32 kUserContext = 1;
constexpr unsigned int kWorkgroupRefusal = 0x80030401u;

// Master rate 0 to 5 (44.1 to 192 kHz) to its LED, the LEDs being laid out row by row from
// 192kHz.
constexpr int kRateLed[6] = {5, 2, 4, 1, 3, 0};

// Master selections to their LED: 2 WCLK IN (LED 0), 1 MADI (LED 1), 0 ORVIK (LED 2).
enum MasterSelection { kSelOrvik = 0, kSelMadi = 1, kSelWclkIn = 2 };

// Replaces each "%d" in one go, so "/Current/Dev:%d/ExtCtrl:%d/On:%d" becomes
// "/Current/Dev:0/ExtCtrl:0/On:0". A format without "%d", such as kConnectionState, passes through
// unchanged.
QString address(const char* format)
{
    return QString::fromLatin1(format).replace(QLatin1String("%d"), QLatin1String("0"));
}

// A value other than 0 counts as on and goes to 0, so an unexpected number is back in range after
// one press.
u32 nextOnOff(u32 value)
{
    return value == 0 ? 1 : 0;
}

// Cycles 0, 1, 2, 0; a value above 2 also returns to 0.
u32 nextFsRate(u32 value)
{
    return value == 0 ? 1 : value == 1 ? 2 : 0;
}

// ORVIK, WCLK IN, MADI, ORVIK: the lit master LED moves down the column and wraps.
u32 nextMaster(u32 value)
{
    return value == kSelOrvik ? kSelWclkIn : value == kSelWclkIn ? kSelMadi : kSelOrvik;
}

// A template because some groups hold plain lamps and others blinking ones. The array must have at
// least as many entries as there are LEDs, since only the vector's size bounds the loop.
template <typename Led>
void showFrames(const QVector<Led*>& leds, const u32* frames)
{
    for (int i = 0; i < leds.size(); ++i)
        leds[i]->setCurrentImageIndex(static_cast<int>(frames[i]));
}

} // namespace

using namespace PanelWidgets;

// The order in which LEDs are appended matters: the handlers use the parameter's value, or the
// index derived from it, as the position in the vector. The LEDs whose handlers show a missing
// lock are made as blink lamps, the others as plain ones.
UIMain::UIMain(QWidget* parent, Qt::WindowFlags flags) : FrontPanel(":kovar/images/bg_dev_KovarA.png", parent, flags)
{
    resize(750, 410);

    m_srcOnLed = makeLamp(this, QRect(118, 106, 30, 30), kLedStrip, 2);
    m_srcOnButton = makeStripButton(this, QPoint(113, 160), kButtonStrip, 4, true);
    connect(m_srcOnButton, &HButton::clicked, this, &UIMain::changeSrcOn);
    m_wclkInLed = makeBlinkLamp(this, QRect(170, 106, 30, 30), kLedStrip, 2);
    m_wclkInButton = makeStripButton(this, QPoint(166, 160), kButtonStrip, 4, true);
    connect(m_wclkInButton, &HButton::clicked, this, &UIMain::changeWclkIn);
    for (int i = 0; i < 2; ++i)
        m_inputRateLeds.append(makeLamp(this, QRect(246, 82 + 26 * i, 30, 30), kLedStrip, 2));
    // LED i stands for FsRate i, at the heights 82, 108 and 134; inputRateFsRateChanged relies on
    // this.
    for (int i = 0; i < 3; ++i)
        m_rateMultipleLeds.append(makeLamp(this, QRect(330, 82 + 26 * i, 30, 30), kLedStrip, 2));
    m_rateMultipleButton = makeStripButton(this, QPoint(324, 160), kButtonStrip, 4, true);
    connect(m_rateMultipleButton, &HButton::clicked, this, &UIMain::changeFsRate);
    m_frameInput = makeStatusText(this, QRect(413, 114, 52, 15));
    m_channelInput = makeStatusText(this, QRect(413, 185, 52, 15));
    m_frameOutput = makeStatusText(this, QRect(473, 114, 52, 15));
    m_channelOutput = makeStatusText(this, QRect(473, 185, 52, 15));
    // From top to bottom WCLK IN, MADI and ORVIK, the positions that masterWCLKSelectChanged
    // lights.
    for (int i = 0; i < 3; ++i)
        m_masterSelectLeds.append(makeBlinkLamp(this, QRect(118, 286 + 26 * i, 30, 30), kLedStrip, 2));
    m_masterButton = makeStripButton(this, QPoint(113, 362), kButtonStrip, 4, true);
    connect(m_masterButton, &HButton::clicked, this, &UIMain::changeMasterWclk);
    // Filled row by row to match kRateLed: rate 0 maps to LED 5, which is row 1, column 2, at x
    // 246 + 220 = 466 and y 336.
    for (int row = 0; row < 2; ++row) {
        for (int column = 0; column < 3; ++column)
            m_masterRateLeds.append(
                makeBlinkLamp(this, QRect(246 + 110 * column, 310 + 26 * row, 30, 30), kLedStrip, 2));
    }
    m_systemUnit = new Hlvd::SysUnit(this);
    m_systemUnit->setGeometry(611, 49, 49, 42);
    m_syncUnit = new Hlvd::SyncUnit(this);
    m_syncUnit->setGeometry(659, 49, 49, 42);
    m_externalControlLed = makeLamp(this, QRect(651, 370, 30, 30), kLedStrip, 2);
}

UIMain::~UIMain() = default;

kerr_t UIMain::init(unsigned int slot, IHDev* device, IHMainUICallback* callback)
{
    // Has to come first, as the handlers called below fail without touching a lamp while m_device
    // is null.
    if (!bind(slot, device, callback))
        return KLIB_E_FAIL_S32;
    // Both refuse only a null device, which bind has refused already.
    (void)m_systemUnit->init(device);
    (void)m_syncUnit->init(device);
    // A parameter that cannot be observed or read leaves its lamp as it is: each first showing
    // and each registration is best effort, and the panel shows whatever the rack answers.
    auto observe = [this](std::initializer_list<const char*> formats,
                          std::initializer_list<kerr_t (UIMain::*)()> handlers) {
        // Registers each handler for each address: the master clock call below, with six addresses
        // and two handlers, makes twelve registrations.
        for (const char* format : formats) {
            for (auto handler : handlers)
                (void)m_device->registerObserver(address(format), *this, kUserContext, handler);
        }
    };
    observe({kSrcOn}, {&UIMain::srcOnChanged});
    (void)srcOnChanged();
    observe({kSrcInputClock, kSrcClockWclkIn}, {&UIMain::wclkInChanged});
    (void)wclkInChanged();
    observe({kExtCtrl}, {&UIMain::extCtrlChanged});
    (void)extCtrlChanged();
    // The master rate handler reads neither input rate address itself; registering it here and for
    // FsRate makes it read the master rate again when one of them changes.
    observe({kInputRateFs}, {&UIMain::inputRateFsChanged, &UIMain::masterWCLKFsChanged});
    observe({kSrcClockMadi}, {&UIMain::inputRateFsChanged});
    (void)inputRateFsChanged();
    observe({kInputRateFsRate}, {&UIMain::inputRateFsRateChanged, &UIMain::masterWCLKFsChanged});
    (void)inputRateFsRateChanged();
    (void)masterWCLKFsChanged();
    observe({kInFrame, kInChannel, kOutFrame, kOutChannel}, {&UIMain::statusInOutChanged});
    (void)statusInOutChanged();
    // The selection decides which lock and which rate address count, so both master handlers
    // listen to the whole set.
    observe({kMasterSel, kMasterWclkInLock, kMasterMadiLock, kMasterOrvikLock, kMasterOrvikFs, kMasterFs},
            {&UIMain::masterWCLKSelectChanged, &UIMain::masterWCLKFsChanged});
    (void)masterWCLKSelectChanged();
    (void)masterWCLKFsChanged();
    // Each of these eight handlers asks checkConnect, so a change of the connection has to run
    // them all. A new handler that depends on the connection belongs in this list too.
    observe({kConnectionState}, {&UIMain::srcOnChanged, &UIMain::inputRateFsChanged, &UIMain::inputRateFsRateChanged,
                                 &UIMain::wclkInChanged, &UIMain::statusInOutChanged, &UIMain::extCtrlChanged,
                                 &UIMain::masterWCLKSelectChanged, &UIMain::masterWCLKFsChanged});
    (void)srcOnChanged();
    (void)inputRateFsChanged();
    (void)inputRateFsRateChanged();
    (void)wclkInChanged();
    (void)statusInOutChanged();
    (void)extCtrlChanged();
    (void)masterWCLKSelectChanged();
    (void)masterWCLKFsChanged();
    return 0;
}

// A failed read yields 0, which callers treat like a real 0; only the code in result tells the two
// apart. Each call overwrites result, so after several reads it holds the code of the last one.
u32 UIMain::readNumber(const char* format, s32& result) const
{
    KVariant value;
    result = read(address(format), value);
    return result < 0 ? 0 : value.toUInt32();
}

// Gathers what both master handlers need, so that they judge selection and locks by the same
// rules. The result is that of the MADI lock, the last read.
UIMain::MasterState UIMain::readMaster() const
{
    MasterState state{};
    state.selection = readNumber(kMasterSel, state.result);
    state.wclkInLock = readNumber(kMasterWclkInLock, state.result);
    state.madiLock = readNumber(kMasterMadiLock, state.result);
    return state;
}

// Reads before it checks the connection, so the caller gets the read's code even when the rack is
// away and the lamp goes dark. A value above 1 leaves the lamp as it was, as the strip has only
// frames 0 and 1.
kerr_t UIMain::showOnOff(HStateDisplay* led, const char* format)
{
    if (!m_device)
        return KLIB_E_FAIL_S32;
    s32 result = 0;
    const u32 on = readNumber(format, result);
    if (!checkConnect())
        led->setCurrentImageIndex(0);
    else if (on <= 1)
        led->setCurrentImageIndex(static_cast<int>(on));
    return result;
}

kerr_t UIMain::srcOnChanged()
{
    return showOnOff(m_srcOnLed, kSrcOn);
}

kerr_t UIMain::extCtrlChanged()
{
    return showOnOff(m_externalControlLed, kExtCtrl);
}

kerr_t UIMain::wclkInChanged()
{
    if (!m_device)
        return KLIB_E_FAIL_S32;
    s32 result = 0;
    const u32 source = readNumber(kSrcInputClock, result);
    const u32 locked = readNumber(kSrcClockWclkIn, result);
    if (!checkConnect()) {
        m_wclkInLed->setCurrentImageIndex(0);
        return result;
    }
    // The source picks the frame and the lock the blinking, independently of each other: source 1
    // with lock 0 selects frame 1 and turns blinking on. A value above 1 leaves its half
    // unchanged.
    if (source <= 1)
        m_wclkInLed->setCurrentImageIndex(static_cast<int>(source));
    if (locked <= 1)
        m_wclkInLed->doBlink(locked == 0);
    return result;
}

kerr_t UIMain::inputRateFsChanged()
{
    if (!m_device)
        return KLIB_E_FAIL_S32;
    s32 result = 0;
    const u32 madiLocked = readNumber(kSrcClockMadi, result);
    const u32 fs = readNumber(kInputRateFs, result);
    // Clearing both first means that at most one LED is lit, and none when a condition below
    // fails. With the lock at 1 and Fs 1, the frames become 0 and 1.
    m_inputRateFrames[0] = m_inputRateFrames[1] = 0;
    // The rate is shown only while the converter is locked to the MADI input.
    if (checkConnect() && madiLocked == 1 && fs <= 1)
        m_inputRateFrames[fs] = 1;
    showFrames(m_inputRateLeds, m_inputRateFrames);
    return result;
}

kerr_t UIMain::inputRateFsRateChanged()
{
    if (!m_device)
        return KLIB_E_FAIL_S32;
    s32 result = 0;
    const u32 rate = readNumber(kInputRateFsRate, result);
    for (u32& frame : m_rateMultipleFrames)
        frame = 0;
    // The bound protects the three-element array; a higher rate leaves all three LEDs dark.
    if (checkConnect() && rate < 3)
        m_rateMultipleFrames[rate] = 1;
    showFrames(m_rateMultipleLeds, m_rateMultipleFrames);
    return result;
}

kerr_t UIMain::statusInOutChanged()
{
    if (!m_device)
        return KLIB_E_FAIL_S32;
    s32 result = 0;
    const u32 frameIn = readNumber(kInFrame, result);
    const u32 channelIn = readNumber(kInChannel, result);
    const u32 frameOut = readNumber(kOutFrame, result);
    const u32 channelOut = readNumber(kOutChannel, result);
    if (!checkConnect()) {
        for (HLabelDisplay* text : {m_frameInput, m_channelInput, m_frameOutput, m_channelOutput})
            text->setText(QString::fromLatin1(kNoStatus));
        return result;
    }
    // The input texts must be set before the output texts, which may copy them. A value above 2
    // keeps the text already shown.
    const char* const inputFrames[] = {"48k", "96k", kNoStatus};
    const char* const inputChannels[] = {"64", "56", kNoStatus};
    if (frameIn < 3)
        m_frameInput->setText(QString::fromLatin1(inputFrames[frameIn]));
    if (channelIn < 3)
        m_channelInput->setText(QString::fromLatin1(inputChannels[channelIn]));
    // Output 0 follows the input.
    const char* const outputFrames[] = {nullptr, "48k", "96k"};
    // Output values are shifted by one against the input ones because 0 means "as input": value 1
    // is "48k" here but "96k" for the input. The null entries are never read, since 0 is handled
    // before the lookup. With frameIn 1 and frameOut 0 both texts read "96k".
    const char* const outputChannels[] = {nullptr, "64", "56"};
    if (frameOut == 0)
        m_frameOutput->setText(m_frameInput->text());
    else if (frameOut < 3)
        m_frameOutput->setText(QString::fromLatin1(outputFrames[frameOut]));
    if (channelOut == 0)
        m_channelOutput->setText(m_channelInput->text());
    else if (channelOut < 3)
        m_channelOutput->setText(QString::fromLatin1(outputChannels[channelOut]));
    return result;
}

kerr_t UIMain::masterWCLKSelectChanged()
{
    if (!m_device)
        return KLIB_E_FAIL_S32;
    const MasterState master = readMaster();
    for (u32& frame : m_masterSelectFrames)
        frame = 0;
    if (!checkConnect()) {
        showFrames(m_masterSelectLeds, m_masterSelectFrames);
        return master.result;
    }
    // Stays -1 for an unknown selection, which leaves the column dark and the blink mode
    // untouched.
    int lit = -1;
    u32 lock = 1;
    switch (master.selection) {
    case kSelWclkIn:
        lit = 0;
        lock = master.wclkInLock;
        break;
    case kSelMadi:
        lit = 1;
        lock = master.madiLock;
        break;
    case kSelOrvik:
        lit = 2;
        lock = 1; // the Orvik lock is not shown
        break;
    default:
        break;
    }
    if (lit >= 0) {
        m_masterSelectFrames[lit] = 1;
        // Blinking is set on all three LEDs, but only the chosen one is on frame 1. This also ends
        // blinking left from an earlier selection: going from an unlocked WCLK IN to ORVIK, whose
        // lock is fixed at 1, calls doBlink(false) on each.
        if (lock <= 1) {
            for (HStateDisplayBlink* led : m_masterSelectLeds)
                led->doBlink(lock == 0);
        }
    }
    showFrames(m_masterSelectLeds, m_masterSelectFrames);
    return master.result;
}

kerr_t UIMain::masterWCLKFsChanged()
{
    if (!m_device)
        return KLIB_E_FAIL_S32;
    const MasterState master = readMaster();
    // mstrWCLKFsChange only adds the lit LED, so the frames have to be cleared here or the
    // previous rate would stay lit beside the new one.
    for (u32& frame : m_masterRateFrames)
        frame = 0;
    if (!checkConnect()) {
        showFrames(m_masterRateLeds, m_masterRateFrames);
        return master.result;
    }
    // WCLK IN and MADI share one rate address and differ only in the lock that decides about
    // blinking; ORVIK has its own rate address and is shown steady.
    switch (master.selection) {
    case kSelWclkIn:
        mstrWCLKOtherFsChange(master.wclkInLock == 0);
        break;
    case kSelMadi:
        mstrWCLKOtherFsChange(master.madiLock == 0);
        break;
    case kSelOrvik:
        mstrWCLKOrvikFsChange(false);
        break;
    default:
        break;
    }
    return master.result;
}

void UIMain::mstrWCLKOtherFsChange(bool blink)
{
    mstrWCLKFsChange(kMasterFs, blink);
}

void UIMain::mstrWCLKOrvikFsChange(bool blink)
{
    mstrWCLKFsChange(kMasterOrvikFs, blink);
}

// Expects m_masterRateFrames to be all 0 on entry. Rate 3, for example, gives kRateLed[3] = 1, so
// the second LED of the top row is lit. A rate of 6 or more, which would run past the table,
// lights none.
void UIMain::mstrWCLKFsChange(const char* format, bool blink)
{
    if (!m_device)
        return;
    s32 result = 0;
    const u32 rate = readNumber(format, result);
    if (rate < 6)
        m_masterRateFrames[kRateLed[rate]] = 1;
    for (int i = 0; i < m_masterRateLeds.size(); ++i) {
        m_masterRateLeds[i]->doBlink(blink);
        m_masterRateLeds[i]->setCurrentImageIndex(static_cast<int>(m_masterRateFrames[i]));
    }
}

// Reads the present value from the rack, not from the lamps, so the step starts from what the rack
// holds even if it was changed elsewhere. A refused write is reported to the user, and its code is
// returned like that of other failures.
kerr_t UIMain::stepParam(const char* format, u32 (*next)(u32))
{
    if (!m_device)
        return KLIB_E_FAIL_S32;
    s32 read = 0;
    const u32 current = readNumber(format, read); // a failed read counts as 0
    const s32 result =
        m_device->setParam(address(format), KVariant(static_cast<unsigned int>(next(current))), kUserContext);
    // The cast lets the code be compared with kWorkgroupRefusal, whose top bit is set and which is
    // therefore negative as an s32.
    workgroupManagerMessage(static_cast<unsigned int>(result));
    return result;
}

kerr_t UIMain::changeSrcOn()
{
    return stepParam(kSrcOn, nextOnOff);
}

kerr_t UIMain::changeWclkIn()
{
    return stepParam(kSrcInputClock, nextOnOff);
}

kerr_t UIMain::changeFsRate()
{
    return stepParam(kInputRateFsRate, nextFsRate);
}

// The order of the steps is nextMaster's, 0, 2, 1, 0, and not that of the numbers, so that the
// light moves down the column.
kerr_t UIMain::changeMasterWclk()
{
    return stepParam(kMasterSel, nextMaster);
}

void UIMain::workgroupManagerMessage(unsigned int result)
{
    // Success and other failures end here without a message; only the Workgroup Manager's refusal
    // is shown.
    if (result != kWorkgroupRefusal)
        return;
    MsgBox::show(QMessageBox::Information, this, QStringLiteral("Confirmation"),
                 QStringLiteral("Access denied by\n Workgroup Manager"));
}

} // namespace Kovar
