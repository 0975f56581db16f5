#pragma once
// A settable SDK clock for the module engine's tests: the test thread moves it, the engine thread
// (and the SDK clients it runs) read it. Installed for the object's lifetime; one at a time.
// Install it before the engine starts: an engine that ran on the machine's clock would see its
// time jump, by however far the machine's monotonic clock is from this one, and a jump forward
// past the conmon manager client's 31 s silence bound drops that client for good.
#include "fwupdate/nfu/src/nfa/nfa_main.h"
#include "socket/zup_clock.h"

#include <atomic>
#include <gtest/gtest.h>

namespace nfatest {

class EngineClock {
public:
    EngineClock()
    {
        if (nfa_main_is_running()) {
            ADD_FAILURE() << "the engine clock is installed while the engine runs on the machine's clock";
        }
        previous_ = zup_clock_set_reader(&read);
    }
    ~EngineClock() { zup_clock_set_reader(previous_); }
    EngineClock(const EngineClock&) = delete;
    EngineClock& operator=(const EngineClock&) = delete;

    void advanceSeconds(long seconds) { micros() += seconds * 1000000LL; }
    void advanceMillis(long millis) { micros() += millis * 1000LL; }

private:
    static std::atomic<long long>& micros()
    {
        static std::atomic<long long> value{1000LL * 1000000};
        return value;
    }
    static void read(zup_utime* now)
    {
        const long long us = micros().load();
        now->tv_sec = static_cast<time_t>(us / 1000000);
        now->tv_usec = static_cast<suseconds_t>(us % 1000000);
    }

    zup_clock_reader_fn previous_ = nullptr;
};

} // namespace nfatest
