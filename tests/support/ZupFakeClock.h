#pragma once
// A settable SDK clock for tests of SDK deadlines: installed for the object's lifetime in place
// of the monotonic clock (zup_clock_set_reader). Header-only: include it only in tests that link
// the SDK. One at a time per process.
#include "socket/zup_clock.h"

namespace testsupport {

class ZupFakeClock {
public:
    explicit ZupFakeClock(zup_utime start = zup_utime{1000, 0})
    {
        current() = start;
        previous_ = zup_clock_set_reader(&read);
    }
    ~ZupFakeClock() { zup_clock_set_reader(previous_); }
    ZupFakeClock(const ZupFakeClock&) = delete;
    ZupFakeClock& operator=(const ZupFakeClock&) = delete;

    static zup_utime now() { return current(); }
    void set(zup_utime time) { current() = time; }
    void advanceMs(long milliseconds)
    {
        const zup_utime step{milliseconds / 1000, static_cast<suseconds_t>((milliseconds % 1000) * 1000)};
        zup_utime_add(&current(), &step);
    }

private:
    static zup_utime& current()
    {
        static zup_utime time{};
        return time;
    }
    static void read(zup_utime* out) { *out = current(); }

    zup_clock_reader_fn previous_ = nullptr;
};

} // namespace testsupport
