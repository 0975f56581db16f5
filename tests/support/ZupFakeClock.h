#pragma once
// A settable SDK clock for tests of SDK deadlines: installed for the object's lifetime in place
// of the monotonic clock (zup_clock_set_reader). Header-only: include it only in tests that link
// the SDK. One at a time per process.
#include "socket/zup_clock.h"

#include <mutex>

namespace testsupport {

class ZupFakeClock {
public:
    explicit ZupFakeClock(zup_utime start = zup_utime{1000, 0})
    {
        set(start);
        previous_ = zup_clock_set_reader(&read);
    }
    ~ZupFakeClock() { zup_clock_set_reader(previous_); }
    ZupFakeClock(const ZupFakeClock&) = delete;
    ZupFakeClock& operator=(const ZupFakeClock&) = delete;

    static zup_utime now()
    {
        std::lock_guard<std::mutex> lock(mutex());
        return current();
    }
    void set(zup_utime time)
    {
        std::lock_guard<std::mutex> lock(mutex());
        current() = time;
    }
    void advanceMs(long milliseconds)
    {
        const zup_utime step{milliseconds / 1000, static_cast<suseconds_t>((milliseconds % 1000) * 1000)};
        std::lock_guard<std::mutex> lock(mutex());
        zup_utime_add(&current(), &step);
    }

private:
    // The code under test reads the clock on its own threads while the test moves it.
    static std::mutex& mutex()
    {
        static std::mutex lock;
        return lock;
    }
    static zup_utime& current()
    {
        static zup_utime time{};
        return time;
    }
    static void read(zup_utime* out) { *out = now(); }

    zup_clock_reader_fn previous_ = nullptr;
};

} // namespace testsupport
