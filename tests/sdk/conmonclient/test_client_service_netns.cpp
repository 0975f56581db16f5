// The client against the simulated host service on 127.0.0.1:8900, driven from the owner's loop
// (an env without event loop): auto-connect, the silent service's time-out, the fall-back to an
// older IPC version, the request limit, and the Halvard build's transmit socket after Connect.
#include "ClientServiceFixture.h"
#include "ZupFakeClock.h"

namespace {

TEST_F(ClientAndService, AutoConnectReachesConnected)
{
    startService();
    makeClient();
    ASSERT_EQ(conmon_client_auto_connect(client_), ZUP_ERR_SUCCESS);
    // The device name comes with the service's answer, so it is null while the connection is still
    // being made.
    EXPECT_EQ(conmon_client_get_orvik_device_name(client_), nullptr);
    ASSERT_TRUE(runUntilState(CONMON_CLIENT_CONNECTED)) << capture_.text();
    ASSERT_NE(conmon_client_get_orvik_device_name(client_), nullptr);
    EXPECT_STREQ(conmon_client_get_orvik_device_name(client_), "simhost");
    EXPECT_EQ(conmon_client_get_networks(client_)->count, 1);
    EXPECT_TRUE(waitForService("\"keepalive\": 10"));
    // It starts at zero, so a non-zero result must come from the client. Without an event loop,
    // this time tells the owner when the client next needs a turn.
    zup_utime next{};
    ASSERT_EQ(conmon_client_get_next_action_time(client_, &next), ZUP_ERR_SUCCESS);
    EXPECT_TRUE(zup_utime_nonzero(&next));
}

TEST_F(ClientAndService, SilentServiceTimesOutAfterTenSeconds)
{
    startService();
    // The fake clock is in place before the client is made, so the client's times are taken from
    // it. It moves only through advanceMs; real time spent waiting for the service does not count
    // towards a time-out.
    testsupport::ZupFakeClock clock;
    makeClient();
    ASSERT_EQ(conmon_client_auto_connect(client_), ZUP_ERR_SUCCESS);
    ASSERT_TRUE(runUntilState(CONMON_CLIENT_CONNECTED)) << capture_.text();
    command("silent on");
    // Keep-alives go out every 3 s and stay unanswered; the time-out alone ends the connection.
    for (int second = 0; second < 9; ++second) {
        // One-second steps with a pass after each let the keep-alives fall due on the way, as they
        // would in an owner's loop, instead of jumping over them.
        clock.advanceMs(1000);
        pass(0);
        ASSERT_EQ(conmon_client_state(client_), CONMON_CLIENT_CONNECTED) << "after " << second + 1 << " s";
    }
    // Nine steps make 9000 ms; 1001 more make 10001 ms since the connection, just past the ten
    // seconds.
    clock.advanceMs(1001);
    pass(0);
    EXPECT_EQ(conmon_client_state(client_), CONMON_CLIENT_RECONNECT_PENDING);
    EXPECT_NE(capture_.text().find("auto-connection disconnected"), std::string::npos);
    EXPECT_TRUE(waitForService("\"opcode\": 257")) << serviceLog_; // Disconnect
    // 5 s later a new attempt; the service answers again.
    command("silent off");
    // The service has to be answering before the clock passes the five-second wait, or the new
    // attempt would go unanswered too.
    clock.advanceMs(5001);
    pass(0);
    EXPECT_TRUE(runUntilState(CONMON_CLIENT_CONNECTED)) << capture_.text();
}

TEST_F(ClientAndService, StoppedServiceIsNoticedAtTheNextKeepaliveAndRestartedReconnects)
{
    startService();
    testsupport::ZupFakeClock clock;
    makeClient();
    ASSERT_EQ(conmon_client_auto_connect(client_), ZUP_ERR_SUCCESS);
    ASSERT_TRUE(runUntilState(CONMON_CLIENT_CONNECTED)) << capture_.text();
    service_->stop();
    service_.reset();
    // 3001 ms is just past the keep-alive's three seconds and far below the ten-second time-out.
    // The clock then stands still, so only the refusal can end the connection, not the time-out.
    clock.advanceMs(3001);
    pass(0); // the keep-alive goes out; the refusal comes back to the next read
    EXPECT_TRUE(runUntilState(CONMON_CLIENT_RECONNECT_PENDING, 2000)) << capture_.text();
    // seen_ is a position in serviceLog_, so both are reset together; an old position would not
    // fit the new service's log.
    serviceLog_.clear();
    seen_ = 0;
    startService();
    clock.advanceMs(5001);
    pass(0);
    EXPECT_TRUE(runUntilState(CONMON_CLIENT_CONNECTED)) << capture_.text();
}

TEST_F(ClientAndService, RefusedAutoConnectClosesTheSocketAndRetries)
{
    startService();
    command("refuse on");
    testsupport::ZupFakeClock clock;
    makeClient();
    ASSERT_EQ(conmon_client_auto_connect(client_), ZUP_ERR_SUCCESS);
    ASSERT_TRUE(runUntilState(CONMON_CLIENT_RECONNECT_PENDING)) << capture_.text();
    // A refused manual connection keeps its socket and waits for its owner; a refused automatic
    // one closes the socket and waits for its own next attempt.
    EXPECT_FALSE(zup_socket_is_valid(conmon_client_get_socket(client_)));
    EXPECT_NE(capture_.text().find("(auto-connection failed)"), std::string::npos) << capture_.text();
    command("refuse off");
    // The retry falls due five seconds after the refusal, and the service accepts again by then.
    clock.advanceMs(5001);
    pass(0);
    EXPECT_TRUE(runUntilState(CONMON_CLIENT_CONNECTED)) << capture_.text();
}

// The client starts with its own newer version, is refused, and repeats Connect in the service's
// version without the owner's help. The owner sees one connection, and the version in use
// afterwards is the service's.
TEST_F(ClientAndService, OlderServiceGetsConnectAgainInItsLayout)
{
    startService({"--version", "0x1300"});
    makeClient();
    conmon_client_request_handle* handle = nullptr;
    ASSERT_EQ(conmon_client_connect(client_, nullptr, &handle), ZUP_ERR_SUCCESS);
    ASSERT_TRUE(runUntilState(CONMON_CLIENT_CONNECTED)) << capture_.text();
    EXPECT_EQ(conmon_client_get_ipc_version(client_), 0x1300);
    // "Invalid size" in the service's own 0x1300 head, then Connect again in the 17-byte 0x1300 layout.
    EXPECT_TRUE(waitForService("\"version\": 4864, \"seqnum\": 1, \"opcode\": 256, \"status\": 4")) << serviceLog_;
    // The log writes versions in decimal: 4864 is 0x1300.
    EXPECT_TRUE(waitForService("\"dir\": \"in\", \"size\": 17, \"valid\": true, \"version\": 4864")) << serviceLog_;
    ASSERT_EQ(conmon_client_send_noop(client_, nullptr, nullptr), ZUP_ERR_SUCCESS);
    // The first Connect took seqnum 1 and the repeated one 2, so this request carries 3, still in
    // the older version.
    EXPECT_TRUE(waitForService("\"version\": 4864, \"seqnum\": 3, \"opcode\": 0")) << serviceLog_;
}

// The limit counts requests that wait for an answer with a completion. Held answers keep ten of
// them pending, so an eleventh with a completion is refused, while one without a completion takes
// no place and still goes out.
TEST_F(ClientAndService, EleventhRequestAtTheLimitIsRefused)
{
    startService({"--server-flags", "0"});
    makeClient();
    ASSERT_EQ(conmon_client_connect(client_, nullptr, nullptr), ZUP_ERR_SUCCESS);
    ASSERT_TRUE(runUntilState(CONMON_CLIENT_CONNECTED)) << capture_.text();
    command("hold on");
    std::vector<zup_error_t> results;
    // The completion does nothing, but passing one is what makes a request count as pending.
    auto completion = [](conmon_client*, conmon_client_request_handle*, zup_error_t) {};
    for (int i = 0; i < 10; ++i)
        ASSERT_EQ(conmon_client_subscribe_global(client_, completion, nullptr, CONMON_CHANNEL_TYPE_STATUS),
                  ZUP_ERR_SUCCESS);
    EXPECT_EQ(conmon_client_requests_pending(client_), 10u);
    EXPECT_EQ(conmon_client_send_noop(client_, completion, nullptr), ZUP_ERR_NOBUFS);
    ASSERT_EQ(conmon_client_send_noop(client_, nullptr, nullptr), ZUP_ERR_SUCCESS);
    // Ten subscribes, then the NULL without reply handling (seqnum 1 was Connect).
    EXPECT_TRUE(waitForService("\"seqnum\": 11, \"opcode\": 784")) << serviceLog_;
    // Connect took 1 and the subscribes 2 to 11. The next request has 12, so the refused one used
    // up no sequence number.
    EXPECT_TRUE(waitForService("\"seqnum\": 12, \"opcode\": 0, \"status\": 0")) << serviceLog_;
    command("hold off");
    // The released answers give the places back. The loop is bounded, so a lost answer shows up in
    // the check below instead of hanging the test.
    for (int i = 0; i < 100 && conmon_client_requests_pending(client_) > 0; ++i)
        pass();
    EXPECT_EQ(conmon_client_requests_pending(client_), 0u);
}

TEST_F(ClientAndService, EventsChangeTheConnectionData)
{
    startService();
    makeClient();
    ASSERT_EQ(conmon_client_connect(client_, nullptr, nullptr), ZUP_ERR_SUCCESS);
    ASSERT_TRUE(runUntilState(CONMON_CLIENT_CONNECTED)) << capture_.text();
    // The callbacks are plain function pointers and their lambdas can capture nothing, so the
    // counters are static. They are set to zero on each run because statics keep their values when
    // the test is repeated.
    static int names = 0;
    static int networks = 0;
    names = networks = 0;
    // The callbacks are set only once connected, so the counts cover the later events and not the
    // data that came with the connection.
    conmon_client_set_orvik_device_name_changed_callback(client_, [](conmon_client*) { ++names; });
    conmon_client_set_networks_changed_callback(client_, [](conmon_client*) { ++networks; });
    command("name renamed");
    for (int i = 0; i < 100 && names == 0; ++i)
        pass();
    EXPECT_EQ(names, 1);
    EXPECT_STREQ(conmon_client_get_orvik_device_name(client_), "renamed");
    // A second network is reported; the same record again changes nothing.
    command("networks 1,127.0.0.1,1;1,127.0.0.1,0");
    for (int i = 0; i < 100 && networks == 0; ++i)
        pass();
    EXPECT_EQ(networks, 1);
    EXPECT_EQ(conmon_client_get_networks(client_)->count, 2);
    command("networks 1,127.0.0.1,1;1,127.0.0.1,0");
    // The rename serves as a marker: it is sent after the repeated network list, so once names
    // reaches 2 the list has had its turn, and networks still at 1 shows that it was recognised as
    // unchanged.
    command("name renamed2");
    for (int i = 0; i < 100 && names == 1; ++i)
        pass();
    EXPECT_EQ(names, 2);
    EXPECT_EQ(networks, 1);
}

TEST_F(ClientAndService, SubscriptionListFillsTheRxTable)
{
    startService();
    makeClient();
    ASSERT_EQ(conmon_client_connect(client_, nullptr, nullptr), ZUP_ERR_SUCCESS);
    ASSERT_TRUE(runUntilState(CONMON_CLIENT_CONNECTED)) << capture_.text();
    static int reports = 0;
    static uint16_t reported = 0;
    reports = 0;
    // The callback gets the whole list with its count and runs only when the list differs from the
    // one the client holds.
    conmon_client_set_subscriptions_changed_callback(
        client_, [](conmon_client*, uint16_t count, const conmon_client_subscription* const*) {
            ++reports;
            reported = count;
        });
    auto done = [](conmon_client*, conmon_client_request_handle*, zup_error_t) {};
    for (int round = 1; round <= 2; ++round) {
        // Passing a completion makes the subscribe count as pending, so the loop below can tell
        // when its answer has arrived.
        ASSERT_EQ(conmon_client_subscribe(client_, done, nullptr, CONMON_CHANNEL_TYPE_STATUS, "dev1"), ZUP_ERR_SUCCESS);
        for (int i = 0; i < 100 && conmon_client_requests_pending(client_) > 0; ++i)
            pass();
        EXPECT_EQ(reports, 1) << "round " << round; // the same list again reports nothing
    }
    EXPECT_EQ(reported, 1);
    const conmon_client_subscription* record =
        conmon_client_get_subscription(client_, CONMON_CHANNEL_TYPE_STATUS, "dev1");
    ASSERT_NE(record, nullptr);
    // The service has matched the name to a device, which is why the look-ups between name and
    // instance id work in both directions below.
    EXPECT_EQ(conmon_client_subscription_get_rxstatus(record), CONMON_RXSTATUS_RESOLVED);
    const orvik_instance_id* id = conmon_client_instance_id_for_device_name(client_, "dev1");
    ASSERT_NE(id, nullptr);
    EXPECT_STREQ(conmon_client_device_name_for_instance_id(client_, id), "dev1");
    // Names from the subscription table are matched with their case, so "DEV1" does not find
    // "dev1".
    EXPECT_EQ(conmon_client_instance_id_for_device_name(client_, "DEV1"), nullptr);
    // The client's own name is matched without regard to case, and the result is the very pointer
    // that conmon_client_get_instance_id returns.
    EXPECT_EQ(conmon_client_instance_id_for_device_name(client_, "SIMHOST"), conmon_client_get_instance_id(client_));
    // Unsubscribing removes the record before the service answers.
    ASSERT_EQ(conmon_client_unsubscribe(client_, nullptr, nullptr, CONMON_CHANNEL_TYPE_STATUS, "dev1"),
              ZUP_ERR_SUCCESS);
    // No pass runs between the unsubscribe and this look-up, so the client must have dropped the
    // record itself.
    EXPECT_EQ(conmon_client_get_subscription(client_, CONMON_CHANNEL_TYPE_STATUS, "dev1"), nullptr);
}

// The same client run by its env's event loop: the socket and both timers live in the loop.
class ClientInEventLoop : public ClientAndService {
protected:
    // This replaces the base set-up rather than adding to it, because the environment made here
    // has an event loop, which loopUntilState drives through env_->loop.
    void SetUp() override { ASSERT_EQ(zup_env_setup_local(&env_, capture_.log(), nullptr), ZUP_ERR_SUCCESS); }

