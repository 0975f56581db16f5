#include "panels/tarn/TarnMainChUnit.h"

#include "widgets/HButton.h"
#include "widgets/HDial.h"

#include <QEvent>

namespace Tarn {

namespace {

const ChannelLayout kUnitLayout = {
    QRect(1, 0, 57, 16),   // label
    QRect(0, 17, 56, 20),  // +48 V
    QRect(1, 39, 42, 42),  // gain dial
    QRect(2, 83, 52, 16),  // gain text
    QRect(45, 37, 9, 45),  // meter frame
    QRect(0, 100, 56, 20), // HPF
};
// The box of the widgets above.
const QSize kUnitSize(58, 120);

} // namespace

MainChUnit::MainChUnit(QWidget* parent, Qt::WindowFlags flags) : QWidget(parent, flags)
{
    m_label = makeIdentifyKey(this, kUnitLayout.label);
    m_controls.build(this, kUnitLayout, ":tarn/images/knob_white.png");
    m_controls.gainDial->installEventFilter(this);
    connect(m_label, &QPushButton::pressed, this, &MainChUnit::onIdentifyOn);
    connect(m_label, &QPushButton::released, this, &MainChUnit::onIdentifyOff);
    resize(kUnitSize);
}

MainChUnit::~MainChUnit() = default;

kerr_t MainChUnit::init(IHDev* device)
{
    if (!device)
        return KLIB_E_FAIL_S32;
    m_device = device;
    updateUiControl();
    return 0;
}

kerr_t MainChUnit::setCh(unsigned int channel)
{
    m_channel = channel;
    if (m_device)
        updateUiControl();
    else
        m_label->setText(QString::number(m_channel + 1));
    return 0;
}

kerr_t MainChUnit::setIdentify(bool on)
{
    return writeIdentify(m_device, m_channel, on);
}

void MainChUnit::updateUiControl()
{
    m_label->setText(QString::number(m_channel + 1));
    m_controls.bind(m_device, m_channel);
}

bool MainChUnit::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_controls.gainDial && event->type() == QEvent::ContextMenu) {
        emit haGainContextRequest();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

kerr_t MainChUnit::onIdentifyOn()
{
    (void)setIdentify(true); // a rack that refuses simply does not light its channel
    return 0;
}

kerr_t MainChUnit::onIdentifyOff()
{
    (void)setIdentify(false); // nothing was lit when the rack refused
    return 0;
}

} // namespace Tarn
