/*
 * Drives the millisecond timers and the two clock counters from a clock that the tests set by
 * hand. The fixture installs the fake reader before a test and puts the previous one back
 * afterwards, so time moves only when a test says so. A timer is a plain record owned by the
 * caller, and the tests look at its fields between calls. One-shot timers are started and then
 * polled until the check answers 12 for due, while free-running ones report the time since their
 * base against a limit given at the call. Several tests start just before the 32-bit millisecond
 * count wraps.
 */
#include "KLIB/oswrap_timer.h"

#include "NamedCases.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {
NAMED_CASE_PRINTER

// A clock the test moves by hand; counts microseconds like the real source.
u64 g_fakeMicroseconds = 0;
bool g_fakeClockWorks = true;

// On failure the output stays unwritten, so the zeros expected of an unreadable clock must come
// from the counter functions.
bool readFakeClock(u64* microseconds)
{
    if (!g_fakeClockWorks)
        return false;
    *microseconds = g_fakeMicroseconds;
    return true;
}

// The u32 millisecond count returns to 0 after this many milliseconds, about 49.7 days.
constexpr u64 kMsPerWrap = u64{1} << 32;

class TimerTest : public ::testing::Test {
protected:
    // Both globals are reset because tests change them. The clock starts at 1000 ms, so a start
    // time differs from a zeroed field.
    void SetUp() override
    {
        g_fakeMicroseconds = 1000000;
        g_fakeClockWorks = true;
        previous_ = KLIB::SetMonotonicClockReader(&readFakeClock);
    }
    // Without this, later tests outside the fixture would find the fake reader where they expect
    // the real one.
    void TearDown() override { KLIB::SetMonotonicClockReader(previous_); }

    static void setMs(u64 ms) { g_fakeMicroseconds = ms * 1000; }
    static void advanceMs(u64 ms) { g_fakeMicroseconds += ms * 1000; }

    KLIB::MonotonicClockReader previous_ = nullptr;
};

TEST_F(TimerTest, CountersFollowTheClockSource)
{
    // Divided by 1000 this gives 12345678 ms with 901 us dropped. The second counter splits the
    // same value into 12345 whole seconds and the remaining 678901 us.
    g_fakeMicroseconds = 12345678901ull;
    u32 ms = 0;
    EXPECT_EQ(0u, oswrap_Get1msCount(&ms));
    EXPECT_EQ(12345678u, ms);

    u32 seconds = 0;
    u32 micro = 0;
    EXPECT_EQ(0u, oswrap_Get1usCount(&seconds, &micro));
    EXPECT_EQ(12345u, seconds);
    EXPECT_EQ(678901u, micro);
}

TEST_F(TimerTest, MillisecondCountIsTruncatedTo32Bits)
{
    // 2^32 + 5 keeps its low 32 bits, which are 5.
    setMs(kMsPerWrap + 5);
    u32 ms = 0;
    oswrap_Get1msCount(&ms);
    EXPECT_EQ(5u, ms);
}

TEST_F(TimerTest, UnreadableClockGivesZeroAndSuccess)
{
    g_fakeClockWorks = false;
    // Preset to 77 so that the zeros below must have been written. The return value does not tell
    // a caller that the clock failed.
    u32 ms = 77;
    u32 seconds = 77;
    u32 micro = 77;
    EXPECT_EQ(0u, oswrap_Get1msCount(&ms));
    EXPECT_EQ(0u, oswrap_Get1usCount(&seconds, &micro));
    EXPECT_EQ(0u, ms);
    EXPECT_EQ(0u, seconds);
    EXPECT_EQ(0u, micro);
}

// Runs without the fixture, so the reader replaced first is the one in place by default.
TEST(TimerClockSource, NullRestoresTheMonotonicClock)
{
    const KLIB::MonotonicClockReader original = KLIB::SetMonotonicClockReader(&readFakeClock);
    // Setting a reader returns the one it replaces. This call hands back the fake and installs the
    // default, and the next returns that default, which must equal the original.
    EXPECT_EQ(&readFakeClock, KLIB::SetMonotonicClockReader(nullptr));
    EXPECT_EQ(original, KLIB::SetMonotonicClockReader(nullptr));

    u32 first = 0;
    u32 second = 0;
    u32 firstSeconds = 0;
    u32 firstMicro = 0;
    oswrap_Get1usCount(&firstSeconds, &firstMicro);
    oswrap_Get1msCount(&first);
    oswrap_Get1msCount(&second);
    // Both reads may fall into the same millisecond, so equal values are allowed.
    EXPECT_LE(first, second);
    // Widened before multiplying, since seconds times 1000000 no longer fits 32 bits after 4294
    // seconds.
    EXPECT_GT(u64{firstSeconds} * 1000000u + firstMicro, 0u);
}

