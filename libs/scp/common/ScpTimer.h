#pragma once
// A polled one-shot millisecond timer on the monotonic clock (keep-alive supervision, meter
// intervals and lifetimes), and the task id of the calling thread.
#include "KLIB/oswrap_timer.h"

namespace SCP {

class ScpTimer {
public:
    ScpTimer();
    virtual ~ScpTimer();

    // Starts or restarts it. 0 (the wrapper fails only for a free-running timer, which this never
    // is).
    u32 start(unsigned ms);
    // 0 (as start).
    u32 stop();
    // True once the duration has elapsed since the last start, until restarted or stopped.
    bool isExpired() const;
    // True unless stopped.
    bool isActive() const;

private:
    // Checking the record moves it to its expired state.
    mutable T_OSWRAP_TIMER m_timer;
};

// The task id of the calling thread (0 when it is no task), with the task layer's status.
u32 ScpGetTaskId(unsigned short* out);

} // namespace SCP
