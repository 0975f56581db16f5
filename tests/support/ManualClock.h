#pragma once
// The KLIB monotonic clock (every polled timer, keep-alive and reply limit reads it), moved by the
// test while an object of this class lives: time passes in steps the test makes, never by waiting.
// One at a time per process; readable from any thread.
#include "KLIB/ktypes.h"
#include "KLIB/oswrap_timer.h"

namespace testsupport {

class ManualClock {
public:
    // The clock starts at startMicroseconds (past zero, so that "since start" never underflows).
    explicit ManualClock(u64 startMicroseconds = 7000000);
    ~ManualClock();
    ManualClock(const ManualClock&) = delete;
    ManualClock& operator=(const ManualClock&) = delete;

    void advance(u32 ms) { advanceMicroseconds(u64(ms) * 1000); }
    void advanceMicroseconds(u64 microseconds);
    // Jumps to a time (the 32-bit millisecond count wraps at 2^32 ms).
    void set(u64 microseconds);
    u64 microseconds() const;
    // While set, the clock cannot be read.
    void setFailing(bool failing);

private:
    KLIB::MonotonicClockReader m_previous;
};

// The real monotonic clock plus whatever the test has stepped forward, for code on threads of its
// own that must keep running (task waits, socket passes) while the test skips the long waits of
// its timers. One at a time per process, never beside a ManualClock.
class SteppedClock {
public:
    SteppedClock();
    ~SteppedClock();
    SteppedClock(const SteppedClock&) = delete;
    SteppedClock& operator=(const SteppedClock&) = delete;

    void step(u32 ms);

private:
    KLIB::MonotonicClockReader m_previous;
};

} // namespace testsupport
