/*
 * Creates the widgets of one input channel in a shared look and ties them to rack parameters,
 * whose addresses are patterns with the channel number filled in. ChannelControls works in two
 * steps: build() makes the widgets under a parent, then bind() attaches the controls and may be
 * repeated for another device or channel. A rebind replaces the controls but keeps the widgets.
 * The write functions near the end bypass those controls and call the device directly.
 */
#include "panels/tarn/TarnChannelKit.h"

#include "device/rackinterface/IHDev.h"
#include "panels/PanelWidgets.h"
#include "widgets/BoundControls.h"
#include "widgets/HButton.h"
#include "widgets/HDial.h"
#include "widgets/HLabelDisplay.h"
#include "widgets/HMeter.h"
#include "widgets/ImagePanel.h"
#include "widgets/ParamConverters.h"

#include <QAction>
#include <QCursor>
#include <QFont>
#include <QLabel>
#include <QMenu>
#include <QPalette>
#include <QPixmap>
#include <QRegularExpression>
#include <QRegularExpressionValidator>

namespace Tarn {

const char kPhantomAddress[] = "/Backup/InCh:%d/48VOn:0";
const char kGainAddress[] = "/Backup/InCh:%d/HAGain:0";
const char kHpfAddress[] = "/Backup/InCh:%d/HPFOn:0";
const char kIdentifyAddress[] = "/Event/InCh:%d/Identify:0";
const char kPeakHoldAddress[] = "/Backup/MeterSetup:0/PeakHold:0";
const char kInputMeter[] = "Dev/InputLevel";

namespace {

constexpr u32 kUserContext = 1;
constexpr int kSwitchFrames = 4;
constexpr int kKnobFrames = 101;
constexpr int kTextPixels = 11;
constexpr int kBoldWeight = 75;
// Relative to the meter panel, the meter's parent. In a 9 by 45 frame it leaves 2 pixels on each
// side: 2 + 5 + 2 = 9 and 2 + 41 + 2 = 45.
const QRect kMeterInFrame(2, 2, 5, 41);
const char kTextBoxImage[] = ":tarn/images/bg_textbox.png";
const char kMeterBaseImage[] = ":tarn/images/meter_base.png";
const char kMeterValueImage[] = ":tarn/images/meter_value.png";
// Needs at least one digit before the point: "-12.5" and "6." pass, ".5" does not. It checks the
// form alone, not the range of the number.
const char kTypedNumber[] = "^[+-]?[0-9]+[.]?[0-9]*";
const QColor kLabelGrey(180, 180, 180);
const QColor kLabelWhite(255, 255, 255);

QFont labelFont(const QFont& base)
{
    QFont font(base);
    font.setFamily(QStringLiteral("Arial"));
    font.setPixelSize(kTextPixels);
    font.setWeight(kBoldWeight);
    return font;
}

QPixmap image(const char* path)
{
    return QPixmap(QString::fromLatin1(path));
}

} // namespace

QString channelAddress(const char* pattern, unsigned int channel)
{
    // A plain text replacement, not printf formatting: channel 4 turns "/Backup/InCh:%d/HPFOn:0"
    // into "/Backup/InCh:4/HPFOn:0".
    return QString::fromLatin1(pattern).replace(QStringLiteral("%d"), QString::number(channel));
}

HButton* makeSwitch(QWidget* parent, const QRect& geometry, const char* imagePath)
{
    return PanelWidgets::makeStripButton(parent, geometry, imagePath, kSwitchFrames, true);
}

HLabelDisplay* makeTextBox(QWidget* parent, const QRect& geometry, bool typedInput)
{
    auto* box = new HLabelDisplay(parent);
    box->setGeometry(geometry);
    box->setBackgroundImage(image(kTextBoxImage));
    box->setFont(labelFont(box->font()));
    QPalette palette = box->palette();
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::Text, Qt::white);
        palette.setColor(group, QPalette::Base, Qt::black);
    }
    box->setPalette(palette);
    if (typedInput) {
        const QRegularExpression number(QString::fromLatin1(kTypedNumber));
        box->setValidator(new QRegularExpressionValidator(number, box));
    } else {
        box->setEditable(false);
    }
    return box;
}

HButton* makeIdentifyKey(QWidget* parent, const QRect& geometry)
{
    auto* key = new HButton(parent);
    // Not checkable, so the key is down only while held, and its pressed and released signals mark
    // the start and end.
    key->setCheckable(false);
    key->setGeometry(geometry);
    key->setFont(labelFont(key->font()));
    key->setTextEnable(true);
    key->setTextAlignment(Qt::AlignCenter);
    key->setReleasedTextColor(kLabelGrey);
    key->setPressedTextColor(kLabelWhite);
    return key;
}

