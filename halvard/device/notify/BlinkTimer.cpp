/*
 * Turns timer timeouts into a wrapping tick counter and looks blink patterns up in a bit table by
 * that counter; initialize has to run once before timeouts advance it.
 */
#include "device/notify/BlinkTimer.h"
#include "KLIB/klib_status.h"

#include <QMetaType>

namespace {

// Rows 0 and 1 are never consulted: pattern 0 is never lit and pattern 1 always.
const u8 tblErrBlink[6][5] = {
    {0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, {0x00, 0x00, 0x00, 0x00, 0x00}, {0xFF, 0xC0, 0x0F, 0xFC, 0x00},
    {0xF8, 0x3E, 0x00, 0x00, 0x00}, {0xF0, 0xF0, 0xF0, 0x00, 0x00}, {0xE3, 0x8E, 0x38, 0x00, 0x00},
};
} // namespace

BlinkTimer::BlinkTimer(QObject* parent) : QTimer(parent)
{
    static const int registered = qRegisterMetaType<uint32_t>("uint32_t");
    (void)registered;
}

s32 BlinkTimer::initialize()
{
    if (m_initialized)
        return KLIB_E_FAIL_S32;
    connect(this, &QTimer::timeout, this, &BlinkTimer::onTimeout);
    m_initialized = true;
    return 0;
}

void BlinkTimer::onTimeout()
{
    m_counter = (m_counter + 1 >= kTicksPerCycle) ? 0 : m_counter + 1;
    emit stateChanged(m_counter);
}

bool BlinkTimer::patternLit(int pattern, u32 counter)
{
    if (pattern == 1)
        return true;
    // The counter check keeps counter / 8 inside the row's five bytes.
    if (pattern < 2 || pattern > 5 || counter >= kTicksPerCycle)
        return false;
    // The high bit comes first: pattern 2 at counter 9 reads bit 6 of 0xC0, lit; at counter 10 it
    // reads bit 5, dark.
    return (tblErrBlink[pattern][counter / 8] >> (7 - counter % 8)) & 1;
}

bool BlinkTimer::isOnState(int pattern) const
{
    return patternLit(pattern, m_counter);
}
