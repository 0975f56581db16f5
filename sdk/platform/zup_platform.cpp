/*
 * Wraps Linux and glibc calls for sleeping, yielding, random numbers and system facts, mostly
 * reporting through SDK error codes. The only shared state is the flag that records whether
 * random() has been seeded: zup_platform_startup seeds it up front, and zup_random32 does so on
 * demand when startup was not called. The Reflasher build adds system queries that write into a
 * buffer the caller owns and report when the text was cut.
 */
#include "platform/zup_platform.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sched.h>
#include <sys/random.h>
#include <sys/utsname.h>
#include <unistd.h>

namespace {
std::atomic<bool> g_zup_random32_init{false};
} // namespace

zup_error_t zup_platform_startup()
{
    zup_random32_init();
    return ZUP_ERR_SUCCESS;
}

zup_error_t zup_platform_shutdown()
{
    return ZUP_ERR_SUCCESS;
}

zup_error_t zup_sleep_ms(unsigned milliseconds)
{
    // 1500 ms becomes 1 s and 500000000 ns; nanosleep rejects a nanosecond part of a full second
    // or more.
    timespec rest{static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000L};
    // A signal ends the sleep early and leaves the unslept time in rest, so the next round sleeps
    // only the remainder.
    while (nanosleep(&rest, &rest) != 0 && errno == EINTR) {
    }
    return ZUP_ERR_SUCCESS;
}

zup_error_t zup_yield()
{
    return sched_yield() == 0 ? ZUP_ERR_SUCCESS : ZUP_ERR_SYSTEM;
}

#if ZUP_REFLASHER_BUILD
namespace {

zup_error_t copyWhole(const char* text, char* buffer, size_t size)
{
    if (!buffer || size == 0)
        return ZUP_ERR_INVALIDPARAMETER;
    const size_t length = std::strlen(text);
    // Keeps one byte for the terminator: "Linux" with size 4 is cut to "Lin".
    const size_t copied = length < size ? length : size - 1;
    std::memcpy(buffer, text, copied);
    buffer[copied] = '\0';
    return length < size ? ZUP_ERR_SUCCESS : ZUP_ERR_INVALIDPARAMETER;
}

} // namespace

zup_error_t zup_os_get_vendor(char* buffer, size_t size)
{
    return copyWhole("Linux", buffer, size);
}

zup_error_t zup_os_get_name(char* buffer, size_t size)
{
    utsname names{};
    if (uname(&names) != 0)
        return copyWhole("Linux", buffer, size);
    return copyWhole(names.sysname, buffer, size);
}

zup_error_t zup_os_get_version(char* buffer, size_t size)
{
    if (!buffer || size == 0)
        return ZUP_ERR_INVALIDPARAMETER;
    utsname names{};
    int major = 0;
    int minor = 0;
    int maintenance = 0;
    // Two numbers are enough: 6.8 yields 6.8.0, and 6.8.0-45-generic is read up to the dash.
    if (uname(&names) != 0 || std::sscanf(names.release, "%d.%d.%d", &major, &minor, &maintenance) < 2)
        return ZUP_ERR_SYSTEM;
    const int length = std::snprintf(buffer, size, "%i.%i.%i", major, minor, maintenance);
    if (length < 0)
        return ZUP_ERR_SYSTEM;
    return static_cast<size_t>(length) < size ? ZUP_ERR_SUCCESS : ZUP_ERR_INVALIDPARAMETER;
}
#endif

void zup_random32_init()
{
    unsigned seed = 0;
    // Without a full read of entropy, the clock mixed with the process id still gives a varying
    // seed.
    if (getrandom(&seed, sizeof seed, 0) != static_cast<ssize_t>(sizeof seed))
        seed = static_cast<unsigned>(time(nullptr)) ^ static_cast<unsigned>(getpid());
    srandom(seed);
    g_zup_random32_init = true;
}

uint32_t zup_random32()
{
    if (!g_zup_random32_init)
        zup_random32_init();
    // glibc's random() takes its own lock: safe from every worker thread.
    return static_cast<uint32_t>(random()) & 0x7FFFFFFFu;
}

bool zup_random32_is_seeded()
{
    return g_zup_random32_init;
}

zup_error_t zup_pid_get(pid_t* pid)
{
    if (pid)
        *pid = getpid();
    return ZUP_ERR_SUCCESS;
}

void* zup_memdup(const void* source, size_t count)
{
    // malloc(0) may return NULL, so an empty copy takes one byte and NULL keeps meaning out of
    // memory.
    void* copy = std::malloc(count ? count : 1);
    if (copy && count)
        std::memcpy(copy, source, count);
    return copy;
}

const char* zup_basename(const char* path)
{
    if (!path)
        return nullptr;
    const char* slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}