TEST_F(TimerTest, NullRecordIsRefusedEverywhere)
{
    u32 elapsed = 99;
    EXPECT_EQ(OSWRAP_TIMER_E_NULL, oswrap_svcStartOneshotTimerMs(nullptr, 10));
    EXPECT_EQ(OSWRAP_TIMER_E_NULL, oswrap_svcCheckOneshotTimerMs(nullptr));
    EXPECT_EQ(OSWRAP_TIMER_E_NULL, oswrap_svcStopTimerMs(nullptr));
    EXPECT_EQ(OSWRAP_TIMER_E_NULL, oswrap_svcIsActiveTimerMs(nullptr));
    EXPECT_EQ(OSWRAP_TIMER_E_NULL, oswrap_svcStartFreerunTimerMs(nullptr));
    EXPECT_EQ(OSWRAP_TIMER_E_NULL, oswrap_svcWatchFreerunTimerMs(nullptr, &elapsed, 10));
}

TEST_F(TimerTest, ZeroedRecordIsAStoppedTimer)
{
    // A stopped timer has state zero, so a zeroed record can be started without any other setup.
    T_OSWRAP_TIMER timer{};
    EXPECT_EQ(OSWRAP_TIMER_E_STATE, oswrap_svcCheckOneshotTimerMs(&timer));
    EXPECT_EQ(OSWRAP_TIMER_E_STATE, oswrap_svcIsActiveTimerMs(&timer));
    EXPECT_EQ(0u, oswrap_svcStartOneshotTimerMs(&timer, 10));
    EXPECT_EQ(0u, oswrap_svcIsActiveTimerMs(&timer));
}

TEST_F(TimerTest, OneShotExpiresAfterItsDurationAndStaysExpired)
{
    T_OSWRAP_TIMER timer{};
    // Started at 1000 ms, it is still running at 1099 and due at 1100: reaching the duration is
    // enough.
    ASSERT_EQ(0u, oswrap_svcStartOneshotTimerMs(&timer, 100));
    EXPECT_EQ(OSWRAP_TIMER_STATE_ONESHOT, timer.state);
    EXPECT_EQ(100u, timer.duration);

    advanceMs(99);
    EXPECT_EQ(0u, oswrap_svcCheckOneshotTimerMs(&timer));
    advanceMs(1);
    EXPECT_EQ(12u, oswrap_svcCheckOneshotTimerMs(&timer));
    EXPECT_EQ(OSWRAP_TIMER_STATE_EXPIRED, timer.state);

    setMs(0); // whatever the clock says now, an expired timer stays expired
    EXPECT_EQ(12u, oswrap_svcCheckOneshotTimerMs(&timer));
    // An expired one-shot still counts as active. It takes a stop to change that.
    EXPECT_EQ(0u, oswrap_svcIsActiveTimerMs(&timer));
}

TEST_F(TimerTest, ZeroDurationIsDueAtTheFirstCheck)
{
    T_OSWRAP_TIMER timer{};
    // No time has passed, and zero elapsed already reaches a duration of zero.
    oswrap_svcStartOneshotTimerMs(&timer, 0);
    EXPECT_EQ(12u, oswrap_svcCheckOneshotTimerMs(&timer));
}

