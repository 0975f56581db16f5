// The DNS-SD service connection over the scripted library: shared mode by daemon version,
// services served by the event loop, the guarded answer step, and the more-coming
// post-processing.
#include "FakeDnsSd.h"
#include "dnssd/nt_dnssd.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using dnssdtest::FakeDnsSd;

// Gives each test a new event loop over a new fake library. The fake is a member, so it is built
// before SetUp makes the loop and destroyed after TearDown deletes it; its table is in place for
// all SDK calls of the test.
class DnssdConnection : public testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(ZUP_ERR_SUCCESS, zup_event_loop_new(&loop_)); }
    void TearDown() override { EXPECT_EQ(ZUP_ERR_SUCCESS, zup_event_loop_delete(loop_)); }

    zup_error_t pass() { return zup_event_loop_process(loop_, &ZUP_UTIME_ZERO, nullptr); }

    // Whether the loop serves the socket: adding it again is refused only while it is there.
    bool in_loop(int socket)
    {
        const zup_error_t added = zup_event_loop_socket_update(loop_, socket, ZUP_SOCKET_EVENT_READ, ignore, nullptr,
                                                               ZUP_EVENT_LOOP_UPDATE_MUST_NOT_EXIST);
        // Success means the probe itself has just put the socket there, so it is taken out again
        // to leave the loop as it was found.
        if (added == ZUP_ERR_SUCCESS) {
            EXPECT_EQ(ZUP_ERR_SUCCESS, zup_event_loop_socket_remove(loop_, socket, ZUP_SOCKET_EVENT_READ));
        }
        return added != ZUP_ERR_SUCCESS;
    }
    static void ignore(int, zup_socket_t, int, void*) {}

    FakeDnsSd fake_;
    zup_event_loop* loop_ = nullptr;
};

// One version below the minimum, the creation still succeeds but the handle is unshared and no
// reference is made. At the minimum, exactly one connection exists and the loop serves its socket.
TEST_F(DnssdConnection, SharedModeNeedsDaemonVersion1610100)
{
    nt_dnssd_handle* handle = nullptr;
    fake_.daemon_version = NT_DNSSD_SHARED_MIN_VERSION - 1;
    ASSERT_EQ(0, nt_dnssd_new_with_size(loop_, &handle, NT_DNSSD_FLAG_TRY_SHARED, sizeof(nt_dnssd_handle)));
    EXPECT_EQ(0u, handle->flags & NT_DNSSD_FLAG_SHARED);
    EXPECT_EQ(nullptr, handle->shared_connection);
    EXPECT_TRUE(fake_.live.empty());
    nt_dnssd_release(handle);

    fake_.daemon_version = NT_DNSSD_SHARED_MIN_VERSION;
    ASSERT_EQ(0, nt_dnssd_new_with_size(loop_, &handle, NT_DNSSD_FLAG_TRY_SHARED, 0));
    EXPECT_NE(0u, handle->flags & NT_DNSSD_FLAG_SHARED);
    ASSERT_EQ(1u, fake_.live.size());
    EXPECT_TRUE(in_loop(fake_.live[0]->fds[0]));
    // The number is saved first because the release deletes the connection.
    const int socket = fake_.live[0]->fds[0];
    nt_dnssd_release(handle);
    EXPECT_TRUE(fake_.live.empty());
    // The descriptor is closed by now, so this check needs the loop to accept the number of a
    // closed socket; a refusal for that reason would read as still served.
    EXPECT_FALSE(in_loop(socket));
}

// Creation fails in two ways, by an error from the version query and by a refused connection after
// a sufficient version, and handle stays null through both. The create error remains set for the
// last creation, which therefore succeeds only if no connection is tried.
TEST_F(DnssdConnection, RefusedVersionOrConnectionFailsTheCreation)
{
    nt_dnssd_handle* handle = nullptr;
    fake_.daemon_version_error = kDNSServiceErr_Unknown;
    EXPECT_EQ(NT_DNSSD_ERR_CONNECTION, nt_dnssd_new_with_size(loop_, &handle, NT_DNSSD_FLAG_TRY_SHARED, 0));
    fake_.daemon_version_error = kDNSServiceErr_NoError;
    fake_.daemon_version = NT_DNSSD_SHARED_MIN_VERSION;
    fake_.create_error = kDNSServiceErr_Unsupported;
    EXPECT_EQ(NT_DNSSD_ERR_CONNECTION, nt_dnssd_new_with_size(loop_, &handle, NT_DNSSD_FLAG_TRY_SHARED, 0));
    EXPECT_EQ(nullptr, handle);
    // Without the flag no daemon is asked.
    ASSERT_EQ(0, nt_dnssd_new_with_size(loop_, &handle, 0, 0));
    nt_dnssd_release(handle);
}

