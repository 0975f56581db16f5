#pragma once
// The front panel of the MADI rack family Kovar (model type 6): the MADI interface (sample-rate
// converter and its clock input, input rate and rate multiple, frame and channel format of input
// and output), the word-clock master with its rate, external control and the SYSTEM and SYNC
// units. Four buttons step the converter switch, its clock input, the rate multiple and the
// word-clock master. The panel observes the rack's parameters itself and refreshes whole groups
// of lamps at a time; while the rack is not connected every lamp is dark. GUI thread only.
#include "panels/FrontPanel.h"

#include <QVector>

class HButton;
class HLabelDisplay;
class HStateDisplay;
class HStateDisplayBlink;

namespace Hlvd {
class SysUnit;
class SyncUnit;
} // namespace Hlvd

namespace Kovar {

class UIMain : public Hlvd::FrontPanel {
    Q_OBJECT
public:
    explicit UIMain(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~UIMain() override;

    [[nodiscard]] kerr_t init(unsigned int slot, IHDev* device, IHMainUICallback* callback) override;
    // Tells the user when a workgroup manager holds the rack (result 0x80030401).
    void workgroupManagerMessage(unsigned int result);
    void mstrWCLKOrvikFsChange(bool blink);
    void mstrWCLKOtherFsChange(bool blink);

    // For tests and the gallery.
    HStateDisplay* srcOnLed() const { return m_srcOnLed; }
    HButton* srcOnButton() const { return m_srcOnButton; }
    HStateDisplayBlink* wclkInLed() const { return m_wclkInLed; }
    HButton* wclkInButton() const { return m_wclkInButton; }
    // 0 44.1kHz, 1 48kHz.
    HStateDisplay* inputRateLed(int index) const { return m_inputRateLeds.at(index); }
    // 0 1Fs, 1 2Fs, 2 4Fs.
    HStateDisplay* rateMultipleLed(int index) const { return m_rateMultipleLeds.at(index); }
    HButton* rateMultipleButton() const { return m_rateMultipleButton; }
    HLabelDisplay* frameInput() const { return m_frameInput; }
    HLabelDisplay* channelInput() const { return m_channelInput; }
    HLabelDisplay* frameOutput() const { return m_frameOutput; }
    HLabelDisplay* channelOutput() const { return m_channelOutput; }
    // 0 WCLK IN, 1 MADI, 2 ORVIK.
    HStateDisplayBlink* masterSelectLed(int index) const { return m_masterSelectLeds.at(index); }
    HButton* masterButton() const { return m_masterButton; }
    // Row by row: 192kHz, 96kHz, 48kHz, 176.4kHz, 88.2kHz, 44.1kHz.
    HStateDisplayBlink* masterRateLed(int index) const { return m_masterRateLeds.at(index); }
    HStateDisplay* externalControlLed() const { return m_externalControlLed; }
    Hlvd::SysUnit* systemUnit() const { return m_systemUnit; }
    Hlvd::SyncUnit* syncUnit() const { return m_syncUnit; }

public slots:
    // Each answers the rack memory's read or write status (a failed read leaves the lamps as
    // they are), or a failure before init.
    [[nodiscard]] kerr_t changeSrcOn();
    [[nodiscard]] kerr_t changeFsRate();
    [[nodiscard]] kerr_t changeWclkIn();
    [[nodiscard]] kerr_t changeMasterWclk();
    [[nodiscard]] kerr_t srcOnChanged();
    [[nodiscard]] kerr_t inputRateFsChanged();
    [[nodiscard]] kerr_t inputRateFsRateChanged();
    [[nodiscard]] kerr_t wclkInChanged();
    [[nodiscard]] kerr_t statusInOutChanged();
    [[nodiscard]] kerr_t extCtrlChanged();
    [[nodiscard]] kerr_t masterWCLKSelectChanged();
    [[nodiscard]] kerr_t masterWCLKFsChanged();

private:
    // The word-clock master's selection and the two lock states that may make it blink.
    struct MasterState {
        u32 selection;
        u32 wclkInLock;
        u32 madiLock;
        s32 result; // of the last read
    };
    MasterState readMaster() const;
    // Reads a parameter as an unsigned number; 0 when the read fails. result gets the read's.
    u32 readNumber(const char* format, s32& result) const;
    // Steps a parameter to the next value of the cycle and reports a workgroup refusal.
    [[nodiscard]] kerr_t stepParam(const char* format, u32 (*next)(u32));
    // A lamp that shows only on or off.
    [[nodiscard]] kerr_t showOnOff(HStateDisplay* led, const char* format);
    void mstrWCLKFsChange(const char* format, bool blink);

    Hlvd::SysUnit* m_systemUnit = nullptr;
    Hlvd::SyncUnit* m_syncUnit = nullptr;
    HStateDisplay* m_srcOnLed = nullptr;
    HButton* m_srcOnButton = nullptr;
    HStateDisplayBlink* m_wclkInLed = nullptr;
    HButton* m_wclkInButton = nullptr;
    QVector<HStateDisplay*> m_inputRateLeds;
    QVector<HStateDisplay*> m_rateMultipleLeds;
    HButton* m_rateMultipleButton = nullptr;
    HLabelDisplay* m_frameInput = nullptr;
    HLabelDisplay* m_channelInput = nullptr;
    HLabelDisplay* m_frameOutput = nullptr;
    HLabelDisplay* m_channelOutput = nullptr;
    QVector<HStateDisplayBlink*> m_masterSelectLeds;
    HButton* m_masterButton = nullptr;
    QVector<HStateDisplayBlink*> m_masterRateLeds;
    HStateDisplay* m_externalControlLed = nullptr;
    u32 m_inputRateFrames[2] = {};
    u32 m_rateMultipleFrames[3] = {};
    u32 m_masterSelectFrames[3] = {};
    u32 m_masterRateFrames[6] = {};
};

} // namespace Kovar