TEST_F(TimerTest, RestartAndStop)
{
    T_OSWRAP_TIMER timer{};
    oswrap_svcStartOneshotTimerMs(&timer, 10);
    advanceMs(10);
    ASSERT_EQ(12u, oswrap_svcCheckOneshotTimerMs(&timer));

    EXPECT_EQ(0u, oswrap_svcStartOneshotTimerMs(&timer, 20)); // restart an expired one-shot
    advanceMs(15);
    EXPECT_EQ(0u, oswrap_svcCheckOneshotTimerMs(&timer));
    // The restart moves the start time. After the next step 30 ms have passed since the first
    // start but only 15 since this one, so the timer is not yet due.
    EXPECT_EQ(0u, oswrap_svcStartOneshotTimerMs(&timer, 20)); // restart a running one
    advanceMs(15);
    EXPECT_EQ(0u, oswrap_svcCheckOneshotTimerMs(&timer));

    EXPECT_EQ(0u, oswrap_svcStopTimerMs(&timer));
    EXPECT_EQ(OSWRAP_TIMER_STATE_STOPPED, timer.state);
    EXPECT_EQ(OSWRAP_TIMER_E_STATE, oswrap_svcIsActiveTimerMs(&timer));
    advanceMs(100);
    // A stopped timer answers with the state error and not with 12, however much time has gone by.
    EXPECT_EQ(OSWRAP_TIMER_E_STATE, oswrap_svcCheckOneshotTimerMs(&timer));
}

TEST_F(TimerTest, OneShotCannotTakeOverAFreeRunTimer)
{
    T_OSWRAP_TIMER timer{};
    // Set by hand because starting a free-running timer does not set the state itself.
    timer.state = OSWRAP_TIMER_STATE_FREERUN;
    timer.start = 5;
    EXPECT_EQ(OSWRAP_TIMER_E_STATE, oswrap_svcStartOneshotTimerMs(&timer, 10));
    EXPECT_EQ(OSWRAP_TIMER_STATE_FREERUN, timer.state);
    // The refused start must leave the running base alone, or later elapsed times would be wrong.
    EXPECT_EQ(5u, timer.start);
    EXPECT_EQ(OSWRAP_TIMER_E_STATE, oswrap_svcCheckOneshotTimerMs(&timer));
    EXPECT_EQ(0u, oswrap_svcIsActiveTimerMs(&timer));
}

// A one-shot that spans the 32-bit wrap of the millisecond count is due after its duration,
// whichever moments it is polled at.
struct WrapCase {
    const char* name;
    u32 msBeforeWrap; // distance of the start from the wrap
    u32 duration;
    std::vector<u32> checksAt; // offsets from the start, ascending; all before the duration
};

// Adds the parameter interface to the existing fixture. TestWithParam would bring in a second
// testing::Test base.
class OneShotAcrossWrap : public TimerTest, public ::testing::WithParamInterface<WrapCase> {};

TEST_P(OneShotAcrossWrap, DueExactlyAfterItsDuration)
{
    const WrapCase& c = GetParam();
    // For a start 10 ms before the wrap the count is 0xFFFFFFF6, and at the due time it is 40.
    // Subtracted in 32 bits these give 50, the duration, although the later count is the smaller
    // one. The factor 7 puts the clock well above 32 bits.
    const u64 startMs = 7 * kMsPerWrap - c.msBeforeWrap;
    setMs(startMs);
    T_OSWRAP_TIMER timer{};
    oswrap_svcStartOneshotTimerMs(&timer, c.duration);

    for (u32 offset : c.checksAt) {
        setMs(startMs + offset);
        EXPECT_EQ(0u, oswrap_svcCheckOneshotTimerMs(&timer)) << "offset " << offset;
    }
    setMs(startMs + c.duration - 1);
    EXPECT_EQ(0u, oswrap_svcCheckOneshotTimerMs(&timer));
    setMs(startMs + c.duration);
    EXPECT_EQ(12u, oswrap_svcCheckOneshotTimerMs(&timer));
}

// The polls fall before, on and after the wrap, since an answer must not depend on a timer having
// been checked on a particular side of it. The row without offsets is first polled 49 ms after the
// start, when the count has already wrapped to 39.
INSTANTIATE_TEST_SUITE_P(Timers, OneShotAcrossWrap,
                         ::testing::Values(WrapCase{"TenBeforeWrapPolledOften", 10, 50, {1, 5, 9, 10, 11, 30}},
                                           WrapCase{"TenBeforeWrapPolledOnceAfter", 10, 50, {}},
                                           WrapCase{"TenBeforeWrapPolledAtWrap", 10, 50, {10}},
                                           WrapCase{"OneBeforeWrap", 1, 3, {1, 2}},
                                           WrapCase{"LongAcrossWrap", 1000, 600000, {999, 1000, 1001, 300000}}),
                         named_cases::ByName());

