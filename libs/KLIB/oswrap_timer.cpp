#include "KLIB/oswrap_timer.h"

#include <atomic>
#include <ctime>

namespace {
bool readMonotonicClock(u64* microseconds)
{
    timespec now{};
    if (clock_gettime(CLOCK_MONOTONIC, &now) != 0)
        return false;
    *microseconds = static_cast<u64>(now.tv_sec) * 1000000u + static_cast<u64>(now.tv_nsec) / 1000u;
    return true;
}

std::atomic<KLIB::MonotonicClockReader> s_clockReader{&readMonotonicClock};

// 0 when the clock cannot be read, as the counters report success regardless.
u64 nowMicroseconds()
{
    u64 microseconds = 0;
    if (!s_clockReader.load(std::memory_order_acquire)(&microseconds))
        return 0;
    return microseconds;
}

u32 nowMilliseconds()
{
    return static_cast<u32>(nowMicroseconds() / 1000u);
}
} // namespace

namespace KLIB {
MonotonicClockReader SetMonotonicClockReader(MonotonicClockReader reader)
{
    if (reader == nullptr)
        reader = &readMonotonicClock;
    return s_clockReader.exchange(reader, std::memory_order_acq_rel);
}
} // namespace KLIB

u32 oswrap_Get1msCount(u32* out)
{
    if (out != nullptr)
        *out = nowMilliseconds();
    return OSWRAP_TIMER_OK;
}

u32 oswrap_Get1usCount(u32* seconds, u32* microseconds)
{
    const u64 now = nowMicroseconds();
    if (seconds != nullptr)
        *seconds = static_cast<u32>(now / 1000000u);
    if (microseconds != nullptr)
        *microseconds = static_cast<u32>(now % 1000000u);
    return OSWRAP_TIMER_OK;
}

u32 oswrap_svcStartOneshotTimerMs(T_OSWRAP_TIMER* timer, u32 ms)
{
    if (timer == nullptr)
        return OSWRAP_TIMER_E_NULL;
    if (timer->state == OSWRAP_TIMER_STATE_FREERUN)
        return OSWRAP_TIMER_E_STATE;
    timer->start = nowMilliseconds();
    timer->duration = ms;
    timer->state = OSWRAP_TIMER_STATE_ONESHOT;
    return OSWRAP_TIMER_OK;
}

u32 oswrap_svcCheckOneshotTimerMs(T_OSWRAP_TIMER* timer)
{
    if (timer == nullptr)
        return OSWRAP_TIMER_E_NULL;
    if (timer->state == OSWRAP_TIMER_STATE_EXPIRED)
        return OSWRAP_TIMER_TIME_REACHED;
    if (timer->state != OSWRAP_TIMER_STATE_ONESHOT)
        return OSWRAP_TIMER_E_STATE;

    const u32 now = nowMilliseconds();
    u32 elapsed = now - timer->start; // modulo 2^32, also across the wrap
    if (now < timer->start && elapsed < timer->duration) {
        // The count wrapped: re-base so that the remaining time is kept.
        timer->start = now;
        timer->duration -= elapsed;
        elapsed = 0;
    }
    if (elapsed < timer->duration)
        return OSWRAP_TIMER_OK;
    timer->state = OSWRAP_TIMER_STATE_EXPIRED;
    return OSWRAP_TIMER_TIME_REACHED;
}

u32 oswrap_svcStopTimerMs(T_OSWRAP_TIMER* timer)
{
    if (timer == nullptr)
        return OSWRAP_TIMER_E_NULL;
    timer->state = OSWRAP_TIMER_STATE_STOPPED;
    return OSWRAP_TIMER_OK;
}

u32 oswrap_svcIsActiveTimerMs(T_OSWRAP_TIMER* timer)
{
    if (timer == nullptr)
        return OSWRAP_TIMER_E_NULL;
    if (timer->state == OSWRAP_TIMER_STATE_STOPPED)
        return OSWRAP_TIMER_E_STATE;
    return OSWRAP_TIMER_OK;
}

u32 oswrap_svcStartFreerunTimerMs(T_OSWRAP_TIMER* timer)
{
    if (timer == nullptr)
        return OSWRAP_TIMER_E_NULL;
    if (timer->state > OSWRAP_TIMER_STATE_FREERUN)
        return OSWRAP_TIMER_E_STATE;
    return oswrap_Get1msCount(&timer->start);
}

u32 oswrap_svcWatchFreerunTimerMs(T_OSWRAP_TIMER* timer, u32* elapsed, u32 ms)
{
    if (timer == nullptr)
        return OSWRAP_TIMER_E_NULL;
    if (timer->state != OSWRAP_TIMER_STATE_FREERUN) {
        if (elapsed != nullptr)
            *elapsed = 0;
        return OSWRAP_TIMER_E_STATE;
    }
    const u32 sinceBase = nowMilliseconds() - timer->start;
    if (elapsed != nullptr)
        *elapsed = sinceBase;
    return sinceBase < ms ? OSWRAP_TIMER_OK : OSWRAP_TIMER_TIME_REACHED;
}