// The two getters differ when no domain is set: nt_dnssd_domain gives null while
// nt_dnssd_domain_name gives the default. Setting null goes back to that state.
TEST_F(DnssdConnection, DomainNameDefaultsToLocal)
{
    nt_dnssd_handle* handle = nullptr;
    ASSERT_EQ(0, nt_dnssd_new_with_size(loop_, &handle, 0, 0));
    EXPECT_STREQ("local", nt_dnssd_domain_name(handle));
    EXPECT_EQ(nullptr, nt_dnssd_domain(handle));
    ASSERT_EQ(0, nt_dnssd_set_domain(handle, "studio.example"));
    EXPECT_STREQ("studio.example", nt_dnssd_domain_name(handle));
    ASSERT_EQ(0, nt_dnssd_set_domain(handle, nullptr));
    EXPECT_STREQ("local", nt_dnssd_domain_name(handle));
    nt_dnssd_release(handle);
}

TEST_F(DnssdConnection, ServiceAnswersRunInsideThePassAndAFailedAnswerReleasesTheService)
{
    nt_dnssd_handle* handle = nullptr;
    ASSERT_EQ(0, nt_dnssd_new_with_size(loop_, &handle, 0, 0));
    nt_dnssd_service service{};
    ASSERT_EQ(0, nt_dnssd_init_service(handle, &service));
    // Reference and socket number are kept in locals because the failed answer below clears
    // service.connection.
    DNSServiceRef ref = service.connection;
    const int socket = ref->fds[0];
    EXPECT_TRUE(in_loop(socket));

    int answered = 0;
    fake_.queue(ref, [&]() {
        ++answered;
        return kDNSServiceErr_NoError;
    });
    ASSERT_EQ(ZUP_ERR_SUCCESS, pass());
    EXPECT_EQ(1, answered);
    ASSERT_EQ(ZUP_ERR_SUCCESS, pass()); // nothing waits: the library is not called
    EXPECT_EQ(1, fake_.process_calls);

    // A failed answer releases the service from inside the pass: its pointers become null, the
    // reference is deallocated and the socket leaves the loop. That is why only the handle is
    // released at the end.
    fake_.queue(ref, []() { return kDNSServiceErr_Unknown; });
    ASSERT_EQ(ZUP_ERR_SUCCESS, pass());
    EXPECT_EQ(nullptr, service.handle);
    EXPECT_EQ(nullptr, service.connection);
    EXPECT_TRUE(fake_.live.empty());
    EXPECT_FALSE(in_loop(socket));
    nt_dnssd_release(handle);
}

TEST_F(DnssdConnection, ProcessResultNeverBlocksAndChecksTheSocket)
{
    nt_dnssd_handle* handle = nullptr;
    ASSERT_EQ(0, nt_dnssd_new_with_size(loop_, &handle, 0, 0));
    nt_dnssd_service service{};
    ASSERT_EQ(0, nt_dnssd_init_service(handle, &service));
    DNSServiceRef ref = service.connection;
    // A descriptor other than the reference's own is refused before the library is called; adding
    // 100 gives a number that surely differs.
    EXPECT_EQ(kDNSServiceErr_BadParam, nt_dns_sd_process_result(ref->fds[0] + 100, ref));
    EXPECT_NE(0, nt_dns_sd_process_result(ref->fds[0], ref)); // nothing waits
    EXPECT_EQ(0, fake_.process_calls);
    // After a hang-up the socket is readable but holds no byte, so readiness alone does not prove
    // that an answer waits. The end of file has to be told apart and reported as BadState, again
    // without calling the library.
    fake_.hang_up(ref);
    EXPECT_EQ(kDNSServiceErr_BadState, nt_dns_sd_process_result(ref->fds[0], ref));
    EXPECT_EQ(0, fake_.process_calls);
    EXPECT_EQ(0, nt_dnssd_release_service(&service));
    nt_dnssd_release(handle);
}

TEST_F(DnssdConnection, ProcessOneWaitsAtMostItsLimit)
{
    DNSServiceRef ref = fake_.make_ref("connection");
    const zup_utime limit{0, 20000};
    EXPECT_EQ(NT_DNSSD_ERR_NOT_FOUND, nt_dnssd_sdref_process_one(ref, &limit));
    int answered = 0;
    fake_.queue(ref, [&]() {
        ++answered;
        return kDNSServiceErr_Unknown; // its result does not matter
    });
    // The null limit selects the default one, but the byte is already there. A return of 0 says
    // that an answer was processed, even though that answer returned an error.
    EXPECT_EQ(0, nt_dnssd_sdref_process_one(ref, nullptr));
    EXPECT_EQ(1, answered);
    // The reference came straight from the fake and belongs to no handle or service, so the test
    // gives it back itself.
    nt_dnssd_calls_get()->ref_deallocate(ref);
}

