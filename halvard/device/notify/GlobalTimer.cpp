/*
 * Makes two shared timers on first use, starts them once and wires receivers to their signals.
 * Each connect or disconnect call fetches its timer through the lazy accessor, so receivers may
 * connect before initialize; they are then called once the timers start. Slots given as text go to
 * Qt's string-based connect, typed ones through changed, and both report a refusal as
 * KLIB_E_FAIL_S32.
 */
#include "device/notify/GlobalTimer.h"

#include "device/notify/BlinkTimer.h"
#include "KLIB/klib_status.h"

#include <QTimer>
#include <new>

namespace {

// A connection to the timer made or undone: KLIB_E_FAIL without the timer or when Qt refuses.
template <typename Timer, typename Change>
s32 changed(Timer* timer, Change connection)
{
    return timer && connection(*timer) ? 0 : KLIB_E_FAIL_S32;
}

} // namespace

// Becomes true only when initialize reaches its end, so a call that failed for want of a timer can
// be repeated.
bool GlobalTimer::m_isInitialized = false;
QTimer* GlobalTimer::m_meterTimer = nullptr;
BlinkTimer* GlobalTimer::m_blinkTimer = nullptr;

// Made lazily rather than as static objects: a QTimer must not outlive the event dispatcher, and
// these are never destroyed.
QTimer* GlobalTimer::meterTimer()
{
    if (!m_meterTimer)
        m_meterTimer = new (std::nothrow) QTimer();
    return m_meterTimer;
}

BlinkTimer* GlobalTimer::blinkTimer()
{
    if (!m_blinkTimer)
        m_blinkTimer = new (std::nothrow) BlinkTimer();
    return m_blinkTimer;
}

s32 GlobalTimer::initialize()
{
    if (m_isInitialized)
        return 0;
    QTimer* meter = meterTimer();
    BlinkTimer* blink = blinkTimer();
    if (!meter || !blink)
        return KLIB_E_FAIL_S32;
    meter->setInterval(kIntervalMs);
    blink->setInterval(kIntervalMs);
    (void)blink->initialize(); // fails only once initialized, and this runs once
    meter->start();
    blink->start();
    m_isInitialized = true;
    return 0;
}

s32 GlobalTimer::connectMeterTimer(QObject* receiver, const char* slot)
{
    QTimer* timer = meterTimer();
    if (!timer || !receiver || !slot)
        return KLIB_E_FAIL_S32;
    return QObject::connect(timer, SIGNAL(timeout()), receiver, slot) ? 0 : KLIB_E_FAIL_S32;
}

s32 GlobalTimer::disconnectMeterTimer(QObject* receiver, const char* slot)
{
    QTimer* timer = meterTimer();
    if (!timer || !receiver || !slot)
        return KLIB_E_FAIL_S32;
    // Qt answers false when nothing matched, so undoing a connection that was never made fails.
    return QObject::disconnect(timer, SIGNAL(timeout()), receiver, slot) ? 0 : KLIB_E_FAIL_S32;
}

s32 GlobalTimer::connectBlinkTimer(QObject* receiver, const char* slot)
{
    BlinkTimer* timer = blinkTimer();
    if (!timer || !receiver || !slot)
        return KLIB_E_FAIL_S32;
    // The signal text must spell uint32_t as the declaration does: Qt compares signatures as text,
    // so u32 would not match.
    return QObject::connect(timer, SIGNAL(stateChanged(uint32_t)), receiver, slot) ? 0 : KLIB_E_FAIL_S32;
}

s32 GlobalTimer::disconnectBlinkTimer(QObject* receiver, const char* slot)
{
    BlinkTimer* timer = blinkTimer();
    if (!timer || !receiver || !slot)
        return KLIB_E_FAIL_S32;
    return QObject::disconnect(timer, SIGNAL(stateChanged(uint32_t)), receiver, slot) ? 0 : KLIB_E_FAIL_S32;
}

s32 GlobalTimer::connectMeterTimer(const MeterTick& slot)
{
    // A null receiver or slot yields an empty Connection, which converts to false and so to
    // failure.
    return changed(meterTimer(), [&](QTimer& timer) { return bool(slot.connect(timer, Qt::AutoConnection)); });
}

s32 GlobalTimer::disconnectMeterTimer(const MeterTick& slot)
{
    return changed(meterTimer(), [&](QTimer& timer) { return slot.disconnect(timer); });
}

s32 GlobalTimer::connectBlinkTimer(const BlinkTick& slot)
{
    return changed(blinkTimer(), [&](BlinkTimer& timer) { return bool(slot.connect(timer, Qt::AutoConnection)); });
}

s32 GlobalTimer::disconnectBlinkTimer(const BlinkTick& slot)
{
    return changed(blinkTimer(), [&](BlinkTimer& timer) { return slot.disconnect(timer); });
}

bool GlobalTimer::isBlinkOnState(int pattern)
{
    // Until the first timeout the counter is 0, where patterns 1 to 5 are all lit.
    BlinkTimer* timer = blinkTimer();
    return timer && timer->isOnState(pattern);
}