TEST_F(TimerTest, FreeRunNeedsTheOwnerToSetItsState)
{
    T_OSWRAP_TIMER timer{};
    // Starting records the base and reports success, but the state stays stopped. Until the owner
    // sets it to free-running, watching is refused.
    EXPECT_EQ(0u, oswrap_svcStartFreerunTimerMs(&timer));
    EXPECT_EQ(OSWRAP_TIMER_STATE_STOPPED, timer.state);
    advanceMs(30);
    u32 elapsed = 99;
    EXPECT_EQ(OSWRAP_TIMER_E_STATE, oswrap_svcWatchFreerunTimerMs(&timer, &elapsed, 10));
    // A refused watch overwrites the 99 with 0, so the output holds no stale time.
    EXPECT_EQ(0u, elapsed);
}

TEST_F(TimerTest, FreeRunReportsElapsedTime)
{
    T_OSWRAP_TIMER timer{};
    timer.state = OSWRAP_TIMER_STATE_FREERUN;
    ASSERT_EQ(0u, oswrap_svcStartFreerunTimerMs(&timer));
    EXPECT_EQ(OSWRAP_TIMER_STATE_FREERUN, timer.state);

    u32 elapsed = 0;
    advanceMs(30);
    EXPECT_EQ(0u, oswrap_svcWatchFreerunTimerMs(&timer, &elapsed, 50));
    EXPECT_EQ(30u, elapsed);
    advanceMs(20);
    // The limit counts as reached at exactly 50 ms, and the elapsed time is reported either way.
    EXPECT_EQ(12u, oswrap_svcWatchFreerunTimerMs(&timer, &elapsed, 50));
    EXPECT_EQ(50u, elapsed);
    advanceMs(1000);
    // The elapsed output may be null when only the answer matters.
    EXPECT_EQ(12u, oswrap_svcWatchFreerunTimerMs(&timer, nullptr, 50));
    // The limit belongs to the call and nothing latches: after two answers of 12, a larger limit
    // gives 0 again. 30 + 20 + 1000 ms make 1050.
    EXPECT_EQ(0u, oswrap_svcWatchFreerunTimerMs(&timer, &elapsed, 2000));
    EXPECT_EQ(1050u, elapsed);

    // A new base restarts the count.
    ASSERT_EQ(0u, oswrap_svcStartFreerunTimerMs(&timer));
    EXPECT_EQ(0u, oswrap_svcWatchFreerunTimerMs(&timer, &elapsed, 50));
    EXPECT_EQ(0u, elapsed);
}

TEST_F(TimerTest, FreeRunElapsedCrossesTheWrap)
{
    // The base count is 2^32 - 20 and 45 ms later the count is 25. The 32-bit difference is 45.
    setMs(3 * kMsPerWrap - 20);
    T_OSWRAP_TIMER timer{};
    timer.state = OSWRAP_TIMER_STATE_FREERUN;
    oswrap_svcStartFreerunTimerMs(&timer);
    advanceMs(45);
    u32 elapsed = 0;
    EXPECT_EQ(0u, oswrap_svcWatchFreerunTimerMs(&timer, &elapsed, 100));
    EXPECT_EQ(45u, elapsed);
}

TEST_F(TimerTest, FreeRunBaseCannotBeTakenByARunningOneShot)
{
    T_OSWRAP_TIMER timer{};
    oswrap_svcStartOneshotTimerMs(&timer, 10);
    // Kept to show that the refused call leaves the base unchanged, so the one-shot still comes
    // due 10 ms after its own start.
    const u32 start = timer.start;
    advanceMs(5);
    EXPECT_EQ(OSWRAP_TIMER_E_STATE, oswrap_svcStartFreerunTimerMs(&timer));
    EXPECT_EQ(start, timer.start);
    advanceMs(5);
    ASSERT_EQ(12u, oswrap_svcCheckOneshotTimerMs(&timer));
    // Expiry does not free the record for the other use. A stopped record does accept the call, as
    // FreeRunNeedsTheOwnerToSetItsState shows.
    EXPECT_EQ(OSWRAP_TIMER_E_STATE, oswrap_svcStartFreerunTimerMs(&timer));
}
} // namespace
