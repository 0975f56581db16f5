#pragma once
// The channel strips of the Tarn edit window, 64 x 305 pixels each: +48 V, head-amp gain as dial
// and text, the input meter, the HPF switch and its frequency as dial and text. The Tarn strip
// adds gain compensation (a switch and the compensated gain, shown while the switch is on) and a
// channel label that identifies the channel while held; the Ilmar-A strip has neither, and its
// label is plain. A context menu asked on the gain dial is handed to the window
// (haGainContextRequest). GUI thread only.
#include "panels/tarn/TarnChannelKit.h"

#include <QWidget>
#include <memory>

class IHDev;
class QLabel;
class HButton;
class HDial;
class HLabelDisplay;

namespace Tarn {

class IEditChStrip {
public:
    virtual ~IEditChStrip() {}
    // A failure for a null rack; else binds the strip to it.
    [[nodiscard]] virtual kerr_t init(IHDev* device) = 0;
    // The 0-based channel; binds anew once a rack is set. Returns 0.
    [[nodiscard]] virtual kerr_t setCh(unsigned int channel) = 0;
};

// The parts both strips share: the common channel parts and the HPF frequency dial and text.
class EditStripCore {
public:
    EditStripCore();
    ~EditStripCore();
    EditStripCore(const EditStripCore&) = delete;
    EditStripCore& operator=(const EditStripCore&) = delete;

    void build(QWidget* strip);
    void bindChannel(IHDev* device, unsigned int channel);
    void bindHpfFrequency(IHDev* device, unsigned int channel);

    ChannelControls channel;
    HDial* hpfFreqDial = nullptr;
    HLabelDisplay* hpfFreqText = nullptr;

private:
    std::unique_ptr<ControllerForQDial> m_hpfFreqDialControl;
    std::unique_ptr<ControllerForHLabelDisplay> m_hpfFreqTextControl;
};

class EditChStrip : public QWidget, public IEditChStrip {
    Q_OBJECT
public:
    explicit EditChStrip(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~EditChStrip() override;

    [[nodiscard]] kerr_t init(IHDev* device) override;
    [[nodiscard]] kerr_t setCh(unsigned int channel) override;
    // The identify write's status, or a failure while no rack is set.
    [[nodiscard]] kerr_t setIdentify(bool on);

    unsigned int channel() const { return m_channel; }
    HButton* label() const { return m_label; }
    const EditStripCore& parts() const { return m_core; }
    HButton* gainCompButton() const { return m_gainCompButton; }
    HLabelDisplay* compGainText() const { return m_compGainText; }

    bool eventFilter(QObject* watched, QEvent* event) override;

signals:
    void haGainContextRequest();

public slots:
    // Each always answers 0.
    kerr_t onGcOnChanged(bool on);
    kerr_t onIdentifyOn();
    kerr_t onIdentifyOff();

private:
    void updateUiControl();

    IHDev* m_device = nullptr;
    unsigned int m_channel = 0;
    HButton* m_label = nullptr;
    EditStripCore m_core;
    HButton* m_gainCompButton = nullptr;
    HLabelDisplay* m_compGainText = nullptr;
    std::unique_ptr<ControllerForHLabelDisplay> m_compGainControl;
    std::unique_ptr<ControllerForQPushButton> m_gainCompControl;
};

} // namespace Tarn

namespace Ilmar {

class EditChStrip : public QWidget, public Tarn::IEditChStrip {
    Q_OBJECT
public:
    explicit EditChStrip(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~EditChStrip() override;

    [[nodiscard]] kerr_t init(IHDev* device) override;
    [[nodiscard]] kerr_t setCh(unsigned int channel) override;

    unsigned int channel() const { return m_channel; }
    QLabel* label() const { return m_label; }
    const Tarn::EditStripCore& parts() const { return m_core; }

    bool eventFilter(QObject* watched, QEvent* event) override;

signals:
    void haGainContextRequest();

private:
    void updateUiControl();

    IHDev* m_device = nullptr;
    unsigned int m_channel = 0;
    QLabel* m_label = nullptr;
    Tarn::EditStripCore m_core;
};

} // namespace Ilmar