QLabel* makePlainLabel(QWidget* parent, const QRect& geometry)
{
    auto* label = new QLabel(parent);
    label->setGeometry(geometry);
    label->setFont(labelFont(label->font()));
    label->setAlignment(Qt::AlignCenter);
    QPalette palette = label->palette();
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        palette.setColor(group, QPalette::WindowText, kLabelGrey);
    label->setPalette(palette);
    return label;
}

// Both are defined here because the header only forward-declares the control classes, and
// unique_ptr needs the complete types to delete them.
ChannelControls::ChannelControls() = default;
ChannelControls::~ChannelControls() = default;

// Must run before bind(), which hands these widget pointers to the controls. The parent widget
// owns what is made here and this class never deletes it, so a second call would leave the first
// set of widgets in place under the parent.
void ChannelControls::build(QWidget* parent, const ChannelLayout& layout, const char* gainKnobImage)
{
    phantom = makeSwitch(parent, layout.phantom, ":tarn/images/tbtn_+48V.png");
    gainDial = new HDial(parent);
    gainDial->setGeometry(layout.gainKnob);
    gainDial->setCombinedImage(image(gainKnobImage));
    gainDial->setnSubImages(kKnobFrames);
    gainText = makeTextBox(parent, layout.gainEdit, true);
    hpf = makeSwitch(parent, layout.hpf, ":tarn/images/tbtn_HPF.png");
    meterPanel = new ImagePanel(parent);
    meterPanel->setGeometry(layout.meterPanel);
    meterPanel->setBackgroud(image(kMeterBaseImage));
    meter = new HMeter(meterPanel);
    meter->setMeterImage(image(kMeterValueImage));
    meter->setGeometry(kMeterInFrame);
}

void ChannelControls::bind(IHDev* device, unsigned int channel)
{
    // Each control's set-up is best effort: a parameter that cannot be read or observed leaves its
    // widget as it is (a button is hidden), and the channel's other controls still work.
    m_phantomControl.reset();
    // The empty reset() before each new control matters: reset(new ...) alone would construct the
    // new one before deleting the old, so both would exist at once.
    m_phantomControl.reset(new ControllerForQPushButton());
    (void)m_phantomControl->setup(phantom, device, channelAddress(kPhantomAddress, channel));

    m_gainDialControl.reset();
    m_gainDialControl.reset(new ControllerForQDial());
    (void)m_gainDialControl->setup(gainDial, device, channelAddress(kGainAddress, channel));

    m_gainTextControl.reset();
    // Dial and text box are bound to the same gain address and have no direct link here; they meet
    // only in the parameter.
    m_gainTextControl.reset(new ControllerForHLabelDisplay(paramConverterAGain()));
    (void)m_gainTextControl->setup(gainText, device, channelAddress(kGainAddress, channel));

    m_hpfControl.reset();
    m_hpfControl.reset(new ControllerForQPushButton());
    (void)m_hpfControl->setup(hpf, device, channelAddress(kHpfAddress, channel));

    m_meterControl.reset();
    m_meterControl.reset(new ControllerForHMeter(paramConverterMeter41pix()));
    (void)m_meterControl->setup(meter, device, QString::fromLatin1(kInputMeter), channel);
}

kerr_t writeIdentify(IHDev* device, unsigned int channel, bool on)
{
    if (!device)
        return KLIB_E_FAIL_S32;
    return device->setParam(channelAddress(kIdentifyAddress, channel), KVariant(static_cast<s32>(on ? 1 : 0)),
                            kUserContext);
}

kerr_t writeAllGains(IHDev* device, int count, bool alternative)
{
    if (!device)
        return KLIB_E_FAIL_S32;
    KVariant value;
    // Channel 0 stands for all: its default is read once and written to every channel, so this
    // relies on the channels sharing one default. A count of 0 or less writes nothing and still
    // returns 0.
    const s32 read = device->getParamDefault(channelAddress(kGainAddress, 0), value, alternative);
    if (read < 0)
        return read;
    // A channel that refuses its gain keeps it (its dial shows so); the others are still written.
    for (int channel = 0; channel < count; ++channel)
        (void)device->setParam(channelAddress(kGainAddress, static_cast<unsigned int>(channel)), value, kUserContext);
    return 0;
}

void runGainMenu(QAction* allDefault, QAction* allZero)
{
    // The menu does not take ownership of the actions, so they outlive this local object. The
    // result of exec() is dropped; a choice reaches the caller through the action's own triggered
    // signal.
    QMenu menu;
    menu.addAction(allDefault);
    menu.addAction(allZero);
    menu.exec(QCursor::pos());
}

} // namespace Tarn
