#pragma once
// The parts every Tarn channel shows, on the front panel's units and the edit window's strips
// alike: the channel label (an identify key, or a plain label on Ilmar-A), the +48 V switch, the
// head-amp gain as dial and text box, the HPF switch and the input meter in its frame, each bound
// to the channel's parameter; and the panel-wide writes (identify, every channel's gain at once,
// the gain menu). GUI thread only.
#include "widgets/WidgetKit.h"

#include <QRect>
#include <QString>
#include <memory>

class IHDev;
class QAction;
class QLabel;
class QWidget;
class HButton;
class HDial;
class HLabelDisplay;
class HMeter;
class ImagePanel;
class ControllerForQDial;
class ControllerForQPushButton;
class ControllerForHLabelDisplay;
class ControllerForHMeter;

namespace Tarn {

// Addresses with the 0-based channel number in place of %d.
QString channelAddress(const char* pattern, unsigned int channel);
extern const char kPhantomAddress[];  // "/Backup/InCh:%d/48VOn:0"
extern const char kGainAddress[];     // "/Backup/InCh:%d/HAGain:0"
extern const char kHpfAddress[];      // "/Backup/InCh:%d/HPFOn:0"
extern const char kIdentifyAddress[]; // "/Event/InCh:%d/Identify:0"
extern const char kPeakHoldAddress[]; // "/Backup/MeterSetup:0/PeakHold:0"
extern const char kInputMeter[];      // "Dev/InputLevel"

// Where a channel's common parts sit, relative to the unit or strip.
struct ChannelLayout {
    QRect label;
    QRect phantom;
    QRect gainKnob;
    QRect gainEdit;
    QRect meterPanel;
    QRect hpf;
};

// A checkable switch drawn from a four-frame strip.
HButton* makeSwitch(QWidget* parent, const QRect& geometry, const char* image);
// A text box: the text-box background, bold 11 px "Arial", white on black; with the validator of
// typed numbers when the box takes input.
HLabelDisplay* makeTextBox(QWidget* parent, const QRect& geometry, bool typedInput);
// The channel label that is the identify key while held: no image, bold 11 px "Arial", grey
// text that turns white while held.
HButton* makeIdentifyKey(QWidget* parent, const QRect& geometry);
// The plain channel label of Ilmar-A: the same look, never pressed.
QLabel* makePlainLabel(QWidget* parent, const QRect& geometry);

// The +48 V, gain, HPF and meter parts of one channel and their bound controls. bind() deletes
// the previous controls and binds anew, in the order +48 V, gain dial, gain text, HPF, meter.
class ChannelControls {
public:
    ChannelControls();
    ~ChannelControls();
    ChannelControls(const ChannelControls&) = delete;
    ChannelControls& operator=(const ChannelControls&) = delete;

    void build(QWidget* parent, const ChannelLayout& layout, const char* gainKnobImage);
    // The set-up results are not examined: a parameter the memory lacks leaves its widget as
    // the bound control left it, and the channel goes on with the next.
    void bind(IHDev* device, unsigned int channel);

    HButton* phantom = nullptr;
    HDial* gainDial = nullptr;
    HLabelDisplay* gainText = nullptr;
    HButton* hpf = nullptr;
    ImagePanel* meterPanel = nullptr;
    HMeter* meter = nullptr;

private:
    std::unique_ptr<ControllerForQPushButton> m_phantomControl;
    std::unique_ptr<ControllerForQDial> m_gainDialControl;
    std::unique_ptr<ControllerForHLabelDisplay> m_gainTextControl;
    std::unique_ptr<ControllerForQPushButton> m_hpfControl;
    std::unique_ptr<ControllerForHMeter> m_meterControl;
};

// Writes 1 (held) or 0 to the channel's identify parameter with context 1; the write's status,
// or a failure without a rack.
[[nodiscard]] kerr_t writeIdentify(IHDev* device, unsigned int channel, bool on);
// Writes the first channel's gain default (or its alternative default) to every channel from 0
// to count - 1 with context 1. Nothing is written when that default cannot be read; the writes'
// own results are not examined. 0, or a failure without a rack or default.
[[nodiscard]] kerr_t writeAllGains(IHDev* device, int count, bool alternative);
// The gain menu ("All Default", "All 0dB") at the cursor, modal, without parent.
void runGainMenu(QAction* allDefault, QAction* allZero);

} // namespace Tarn
