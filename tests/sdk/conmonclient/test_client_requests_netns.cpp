// The client's connection and requests against the simulated host service: a refused manual
// connection, cancelled connections and requests, requests whose answers never come, the next
// action time of each state, the malformed datagram, and metering (tx metering with its subscriber list, metering messages
// received on the client's own port).
#include "ClientServiceFixture.h"
#include "DeviceMessage.h"
#include "UdpPeer.h"
#include "ZupFakeClock.h"

#include <algorithm>
#include <cstring>
#include <regex>

namespace {

std::vector<zup_error_t> completions;

void recordCompletion(conmon_client*, conmon_client_request_handle*, zup_error_t result)
{
    completions.push_back(result);
}

class ClientRequests : public ClientAndService {
protected:
    void SetUp() override
    {
        ClientAndService::SetUp();
        completions.clear();
    }

    void connectManually()
    {
        ASSERT_EQ(conmon_client_connect(client_, nullptr, nullptr), ZUP_ERR_SUCCESS);
        ASSERT_TRUE(runUntilState(CONMON_CLIENT_CONNECTED)) << capture_.text();
    }
};

TEST_F(ClientRequests, RefusedManualConnectionStaysConnectingUntilDisconnected)
{
    startService();
    command("refuse on");
    makeClient();
    conmon_client_request_handle* handle = nullptr;
    ASSERT_EQ(conmon_client_connect(client_, recordCompletion, &handle), ZUP_ERR_SUCCESS);
    ASSERT_NE(handle, nullptr);
    ASSERT_TRUE(passUntil([] { return !completions.empty(); })) << capture_.text();
    EXPECT_EQ(completions, std::vector<zup_error_t>{ZUP_ERR_INVALIDSTATE});
    // The owner decides: the client waits in CONNECTING with its socket open and no connection data.
    EXPECT_EQ(conmon_client_state(client_), CONMON_CLIENT_CONNECTING);
    EXPECT_TRUE(zup_socket_is_valid(conmon_client_get_socket(client_)));
    EXPECT_EQ(conmon_client_get_networks(client_), nullptr);
    EXPECT_EQ(conmon_client_connect(client_, recordCompletion, nullptr), ZUP_ERR_INVALIDSTATE);
    EXPECT_EQ(conmon_client_disconnect(client_), ZUP_ERR_SUCCESS);
    EXPECT_EQ(conmon_client_state(client_), CONMON_CLIENT_NO_CONNECTION);
    EXPECT_FALSE(zup_socket_is_valid(conmon_client_get_socket(client_)));
    EXPECT_TRUE(waitForService("\"opcode\": 257")) << serviceLog_; // Disconnect
    EXPECT_EQ(completions.size(), 1u);
    // Accepted again, the next manual connection completes.
    command("refuse off");
    ASSERT_EQ(conmon_client_connect(client_, recordCompletion, nullptr), ZUP_ERR_SUCCESS);
    EXPECT_TRUE(runUntilState(CONMON_CLIENT_CONNECTED)) << capture_.text();
    EXPECT_TRUE(passUntil([] { return completions.size() == 2; }));
    EXPECT_EQ(completions.back(), ZUP_ERR_SUCCESS);
}

TEST_F(ClientRequests, CancelledManualConnectSendsDisconnectAndRunsNoCompletion)
{
    conmon_client_request_handle* handle = nullptr;
    ASSERT_NO_FATAL_FAILURE(connectUnanswered(recordCompletion, &handle));
    conmon_client_request_cancel(client_, handle);
    EXPECT_EQ(conmon_client_state(client_), CONMON_CLIENT_NO_CONNECTION);
    EXPECT_FALSE(zup_socket_is_valid(conmon_client_get_socket(client_)));
    EXPECT_TRUE(waitForService("\"opcode\": 257")) << serviceLog_;
    conmon_client_request_cancel(client_, handle); // no longer active: nothing happens
    EXPECT_TRUE(completions.empty());
    // The connection handle is free again: a new connection completes once.
    command("silent off");
    ASSERT_EQ(conmon_client_connect(client_, recordCompletion, nullptr), ZUP_ERR_SUCCESS);
    EXPECT_TRUE(passUntil([] { return !completions.empty(); })) << capture_.text();
    EXPECT_EQ(completions, std::vector<zup_error_t>{ZUP_ERR_SUCCESS});
}

TEST_F(ClientRequests, CancelledRequestRunsNoCompletionAndItsLateAnswerIsUnhandled)
{
    startService();
    makeClient();
    connectManually();
    command("hold on");
    conmon_client_request_handle* handle = nullptr;
    auto control = [](conmon_client*, const conmon_message_head*, const uint8_t*) {};
    ASSERT_EQ(conmon_client_register_control_messages(client_, recordCompletion, &handle, control), ZUP_ERR_SUCCESS);
    ASSERT_NE(handle, nullptr);
    ASSERT_TRUE(waitForService("\"seqnum\": 2, \"opcode\": 768")) << serviceLog_;
    EXPECT_EQ(conmon_client_requests_pending(client_), 1u);
    conmon_client_request_cancel(client_, handle);
    conmon_client_request_cancel(client_, handle);
    EXPECT_EQ(conmon_client_requests_pending(client_), 0u);
    command("hold off");
    EXPECT_TRUE(passUntil([this] { return logged("Unhandled response seqnum=0x0002 opcode=0x0300"); }))
        << capture_.text();
    EXPECT_TRUE(completions.empty());
    EXPECT_EQ(conmon_client_state(client_), CONMON_CLIENT_CONNECTED);
}

// A request whose answer never comes (lost on the way) ends after its bound with TIMEDOUT and
// gives its handle back, from the owner's loop and from the event loop alike; a control message
// waits its own reply time-out first. The answers, released late, are unhandled.
struct UnansweredCase {
    const char* name;
    bool eventLoop;
};

void PrintTo(const UnansweredCase& row, std::ostream* out)
{
    *out << row.name;
}

class UnansweredRequest : public ClientAndService, public testing::WithParamInterface<UnansweredCase> {
protected:
    void SetUp() override
    {
        completions.clear();
        if (GetParam().eventLoop)
            ASSERT_EQ(zup_env_setup_local(&env_, capture_.log(), nullptr), ZUP_ERR_SUCCESS);
        else
            ClientAndService::SetUp();
    }
    void turns(int n)
    {
        const zup_utime wait{0, 20000};
        for (int i = 0; i < n; ++i) {
            if (GetParam().eventLoop)
                (void)zup_event_loop_process(env_->loop, &wait, nullptr);
            else
                pass();
        }
    }

