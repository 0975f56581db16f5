#pragma once
// Polled millisecond timers and the clock counters they run on.
//
// Service loops keep T_OSWRAP_TIMER records and poll them instead of using operating-system
// timers. The counters come from the monotonic clock, so setting the wall clock never fires or
// stalls a timer; the 32-bit millisecond count still wraps (about every 49.7 days) and the
// one-shot check copes with that.
#include "KLIB/ktypes.h"

// Timer record, owned by the caller; all zeros is a stopped timer.
struct T_OSWRAP_TIMER {
    u8 state;     // one of OSWRAP_TIMER_STATE_*
    u32 start;    // millisecond count at the start (the base of a free-run timer)
    u32 duration; // one-shot length in milliseconds
};

enum : u8 {
    OSWRAP_TIMER_STATE_STOPPED = 0,
    OSWRAP_TIMER_STATE_FREERUN = 1, // written by the owner; no function enters it
    OSWRAP_TIMER_STATE_ONESHOT = 2,
    OSWRAP_TIMER_STATE_EXPIRED = 3,
};

enum : u32 {
    OSWRAP_TIMER_OK = 0,
    OSWRAP_TIMER_TIME_REACHED = 12,
    OSWRAP_TIMER_E_NULL = 0x80000005,
    OSWRAP_TIMER_E_STATE = 0x80000008,
};

// The counters always answer OSWRAP_TIMER_OK; starting and stopping fail only for a NULL timer
// (OSWRAP_TIMER_E_NULL).
u32 oswrap_Get1msCount(u32* out);
u32 oswrap_Get1usCount(u32* seconds, u32* microseconds);

u32 oswrap_svcStartOneshotTimerMs(T_OSWRAP_TIMER* timer, u32 ms);
[[nodiscard]] u32 oswrap_svcCheckOneshotTimerMs(T_OSWRAP_TIMER* timer);
u32 oswrap_svcStopTimerMs(T_OSWRAP_TIMER* timer);
[[nodiscard]] u32 oswrap_svcIsActiveTimerMs(T_OSWRAP_TIMER* timer);
u32 oswrap_svcStartFreerunTimerMs(T_OSWRAP_TIMER* timer);
[[nodiscard]] u32 oswrap_svcWatchFreerunTimerMs(T_OSWRAP_TIMER* timer, u32* elapsed, u32 ms);

namespace KLIB {
// Source of the counters: microseconds since an arbitrary fixed origin; false when the clock
// cannot be read. The default reads CLOCK_MONOTONIC.
typedef bool (*MonotonicClockReader)(u64* microseconds);

// Replaces the clock source (NULL restores the monotonic clock) and returns the previous one.
// Meant for tests that need to reach the 32-bit wrap or a failing clock.
MonotonicClockReader SetMonotonicClockReader(MonotonicClockReader reader);
} // namespace KLIB