    // Counterpart of runUntilState for the event loop. Each turn is given a wait of 20 ms, so 250
    // idle turns take about five seconds. The result is the state at the end, so a small number of
    // turns also serves to show that a state is not reached.
    bool loopUntilState(int state, int passes = 250)
    {
        const zup_utime wait{0, 20000};
        for (int n = 0; n < passes && conmon_client_state(client_) != state; ++n)
            (void)zup_event_loop_process(env_->loop, &wait, nullptr);
        return conmon_client_state(client_) == state;
    }
};

TEST_F(ClientInEventLoop, TimersKeepAliveAndTimeOut)
{
    startService();
    testsupport::ZupFakeClock clock;
    makeClient();
    ASSERT_EQ(conmon_client_auto_connect(client_), ZUP_ERR_SUCCESS);
    ASSERT_TRUE(loopUntilState(CONMON_CLIENT_CONNECTED)) << capture_.text();
    zup_utime next{1, 1};
    ASSERT_EQ(conmon_client_get_next_action_time(client_, &next), ZUP_ERR_SUCCESS);
    EXPECT_FALSE(zup_utime_nonzero(&next)); // the loop keeps the times
    // A keep-alive 3 s on, answered.
    clock.advanceMs(3001);
    // The state asked for must not come; the ten turns give the keep-alive time to go out and its
    // answer time to return.
    EXPECT_FALSE(loopUntilState(CONMON_CLIENT_RECONNECT_PENDING, 10));
    // This is the service's answer: 5376 is 0x1500, and seqnum 2 follows the Connect's 1.
    EXPECT_TRUE(waitForService("\"dir\": \"out\", \"size\": 10, \"valid\": true, \"version\": 5376, \"seqnum\": 2, "
                               "\"opcode\": 0"))
        << serviceLog_;
    command("silent on");
    for (int second = 0; second < 9; ++second) {
        clock.advanceMs(1000);
        ASSERT_FALSE(loopUntilState(CONMON_CLIENT_RECONNECT_PENDING, 3)) << "after " << second + 1 << " s";
    }
    // The last good message was the answer to the keep-alive. Nine seconds in steps and 1500 ms
    // more make 10.5 s since then, past the ten-second time-out.
    clock.advanceMs(1500);
    EXPECT_TRUE(loopUntilState(CONMON_CLIENT_RECONNECT_PENDING, 10)) << capture_.text();
    ASSERT_NE(capture_.text().find("connection timed out"), std::string::npos) << capture_.text();
    EXPECT_NE(capture_.text().find("connection timed out"), std::string::npos);
    EXPECT_TRUE(waitForService("\"opcode\": 257")) << serviceLog_;
    command("silent off");
    clock.advanceMs(5001);
    EXPECT_TRUE(loopUntilState(CONMON_CLIENT_CONNECTED)) << capture_.text();
}

#if !ZUP_REFLASHER_BUILD
// Before Connect is answered the client knows no networks, so the interface for its multicast
// sending can be chosen only afterwards. The test sees this through the line logged for network 0.
TEST_F(ClientAndService, ClientWithoutChannelsSetsTheTransmitInterfaceAfterConnect)
{
    startService();
    makeClient();
    ASSERT_EQ(conmon_client_connect(client_, nullptr, nullptr), ZUP_ERR_SUCCESS);
    ASSERT_TRUE(runUntilState(CONMON_CLIENT_CONNECTED)) << capture_.text();
    EXPECT_NE(capture_.text().find("Set multicast interface for tx multicast socket on network 0"), std::string::npos)
        << capture_.text();
}
#endif

} // namespace
