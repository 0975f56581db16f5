#pragma once
// A loop on the settable SDK clock, and passes that never block: the tests move the clock
// between passes instead of waiting.
#include "eventloop/zup_event_loop.h"

#include "ZupFakeClock.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace looptest {

class LoopTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(zup_event_loop_new(&loop_), ZUP_ERR_SUCCESS); }
    void TearDown() override
    {
        if (loop_) {
            EXPECT_EQ(zup_event_loop_delete(loop_), ZUP_ERR_SUCCESS);
        }
    }

    // One pass that does not wait (longest wait zero).
    zup_error_t pass(zup_event_loop_stats* stats = nullptr)
    {
        return zup_event_loop_process(loop_, &ZUP_UTIME_ZERO, stats);
    }

    static zup_utime ms(long milliseconds)
    {
        return zup_utime{milliseconds / 1000, static_cast<suseconds_t>((milliseconds % 1000) * 1000)};
    }

    static zup_utime at(long milliseconds_after_start)
    {
        zup_utime time{1000, 0};
        const zup_utime step = ms(milliseconds_after_start);
        zup_utime_add(&time, &step);
        return time;
    }

    testsupport::ZupFakeClock clock_; // starts at 1000 s
    zup_event_loop* loop_ = nullptr;
};

// A socket that is always readable, registered for reading, so that a pass never blocks while
// the tests look at the wait limit it computed.
class ReadableSocket {
public:
    explicit ReadableSocket(zup_event_loop* loop) : loop_(loop)
    {
        EXPECT_EQ(socketpair(AF_UNIX, SOCK_DGRAM, 0, pair_), 0);
        EXPECT_EQ(write(pair_[1], "x", 1), 1);
        EXPECT_EQ(zup_event_loop_socket_add(loop_, pair_[0], ZUP_SOCKET_EVENT_READ, ignore, nullptr), ZUP_ERR_SUCCESS);
    }
    ~ReadableSocket()
    {
        EXPECT_EQ(zup_event_loop_socket_remove(loop_, pair_[0], ZUP_SOCKET_EVENT_READ), ZUP_ERR_SUCCESS);
        close(pair_[0]);
        close(pair_[1]);
    }
    ReadableSocket(const ReadableSocket&) = delete;
    ReadableSocket& operator=(const ReadableSocket&) = delete;

    zup_socket_t socket() const { return pair_[0]; }

private:
    static void ignore(int, zup_socket_t, int, void*) {}

    zup_event_loop* loop_;
    int pair_[2] = {-1, -1};
};

// What callbacks saw, in order.
struct Journal {
    std::vector<std::string> entries;
    void add(const std::string& entry) { entries.push_back(entry); }
    std::string text() const
    {
        std::string all;
        for (const auto& entry : entries)
            all += (all.empty() ? "" : " ") + entry;
        return all;
    }
};

} // namespace looptest
