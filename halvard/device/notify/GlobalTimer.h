#pragma once
// The two process-wide 50 ms timers of the GUI thread: the meter timer (every rack's meter
// read-out) and the blink timer. Both are made on first use, on the thread that first asks,
// which must be the GUI thread, and live until the program ends.
#include "KLIB/ktypes.h"

#include <QObject>

class QTimer;
class BlinkTimer;

class GlobalTimer {
public:
    static constexpr int kIntervalMs = 50;

    // On the first call: both intervals 50 ms, the blink timer initialised, meter timer then
    // blink timer started. Later calls do nothing.
    [[nodiscard]] static s32 initialize();
    [[nodiscard]] static s32 connectMeterTimer(QObject* receiver, const char* slot);
    [[nodiscard]] static s32 disconnectMeterTimer(QObject* receiver, const char* slot);
    [[nodiscard]] static s32 connectBlinkTimer(QObject* receiver, const char* slot);
    [[nodiscard]] static s32 disconnectBlinkTimer(QObject* receiver, const char* slot);
    static bool isBlinkOnState(int pattern);

    static QTimer* meterTimer();
    static BlinkTimer* blinkTimer();

private:
    static bool m_isInitialized;
    static QTimer* m_meterTimer;
    static BlinkTimer* m_blinkTimer;
};
