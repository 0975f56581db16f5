#pragma once
// One input channel on the Tarn front panel, 58 x 120 pixels: the channel label that identifies
// the channel while held, +48 V, head-amp gain as dial and text, HPF and the input meter. A
// context menu asked on the gain dial is handed to the panel (haGainContextRequest) instead of
// opening the panel's own menu. GUI thread only.
#include "panels/tarn/TarnChannelKit.h"

#include <QWidget>

class IHDev;
class HButton;

namespace Tarn {

class MainChUnit : public QWidget {
    Q_OBJECT
public:
    explicit MainChUnit(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~MainChUnit() override;

    // A failure for a null rack; else binds the unit to it.
    [[nodiscard]] virtual kerr_t init(IHDev* device);
    // The 0-based channel; binds anew once a rack is set. Returns 0.
    [[nodiscard]] virtual kerr_t setCh(unsigned int channel);
    // The identify write's status, or a failure while no rack is set.
    [[nodiscard]] kerr_t setIdentify(bool on);

    unsigned int channel() const { return m_channel; }
    HButton* label() const { return m_label; }
    const ChannelControls& controls() const { return m_controls; }

    bool eventFilter(QObject* watched, QEvent* event) override;

signals:
    void haGainContextRequest();

public slots:
    // Both always answer 0.
    kerr_t onIdentifyOn();
    kerr_t onIdentifyOff();

private:
    void updateUiControl();

    IHDev* m_device = nullptr;
    unsigned int m_channel = 0;
    HButton* m_label = nullptr;
    ChannelControls m_controls;
};

} // namespace Tarn