    testsupport::ZupFakeClock clock_; // before the env: its loop's timers run on it
};

TEST_P(UnansweredRequest, EndsTimedOutAndFreesItsHandle)
{
    startService();
    makeClient();
    ASSERT_EQ(conmon_client_connect(client_, nullptr, nullptr), ZUP_ERR_SUCCESS);
    for (int n = 0; n < 250 && conmon_client_state(client_) != CONMON_CLIENT_CONNECTED; ++n)
        turns(1);
    ASSERT_EQ(conmon_client_state(client_), CONMON_CLIENT_CONNECTED) << capture_.text();
    command("hold on");
    ASSERT_EQ(conmon_client_set_remote_control_allowed(client_, recordCompletion, nullptr, 1), ZUP_ERR_SUCCESS);
    const uint8_t vendor[8] = {'s', 'o', 'm', 'e', 'o', 'n', 'e', '!'};
    const zup_utime replyTimeout{2, 0};
    ASSERT_EQ(conmon_client_send_control_message(client_, recordCompletion, nullptr, "dev1", 0xFFFF, vendor, nullptr, 0,
                                                 &replyTimeout),
              ZUP_ERR_SUCCESS);
    ASSERT_TRUE(waitForService("\"opcode\": 1024")) << serviceLog_; // Send Message
    turns(10);
    EXPECT_TRUE(completions.empty());
    EXPECT_EQ(conmon_client_requests_pending(client_), 2u);

    clock_.advanceMs(CONMON_CLIENT_REQUEST_TIMEOUT_S * 1000);
    turns(3);
    EXPECT_EQ(completions, std::vector<zup_error_t>{ZUP_ERR_TIMEDOUT});
    EXPECT_EQ(conmon_client_requests_pending(client_), 1u);
    clock_.advanceMs(2000);
    turns(3);
    EXPECT_EQ(completions, (std::vector<zup_error_t>{ZUP_ERR_TIMEDOUT, ZUP_ERR_TIMEDOUT}));
    EXPECT_EQ(conmon_client_requests_pending(client_), 0u);

    command("hold off");
    for (int n = 0; n < 100 && !logged("Unhandled response seqnum=0x0003 opcode=0x0400"); ++n)
        turns(1);
    EXPECT_TRUE(logged("Unhandled response seqnum=0x0002 opcode=0x0210")) << capture_.text();
    EXPECT_TRUE(logged("Unhandled response seqnum=0x0003 opcode=0x0400")) << capture_.text();
    EXPECT_EQ(completions.size(), 2u);
    EXPECT_EQ(conmon_client_state(client_), CONMON_CLIENT_CONNECTED);
}

// A manual Connect whose answer is lost ends after the same bound as a refused one ends: TIMEDOUT
// to the owner, Disconnect sent, NO_CONNECTION; the next Connect is answered.
TEST_P(UnansweredRequest, ManualConnectEndsTimedOutAndTheNextOneConnects)
{
    conmon_client_request_handle* handle = nullptr;
    ASSERT_NO_FATAL_FAILURE(connectUnanswered(recordCompletion, &handle));
    clock_.advanceMs(CONMON_CLIENT_REQUEST_TIMEOUT_S * 1000 - 1);
    turns(10);
    EXPECT_TRUE(completions.empty());
    EXPECT_EQ(conmon_client_state(client_), CONMON_CLIENT_CONNECTING);
    clock_.advanceMs(1);
    turns(3);
    EXPECT_EQ(completions, std::vector<zup_error_t>{ZUP_ERR_TIMEDOUT}) << capture_.text();
    EXPECT_EQ(conmon_client_state(client_), CONMON_CLIENT_NO_CONNECTION);
    EXPECT_FALSE(zup_socket_is_valid(conmon_client_get_socket(client_)));
    EXPECT_TRUE(waitForService("\"opcode\": 257")) << serviceLog_; // Disconnect
    command("silent off");
    ASSERT_EQ(conmon_client_connect(client_, recordCompletion, nullptr), ZUP_ERR_SUCCESS);
    for (int n = 0; n < 250 && completions.size() < 2; ++n)
        turns(1);
    EXPECT_EQ(completions, (std::vector<zup_error_t>{ZUP_ERR_TIMEDOUT, ZUP_ERR_SUCCESS})) << capture_.text();
    EXPECT_EQ(conmon_client_state(client_), CONMON_CLIENT_CONNECTED);
}

INSTANTIATE_TEST_SUITE_P(Loops, UnansweredRequest,
                         testing::Values(UnansweredCase{"OwnersLoop", false}, UnansweredCase{"EventLoop", true}),
                         [](const testing::TestParamInfo<UnansweredCase>& row) { return std::string(row.param.name); });

// The service answers SET_REMOTE_CONTROL_ALLOWED without a body; the answer must still complete
// the request.
TEST_F(ClientRequests, RemoteControlAllowedCompletesWithTheBareAnswer)
{
    startService();
    makeClient();
    connectManually();
    ASSERT_EQ(conmon_client_set_remote_control_allowed(client_, recordCompletion, nullptr, 1), ZUP_ERR_SUCCESS);
    ASSERT_TRUE(passUntil([] { return !completions.empty(); })) << capture_.text();
    EXPECT_EQ(completions, std::vector<zup_error_t>{ZUP_ERR_SUCCESS});
    EXPECT_FALSE(logged("Error validating")) << capture_.text();
}

// The next action time of a client without event loop, with the SDK clock standing still.
struct NextAction {
    const char* name;
    const char* serviceCommand; // nullptr: none
    bool autoConnect;
    int state;
    long aheadMs; // 0: no timed action
};

void PrintTo(const NextAction& row, std::ostream* out)
{
    *out << row.name;
}

class NextActionTime : public ClientAndService, public testing::WithParamInterface<NextAction> {};

TEST_P(NextActionTime, IsTheEarliestTimeOfTheState)
{
    startService();
    if (GetParam().serviceCommand)
        command(GetParam().serviceCommand);
    testsupport::ZupFakeClock clock;
    const zup_utime start = testsupport::ZupFakeClock::now();
    makeClient();
    if (GetParam().autoConnect)
        ASSERT_EQ(conmon_client_auto_connect(client_), ZUP_ERR_SUCCESS);
    else
        ASSERT_EQ(conmon_client_connect(client_, nullptr, nullptr), ZUP_ERR_SUCCESS);
    ASSERT_TRUE(runUntilState(GetParam().state)) << capture_.text();
    zup_utime next{1, 1};
    ASSERT_EQ(conmon_client_get_next_action_time(client_, &next), ZUP_ERR_SUCCESS);
    zup_utime expected = ZUP_UTIME_ZERO;
    if (GetParam().aheadMs) {
        expected = start;
        const zup_utime ahead{GetParam().aheadMs / 1000, 0};
        zup_utime_add(&expected, &ahead);
    }
    EXPECT_EQ(next.tv_sec, expected.tv_sec);
    EXPECT_EQ(next.tv_usec, expected.tv_usec);
    EXPECT_EQ(conmon_client_get_next_action_time(client_, nullptr), ZUP_ERR_INVALIDPARAMETER);
}

INSTANTIATE_TEST_SUITE_P(
    States, NextActionTime,
    testing::Values(NextAction{"ConnectingWaitsTwoSeconds", "silent on", true, CONMON_CLIENT_CONNECTING, 2000},
                    NextAction{"ConnectedKeepsAliveAfterThree", nullptr, true, CONMON_CLIENT_CONNECTED, 3000},
                    NextAction{"ReconnectPendingRetriesAfterFive", "refuse on", true, CONMON_CLIENT_RECONNECT_PENDING,
                               5000},
                    NextAction{"ManualConnectionHasNone", nullptr, false, CONMON_CLIENT_CONNECTED, 0}),
    [](const testing::TestParamInfo<NextAction>& row) { return std::string(row.param.name); });

TEST_F(ClientRequests, MalformedDatagramIsDroppedAndKeepsNothingAlive)
{
    startService();
    testsupport::ZupFakeClock clock;
    makeClient();
    ASSERT_EQ(conmon_client_auto_connect(client_), ZUP_ERR_SUCCESS);
    ASSERT_TRUE(runUntilState(CONMON_CLIENT_CONNECTED)) << capture_.text();
    command("silent on");
    for (int second = 0; second < 9; ++second) {
        clock.advanceMs(1000);
        pass(0);
    }
    ASSERT_EQ(conmon_client_state(client_), CONMON_CLIENT_CONNECTED);
    // A datagram whose size field is wrong, 9 s after the last good message: logged, dropped, and
    // the connection time-out still falls 10 s after that good message.
    command("malformed");
    ASSERT_TRUE(passUntil([this] { return logged("Error validating: "); }, 100)) << capture_.text();
    EXPECT_EQ(conmon_client_state(client_), CONMON_CLIENT_CONNECTED);
    clock.advanceMs(1001);
    pass(0);
    EXPECT_EQ(conmon_client_state(client_), CONMON_CLIENT_RECONNECT_PENDING) << capture_.text();
}

// A client with the metering channel: its own unicast socket, announced to the service in
// Register and Subscribe, and sending to the devices the service lists as its tx subscribers.
class MeteringClient : public ClientRequests {
protected:
    void makeMeteringClient()
    {
        conmon_client_config config;
        conmon_client_config_init_defaults(&config, "meter");
        conmon_client_config_set_metering_channel_enabled(&config, 1);
        ASSERT_EQ(conmon_client_new_config(env_, &config, &client_), ZUP_ERR_SUCCESS);
        connectManually();
        ASSERT_TRUE(conmon_client_is_metering_channel_active(client_));
    }

