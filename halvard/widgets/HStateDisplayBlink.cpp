#include "widgets/HStateDisplayBlink.h"

#include "device/notify/GlobalTimer.h"

namespace {

// The pattern a blinking display follows: lit 500 ms, dark 500 ms.
constexpr int kBlinkPattern = 2;

} // namespace

HStateDisplayBlink::HStateDisplayBlink(QWidget* parent) : HStateDisplay(parent)
{
    // Without the program's blink timer (not made yet) the lamp shows its frames steadily.
    (void)GlobalTimer::connectBlinkTimer(this, &HStateDisplayBlink::onStateChanged);
}

bool HStateDisplayBlink::doBlink(bool on)
{
    m_blinking = on;
    update();
    return true;
}

bool HStateDisplayBlink::isOn(uint32_t pattern) const
{
    return GlobalTimer::isBlinkOnState(static_cast<int>(pattern));
}

void HStateDisplayBlink::onStateChanged(uint32_t /*stateNo*/)
{
    if (m_blinking)
        update();
}

void HStateDisplayBlink::paintEvent(QPaintEvent* event)
{
    if (!m_blinking) {
        HStateDisplay::paintEvent(event);
        return;
    }
    paintFrame(GlobalTimer::isBlinkOnState(kBlinkPattern) ? currentImageIndex() : 0);
}
