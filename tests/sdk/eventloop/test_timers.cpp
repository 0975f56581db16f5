/*
 * Checks one-shot, recurring and caller-owned timers against a clock that moves only when a test
 * advances it, so each firing can be worked out exactly. Every timer shares one callback, which
 * logs the name in its context and then runs an optional action; the journal thus shows what fired
 * and in what order. Many of the tests act on timers from inside a firing, where the loop still
 * has to decide whether to free, stop or re-arm the event. Loop-owned timers go away after firing
 * unless re-armed, while caller-owned ones are kept until removed or until the loop is deleted.
 */
#include "LoopTestKit.h"

#include <functional>

namespace {

using looptest::Journal;
using looptest::LoopTest;

// A timer's context: where it writes its name when it fires, and what else it does then.
struct Timer {
    Journal* journal;
    std::string name;
    std::function<void(zup_timer_event*)> action;
};

void fire(int cause, zup_timer_event* event)
{
    auto* timer = static_cast<Timer*>(zup_timer_event_user(event));
    // A nonzero cause would add "!"; the tests here expect plain names, so an unexpected cause
    // shows up as a mismatch.
    timer->journal->add(timer->name + (cause ? "!" : ""));
    if (timer->action)
        timer->action(event);
}

class ZupTimers : public LoopTest {
protected:
    Timer* timer(const std::string& name, std::function<void(zup_timer_event*)> action = {})
    {
        timers_.push_back(std::make_unique<Timer>(Timer{&journal_, name, std::move(action)}));
        // The pointer stays valid as timers_ grows, and the context lives until the fixture is
        // destroyed, which is after the teardown.
        return timers_.back().get();
    }

    zup_timer_event* single(Timer* context, long after_ms)
    {
        const zup_utime delay = ms(after_ms);
        zup_timer_event* event = nullptr;
        // With a null time the delay counts from the current clock; the tests use the other form,
        // an absolute time, where they need an exact moment.
        EXPECT_EQ(zup_event_loop_timer_add_single(loop_, fire, nullptr, &delay, context, &event), ZUP_ERR_SUCCESS);
        return event;
    }

    zup_timer_event* recurring(Timer* context, long interval_ms)
    {
        const zup_utime interval = ms(interval_ms);
        zup_timer_event* event = nullptr;
        // The first firing comes one interval from now, as no first time is given.
        EXPECT_EQ(zup_event_loop_timer_add_recurring(loop_, fire, nullptr, &interval, context, &event),
                  ZUP_ERR_SUCCESS);
        return event;
    }

