#pragma once
// SDK clocks for tests of SDK deadlines, installed for the object's lifetime in place of the
// monotonic clock (zup_clock_set_reader): a settable one, and one that runs faster. Header-only:
// include it only in tests that link the SDK. One at a time per process.
#include "socket/zup_clock.h"

#include <ctime>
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

// The SDK clock running `factor` times as fast as the monotonic clock, from where the monotonic
// clock stands when it is made (no jump): for deadlines of tens of seconds that a test cannot
// step by hand because the code under test keeps its own time meanwhile (keepalives, silence
// limits). One SDK clock at a time per process.
class ZupScaledClock {
public:
    explicit ZupScaledClock(long factor)
    {
        std::lock_guard<std::mutex> lock(mutex());
        state() = State{factor, monotonicUs()};
        previous_ = zup_clock_set_reader(&read);
    }
    ~ZupScaledClock() { zup_clock_set_reader(previous_); }
    ZupScaledClock(const ZupScaledClock&) = delete;
    ZupScaledClock& operator=(const ZupScaledClock&) = delete;

private:
    struct State {
        long factor;
        long long startUs;
    };
    static std::mutex& mutex()
    {
        static std::mutex lock;
        return lock;
    }
    static State& state()
    {
        static State current{};
        return current;
    }
    static long long monotonicUs()
    {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        return static_cast<long long>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
    }
    static void read(zup_utime* out)
    {
        State current{};
        {
            std::lock_guard<std::mutex> lock(mutex());
            current = state();
        }
        const long long us = current.startUs + (monotonicUs() - current.startUs) * current.factor;
        out->tv_sec = static_cast<time_t>(us / 1000000);
        out->tv_usec = static_cast<suseconds_t>(us % 1000000);
    }

    zup_clock_reader_fn previous_ = nullptr;
};

} // namespace testsupport
