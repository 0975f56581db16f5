// The blink patterns, the blink counter and the process-wide 50 ms timers.
#include "DeviceTestLoop.h"
#include "RecordingObserver.h"

#include "device/notify/BlinkTimer.h"
#include "device/notify/GlobalTimer.h"
#include "KLIB/klib_status.h"

#include <QTimer>
#include <gtest/gtest.h>
#include <set>

namespace {

// Samples one full cycle and returns the counter values at which the pattern is lit, so a pattern
// can be compared as a set.
std::set<u32> litCounters(int pattern)
{
    std::set<u32> lit;
    for (u32 c = 0; c < BlinkTimer::kTicksPerCycle; ++c) {
        if (BlinkTimer::patternLit(pattern, c))
            lit.insert(c);
    }
    return lit;
}

// Both ends are included: range(0, 9) holds ten values.
std::set<u32> range(u32 first, u32 last)
{
    std::set<u32> values;
    for (u32 c = first; c <= last; ++c)
        values.insert(c);
    return values;
}

std::set<u32> unite(std::initializer_list<std::set<u32>> parts)
{
    std::set<u32> all;
    for (const auto& part : parts)
        all.insert(part.begin(), part.end());
    return all;
}

TEST(BlinkPattern, LitTicksOfEveryPattern)
{
    // Pattern 1 is lit for the whole 40 ticks, which at 50 ms each last 2 seconds. Pattern 2
    // alternates ten ticks on and ten off. Patterns 3, 4 and 5 give two, three and four short
    // flashes at the start and stay dark for the rest; the last flash of pattern 5 ends at tick
    // 20.
    EXPECT_EQ(litCounters(1), range(0, 39));
    EXPECT_EQ(litCounters(2), unite({range(0, 9), range(20, 29)}));
    EXPECT_EQ(litCounters(3), unite({range(0, 4), range(10, 14)}));
    EXPECT_EQ(litCounters(4), unite({range(0, 3), range(8, 11), range(16, 19)}));
    EXPECT_EQ(litCounters(5), unite({range(0, 2), range(6, 8), range(12, 14), range(18, 20)}));
    // 0 and 6 lie just outside the valid patterns 1 to 5; such numbers are simply dark, not an
    // error.
    for (int never : {0, 6, -1, 100})
        EXPECT_TRUE(litCounters(never).empty()) << "pattern " << never;
}

TEST(BlinkTimerCounter, RunsFromOneToThirtyNineThenWraps)
{
    devtest::ensureApplication();
    BlinkTimer timer;
    ASSERT_EQ(timer.initialize(), 0);
    // A second call on the same BlinkTimer fails, while GlobalTimer::initialize may be repeated
    // and returns 0 again.
    EXPECT_EQ(timer.initialize(), KLIB_E_FAIL_S32);
    RecordingObserver observer;
    QObject::connect(&timer, &BlinkTimer::stateChanged, &observer, &RecordingObserver::onBlink);
    // The slot is called directly, so no event loop or waiting is involved. The counter moves
    // before it is sent: 41 calls deliver 1 to 39, then 0, then 1.
    for (int i = 0; i < 41; ++i)
        timer.onTimeout();
    ASSERT_EQ(observer.counters.size(), 41u);
    for (u32 i = 0; i < 39; ++i)
        EXPECT_EQ(observer.counters[i], i + 1);
    EXPECT_EQ(observer.counters[39], 0u);
    EXPECT_EQ(observer.counters[40], 1u);
    // The counter now stands at 1, which is within the first flash of pattern 3, ticks 0 to 4.
    EXPECT_TRUE(timer.isOnState(3));
}

TEST(GlobalTimers, SecondInitializeNeitherRestartsNorReconnects)
{
    devtest::ensureApplication();
    ASSERT_EQ(GlobalTimer::initialize(), 0);
    ASSERT_EQ(GlobalTimer::initialize(), 0);
    EXPECT_EQ(GlobalTimer::meterTimer()->interval(), 50);
    EXPECT_EQ(GlobalTimer::blinkTimer()->interval(), 50);
    EXPECT_TRUE(GlobalTimer::meterTimer()->isActive());

    // The slot as a pointer to member and as SLOT() text.
    const auto check = [](auto slot) {
        // A new observer for each slot form starts with no recorded counters.
        RecordingObserver observer;
        ASSERT_EQ(GlobalTimer::connectBlinkTimer(&observer, slot), 0);
        // The timers fire only while events are processed, so the wait has to spin the loop.
        ASSERT_TRUE(devtest::spinUntil([&] { return observer.counters.size() >= 4; }));
        // One increment per tick: a second connection of the timer's own slot would skip values.
        for (size_t i = 1; i < observer.counters.size(); ++i)
            EXPECT_EQ(observer.counters[i], (observer.counters[i - 1] + 1) % BlinkTimer::kTicksPerCycle);
        // Pattern 1 is lit at every counter value, so the answer does not depend on the tick
        // reached.
        EXPECT_EQ(GlobalTimer::isBlinkOnState(1), true);
        EXPECT_EQ(GlobalTimer::disconnectBlinkTimer(&observer, slot), 0);
        // The second disconnect finds nothing left to remove, which shows that the first one took
        // effect.
        EXPECT_EQ(GlobalTimer::disconnectBlinkTimer(&observer, slot), KLIB_E_FAIL_S32);
    };
    check(&RecordingObserver::onBlink);
    check(SLOT(onBlink(uint32_t)));
}

TEST(GlobalTimers, MeterTimerReachesItsReceivers)
{
    devtest::ensureApplication();
    EXPECT_GE(GlobalTimer::initialize(), 0);
    // The slot as a pointer to member and as SLOT() text.
    const auto check = [](auto slot) {
        RecordingObserver observer;
        ASSERT_EQ(GlobalTimer::connectMeterTimer(&observer, slot), 0);
        // At least two ticks are asked for, not an exact number, because more may arrive while the
        // loop spins.
        EXPECT_TRUE(devtest::spinUntil([&] { return observer.memChanges >= 2; }));
        EXPECT_EQ(GlobalTimer::disconnectMeterTimer(&observer, slot), 0);
        EXPECT_EQ(GlobalTimer::disconnectMeterTimer(&observer, slot), KLIB_E_FAIL_S32);
    };
    check(&RecordingObserver::slotMemChanged);
    check(SLOT(slotMemChanged()));
}

} // namespace