    void enableTxMetering(int enabled)
    {
        completions.clear();
        ASSERT_EQ(conmon_client_set_tx_metering_enabled(client_, recordCompletion, nullptr, enabled), ZUP_ERR_SUCCESS);
        ASSERT_TRUE(waitForService(enabled ? "\"opcode\": 800" : "\"opcode\": 801")) << serviceLog_;
        ASSERT_TRUE(passUntil([] { return !completions.empty(); })) << capture_.text();
        ASSERT_EQ(completions, std::vector<zup_error_t>{ZUP_ERR_SUCCESS});
    }

    // The service names the subscriber as taking this client's metering; the event is processed.
    void listSubscriber(const testsupport::UdpPeer& subscriber)
    {
        command("txsubscriptions sub1,127.0.0.1," + std::to_string(subscriber.port()));
        pass();
    }

    void sendMetering(uint8_t fill)
    {
        static const uint8_t vendor[8] = {'t', 'e', 's', 't', 'v', 'e', 'n', 'd'};
        const std::vector<uint8_t> body(12, fill);
        conmon_client_request_handle* handle = &unused_;
        ASSERT_EQ(conmon_client_send_monitoring_message(client_, recordCompletion, &handle,
                                                        CONMON_CHANNEL_TYPE_METERING, 0x1234, vendor, body.data(), 12),
                  ZUP_ERR_SUCCESS);
        EXPECT_EQ(handle, ORVIK_NULL_REQUEST_ID); // nothing goes to the service
    }

