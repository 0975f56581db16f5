/*
 * Checks read and write registrations on sockets and how the loop calls them when a socket is
 * ready. The fixture queues one datagram that no test reads, so pair_[0] stays readable in every
 * pass, while pair_[1] never has anything to read. One shared callback logs the watcher's name
 * with the event type and then runs an optional action, which the tests use to change
 * registrations in the middle of the socket phase. The rest covers the statistics, the pass that
 * serves sockets only, and a wait that fails.
 */
#include "LoopTestKit.h"

#include <functional>

namespace {

using looptest::Journal;
using looptest::LoopTest;

struct Watcher {
    Journal* journal;
    std::string name;
    std::function<void(zup_socket_t, int)> action;
};

void ready(int, zup_socket_t socket, int type, void* context)
{
    auto* watcher = static_cast<Watcher*>(context);
    // Gives entries such as "r:READ", so the journal shows both who was called and for which
    // event.
    watcher->journal->add(watcher->name + ":" + zup_socket_event_type_to_string(type));
    if (watcher->action)
        watcher->action(socket, type);
}

// A datagram socket pair: the first end readable (a datagram is queued) and writable.
class ZupSocketEvents : public LoopTest {
protected:
    void SetUp() override
    {
        LoopTest::SetUp();
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_DGRAM, 0, pair_), 0);
        ASSERT_EQ(write(pair_[1], "x", 1), 1);
    }
    void TearDown() override
    {
        // The loop is torn down before the descriptors it may still have registered are closed.
        LoopTest::TearDown();
        close(pair_[0]);
        close(pair_[1]);
    }

    Watcher* watcher(const std::string& name, std::function<void(zup_socket_t, int)> action = {})
    {
        watchers_.push_back(std::make_unique<Watcher>(Watcher{&journal_, name, std::move(action)}));
        return watchers_.back().get();
    }

    int pair_[2] = {-1, -1};
    Journal journal_;
    // Held by pointer so that the context addresses given to the loop stay valid as more watchers
    // are added.
    std::vector<std::unique_ptr<Watcher>> watchers_;
};

TEST_F(ZupSocketEvents, ModesGuardRegistrations)
{
    Watcher* w = watcher("w");
    EXPECT_EQ(zup_event_loop_socket_remove(loop_, pair_[0], ZUP_SOCKET_EVENT_READ), ZUP_ERR_NOTFOUND);
    ASSERT_EQ(zup_event_loop_socket_add(loop_, pair_[0], ZUP_SOCKET_EVENT_READ, ready, w), ZUP_ERR_SUCCESS);
    // A plain add refuses a socket and type already registered, whereas the DONT_CARE update after
    // it replaces the entry whether or not there is one.
    EXPECT_EQ(zup_event_loop_socket_add(loop_, pair_[0], ZUP_SOCKET_EVENT_READ, ready, w), ZUP_ERR_ALREADY);
    EXPECT_EQ(
        zup_event_loop_socket_update(loop_, pair_[0], ZUP_SOCKET_EVENT_READ, ready, w, ZUP_EVENT_LOOP_UPDATE_DONT_CARE),
        ZUP_ERR_SUCCESS);
    EXPECT_EQ(zup_event_loop_socket_update(loop_, pair_[0], 3, ready, w, ZUP_EVENT_LOOP_UPDATE_DONT_CARE),
              ZUP_ERR_INVALIDPARAMETER);
    EXPECT_EQ(zup_event_loop_socket_add(loop_, -1, ZUP_SOCKET_EVENT_READ, ready, w), ZUP_ERR_INVALIDPARAMETER);
    // An update with a null callback asks for removal; with DONT_CARE it succeeds even though
    // pair_[1] was never registered.
    EXPECT_EQ(zup_event_loop_socket_update(loop_, pair_[1], ZUP_SOCKET_EVENT_READ, nullptr, nullptr,
                                           ZUP_EVENT_LOOP_UPDATE_DONT_CARE),
              ZUP_ERR_SUCCESS); // nothing to remove, nothing done
    ASSERT_EQ(pass(), ZUP_ERR_SUCCESS);
    // One entry only: the refused second add and the update have left a single registration.
    EXPECT_EQ(journal_.text(), "w:READ");
    EXPECT_EQ(zup_event_loop_socket_remove(loop_, pair_[0], ZUP_SOCKET_EVENT_READ), ZUP_ERR_SUCCESS);
    ASSERT_EQ(pass(), ZUP_ERR_SUCCESS);
    EXPECT_EQ(journal_.text(), "w:READ");
    EXPECT_STREQ(zup_event_loop_update_to_string(ZUP_EVENT_LOOP_UPDATE_MUST_NOT_EXIST), "MUST_NOT_EXIST");
    EXPECT_STREQ(zup_event_loop_update_to_string(7), "???");
    EXPECT_STREQ(zup_socket_event_type_to_string(3), "???");
}

