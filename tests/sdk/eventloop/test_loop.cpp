/*
 * Drives whole passes of the loop and judges them from outside, by the heartbeat messages, the
 * statistics and the returned codes. A mask of event bits picks the phases that send a message;
 * the fixture collects these from its end of the socket pair after the pass. The tests cover the
 * order of the phases, calls that are refused, the limit put on the wait, and who closes the
 * heartbeat socket. The last test makes its own loop without the fixture.
 */
#include "LoopTestKit.h"

#include <chrono>
#include <fcntl.h>

namespace {

using looptest::LoopTest;

// The loop's heartbeat socket is one end of a datagram pair; the test reads the other.
class ZupLoop : public LoopTest {
protected:
    void SetUp() override
    {
        LoopTest::SetUp();
        int pair[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_DGRAM, 0, pair), 0);
        listener_ = pair[1];
        // Without this, the read after the last queued message would block and heartbeats() would
        // never return.
        ASSERT_EQ(fcntl(listener_, F_SETFL, O_NONBLOCK), 0);
        // The loop takes over pair[0] and closes it on deletion, so the fixture keeps and closes
        // only the other end.
        ASSERT_EQ(zup_event_loop_set_heartbeat_socket(loop_, pair[0]), ZUP_ERR_SUCCESS);
    }
    void TearDown() override
    {
        LoopTest::TearDown();
        close(listener_);
    }

    // Every heartbeat message received so far, each as sent (terminator included).
    std::vector<std::string> heartbeats()
    {
        std::vector<std::string> messages;
        char buffer[600];
        ssize_t length = 0;
        // Each recv takes one whole datagram, so messages never run together; an empty queue gives
        // -1 and ends the loop.
        while ((length = recv(listener_, buffer, sizeof buffer, 0)) > 0)
            messages.emplace_back(buffer, static_cast<size_t>(length));
        return messages;
    }

    int listener_ = -1;
};

TEST_F(ZupLoop, HeartbeatReportsEveryPhaseStampedWithThePassTime)
{
    // Five bits are set but six messages come, because 0x10 alone yields both PRE_TIMER and
    // PRE_POSTPROC.
    zup_event_loop_set_heartbeat_events(loop_, 0x1113);
    EXPECT_EQ(zup_event_loop_heartbeat_events(loop_), 0x1113u);
    clock_.set(zup_utime{1234, 5006});
    ASSERT_EQ(pass(), ZUP_ERR_SUCCESS);
    using namespace std::string_literals;
    // The s suffix keeps the written \0 in the string, which a plain literal would lose. AT_START
    // bears no time, and the microseconds are printed without padding: 5006 gives "1234.5006", not
    // "1234.005006".
    const std::vector<std::string> expected = {
        "AT_START\0"s,
        "1234.5006: PRE_TIMER\0"s,
        "1234.5006: PRE_POLL\0"s,
        "1234.5006: PRE_SOCKET\0"s,
        "1234.5006: PRE_POSTPROC\0"s,
        "1234.5006: AT_END\0"s,
    };
    EXPECT_EQ(heartbeats(), expected);
}

TEST_F(ZupLoop, PreTimerBitAlsoReportsPostProcessing)
{
    zup_event_loop_set_heartbeat_events(loop_, 0x10);
    ASSERT_EQ(pass(), ZUP_ERR_SUCCESS);
    const auto messages = heartbeats();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_NE(messages[0].find(": PRE_TIMER"), std::string::npos);
    EXPECT_NE(messages[1].find(": PRE_POSTPROC"), std::string::npos);
}

TEST_F(ZupLoop, NestedPassIsRefusedAfterReportingItsStart)
{
    zup_event_loop_set_heartbeat_events(loop_, 0x1);
    // Static, because a lambda passed as a plain function pointer cannot capture locals but can
    // still use these.
    static zup_error_t nested;
    static zup_error_t deleted;
    // Starts at a value the check below rejects, so the test also fails if the callback never
    // runs.
    nested = ZUP_ERR_SUCCESS;
    zup_poll_event* event = nullptr;
    ASSERT_EQ(zup_event_loop_poll_add(
                  loop_,
                  [](int, zup_poll_event* self) {
                      auto* loop = static_cast<zup_event_loop*>(zup_poll_event_user(self));
                      nested = zup_event_loop_process(loop, &ZUP_UTIME_ZERO, nullptr);
                      deleted = zup_event_loop_delete(loop);
                  },
                  loop_, &event),
              ZUP_ERR_SUCCESS);
    ASSERT_EQ(pass(), ZUP_ERR_SUCCESS);
    EXPECT_EQ(nested, ZUP_ERR_INVALIDSTATE);
    EXPECT_EQ(deleted, ZUP_ERR_INVALIDSTATE);
    EXPECT_EQ(heartbeats().size(), 2u); // both passes reported AT_START
}