// The handle loses its connection but keeps its shared flag, so the flag alone does not show that
// a connection is open.
TEST_F(DnssdConnection, FailedAnswerOnTheSharedConnectionClosesIt)
{
    fake_.daemon_version = NT_DNSSD_SHARED_MIN_VERSION;
    nt_dnssd_handle* handle = nullptr;
    ASSERT_EQ(0, nt_dnssd_new_with_size(loop_, &handle, NT_DNSSD_FLAG_TRY_SHARED, 0));
    DNSServiceRef ref = handle->shared_connection;
    const int socket = ref->fds[0];
    fake_.queue(ref, []() { return kDNSServiceErr_Unknown; });
    ASSERT_EQ(ZUP_ERR_SUCCESS, pass());
    EXPECT_EQ(nullptr, handle->shared_connection);
    EXPECT_NE(0u, handle->flags & NT_DNSSD_FLAG_SHARED);
    EXPECT_FALSE(in_loop(socket));
    EXPECT_TRUE(fake_.live.empty());
    nt_dnssd_release(handle);
}

// ---- Post-processing ----

struct Calls {
    std::vector<int> order;
};

// Context for record. Callback and context address together identify an entry, so an object must
// stay in place until its entry has run or been cleared.
struct Tagged {
    Calls* calls;
    int tag;
};

void record(void* context)
{
    auto* tagged = static_cast<Tagged*>(context);
    tagged->calls->order.push_back(tagged->tag);
}

// Adds an unshared handle and one service to the loop, with the service's postprocess chains
// starting empty.
class DnssdPostprocess : public DnssdConnection {
protected:
    void SetUp() override
    {
        DnssdConnection::SetUp();
        ASSERT_EQ(0, nt_dnssd_new_with_size(loop_, &handle_, 0, 0));
        ASSERT_EQ(0, nt_dnssd_init_service(handle_, &service_));
    }
    // Undoes the setup in reverse: service, handle, then loop. The service's result is ignored
    // because a test may have released it already.
    void TearDown() override
    {
        (void)nt_dnssd_release_service(&service_);
        nt_dnssd_release(handle_);
        DnssdConnection::TearDown();
    }

    static int blocks(const nt_dnssd_postprocess_block* chain)
    {
        int n = 0;
        for (; chain; chain = chain->_next)
            ++n;
        return n;
    }

    nt_dnssd_handle* handle_ = nullptr;
    nt_dnssd_service service_{};
    Calls calls_;
};

// Both registrations succeed but leave a single entry, so a callback can ask for the notification
// on every answer of a batch and still be called once.
TEST_F(DnssdPostprocess, SameCallbackAndContextPendOnce)
{
    Tagged one{&calls_, 1};
    ASSERT_EQ(0, nt_dnssd_set_notify_when_done(&service_, record, &one));
    ASSERT_EQ(0, nt_dnssd_set_notify_when_done(&service_, record, &one));
    // Flags of 0 say that no more answers are coming, so the pending entries run now.
    nt_dnssd_process_morecoming(&service_, 0);
    EXPECT_EQ(std::vector<int>{1}, calls_.order);
}

TEST_F(DnssdPostprocess, ThirtyThirdEntryOpensASecondBlockAndARunFreesBoth)
{
    std::vector<Tagged> tags;
    for (int i = 0; i < 33; ++i)
        tags.push_back(Tagged{&calls_, i});
    // Registration starts only after the vector is complete, because a push_back that reallocates
    // would leave earlier contexts pointing at freed memory.
    for (auto& tag : tags)
        ASSERT_EQ(0, nt_dnssd_set_notify_when_done(&service_, record, &tag));
    // Entries 0 to 31 fill the first block and entry 32 opens the second.
    EXPECT_EQ(2, blocks(service_.postprocess.pending));
    nt_dnssd_process_morecoming(&service_, 0);
    EXPECT_EQ(33u, calls_.order.size());
    // The entry in the second block runs last, as it was registered last.
    EXPECT_EQ(32, calls_.order[32]);
    EXPECT_EQ(0, blocks(service_.postprocess.pending));
    EXPECT_EQ(0, blocks(service_.postprocess.processing));
}

struct Reregister {
    nt_dnssd_service* service;
    Tagged later;
};