TEST_F(ZupSocketEvents, ReadCallbackRemovingTheWriteRegistrationStopsItThisPass)
{
    // The socket is readable and writable at once, and the read callback comes first, so it can
    // still stop the write callback of the same pass.
    Watcher* reader = watcher("r", [this](zup_socket_t socket, int) {
        EXPECT_EQ(zup_event_loop_socket_remove(loop_, socket, ZUP_SOCKET_EVENT_WRITE), ZUP_ERR_SUCCESS);
        // Removed once already in this phase: it is not found again.
        EXPECT_EQ(zup_event_loop_socket_remove(loop_, socket, ZUP_SOCKET_EVENT_WRITE), ZUP_ERR_NOTFOUND);
    });
    ASSERT_EQ(zup_event_loop_socket_add(loop_, pair_[0], ZUP_SOCKET_EVENT_READ, ready, reader), ZUP_ERR_SUCCESS);
    ASSERT_EQ(zup_event_loop_socket_add(loop_, pair_[0], ZUP_SOCKET_EVENT_WRITE, ready, watcher("w")), ZUP_ERR_SUCCESS);
    zup_event_loop_stats stats{};
    ASSERT_EQ(pass(&stats), ZUP_ERR_SUCCESS);
    EXPECT_EQ(journal_.text(), "r:READ");
    EXPECT_EQ(stats.sockets[ZUP_SOCKET_EVENT_READ], 1u);
    // Callbacks actually made are counted, not sockets found ready: the write side was ready but
    // its registration had gone.
    EXPECT_EQ(stats.sockets[ZUP_SOCKET_EVENT_WRITE], 0u);
}

TEST_F(ZupSocketEvents, RemoveAndReAddFromItsOwnCallbackKeepsOneRegistration)
{
    Watcher* again = watcher("again");
    Watcher* self = watcher("self", [this, again](zup_socket_t socket, int type) {
        // Removes the registration whose callback is running at this moment; the loop has to cope
        // with that until the callback returns.
        EXPECT_EQ(zup_event_loop_socket_remove(loop_, socket, type), ZUP_ERR_SUCCESS);
        EXPECT_EQ(zup_event_loop_socket_add(loop_, socket, type, ready, again), ZUP_ERR_SUCCESS);
        // The new registration counts as present at once, although its first call comes only in
        // the next pass.
        EXPECT_EQ(zup_event_loop_socket_add(loop_, socket, type, ready, again), ZUP_ERR_ALREADY);
    });
    ASSERT_EQ(zup_event_loop_socket_add(loop_, pair_[0], ZUP_SOCKET_EVENT_READ, ready, self), ZUP_ERR_SUCCESS);
    ASSERT_EQ(pass(), ZUP_ERR_SUCCESS);
    EXPECT_EQ(journal_.text(), "self:READ");
    ASSERT_EQ(pass(), ZUP_ERR_SUCCESS);
    EXPECT_EQ(journal_.text(), "self:READ again:READ");
    EXPECT_EQ(zup_event_loop_socket_remove(loop_, pair_[0], ZUP_SOCKET_EVENT_READ), ZUP_ERR_SUCCESS);
    // Had the remove and add left two registrations behind, this second removal would succeed.
    EXPECT_EQ(zup_event_loop_socket_remove(loop_, pair_[0], ZUP_SOCKET_EVENT_READ), ZUP_ERR_NOTFOUND);
}

