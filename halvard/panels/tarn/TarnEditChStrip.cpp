/*
 * Builds one channel's strip for the edit window in two variants that share EditStripCore, which
 * adds the HPF frequency dial and text to the common channel controls. Tarn's strip also has an
 * identify key and a GC switch with its gain text; Ilmar's has a plain label instead. The
 * constructors create the widgets, and binding waits for a device: init() stores it and binds,
 * while setCh() stores the channel and rebinds if a device is already there, so the two may come
 * in either order.
 */
#include "panels/tarn/TarnEditChStrip.h"

#include "widgets/BoundControls.h"
#include "widgets/HButton.h"
#include "widgets/HDial.h"
#include "widgets/HLabelDisplay.h"
#include "widgets/ParamConverters.h"

#include <QEvent>
#include <QLabel>
#include <QPixmap>

namespace Tarn {

namespace {

// In strip coordinates. The label's width of 64 and the bottom of the HPF switch, 285 + 20 = 305,
// give kStripSize, which must follow if either changes.
const ChannelLayout kStripLayout = {
    QRect(0, 0, 64, 19),   // label
    QRect(3, 27, 56, 20),  // +48 V
    QRect(4, 52, 42, 42),  // gain dial
    QRect(5, 96, 52, 16),  // gain text
    QRect(48, 50, 9, 45),  // meter frame
    QRect(3, 285, 56, 20), // HPF
};
// Only Tarn's strip uses this rectangle and the next; Ilmar's leaves that space, y 148 to 186,
// empty.
const QRect kGcBtnRect(3, 166, 56, 20);
const QRect kGcGainEditRect(5, 148, 52, 16);
const QRect kHpfFreqKnobRect(10, 208, 42, 42);
const QRect kHpfFreqEditRect(5, 252, 52, 16);
// The box of the widgets above.
const QSize kStripSize(64, 305);
constexpr int kKnobFrames = 101;
const char kHpfFreqAddress[] = "/Backup/InCh:%d/HPFFreq:0";
const char kGainCompAddress[] = "/Backup/InCh:%d/GainCompOn:0";
const char kCompGainAddress[] = "/Backup/InCh:%d/CompGain:0";

// A context-menu request on the gain dial goes to the window instead of any menu of its own.
bool isGainMenuRequest(QObject* watched, QEvent* event, const ChannelControls& controls)
{
    return watched == controls.gainDial && event->type() == QEvent::ContextMenu;
}

} // namespace

EditStripCore::EditStripCore() = default;
EditStripCore::~EditStripCore() = default;

void EditStripCore::build(QWidget* strip)
{
    // The layout's label rectangle is not used by this call; each strip makes its own label from
    // it.
    channel.build(strip, kStripLayout, ":tarn/images/knob_white.png");
    hpfFreqDial = new HDial(strip);
    hpfFreqDial->setGeometry(kHpfFreqKnobRect);
    hpfFreqDial->setCombinedImage(QPixmap(QStringLiteral(":tarn/images/knob_green.png")));
    hpfFreqDial->setnSubImages(kKnobFrames);
    hpfFreqText = makeTextBox(strip, kHpfFreqEditRect, true);
    strip->resize(kStripSize);
}

void EditStripCore::bindChannel(IHDev* device, unsigned int number)
{
    channel.bind(device, number);
}

// Separate from bindChannel(), so Tarn's strip can bind its two extra controls in between.
void EditStripCore::bindHpfFrequency(IHDev* device, unsigned int number)
{
    const QString address = channelAddress(kHpfFreqAddress, number);
    // Best effort, as for the channel's controls: an unreadable parameter leaves its widget as it is.
    m_hpfFreqDialControl.reset();
    m_hpfFreqDialControl.reset(new ControllerForQDial());
    (void)m_hpfFreqDialControl->setup(hpfFreqDial, device, address);
    m_hpfFreqTextControl.reset();
    m_hpfFreqTextControl.reset(new ControllerForHLabelDisplay(paramConverterHpfFreq()));
    (void)m_hpfFreqTextControl->setup(hpfFreqText, device, address);
}

EditChStrip::EditChStrip(QWidget* parent, Qt::WindowFlags flags) : QWidget(parent, flags)
{
    m_label = makeIdentifyKey(this, kStripLayout.label);
    m_core.build(this);
    m_gainCompButton = makeSwitch(this, kGcBtnRect, ":tarn/images/tbtn_GC.png");
    m_compGainText = makeTextBox(this, kGcGainEditRect, false);
    // toggled fires only on a change, so the starting visibility has to be set by hand.
    m_compGainText->setVisible(m_gainCompButton->isChecked());
    // Possible only after m_core.build(), which creates the dial.
    m_core.channel.gainDial->installEventFilter(this);
    // Unlike clicked, toggled also fires when code changes the state, so the text can follow a
    // value that did not come from the user.
    connect(m_gainCompButton, &QPushButton::toggled, this, &EditChStrip::onGcOnChanged);
    connect(m_label, &QPushButton::pressed, this, &EditChStrip::onIdentifyOn);
    connect(m_label, &QPushButton::released, this, &EditChStrip::onIdentifyOff);
}

EditChStrip::~EditChStrip() = default;

kerr_t EditChStrip::init(IHDev* device)
{
    // Refused before anything is stored, so a null device leaves the present device and bindings
    // untouched.
    if (!device)
        return KLIB_E_FAIL_S32;
    m_device = device;
    updateUiControl();
    return 0;
}

// The number is 0-based and the label 1-based: channel 0 shows "1". Without a device only the
// number and label change, and init() binds to that channel later.
kerr_t EditChStrip::setCh(unsigned int number)
{
    m_channel = number;
    m_label->setText(QString::number(m_channel + 1));
    if (m_device)
        updateUiControl();
    return 0;
}

kerr_t EditChStrip::setIdentify(bool on)
{
    return writeIdentify(m_device, m_channel, on);
}

void EditChStrip::updateUiControl()
{
    m_label->setText(QString::number(m_channel + 1));
    m_core.bindChannel(m_device, m_channel);
    // Best effort, as for the channel's controls: an unreadable parameter leaves its widget as it is.
    m_compGainControl.reset();
    // Bound before the GC switch, so if the switch's set-up toggles it, the text that appears
    // already belongs to the new channel.
    m_compGainControl.reset(new ControllerForHLabelDisplay(paramConverterAGain()));
    (void)m_compGainControl->setup(m_compGainText, m_device, channelAddress(kCompGainAddress, m_channel));
    m_gainCompControl.reset();
    m_gainCompControl.reset(new ControllerForQPushButton());
    (void)m_gainCompControl->setup(m_gainCompButton, m_device, channelAddress(kGainCompAddress, m_channel));
    m_core.bindHpfFrequency(m_device, m_channel);
}

bool EditChStrip::eventFilter(QObject* watched, QEvent* event)
{
    if (isGainMenuRequest(watched, event, m_core.channel)) {
        // The signal carries neither channel nor position. Returning true keeps the event from the
        // dial.
        emit haGainContextRequest();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

kerr_t EditChStrip::onGcOnChanged(bool on)
{
    m_compGainText->setVisible(on);
    return 0;
}

kerr_t EditChStrip::onIdentifyOn()
{
    (void)setIdentify(true); // a rack that refuses simply does not light its channel
    return 0;
}

kerr_t EditChStrip::onIdentifyOff()
{
    (void)setIdentify(false); // nothing was lit when the rack refused
    return 0;
}

} // namespace Tarn

namespace Ilmar {

EditChStrip::EditChStrip(QWidget* parent, Qt::WindowFlags flags) : QWidget(parent, flags)
{
    m_label = Tarn::makePlainLabel(this, Tarn::kStripLayout.label);
    m_core.build(this);
    m_core.channel.gainDial->installEventFilter(this);
}

EditChStrip::~EditChStrip() = default;

kerr_t EditChStrip::init(IHDev* device)
{
    if (!device)
        return KLIB_E_FAIL_S32;
    m_device = device;
    updateUiControl();
    return 0;
}

kerr_t EditChStrip::setCh(unsigned int number)
{
    m_channel = number;
    m_label->setText(QString::number(m_channel + 1));
    if (m_device)
        updateUiControl();
    return 0;
}

// Both callers make sure there is a device first.
void EditChStrip::updateUiControl()
{
    m_label->setText(QString::number(m_channel + 1));
    m_core.bindChannel(m_device, m_channel);
    m_core.bindHpfFrequency(m_device, m_channel);
}

bool EditChStrip::eventFilter(QObject* watched, QEvent* event)
{
    // This helper sits in an unnamed namespace inside Tarn, so the qualified name works only
    // within this source file.
    if (Tarn::isGainMenuRequest(watched, event, m_core.channel)) {
        emit haGainContextRequest();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace Ilmar