    Journal journal_;
    std::vector<std::unique_ptr<Timer>> timers_;
};

TEST_F(ZupTimers, EqualTimesFireInTheOrderAdded)
{
    single(timer("a"), 100);
    single(timer("b"), 100);
    single(timer("c"), 100);
    // Added last but due first, so the order cannot come from insertion alone.
    single(timer("early"), 50);
    ASSERT_EQ(pass(), ZUP_ERR_SUCCESS);
    EXPECT_EQ(journal_.text(), "");
    clock_.advanceMs(100);
    ASSERT_EQ(pass(), ZUP_ERR_SUCCESS);
    // At 100 ms all four are due: the time decides first, and the order of adding settles the tie
    // between a, b and c.
    EXPECT_EQ(journal_.text(), "early a b c");
    zup_event_loop_validate(loop_);
}

TEST_F(ZupTimers, RecurringFiresOncePerPassWithoutCatchingUp)
{
    zup_timer_event* event = recurring(timer("t"), 1000);
    const zup_utime first = at(1000);
    EXPECT_EQ(zup_utime_compare(zup_timer_event_time(event), &first), 0);
    // Due at 1000 ms but run at 6000 ms, so the firings for 2000 to 6000 ms have been missed as
    // well.
    clock_.advanceMs(6000); // the pass runs five seconds late
    zup_event_loop_stats stats{};
    ASSERT_EQ(pass(&stats), ZUP_ERR_SUCCESS);
    EXPECT_EQ(stats.timers, 1u);
    // Counted from the pass, 6000 + 1000, and not from the old due time, which would give 2000 and
    // a burst of late firings.
    const zup_utime next = at(7000);
    EXPECT_EQ(zup_utime_compare(zup_timer_event_time(event), &next), 0);
    ASSERT_EQ(pass(&stats), ZUP_ERR_SUCCESS);
    EXPECT_EQ(stats.timers, 0u);
    EXPECT_EQ(journal_.text(), "t");
}

TEST_F(ZupTimers, TimerAddedByATimerFiresInTheNextPass)
{
    Timer* late = timer("late");
    single(timer("first",
                 [this, late](zup_timer_event*) {
                     // An absolute time equal to now makes the new timer due already, yet it is
                     // held back. Otherwise a timer that kept adding such timers would never let
                     // the pass end.
                     const zup_utime now = testsupport::ZupFakeClock::now();
                     zup_timer_event* added = nullptr;
                     ASSERT_EQ(zup_event_loop_timer_add_single(loop_, fire, &now, nullptr, late, &added),
                               ZUP_ERR_SUCCESS);
                 }),
           0);
    ASSERT_EQ(pass(), ZUP_ERR_SUCCESS);
    EXPECT_EQ(journal_.text(), "first");
    ASSERT_EQ(pass(), ZUP_ERR_SUCCESS);
    EXPECT_EQ(journal_.text(), "first late");
}

TEST_F(ZupTimers, OneShotReArmedInItsCallbackSurvives)
{
    int firings = 0;
    single(timer("again",
                 [&firings](zup_timer_event* event) {
                     // The third firing does not re-arm, so the event then ends as an ordinary
                     // one-shot.
                     if (++firings < 3) {
                         const zup_utime delay{0, 500000};
                         ASSERT_EQ(zup_timer_event_update_single(event, nullptr, &delay), ZUP_ERR_SUCCESS);
                     }
                 }),
           0);
    // The passes run at 0, 250, 500, 750, 1000 and 1250 ms. With 500 ms between firings, those at
    // 0, 500 and 1000 fire and the other three find nothing due.
    for (int i = 0; i < 6; ++i) {
        ASSERT_EQ(pass(), ZUP_ERR_SUCCESS);
        clock_.advanceMs(250);
    }
    EXPECT_EQ(journal_.text(), "again again again");
}

TEST_F(ZupTimers, OneShotRemovingItselfIsFreedOnce)
{
    // The loop would free this one-shot itself after the callback, so it has to notice that the
    // removal has already dealt with it.
    single(timer("gone", [](zup_timer_event* event) { EXPECT_EQ(zup_timer_event_remove(event), ZUP_ERR_SUCCESS); }), 0);
    ASSERT_EQ(pass(), ZUP_ERR_SUCCESS);
    ASSERT_EQ(pass(), ZUP_ERR_SUCCESS);
    EXPECT_EQ(journal_.text(), "gone"); // a double free would be reported by the sanitizer run
}

TEST_F(ZupTimers, RemovingTheNextDueTimerKeepsItFromFiring)
{
    zup_timer_event* victim = nullptr;
    // victim is captured by reference because it is created only after this timer. All three have
    // a delay of 0 and fire in the order added, so the one removed is the very next in line.
    single(timer("killer", [&victim](zup_timer_event*) { EXPECT_EQ(zup_timer_event_remove(victim), ZUP_ERR_SUCCESS); }),
           0);
    victim = single(timer("victim"), 0);
    single(timer("after"), 0);
    ASSERT_EQ(pass(), ZUP_ERR_SUCCESS);
    // "after" still fires, so removing the next timer has not broken the walk through the due
    // ones.
    EXPECT_EQ(journal_.text(), "killer after");
    zup_event_loop_validate(loop_);
}

// Re-arm rule: a recurring timer re-armed in its own callback keeps the time the re-arm set (a
// one-shot re-arm does not fire again in the very next pass); left alone it comes back one
// interval after the pass.
TEST_F(ZupTimers, RecurringReArmedInItsCallbackKeepsTheNewTime)
{
    zup_timer_event* event =
        recurring(timer("r",
                        [](zup_timer_event* self) {
                            const zup_utime in_five_seconds{5, 0};
                            // Updating with a delay alone turns the recurring event into a
                            // one-shot, which the check after the pass confirms.
                            ASSERT_EQ(zup_timer_event_update_single(self, nullptr, &in_five_seconds), ZUP_ERR_SUCCESS);
                        }),
                  1000);
    clock_.advanceMs(1000);
    ASSERT_EQ(pass(), ZUP_ERR_SUCCESS);
    EXPECT_FALSE(zup_timer_event_is_recurring(event));
    // Fired at 1000 ms and re-armed for 5 s later, it is due at 6000; the old interval would have
    // made it 2000.
    const zup_utime expected = at(6000);
    EXPECT_EQ(zup_utime_compare(zup_timer_event_time(event), &expected), 0);
    ASSERT_EQ(pass(), ZUP_ERR_SUCCESS);
    EXPECT_EQ(journal_.text(), "r");
    clock_.advanceMs(5000);
    ASSERT_EQ(pass(), ZUP_ERR_SUCCESS);
    // At 6000 ms it fires a second time, so the one-shot set from the callback is a working timer
    // and not just a stored time.
    EXPECT_EQ(journal_.text(), "r r");
}

TEST_F(ZupTimers, RecurringGivenANewFirstTimeInItsCallbackKeepsIt)
{
    zup_timer_event* event =
        recurring(timer("r",
                        [](zup_timer_event* self) {
                            // The lambda captures nothing, so it has no fixture object and calls
                            // the static at() by its full name.
                            const zup_utime first = looptest::LoopTest::at(10000);
                            const zup_utime interval{2, 0};
                            ASSERT_EQ(zup_timer_event_update_recurring(self, &first, &interval), ZUP_ERR_SUCCESS);
                        }),
                  1000);
    clock_.advanceMs(1000);
    ASSERT_EQ(pass(), ZUP_ERR_SUCCESS);
    // The given first time wins over both the old interval, which would lead to 2000 ms, and the
    // new one, which would lead to 3000.
    const zup_utime expected = at(10000);
    EXPECT_EQ(zup_utime_compare(zup_timer_event_time(event), &expected), 0);
}

TEST_F(ZupTimers, CallerOwnedEventsStopAndRestart)
{
    zup_timer_event* owned = nullptr;
    // Makes an event that is not armed: it has no time yet, and the caller keeps the pointer
    // across firings, starts and stops.
    ASSERT_EQ(zup_event_loop_timer_alloc(loop_, fire, timer("own"), &owned), ZUP_ERR_SUCCESS);
    EXPECT_TRUE(zup_timer_event_is_static(owned));
    EXPECT_FALSE(zup_timer_event_is_active(owned));
    EXPECT_EQ(zup_timer_event_time(owned), nullptr);
    const zup_utime delay = ms(100);
    ASSERT_EQ(zup_timer_event_update_single(owned, nullptr, &delay), ZUP_ERR_SUCCESS);
    EXPECT_TRUE(zup_timer_event_is_active(owned));
    clock_.advanceMs(100);
    ASSERT_EQ(pass(), ZUP_ERR_SUCCESS);
    EXPECT_FALSE(zup_timer_event_is_active(owned)); // fired: stopped, kept
    // The same event comes back as a recurring timer after having fired as a one-shot, with no new
    // allocation.
    ASSERT_EQ(zup_timer_event_update_recurring(owned, nullptr, &delay), ZUP_ERR_SUCCESS);
    ASSERT_EQ(zup_timer_event_stop(owned), ZUP_ERR_SUCCESS);
    // Stopping a stopped event succeeds, so an owner need not check first.
    ASSERT_EQ(zup_timer_event_stop(owned), ZUP_ERR_SUCCESS);
    clock_.advanceMs(500);
    ASSERT_EQ(pass(), ZUP_ERR_SUCCESS);
    // The clock has moved on by five intervals since the stop, and still there is only the entry
    // from the first firing.
    EXPECT_EQ(journal_.text(), "own");
    const zup_utime zero = ms(0);
    // A zero interval would be due again in every pass, so it is refused, unlike a zero delay for
    // a one-shot.
    EXPECT_EQ(zup_timer_event_update_recurring(owned, nullptr, &zero), ZUP_ERR_INVALIDPARAMETER);
    EXPECT_EQ(zup_timer_event_remove(owned), ZUP_ERR_SUCCESS);
}

// Kept at the earliest of an owner's deadlines: armed for a time, moved, left alone for the same
// time, stopped for zero.
TEST_F(ZupTimers, CallerOwnedEventArmedAtADeadline)
{
    zup_timer_event* owned = nullptr;
    ASSERT_EQ(zup_event_loop_timer_alloc(loop_, fire, timer("due"), &owned), ZUP_ERR_SUCCESS);
    const zup_utime later = at(300);
    const zup_utime sooner = at(200);
    ASSERT_EQ(zup_timer_event_arm_at(owned, &later), ZUP_ERR_SUCCESS);
    ASSERT_EQ(zup_timer_event_arm_at(owned, &sooner), ZUP_ERR_SUCCESS);
    // Arming for the time already set changes nothing, so an owner can repeat the call whenever
    // its deadlines are looked at again.
    ASSERT_EQ(zup_timer_event_arm_at(owned, &sooner), ZUP_ERR_SUCCESS);
    EXPECT_EQ(zup_utime_compare(zup_timer_event_time(owned), &sooner), 0);
    clock_.advanceMs(200);
    ASSERT_EQ(pass(), ZUP_ERR_SUCCESS);
    EXPECT_EQ(journal_.text(), "due");
    ASSERT_EQ(zup_timer_event_arm_at(owned, &later), ZUP_ERR_SUCCESS);
    // A zero time means no deadline and stops the event. It was armed for 300 ms, so without this
    // it would fire in the pass at 700 ms.
    ASSERT_EQ(zup_timer_event_arm_at(owned, &ZUP_UTIME_ZERO), ZUP_ERR_SUCCESS);
    EXPECT_FALSE(zup_timer_event_is_active(owned));
    clock_.advanceMs(500);
    ASSERT_EQ(pass(), ZUP_ERR_SUCCESS);
    EXPECT_EQ(journal_.text(), "due");
    // Only caller-owned events may be armed this way; the loop frees its own one-shots after
    // firing, so an owner could not rely on the pointer.
    EXPECT_EQ(zup_timer_event_arm_at(single(timer("loop's own"), 10), &later), ZUP_ERR_INVALIDPARAMETER);
    EXPECT_EQ(zup_timer_event_remove(owned), ZUP_ERR_SUCCESS);
}

TEST_F(ZupTimers, ArgumentChecks)
{
    zup_timer_event* event = single(timer("x"), 10);
    EXPECT_EQ(zup_timer_event_stop(event), ZUP_ERR_INVALIDPARAMETER); // loop-owned
    // Reports 0 although this timer is pending: the answer is meaningful only for caller-owned
    // events.
    EXPECT_EQ(zup_timer_event_is_active(event), 0);
    zup_timer_event* none = nullptr;
    // With neither a time nor a delay there is nothing to arm the timer for.
    EXPECT_EQ(zup_event_loop_timer_add_single(loop_, fire, nullptr, nullptr, nullptr, &none), ZUP_ERR_INVALIDPARAMETER);
    const zup_utime negative{-1, 0};
    EXPECT_EQ(zup_event_loop_timer_add_recurring(loop_, fire, nullptr, &negative, nullptr, &none),
              ZUP_ERR_INVALIDPARAMETER);
    // A recurring timer needs its interval, so null is refused just like the negative one before
    // it.
    EXPECT_EQ(zup_event_loop_timer_add_recurring(loop_, fire, nullptr, nullptr, nullptr, &none),
              ZUP_ERR_INVALIDPARAMETER);
    EXPECT_EQ(zup_timer_event_set_tag(event, "ArgumentChecks", "a label of more than fifteen"), ZUP_ERR_SUCCESS);
    // The label is copied up to fifteen characters, and "a label of more" is exactly that long;
    // the function name, fourteen characters, comes back whole.
    EXPECT_STREQ(zup_timer_event_tag(event), "a label of more");
    EXPECT_STREQ(zup_timer_event_tag_func(event), "ArgumentChecks");
    // Null arguments clear the tag rather than being refused.
    EXPECT_EQ(zup_timer_event_set_tag(event, nullptr, nullptr), ZUP_ERR_SUCCESS);
    EXPECT_EQ(zup_timer_event_tag(event), nullptr);
}

// Deadlines are on the monotonic SDK clock: a two-hour timer fires when that clock has moved two
// hours, whatever the time of day does.
TEST_F(ZupTimers, LongTimeoutFiresWhenTheSdkClockHasMoved)
{
    single(timer("two hours"), 2 * 3600 * 1000);
    // One millisecond short of the 7200000 set, so nothing may fire yet; the last step lands
    // exactly on the due time, which is enough to fire.
    clock_.advanceMs(2 * 3600 * 1000 - 1);
    ASSERT_EQ(pass(), ZUP_ERR_SUCCESS);
    EXPECT_EQ(journal_.text(), "");
    clock_.advanceMs(1);
    ASSERT_EQ(pass(), ZUP_ERR_SUCCESS);
    EXPECT_EQ(journal_.text(), "two hours");
}

TEST_F(ZupTimers, DeletingTheLoopFreesEveryTimer)
{
    single(timer("loop-owned"), 10);
    zup_timer_event* owned = nullptr;
    // Never armed and never removed by the test, so only the deletion of the loop can free it.
    ASSERT_EQ(zup_event_loop_timer_alloc(loop_, fire, timer("own"), &owned), ZUP_ERR_SUCCESS);
    recurring(timer("r"), 10);
    ASSERT_EQ(zup_event_loop_delete(loop_), ZUP_ERR_SUCCESS); // the leak check of the sanitizer run sees the rest
    loop_ = nullptr;
    // Pending timers are freed without a call, unlike queued jobs, which deletion still runs.
    EXPECT_EQ(journal_.text(), "");
}

} // namespace