// Logs 0 for its own run, then registers the later entry while that run is still under way.
void register_another(void* context)
{
    auto* again = static_cast<Reregister*>(context);
    again->later.calls->order.push_back(0);
    EXPECT_EQ(0, nt_dnssd_set_notify_when_done(again->service, record, &again->later));
}

// The first run logs only 0, and the entry with tag 7 runs in the second. Otherwise a callback
// that registers again each time could keep one run going without end.
TEST_F(DnssdPostprocess, EntryAddedDuringARunWaitsForTheNext)
{
    Reregister again{&service_, Tagged{&calls_, 7}};
    ASSERT_EQ(0, nt_dnssd_set_notify_when_done(&service_, register_another, &again));
    nt_dnssd_process_morecoming(&service_, 0);
    EXPECT_EQ(std::vector<int>{0}, calls_.order);
    nt_dnssd_process_morecoming(&service_, 0);
    EXPECT_EQ((std::vector<int>{0, 7}), calls_.order);
}

TEST_F(DnssdPostprocess, BatchRunsOnceAfterTheLastAnswer)
{
    Tagged one{&calls_, 1};
    DNSServiceRef ref = service_.connection;
    // The value 1 marks an answer with more to come, so the first two hold the entry back and the
    // third, with 0, lets it run.
    for (DNSServiceFlags flags : {DNSServiceFlags{1}, DNSServiceFlags{1}, DNSServiceFlags{0}}) {
        // The flags are copied because the loop variable is gone when the answer runs; the tag is
        // captured by reference because its address is the entry's context.
        fake_.queue(ref, [this, flags, &one]() {
            EXPECT_EQ(0, nt_dnssd_set_notify_when_done(&service_, record, &one));
            nt_dnssd_process_morecoming(&service_, flags);
            return kDNSServiceErr_NoError;
        });
    }
    // The test counts on one pass handling one answer: after two passes both answers with more to
    // come are done and nothing has run yet.
    ASSERT_EQ(ZUP_ERR_SUCCESS, pass());
    ASSERT_EQ(ZUP_ERR_SUCCESS, pass());
    EXPECT_TRUE(calls_.order.empty());
    ASSERT_EQ(ZUP_ERR_SUCCESS, pass());
    EXPECT_EQ(std::vector<int>{1}, calls_.order);
}

TEST_F(DnssdPostprocess, ClearingFindsEntriesOrReportsNotFound)
{
    // With nothing pending, even the form that clears everything reports not found.
    EXPECT_EQ(NT_DNSSD_ERR_NOT_FOUND, nt_dnssd_clear_notify_when_done(&service_, nullptr, nullptr));
    Tagged one{&calls_, 1};
    Tagged two{&calls_, 2};
    ASSERT_EQ(0, nt_dnssd_set_notify_when_done(&service_, record, &one));
    ASSERT_EQ(0, nt_dnssd_set_notify_when_done(&service_, record, &two));
    EXPECT_EQ(0, nt_dnssd_clear_notify_when_done(&service_, record, &one));
    EXPECT_EQ(NT_DNSSD_ERR_NOT_FOUND, nt_dnssd_clear_notify_when_done(&service_, record, &one));
    nt_dnssd_process_morecoming(&service_, 0);
    EXPECT_EQ(std::vector<int>{2}, calls_.order);

    ASSERT_EQ(0, nt_dnssd_set_notify_when_done(&service_, record, &one));
    // Null callback and null context clear all entries, so the next run adds nothing to the {2}
    // logged before.
    EXPECT_EQ(0, nt_dnssd_clear_notify_when_done(&service_, nullptr, nullptr));
    nt_dnssd_process_morecoming(&service_, 0);
    EXPECT_EQ(std::vector<int>{2}, calls_.order);
}

TEST_F(DnssdPostprocess, RemovingTheHandlerRunsThePendingEntries)
{
    Tagged one{&calls_, 1};
    ASSERT_EQ(0, nt_dnssd_set_notify_when_done(&service_, record, &one));
    // Removing the handler runs the pending entry without a call to nt_dnssd_process_morecoming.
    EXPECT_EQ(0, nt_dnssd_remove_handler(&service_));
    EXPECT_EQ(std::vector<int>{1}, calls_.order);
    // Releasing drops entries instead of running them.
    ASSERT_EQ(0, zup_event_loop_socket_add(loop_, service_.connection->fds[0], ZUP_SOCKET_EVENT_READ,
                                           nt_dnssd_service_handle_event_callback, &service_));
    ASSERT_EQ(0, nt_dnssd_set_notify_when_done(&service_, record, &one));
    EXPECT_EQ(0, nt_dnssd_release_service(&service_));
    EXPECT_EQ(std::vector<int>{1}, calls_.order);
}

} // namespace
