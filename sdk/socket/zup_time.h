#pragma once
// Time values of the SDK. zup_utime is the platform's timeval {tv_sec, tv_usec}; a value is an
// absolute time or a delay, in normal form 0 <= tv_usec < 1000000.
//
// Two clocks: the time of day (zup_utime_get, zup_ntime_get, the ctime texts) for what a person
// reads, and the SDK clock (zup_clock_get, zup_clock.h) for every deadline and tick count, which
// is monotonic, so that setting the time of day never stalls or hurries a timer.
#include "platform/zup_error.h"

#include <cstdint>
#include <sys/time.h>

typedef struct timeval zup_utime;

struct zup_ntime {
    int32_t tv_sec;
    uint32_t tv_nsec;
};

inline constexpr zup_utime ZUP_UTIME_ZERO{0, 0};
inline constexpr zup_ntime ZUP_NTIME_ZERO{0, 0};

#define ZUP_TICKS_PER_SEC 1024
// Bytes of a ctime text with its line end and terminator.
#define ZUP_CTIME_SIZE 26

// Its sign orders a before or after b (seconds first, then microseconds).
inline int zup_utime_compare(const zup_utime* a, const zup_utime* b)
{
    if (a->tv_sec != b->tv_sec)
        return a->tv_sec < b->tv_sec ? -1 : 1;
    if (a->tv_usec != b->tv_usec)
        return a->tv_usec < b->tv_usec ? -1 : 1;
    return 0;
}

// Moves whole seconds out of microseconds of 1000000 or more.
inline void zup_utime_normalise(zup_utime* a)
{
    if (a->tv_usec >= 1000000) {
        a->tv_sec += a->tv_usec / 1000000;
        a->tv_usec %= 1000000;
    }
}

inline void zup_utime_add(zup_utime* a, const zup_utime* b)
{
    a->tv_sec += b->tv_sec;
    a->tv_usec += b->tv_usec;
    zup_utime_normalise(a);
}

// a -= b, borrowing whole seconds while a's microseconds are below b's.
inline void zup_utime_sub(zup_utime* a, const zup_utime* b)
{
    while (a->tv_usec < b->tv_usec) {
        a->tv_usec += 1000000;
        a->tv_sec -= 1;
    }
    a->tv_sec -= b->tv_sec;
    a->tv_usec -= b->tv_usec;
}

inline int zup_utime_nonzero(const zup_utime* a)
{
    return a->tv_sec != 0 || a->tv_usec != 0;
}

// Time of day.
[[nodiscard]] zup_error_t zup_utime_get(zup_utime* now);
[[nodiscard]] zup_error_t zup_ntime_get(zup_ntime* now);
// The ctime text of the seconds of t (NULL: now; second 0 when the clock cannot be read).
char* zup_utime_ctime(const zup_utime* t, char* buffer);
char* zup_ntime_ctime(const zup_ntime* t, char* buffer);

// Ticks count the SDK clock at 1024 per second and wrap around.
void zup_tick_init();
uint32_t zup_tick_count();
void zup_utime_from_ticks(zup_utime* out, uint32_t ticks);
void zup_ntime_from_ticks(zup_ntime* out, uint32_t ticks);

// Sleeps a delay: INVALIDPARAMETER for a negative part, INTERRUPTED when a signal cuts it short.
[[nodiscard]] zup_error_t zup_usleep(const zup_utime* delay);
[[nodiscard]] zup_error_t zup_nsleep(const zup_ntime* delay);
[[nodiscard]] zup_error_t zup_ssleep(long seconds);
