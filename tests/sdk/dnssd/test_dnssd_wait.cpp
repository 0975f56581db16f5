// Waiting for one answer when signals interrupt the wait: a timer signals this thread every
// 2 ms, so every select() of the wait ends interrupted; the settable SDK clock decides how much
// of the limit is left each time, and its reader queues the answer after a number of waits.
#include "FakeDnsSd.h"
#include "dnssd/nt_dnssd.h"
#include "env/nt_log.h"
#include "socket/zup_clock.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <string>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

using dnssdtest::FakeDnsSd;

void onTick(int) {}

// SIGUSR1 to the calling thread every 2 ms while the object lives. Other calls restart after
// the signal; select() never does, whatever the handler's flags.
class InterruptingTimer {
public:
    InterruptingTimer()
    {
        struct sigaction action {};
        action.sa_handler = onTick;
        action.sa_flags = SA_RESTART;
        sigemptyset(&action.sa_mask);
        sigaction(SIGUSR1, &action, &previous_);
        sigevent event{};
        event.sigev_notify = SIGEV_THREAD_ID;
        event.sigev_signo = SIGUSR1;
        event._sigev_un._tid = static_cast<pid_t>(syscall(SYS_gettid));
        made_ = timer_create(CLOCK_MONOTONIC, &event, &timer_) == 0;
        const itimerspec every{{0, 2000000}, {0, 2000000}};
        made_ = made_ && timer_settime(timer_, 0, &every, nullptr) == 0;
    }
    ~InterruptingTimer()
    {
        if (made_)
            timer_delete(timer_);
        sigaction(SIGUSR1, &previous_, nullptr);
    }
    InterruptingTimer(const InterruptingTimer&) = delete;
    InterruptingTimer& operator=(const InterruptingTimer&) = delete;
    bool made() const { return made_; }

private:
    struct sigaction previous_ {};
    timer_t timer_{};
    bool made_ = false;
};

// The SDK clock for one test: each read runs the script with the read's number (from 1) and
// returns the time it leaves.
struct ScriptedClock {
    zup_utime now{1000, 0};
    int reads = 0;
    std::function<void(ScriptedClock&)> script;

    static ScriptedClock*& current()
    {
        static ScriptedClock* clock = nullptr;
        return clock;
    }
    static void read(zup_utime* out)
    {
        ScriptedClock& clock = *current();
        ++clock.reads;
        if (clock.script)
            clock.script(clock);
        *out = clock.now;
    }
};

// The older logger's lines, captured in memory.
class LegacyLogCapture {
public:
    LegacyLogCapture() : stream_(open_memstream(&buffer_, &size_))
    {
        nt_log_set_stream(stream_);
        nt_log_set_stream_threshold(NT_LOG_DEBUG);
        nt_logto(NT_LOG_TO_STREAM);
    }
    ~LegacyLogCapture()
    {
        nt_log_reset_settings();
        std::fclose(stream_);
        std::free(buffer_);
    }
    LegacyLogCapture(const LegacyLogCapture&) = delete;
    LegacyLogCapture& operator=(const LegacyLogCapture&) = delete;

    int count(const std::string& text)
    {
        std::fflush(stream_);
        const std::string all(buffer_ ? buffer_ : "", size_);
        int found = 0;
        for (size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + 1))
            ++found;
        return found;
    }

private:
    char* buffer_ = nullptr;
    size_t size_ = 0;
    FILE* stream_;
};

class DnssdInterruptedWait : public testing::Test {
protected:
    void SetUp() override
    {
        ScriptedClock::current() = &clock_;
        previous_reader_ = zup_clock_set_reader(&ScriptedClock::read);
        ASSERT_TRUE(timer_.made());
    }
    void TearDown() override
    {
        zup_clock_set_reader(previous_reader_);
        ScriptedClock::current() = nullptr;
        nt_dnssd_calls_get()->ref_deallocate(ref_);
    }

    FakeDnsSd fake_;
    DNSServiceRef ref_ = fake_.make_ref("connection");
    ScriptedClock clock_;
    zup_clock_reader_fn previous_reader_ = nullptr;
    LegacyLogCapture log_;
    InterruptingTimer timer_;
};

TEST_F(DnssdInterruptedWait, RestartsWithTheTimeLeftUntilTheAnswerComes)
{
    int answered = 0;
    // Read 1 sets the deadline; reads 2 to 4 follow three interrupted waits. The answer comes
    // during the third; past 50 reads the limit runs out, so that a wait that never ends
    // interrupted cannot hold the test.
    clock_.script = [&](ScriptedClock& clock) {
        if (clock.reads == 4) {
            fake_.queue(ref_, [&]() {
                ++answered;
                return kDNSServiceErr_NoError;
            });
        }
        if (clock.reads == 50)
            clock.now.tv_sec += 20;
    };
    const zup_utime limit{10, 0};
    EXPECT_EQ(0, nt_dnssd_sdref_process_one(ref_, &limit));
    EXPECT_EQ(1, answered);
    EXPECT_EQ(5, clock_.reads);
    EXPECT_EQ(3, log_.count("interrupted (10.000000 remains), restarting"));
    EXPECT_EQ(0, log_.count("early return"));
}

TEST_F(DnssdInterruptedWait, InterruptedPastTheDeadlineTimesOut)
{
    // The default limit of half a second has passed when the first wait ends interrupted.
    clock_.script = [](ScriptedClock& clock) {
        if (clock.reads == 2)
            clock.now = zup_utime{1001, 0};
    };
    EXPECT_EQ(NT_DNSSD_ERR_NOT_FOUND, nt_dnssd_sdref_process_one(ref_, nullptr));
    EXPECT_EQ(2, clock_.reads);
    EXPECT_EQ(1, log_.count("interrupted (-1.500000 remains), timed out"));
    EXPECT_EQ(0, fake_.process_calls);
}

} // namespace