TEST_F(ZupLoop, NegativeLongestWaitRunsNothing)
{
    // This bit would report PRE_TIMER, so silence shows that the pass was refused before its timer
    // phase.
    zup_event_loop_set_heartbeat_events(loop_, 0x10);
    const zup_utime negative{-1, 0};
    EXPECT_EQ(zup_event_loop_process(loop_, &negative, nullptr), ZUP_ERR_INVALIDPARAMETER);
    EXPECT_TRUE(heartbeats().empty());
    EXPECT_EQ(zup_event_loop_process(nullptr, nullptr, nullptr), ZUP_ERR_INVALIDPARAMETER);
}

TEST_F(ZupLoop, WaitIsSixtySecondsAtMostOrUntilTheNextTimer)
{
    // A readable socket ends the wait at once, so limits of 60 s and 2 s can be read from the
    // statistics without being slept out.
    looptest::ReadableSocket readable(loop_);
    zup_event_loop_stats stats{};
    ASSERT_EQ(zup_event_loop_process(loop_, nullptr, &stats), ZUP_ERR_SUCCESS);
    // The limit is a point in time, not a length: the pass time plus 60 s, the clock standing
    // still meanwhile.
    const zup_utime minute = at(60000);
    EXPECT_EQ(zup_utime_compare(&stats.wait_limit, &minute), 0);
    zup_timer_event* event = nullptr;
    const zup_utime two_seconds{2, 0};
    ASSERT_EQ(zup_event_loop_timer_add_single(
                  loop_, [](int, zup_timer_event*) {}, nullptr, &two_seconds, nullptr, &event),
              ZUP_ERR_SUCCESS);
    ASSERT_EQ(zup_event_loop_process(loop_, nullptr, &stats), ZUP_ERR_SUCCESS);
    const zup_utime due = at(2000);
    EXPECT_EQ(zup_utime_compare(&stats.wait_limit, &due), 0);
}

TEST_F(ZupLoop, HeartbeatSocketIsReplacedAndClosed)
{
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_DGRAM, 0, pair), 0);
    ASSERT_EQ(zup_event_loop_set_heartbeat_socket(loop_, pair[0]), ZUP_ERR_SUCCESS);
    // Setting the descriptor already in use must not close it as a replaced one, or the AT_START
    // below could not be sent.
    ASSERT_EQ(zup_event_loop_set_heartbeat_socket(loop_, pair[0]), ZUP_ERR_SUCCESS); // the same: kept
    zup_event_loop_set_heartbeat_events(loop_, 0x1);
    ASSERT_EQ(pass(), ZUP_ERR_SUCCESS);
    char buffer[16];
    EXPECT_EQ(recv(pair[1], buffer, sizeof buffer, MSG_DONTWAIT), 9); // "AT_START" and its terminator
    ASSERT_EQ(zup_event_loop_delete(loop_), ZUP_ERR_SUCCESS);
    loop_ = nullptr;
    EXPECT_EQ(send(pair[1], "x", 1, MSG_DONTWAIT | MSG_NOSIGNAL), -1); // the loop closed its end
    close(pair[1]);
}

// The one test on the real clock: an empty loop sleeps out its longest wait.
TEST(ZupLoopRealClock, EmptyLoopSleepsTheLongestWait)
{
    zup_event_loop* loop = nullptr;
    ASSERT_EQ(zup_event_loop_new(&loop), ZUP_ERR_SUCCESS);
    // 100000 microseconds are the 100 ms checked below; nothing is registered that could end the
    // wait sooner.
    const zup_utime wait{0, 100000};
    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(zup_event_loop_process(loop, &wait, nullptr), ZUP_ERR_SUCCESS);
    // Only the lower bound is checked, so a slow machine cannot fail the test, and the steady
    // clock ignores changes to the time of day.
    EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(100));
    EXPECT_EQ(zup_event_loop_delete(loop), ZUP_ERR_SUCCESS);
    EXPECT_EQ(zup_event_loop_delete(nullptr), ZUP_ERR_INVALIDPARAMETER);
}

} // namespace