TEST_F(ZupSocketEvents, SocketOnlyPassDoesNotWait)
{
    // Nothing is queued for this end, so a pass that waited for it would hang here.
    ASSERT_EQ(zup_event_loop_socket_add(loop_, pair_[1], ZUP_SOCKET_EVENT_READ, ready, watcher("quiet")),
              ZUP_ERR_SUCCESS);
    zup_event_loop_stats stats{};
    // Filled with ones to prove that the pass clears the caller's record, not merely adds to it.
    stats.flags = 0xFF;
    ASSERT_EQ(zup_event_loop_process_sockets(loop_, &stats), ZUP_ERR_SUCCESS);
    EXPECT_EQ(stats.flags, 0u); // the whole record is cleared
    EXPECT_EQ(journal_.text(), "");
    ASSERT_EQ(zup_event_loop_socket_add(loop_, pair_[0], ZUP_SOCKET_EVENT_READ, ready, watcher("busy")),
              ZUP_ERR_SUCCESS);
    ASSERT_EQ(zup_event_loop_process_sockets(loop_, &stats), ZUP_ERR_SUCCESS);
    EXPECT_EQ(journal_.text(), "busy:READ");
    EXPECT_EQ(stats.events, 1u);
}

TEST_F(ZupSocketEvents, StatisticsTimesAndStillReady)
{
    ASSERT_EQ(zup_event_loop_socket_add(loop_, pair_[0], ZUP_SOCKET_EVENT_READ, ready, watcher("r")), ZUP_ERR_SUCCESS);
    zup_event_loop_stats stats{};
    // Here the flags are input too: they ask for the time stamps and for a second look at which
    // sockets are ready after the callbacks.
    stats.flags = ZUP_EVENT_LOOP_STATS_KEEP_FLAGS | ZUP_EVENT_LOOP_STATS_TIMES | ZUP_EVENT_LOOP_STATS_STILL_READY;
    clock_.advanceMs(5);
    ASSERT_EQ(pass(&stats), ZUP_ERR_SUCCESS);
    EXPECT_EQ(stats.flags & ZUP_EVENT_LOOP_STATS_TIMES, ZUP_EVENT_LOOP_STATS_TIMES);
    // The test clock does not move during a pass, so all three stamps equal the 5 ms it was
    // advanced before.
    const zup_utime now = at(5);
    EXPECT_EQ(zup_utime_compare(&stats.before_wait, &now), 0);
    EXPECT_EQ(zup_utime_compare(&stats.wait_returned, &now), 0);
    EXPECT_EQ(zup_utime_compare(&stats.after_sockets, &now), 0);
    // The datagram was not read: the socket is still ready, and the bound is reported.
    EXPECT_EQ(stats.still_ready, static_cast<uint32_t>(pair_[0] + 1));
    zup_event_loop_stats plain{};
    ASSERT_EQ(pass(&plain), ZUP_ERR_SUCCESS);
    EXPECT_EQ(plain.flags, 2u);
    // Not asked for, so it stays 0 although the datagram is still unread.
    EXPECT_EQ(plain.still_ready, 0u);
}

TEST_F(ZupSocketEvents, FailedWaitEndsThePassWithTheMappedError)
{
    // A pair of its own, because the fixture closes pair_ at the end and must not close a
    // descriptor twice.
    int spare[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_DGRAM, 0, spare), 0);
    ASSERT_EQ(zup_event_loop_socket_add(loop_, spare[0], ZUP_SOCKET_EVENT_READ, ready, watcher("closed")),
              ZUP_ERR_SUCCESS);
    close(spare[0]); // registered but closed: the wait fails
    close(spare[1]);
    EXPECT_EQ(pass(), ZUP_ERR_BADF);
    // A registration is found by its number alone, so it can be removed after the descriptor was
    // closed; left in place, it would make the next wait fail too.
    EXPECT_EQ(zup_event_loop_socket_remove(loop_, spare[0], ZUP_SOCKET_EVENT_READ), ZUP_ERR_SUCCESS);
    EXPECT_EQ(pass(), ZUP_ERR_SUCCESS); // the bound stays; the set is empty again
}

} // namespace
