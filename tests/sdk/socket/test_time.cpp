/*
 * Checks tick conversion, clock readings, time arithmetic, sleeping and time text. Ticks run at
 * 1024 a second and are counted from the SDK clock. ZupFakeClock replaces that clock's reader for
 * as long as it lives, which allows exact values; without it the clock is compared with
 * CLOCK_MONOTONIC.
 */
#include "socket/zup_clock.h"
#include "socket/zup_time.h"

#include "ZupFakeClock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>

namespace {

TEST(ZupTicks, ConvertToTimeValues)
{
    zup_utime u{};
    // 1536 = 1024 + 512 ticks, and 512 * 1000000 / 1024 = 500000 us.
    zup_utime_from_ticks(&u, 1536);
    EXPECT_EQ(u.tv_sec, 1);
    EXPECT_EQ(u.tv_usec, 500000);
    zup_ntime n{};
    // One tick is 1000000000 / 1024 = 976562.5 ns, and the half is cut off.
    zup_ntime_from_ticks(&n, 1024 + 1);
    EXPECT_EQ(n.tv_sec, 1);
    EXPECT_EQ(n.tv_nsec, 976562u);
}

TEST(ZupTicks, CountTheSdkClock)
{
    testsupport::ZupFakeClock clock(zup_utime{10, 500000});
    // Half a second is 512 ticks, so 10.5 s gives 10752.
    EXPECT_EQ(zup_tick_count(), 10u * 1024u + 512u);
    clock.advanceMs(1000);
    EXPECT_EQ(zup_tick_count(), 11u * 1024u + 512u);
}

TEST(ZupClock, IsMonotonicAndNotTheTimeOfDay)
{
    zup_utime monotonic{};
    zup_clock_get(&monotonic);
    zup_utime day{};
    ASSERT_EQ(zup_utime_get(&day), ZUP_ERR_SUCCESS);
    timespec expected{};
    // Read after the SDK clock, so it cannot be smaller. The slack of one second covers a second
    // that turns over between the two readings.
    clock_gettime(CLOCK_MONOTONIC, &expected);
    EXPECT_LE(monotonic.tv_sec, expected.tv_sec);
    EXPECT_GE(monotonic.tv_sec + 1, expected.tv_sec);
    EXPECT_GT(day.tv_sec, monotonic.tv_sec); // a host is not up since 1970
}

TEST(ZupClock, ReaderIsReplacedAndRestored)
{
    {
        testsupport::ZupFakeClock clock(zup_utime{42, 7});
        zup_utime now{};
        zup_clock_get(&now);
        EXPECT_EQ(now.tv_sec, 42);
        EXPECT_EQ(now.tv_usec, 7);
    }
    zup_utime now{};
    zup_clock_get(&now);
    EXPECT_NE(now.tv_sec, 42);
}

TEST(ZupUtime, ArithmeticNormalises)
{
    zup_utime a{1, 900000};
    const zup_utime b{0, 200000};
    // 900000 + 200000 us carries into the seconds; the subtraction below borrows it back.
    zup_utime_add(&a, &b);
    EXPECT_EQ(a.tv_sec, 2);
    EXPECT_EQ(a.tv_usec, 100000);
    zup_utime_sub(&a, &b);
    EXPECT_EQ(a.tv_sec, 1);
    EXPECT_EQ(a.tv_usec, 900000);
    EXPECT_LT(zup_utime_compare(&b, &a), 0);
    EXPECT_FALSE(zup_utime_nonzero(&ZUP_UTIME_ZERO));
}

TEST(ZupSleep, NegativePartsAreRefusedWithoutSleeping)
{
    const zup_utime negative{0, -1};
    EXPECT_EQ(zup_usleep(&negative), ZUP_ERR_INVALIDPARAMETER);
    const zup_ntime negative_seconds{-1, 0};
    EXPECT_EQ(zup_nsleep(&negative_seconds), ZUP_ERR_INVALIDPARAMETER);
    const auto before = std::chrono::steady_clock::now();
    const zup_ntime tiny{0, 999};
    EXPECT_EQ(zup_nsleep(&tiny), ZUP_ERR_SUCCESS);
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(500)); // not a whole second
}

TEST(ZupCtime, TextOfTheSeconds)
{
    char buffer[ZUP_CTIME_SIZE];
    const zup_utime epoch{0, 0};
    // The text is in local time, so the zone is fixed first. It stays set for the rest of the
    // process.
    setenv("TZ", "UTC", 1);
    tzset();
    EXPECT_STREQ(zup_utime_ctime(&epoch, buffer), "Thu Jan  1 00:00:00 1970\n");
    const zup_ntime later{86400, 0};
    EXPECT_STREQ(zup_ntime_ctime(&later, buffer), "Fri Jan  2 00:00:00 1970\n");
    // A null time still gives a full text: 24 characters and the newline.
    EXPECT_EQ(std::strlen(zup_utime_ctime(nullptr, buffer)), 25u);
}

} // namespace
