#pragma once
// The engine's time: the SDK clock (tests set it), and waits counted in whole seconds.
#include "socket/zup_clock.h"
#include "socket/zup_time.h"

inline zup_utime nfa_clock_now()
{
    zup_utime current{};
    zup_clock_get(&current);
    return current;
}

// Whole seconds from since to now, one less when now's microseconds are below since's.
inline long nfa_clock_elapsed_seconds(const zup_utime& since)
{
    const zup_utime current = nfa_clock_now();
    long seconds = static_cast<long>(current.tv_sec - since.tv_sec);
    if (current.tv_usec < since.tv_usec) {
        --seconds;
    }
    return seconds;
}
