#pragma once
// The two process-wide 50 ms timers of the GUI thread: the meter timer (every rack's meter
// read-out) and the blink timer. Both are made on first use, on the thread that first asks,
// which must be the GUI thread, and live until the program ends.
#include "device/notify/BlinkTimer.h"
#include "device/notify/TypedSlot.h"

#include "KLIB/ktypes.h"

#include <QObject>
#include <QTimer>

class GlobalTimer {
public:
    static constexpr int kIntervalMs = 50;
    // A receiver's slot for the meter timer's timeout() and for the blink timer's
    // stateChanged(uint32_t), named by a pointer to member.
    using MeterTick = TypedSlot<QTimer, &QTimer::timeout>;
    using BlinkTick = TypedSlot<BlinkTimer, &BlinkTimer::stateChanged>;

    // On the first call: both intervals 50 ms, the blink timer initialised, meter timer then
    // blink timer started. Later calls do nothing.
    [[nodiscard]] static s32 initialize();
    [[nodiscard]] static s32 connectMeterTimer(QObject* receiver, const char* slot);
    [[nodiscard]] static s32 disconnectMeterTimer(QObject* receiver, const char* slot);
    [[nodiscard]] static s32 connectBlinkTimer(QObject* receiver, const char* slot);
    [[nodiscard]] static s32 disconnectBlinkTimer(QObject* receiver, const char* slot);
    // The same with the slot named by a pointer to member.
    template <typename Receiver, typename Slot, IfTypedSlot<Slot> = 0>
    [[nodiscard]] static s32 connectMeterTimer(Receiver* receiver, Slot slot)
    {
        return connectMeterTimer(MeterTick(receiver, slot));
    }
    template <typename Receiver, typename Slot, IfTypedSlot<Slot> = 0>
    [[nodiscard]] static s32 disconnectMeterTimer(Receiver* receiver, Slot slot)
    {
        return disconnectMeterTimer(MeterTick(receiver, slot));
    }
    template <typename Receiver, typename Slot, IfTypedSlot<Slot> = 0>
    [[nodiscard]] static s32 connectBlinkTimer(Receiver* receiver, Slot slot)
    {
        return connectBlinkTimer(BlinkTick(receiver, slot));
    }
    template <typename Receiver, typename Slot, IfTypedSlot<Slot> = 0>
    [[nodiscard]] static s32 disconnectBlinkTimer(Receiver* receiver, Slot slot)
    {
        return disconnectBlinkTimer(BlinkTick(receiver, slot));
    }
    [[nodiscard]] static s32 connectMeterTimer(const MeterTick& slot);
    [[nodiscard]] static s32 disconnectMeterTimer(const MeterTick& slot);
    [[nodiscard]] static s32 connectBlinkTimer(const BlinkTick& slot);
    [[nodiscard]] static s32 disconnectBlinkTimer(const BlinkTick& slot);
    static bool isBlinkOnState(int pattern);

    static QTimer* meterTimer();
    static BlinkTimer* blinkTimer();

private:
    static bool m_isInitialized;
    static QTimer* m_meterTimer;
    static BlinkTimer* m_blinkTimer;
};