    // The body's fill byte of the next datagram the subscriber gets, after checking its head.
    int nextMeteringFill(testsupport::UdpPeer& subscriber)
    {
        std::string datagram;
        if (!subscriber.receive(10000, &datagram))
            return -1;
        EXPECT_EQ(datagram.size(), CONMON_MESSAGE_HEAD_SIZE + 12u);
        conmon_message m{};
        std::memcpy(&m, datagram.data(), std::min(datagram.size(), sizeof m));
        orvik_instance_id source;
        conmon_message_head_get_instance_id(&m.head, &source);
        EXPECT_TRUE(conmon_instance_id_equals(&source, conmon_client_get_instance_id(client_)));
        EXPECT_EQ(conmon_message_head_get_message_class(&m.head), 0x1234);
        return datagram.size() > CONMON_MESSAGE_HEAD_SIZE ? static_cast<uint8_t>(datagram[CONMON_MESSAGE_HEAD_SIZE])
                                                          : -1;
    }

    conmon_client_request_handle unused_{};
};

TEST_F(MeteringClient, TxSubscriberListDecidesWhereMeteringGoes)
{
    startService();
    makeMeteringClient();
    testsupport::UdpPeer subscriber;
    ASSERT_TRUE(subscriber.ok());
    // Tx metering off: the list is ignored and the message reaches nobody.
    listSubscriber(subscriber);
    sendMetering(0x01);
    enableTxMetering(1);
    EXPECT_TRUE(conmon_client_is_tx_metering_enabled(client_));
    // Asking for the state it is in sends nothing.
    ASSERT_EQ(conmon_client_set_tx_metering_enabled(client_, recordCompletion, nullptr, 1), ZUP_ERR_SUCCESS);
    EXPECT_EQ(conmon_client_requests_pending(client_), 0u);
    listSubscriber(subscriber);
    sendMetering(0x02);
    EXPECT_EQ(nextMeteringFill(subscriber), 0x02);
    // Disabling empties the list at once, before the service answers.
    ASSERT_EQ(conmon_client_set_tx_metering_enabled(client_, nullptr, nullptr, 0), ZUP_ERR_SUCCESS);
    EXPECT_FALSE(conmon_client_is_tx_metering_enabled(client_));
    EXPECT_TRUE(waitForService("\"opcode\": 801")) << serviceLog_;
    sendMetering(0x03);
    enableTxMetering(1);
    listSubscriber(subscriber);
    sendMetering(0x04);
    EXPECT_EQ(nextMeteringFill(subscriber), 0x04);
}

struct Delivered {
    conmon_channel_type type;
    uint16_t direction;
    uint16_t seqnum;
    uint8_t fill;
    bool operator==(const Delivered& other) const
    {
        return type == other.type && direction == other.direction && seqnum == other.seqnum && fill == other.fill;
    }
};

std::vector<Delivered> delivered;

void recordMessage(conmon_client*, conmon_channel_type type, uint16_t direction, const conmon_message_head* head,
                   const uint8_t* body)
{
    delivered.push_back({type, direction, conmon_message_head_get_seqnum(head), body[0]});
}

TEST_F(MeteringClient, MessagesOnTheMeteringPortReachTheCallbackOfTheirDirection)
{
    startService();
    makeMeteringClient();
    delivered.clear();
    for (uint16_t direction : {CONMON_CHANNEL_DIRECTION_TX, CONMON_CHANNEL_DIRECTION_RX})
        ASSERT_EQ(conmon_client_register_monitoring_messages(client_, recordCompletion, nullptr,
                                                             CONMON_CHANNEL_TYPE_METERING, direction, recordMessage),
                  ZUP_ERR_SUCCESS);
    // Register names the metering channel's port; that is where devices send.
    ASSERT_TRUE(waitForService("\"channel_type\": 1, \"direction\": 1, \"port\": ")) << serviceLog_;
    std::smatch match;
    ASSERT_TRUE(std::regex_search(serviceLog_.cbegin() + static_cast<std::ptrdiff_t>(seen_), serviceLog_.cend(), match,
                                  std::regex("^([0-9]+)")))
        << serviceLog_;
    const auto port = static_cast<uint16_t>(std::stoi(match[1]));
    ASSERT_NE(port, 0);
    ASSERT_TRUE(passUntil([] { return completions.size() == 2; })) << capture_.text();

    testsupport::UdpPeer device;
    ASSERT_TRUE(device.ok());
    const orvik_instance_id other{{{0x00, 0x1d, 0xc1, 0x00, 0x00, 0x00, 0x00, 0x42}}, 3};
    const auto fromOther = deviceMessage(5, other, 4, 0xA5);
    const auto fromSelf = deviceMessage(6, *conmon_client_get_instance_id(client_), 4, 0x5A);
    for (const auto* bytes : {&fromOther, &fromSelf, &fromOther})
        ASSERT_TRUE(device.sendTo("127.0.0.1", port, std::string(bytes->begin(), bytes->end())));
    EXPECT_TRUE(passUntil([] { return delivered.size() >= 2; })) << capture_.text();
    pass();
    // The repeat within the window is dropped; the client's own message counts as tx.
    EXPECT_EQ(delivered,
              (std::vector<Delivered>{{CONMON_CHANNEL_TYPE_METERING, CONMON_CHANNEL_DIRECTION_RX, 5, 0xA5},
                                      {CONMON_CHANNEL_TYPE_METERING, CONMON_CHANNEL_DIRECTION_TX, 6, 0x5A}}));
}

} // namespace
