/*
 * Checks the callbacks that the loop calls in each pass without waiting for a time or a socket.
 * Every event shares one callback function and differs by its context, which logs a name and then
 * runs an optional action; the tests compare the log with the expected order. Besides the order,
 * they cover events added or removed during the phase itself and the way an event's timeout
 * shortens the wait that follows.
 */
#include "LoopTestKit.h"

#include <functional>

namespace {

using looptest::Journal;
using looptest::LoopTest;

struct Poller {
    Journal* journal;
    std::string name;
    std::function<void(zup_poll_event*)> action;
};

void poll(int, zup_poll_event* event)
{
    auto* poller = static_cast<Poller*>(zup_poll_event_user(event));
    // Logged before the action runs, so an action can tell from the journal's length which call it
    // is in.
    poller->journal->add(poller->name);
    if (poller->action)
        poller->action(event);
}

class ZupPoll : public LoopTest {
protected:
    zup_poll_event* add(const std::string& name, std::function<void(zup_poll_event*)> action = {})
    {
        pollers_.push_back(std::make_unique<Poller>(Poller{&journal_, name, std::move(action)}));
        zup_poll_event* event = nullptr;
        EXPECT_EQ(zup_event_loop_poll_add(loop_, poll, pollers_.back().get(), &event), ZUP_ERR_SUCCESS);
        return event;
    }

    Journal journal_;
    // Held by pointer because the loop keeps each address as the callback's context, and an action
    // may call add() and make the vector grow.
    std::vector<std::unique_ptr<Poller>> pollers_;
};

TEST_F(ZupPoll, EveryEventIsCalledInEveryPassInOrder)
{
    add("a");
    add("b");
    zup_event_loop_stats stats{};
    ASSERT_EQ(pass(&stats), ZUP_ERR_SUCCESS);
    ASSERT_EQ(pass(), ZUP_ERR_SUCCESS);
    EXPECT_EQ(journal_.text(), "a b a b");
    EXPECT_EQ(stats.polls, 2u);
    zup_event_loop_validate(loop_);
}

TEST_F(ZupPoll, ChangesFromTheirOwnPhaseTakeEffectAfterIt)
{
    zup_poll_event* doomed = nullptr;
    // doomed is captured by reference, as it gets its value only after this lambda is built.
    add("adder", [this, &doomed](zup_poll_event* self) {
        // True only in the first pass, when the adder's own entry is the only one.
        if (journal_.entries.size() == 1) {
            add("new");
            EXPECT_EQ(zup_poll_event_remove(doomed), ZUP_ERR_SUCCESS);
            EXPECT_EQ(zup_poll_event_remove(self), ZUP_ERR_SUCCESS);
        }
    });
    doomed = add("doomed");
    ASSERT_EQ(pass(), ZUP_ERR_SUCCESS);
    // The new event waits for the next pass, while the removed one is not called even in this
    // pass, though its turn was still to come.
    EXPECT_EQ(journal_.text(), "adder");
    ASSERT_EQ(pass(), ZUP_ERR_SUCCESS);
    EXPECT_EQ(journal_.text(), "adder new");
    zup_event_loop_validate(loop_);
}

TEST_F(ZupPoll, PeriodAndDelayBoundTheWait)
{
    zup_poll_event* event = add("p");
    const zup_utime period = ms(500);
    ASSERT_EQ(zup_poll_event_set_period(event, &period), ZUP_ERR_SUCCESS);
    looptest::ReadableSocket readable(loop_);
    zup_event_loop_stats stats{};
    const zup_utime long_wait{30, 0};
    ASSERT_EQ(zup_event_loop_process(loop_, &long_wait, &stats), ZUP_ERR_SUCCESS);
    // The 500 ms period is nearer than the 30 s the caller allows, so it sets the limit.
    const zup_utime half_second = at(500);
    EXPECT_EQ(zup_utime_compare(&stats.wait_limit, &half_second), 0);

    const zup_utime delay = ms(200);
    const zup_utime expected = at(200);
    ASSERT_EQ(zup_poll_event_set_delay(event, &delay), ZUP_ERR_SUCCESS);
    EXPECT_EQ(zup_utime_compare(zup_poll_event_timeout(event), &expected), 0);
    const zup_utime negative{-1, 0};
    EXPECT_EQ(zup_poll_event_set_delay(event, &negative), ZUP_ERR_INVALIDPARAMETER);
    // The refused delay leaves the timeout at 200 ms; a null timeout, further down, clears it.
    EXPECT_EQ(zup_utime_compare(zup_poll_event_timeout(event), &expected), 0);
    EXPECT_EQ(zup_poll_event_set_period(event, &negative), ZUP_ERR_INVALIDPARAMETER);
    ASSERT_EQ(zup_poll_event_set_timeout(event, nullptr), ZUP_ERR_SUCCESS);
    EXPECT_EQ(zup_poll_event_timeout(event), nullptr);
}

TEST_F(ZupPoll, DelaySetInTheCallbackBoundsTheSamePass)
{
    add("d", [](zup_poll_event* self) {
        const zup_utime delay{0, 250000};
        ASSERT_EQ(zup_poll_event_set_delay(self, &delay), ZUP_ERR_SUCCESS);
    });
    looptest::ReadableSocket readable(loop_);
    zup_event_loop_stats stats{};
    const zup_utime long_wait{30, 0};
    ASSERT_EQ(zup_event_loop_process(loop_, &long_wait, &stats), ZUP_ERR_SUCCESS);
    // Polls are called before the wait is worked out, so the 250000 microseconds set in the
    // callback already replace the 30 s limit in this pass.
    const zup_utime expected = at(250);
    EXPECT_EQ(zup_utime_compare(&stats.wait_limit, &expected), 0);
}

} // namespace
