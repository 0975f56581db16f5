/*
 * Reads the time of day with gettimeofday and counts ticks on a separate clock whose reader can be
 * swapped at run time and is the monotonic clock by default. Ticks are 1/1024 second, and the
 * conversions back use reduced integer fractions. The sleeps all end in nanosleep, whole seconds
 * first and the fraction after, with the second and nanosecond forms handing work to the
 * microsecond one.
 */
#include "socket/zup_clock.h"
#include "socket/zup_time.h"

#include <atomic>
#include <cerrno>
#include <ctime>

namespace {

void readMonotonic(zup_utime* now)
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    now->tv_sec = t.tv_sec;
    now->tv_usec = t.tv_nsec / 1000;
}

// Atomic, so the reader can be exchanged while other threads read the clock. It is never null,
// which lets zup_clock_get call it unchecked.
std::atomic<zup_clock_reader_fn> g_clock_reader{readMonotonic};

// Sleeps the whole time; false when a signal cut it short.
bool sleepFully(time_t seconds, long nanoseconds, int* failure)
{
    timespec wanted{seconds, nanoseconds};
    if (nanosleep(&wanted, nullptr) == 0)
        return true;
    *failure = errno;
    return false;
}

} // namespace

void zup_clock_get(zup_utime* now)
{
    g_clock_reader.load()(now);
}

// Returns the previous reader so that the caller can put it back; null selects the monotonic clock
// again.
zup_clock_reader_fn zup_clock_set_reader(zup_clock_reader_fn reader)
{
    return g_clock_reader.exchange(reader ? reader : readMonotonic);
}

zup_error_t zup_utime_get(zup_utime* now)
{
    if (!now)
        return ZUP_ERR_INVALIDPARAMETER;
    if (gettimeofday(now, nullptr) != 0)
        return zup_error_get_last();
    return ZUP_ERR_SUCCESS;
}

zup_error_t zup_ntime_get(zup_ntime* now)
{
    zup_utime day{};
    const zup_error_t result = zup_utime_get(&day);
    if (result != ZUP_ERR_SUCCESS)
        return result;
    now->tv_sec = static_cast<int32_t>(day.tv_sec);
    now->tv_nsec = static_cast<uint32_t>(day.tv_usec) * 1000u;
    return ZUP_ERR_SUCCESS;
}

char* zup_utime_ctime(const zup_utime* t, char* buffer)
{
    time_t seconds = 0;
    zup_utime now{};
    if (t)
        seconds = t->tv_sec;
    else if (zup_utime_get(&now) == ZUP_ERR_SUCCESS)
        seconds = now.tv_sec;
    return ctime_r(&seconds, buffer);
}

char* zup_ntime_ctime(const zup_ntime* t, char* buffer)
{
    time_t seconds = 0;
    zup_ntime now{};
    if (t)
        seconds = t->tv_sec;
    else if (zup_ntime_get(&now) == ZUP_ERR_SUCCESS)
        seconds = now.tv_sec;
    return ctime_r(&seconds, buffer);
}

void zup_tick_init() {}

uint32_t zup_tick_count()
{
    zup_utime now{};
    zup_clock_get(&now);
    // Unsigned arithmetic gives the wrap-around. 2 s and 500000 us make 2048 + 512 = 2560 ticks;
    // 999999 us make 1023, so the fraction never reaches the next second.
    return static_cast<uint32_t>(now.tv_sec) * ZUP_TICKS_PER_SEC +
           static_cast<uint32_t>(static_cast<uint64_t>(now.tv_usec) * ZUP_TICKS_PER_SEC / 1000000u);
}

void zup_utime_from_ticks(zup_utime* out, uint32_t ticks)
{
    out->tv_sec = ticks / ZUP_TICKS_PER_SEC;
    // 15625/16 is 1000000/1024 reduced, which keeps the product within 32 bits: 512 ticks give
    // 500000 us.
    out->tv_usec = static_cast<suseconds_t>((ticks % ZUP_TICKS_PER_SEC) * 15625u / 16u);
}

void zup_ntime_from_ticks(zup_ntime* out, uint32_t ticks)
{
    out->tv_sec = static_cast<int32_t>(ticks / ZUP_TICKS_PER_SEC);
    // 1953125/2 is 1000000000/1024 reduced; the largest product, 1023 * 1953125 = 1998046875,
    // still fits 32 bits.
    out->tv_nsec = (ticks % ZUP_TICKS_PER_SEC) * 1953125u / 2u;
}

zup_error_t zup_usleep(const zup_utime* delay)
{
    if (!delay || delay->tv_sec < 0 || delay->tv_usec < 0)
        return ZUP_ERR_INVALIDPARAMETER;
    zup_utime rest = *delay;
    // nanosleep refuses a fraction of a second or more, so 1500000 us become 1 s and 500000 us.
    zup_utime_normalise(&rest);
    int failure = 0;
    if (rest.tv_sec > 0 && !sleepFully(rest.tv_sec, 0, &failure))
        return ZUP_ERR_INTERRUPTED;
    if (rest.tv_usec > 0 && !sleepFully(0, static_cast<long>(rest.tv_usec) * 1000L, &failure))
        return zup_error_from_system_error(failure);
    return ZUP_ERR_SUCCESS;
}

zup_error_t zup_nsleep(const zup_ntime* delay)
{
    if (!delay || delay->tv_sec < 0)
        return ZUP_ERR_INVALIDPARAMETER;
    int failure = 0;
    if (delay->tv_sec > 0 && !sleepFully(delay->tv_sec, 0, &failure))
        return ZUP_ERR_INTERRUPTED;
    // The fraction is rounded down to microseconds, so 1500 ns sleep 1 us and less than 1000 ns do
    // not sleep at all.
    if (delay->tv_nsec >= 1000) {
        const zup_utime micro{0, static_cast<suseconds_t>(delay->tv_nsec / 1000)};
        return zup_usleep(&micro);
    }
    return ZUP_ERR_SUCCESS;
}

zup_error_t zup_ssleep(long seconds)
{
    const zup_utime delay{seconds, 0};
    return zup_usleep(&delay);
}
