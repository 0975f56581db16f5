// The local-service client against a scripted service on loopback: slots and sequence numbers,
// the connection rules, responses and events, malformed datagrams, and the keepalive and silence
// rules on the settable SDK clock, in loop mode and loop-less.
#include "Ngcp2ServiceKit.h"
#include "ngcp2/ngcp2_client_private.h"

namespace {

using ngcp2kit::Datagram;
using ngcp2kit::datagram;

// Doesn't start a client by itself: each test calls start with the mode, slot limit and keepalive
// choice it needs.
class Ngcp2Client : public ngcp2kit::ClientTest {};

// Tests that hold in both modes.
class Ngcp2ClientModes : public ngcp2kit::ClientTest, public testing::WithParamInterface<bool> {
protected:
    // Takes the defaults of start, so these tests run with one slot and with keepalives every 10 s
    // and a 31 s timeout.
    void SetUp() override { start(GetParam()); }
};

// The suffix puts the mode in the test name, so a failure in one mode is recognisable from the
// test list.
INSTANTIATE_TEST_SUITE_P(Modes, Ngcp2ClientModes, testing::Values(true, false),
                         [](const testing::TestParamInfo<bool>& row) { return row.param ? "Loop" : "LoopLess"; });

TEST_F(Ngcp2Client, LimitZeroMeansOneSlotAndASecondRequestWaitsForTheFirst)
{
    start(false, 0);
    EXPECT_EQ(ngcp2_client_get_request_limit(client_), 1);
    ASSERT_EQ(request(NGCP2_OPCODE_CONNECT), 0);
    ngcp2_client_request* second = nullptr;
    // The Connect holds the one slot until its answer has been processed, so the second allocation
    // fails rather than queues.
    EXPECT_EQ(ngcp2_client_allocate_request(client_, &second), ZUP_ERR_NOBUFS);
    answerNext(NGCP2_SC_RESPONSE);
    ASSERT_EQ(pump(), 0);
    EXPECT_EQ(ngcp2_client_num_requests_pending(client_), 0);
    ASSERT_EQ(ngcp2_client_allocate_request(client_, &second), 0);
    // Cancelling gives back a slot that was never sent, which the pending count of 0 confirms.
    ngcp2_client_request_cancel(second);
    EXPECT_EQ(ngcp2_client_num_requests_pending(client_), 0);
}

TEST_P(Ngcp2ClientModes, ConnectIsReportedSentThenAnsweredTwice)
{
    Datagram sent;
    int requestsFromCallback = 0;
    inCallback_ = [&](const ngcp2_client_event_info* info) {
        // The counter is only touched for events with the response flag. The first such event
        // finds 0 and goes on to try an allocation; the second finds 1 and returns, because by
        // then the slot is no longer held.
        if (!(info->flags & NGCP2_CLIENT_EVENT_RESPONSE) || requestsFromCallback++)
            return;
        ngcp2_client_request* slot = nullptr;
        EXPECT_EQ(ngcp2_client_allocate_request(client_, &slot), ZUP_ERR_NOBUFS) << "the Connect slot is still held";
    };
    ASSERT_EQ(request(NGCP2_OPCODE_CONNECT), 0);
    // Sending alone already changes the state, so this event arrives from inside the request call,
    // before any pump.
    ASSERT_EQ(seen_.size(), 1u);
    EXPECT_EQ(seen_[0].flags, NGCP2_CLIENT_EVENT_STATE_CHANGED);
    EXPECT_EQ(seen_[0].state, NGCP2_CLIENT_STATE_CONNECTING);
    ASSERT_TRUE(serviceReceive(&sent));
    EXPECT_EQ(sent.opcode, NGCP2_OPCODE_CONNECT);
    EXPECT_EQ(sent.size, 20);
    EXPECT_EQ(sent.processId, clientPort_) << "the client id is the socket's port";
    serviceSend(datagram(sent.seqnum, NGCP2_OPCODE_CONNECT, NGCP2_SC_RESPONSE));
    ASSERT_EQ(pump(), 0);
    // One event from sending plus two for the single answer makes three.
    ASSERT_EQ(seen_.size(), 3u);
    for (size_t i : {1, 2}) {
        EXPECT_EQ(seen_[i].flags, NGCP2_CLIENT_EVENT_STATE_CHANGED | NGCP2_CLIENT_EVENT_RESPONSE);
        EXPECT_EQ(seen_[i].state, NGCP2_CLIENT_STATE_CONNECTED);
        EXPECT_TRUE(seen_[i].withMessage);
    }
    // The answer is reported once while the request is still active and once more after it has
    // been released, so an owner can tell from the second event that the slot is free.
    EXPECT_TRUE(seen_[1].requestActive);
    EXPECT_FALSE(seen_[2].requestActive);
    EXPECT_EQ(request(NGCP2_OPCODE_CONNECT), ZUP_ERR_INVALIDSTATE);
}

TEST_P(Ngcp2ClientModes, RefusedConnectLeavesTheClientDisconnected)
{
    ASSERT_EQ(request(NGCP2_OPCODE_CONNECT), 0);
    answerNext(NGCP2_SC_TOO_MANY_CLIENTS);
    ASSERT_EQ(pump(), 0);
    // A refusal runs through the same three events as an accepted Connect; the status and the
    // final state are what differ.
    ASSERT_EQ(seen_.size(), 3u);
    EXPECT_EQ(seen_[2].flags, NGCP2_CLIENT_EVENT_STATE_CHANGED | NGCP2_CLIENT_EVENT_RESPONSE);
    EXPECT_EQ(seen_[2].status, NGCP2_SC_TOO_MANY_CLIENTS);
    EXPECT_EQ(ngcp2_client_get_state(client_), NGCP2_CLIENT_STATE_DISCONNECTED);
}

TEST_P(Ngcp2ClientModes, EventsReachTheCallbackOnlyWhileConnected)
{
    ASSERT_EQ(request(NGCP2_OPCODE_CONNECT), 0);
    Datagram connect;
    ASSERT_TRUE(serviceReceive(&connect));
    // Drops the event for entering the connecting state, so that an empty list below means the
    // service's event was ignored.
    seen_.clear();
    serviceSend(datagram(0, 0x0101, NGCP2_SC_EVENT));
    ASSERT_EQ(pump(), 0);
    EXPECT_TRUE(seen_.empty());
    // Both datagrams are queued before one pump, which has to take them in order: the answer
    // connects the client and gives events 0 and 1, and the service event then arrives as event 2.
    serviceSend(datagram(connect.seqnum, NGCP2_OPCODE_CONNECT, NGCP2_SC_RESPONSE));
    serviceSend(datagram(0, 0x0101, NGCP2_SC_EVENT, std::string(4, 'x')));
    ASSERT_EQ(pump(), 0);
    ASSERT_EQ(seen_.size(), 3u);
    EXPECT_EQ(seen_[2].flags, NGCP2_CLIENT_EVENT_MESSAGE);
    EXPECT_FALSE(seen_[2].withRequest);
}

TEST_P(Ngcp2ClientModes, MalformedAndUnmatchedDatagramsAreDroppedAndTheNextOneCounts)
{
    connect();
    ngcp2_client_request* slot = nullptr;
    ASSERT_EQ(request(0x0110, &slot), 0);
    Datagram sent;
    ASSERT_TRUE(serviceReceive(&sent));
    // One byte short of the header.
    serviceSend(datagram(sent.seqnum, 0x0110, 1).substr(0, 19));
    std::string wrongSize = datagram(sent.seqnum, 0x0110, 1, std::string(8, '\0'));
    // Byte 3 is the low half of the size field. The datagram is 20 + 8 = 28 bytes long but now
    // claims 30.
    wrongSize[3] = 30;
    serviceSend(wrongSize);
    // Well formed, but 100 past the number in use, so no slot matches it. The cast keeps the sum
    // within 16 bits when it wraps.
    serviceSend(datagram(static_cast<uint16_t>(sent.seqnum + 100), 0x0110, 1));
    // The one good answer comes last, so the single event below shows that the three before it
    // neither used up the request nor stopped the reading.
    serviceSend(datagram(sent.seqnum, 0x0110, 0x0102));
    ASSERT_EQ(pump(), 0);
    ASSERT_EQ(seen_.size(), 1u);
    EXPECT_EQ(seen_[0].flags, NGCP2_CLIENT_EVENT_RESPONSE);
    EXPECT_EQ(seen_[0].status, 0x0102) << "the status is the owner's to read";
    EXPECT_EQ(seen_[0].error, 0);
    const std::string log = capture_.text();
    EXPECT_NE(log.find("message too small (19 < 20)"), std::string::npos);
    EXPECT_NE(log.find("invalid size in message (msg=30, recved=28)"), std::string::npos);
    EXPECT_NE(log.find("No active request for non-event message"), std::string::npos);
}

TEST_P(Ngcp2ClientModes, DisconnectToAServiceThatIsGoneStillDisconnects)
{
    connect();
    // The host refuses the next datagram once the service's port is closed; the refusal comes
    // back on the socket's next call.
    service_.~UdpPeer();
    // A new object has to take the destroyed one's place, since the fixture destroys service_
    // again at the end of the test.
    new (&service_) testsupport::UdpPeer("127.0.0.1", 1);
    // This send still succeeds; it provokes the refusal that the Disconnect below then runs into.
    // The Disconnect must return 0 all the same and leave no slot behind.
    ASSERT_EQ(ngcp2_client_send_message(client_, &client_->keepalive), 0);
    EXPECT_EQ(request(NGCP2_OPCODE_DISCONNECT), 0);
    EXPECT_EQ(ngcp2_client_get_state(client_), NGCP2_CLIENT_STATE_DISCONNECTED);
    ASSERT_FALSE(seen_.empty());
    EXPECT_EQ(seen_.back().flags, NGCP2_CLIENT_EVENT_STATE_CHANGED);
    EXPECT_EQ(ngcp2_client_num_requests_pending(client_), 0);
}

TEST_P(Ngcp2ClientModes, ARefusedReceiveEndsTheConnectionWithConnreset)
{
    connect();
    service_.~UdpPeer();
    new (&service_) testsupport::UdpPeer("127.0.0.1", 1);
    ASSERT_EQ(ngcp2_client_send_message(client_, &client_->keepalive), 0);
    // In loop mode the loop itself reports success and the error reaches the owner through the
    // event alone. Without a loop the process call returns it as well.
    if (loopMode_) {
        ASSERT_EQ(pump(), 0);
    } else {
        EXPECT_EQ(pump(), ZUP_ERR_CONNRESET);
    }
    ASSERT_EQ(seen_.size(), 1u);
    EXPECT_EQ(seen_[0].flags, NGCP2_CLIENT_EVENT_STATE_CHANGED);
    EXPECT_EQ(seen_[0].error, ZUP_ERR_CONNRESET);
    EXPECT_EQ(ngcp2_client_get_state(client_), NGCP2_CLIENT_STATE_DISCONNECTED);
}

TEST_F(Ngcp2Client, LoopLessSilenceOf31SecondsDisconnectsButNotWhileSleeping)
{
    start(false);
    connect();
    // One millisecond past the 10 s interval. The Connect took the first sequence number, so the
    // keepalive goes out with number 1.
    clock_.advanceMs(10001);
    ASSERT_EQ(pump(), 0);
    Datagram keepalive;
    ASSERT_TRUE(serviceReceive(&keepalive));
    EXPECT_EQ(keepalive.opcode, NGCP2_OPCODE_NULL);
    EXPECT_EQ(keepalive.size, 20);
    EXPECT_NE(capture_.text().find("keepalive interval has expired, sending keepalive (seqnum=0x0001)!"),
              std::string::npos);
    serviceSend(datagram(keepalive.seqnum, NGCP2_OPCODE_NULL, NGCP2_SC_RESPONSE));
    ASSERT_EQ(pump(), 0);
    EXPECT_NE(capture_.text().find("Got a keepalive response"), std::string::npos);
    // Heard at 10.001 s: the next action is the next keepalive at 20.001 s.
    zup_utime next{};
    ASSERT_EQ(ngcp2_client_get_next_action_time(client_, &next), 0);
    // The clock stood at 1010.001 s when the answer was heard; adding the 10 s interval gives 1020
    // s and 1000 microseconds.
    EXPECT_EQ(next.tv_sec, 1020);
    EXPECT_EQ(next.tv_usec, 1000);

    ngcp2_client_set_sleeping(client_, 1);
    // Nearly twice the 31 s timeout, so an awake client would have given up here.
    clock_.advanceMs(60000);
    ASSERT_EQ(pump(), 0);
    EXPECT_TRUE(seen_.empty()) << "no silence rule while sleeping";
    ngcp2_client_set_sleeping(client_, 0);
    // Waking restarted the silence period, so 30 s is still inside it, though the last real
    // datagram is 90 s old.
    clock_.advanceMs(30000);
    // Throws away whatever the client has sent so far. None of it is answered, so the silence goes
    // on.
    while (service_.receive(0, &keepalive.bytes)) {
    }
    ASSERT_EQ(pump(), 0);
    EXPECT_TRUE(seen_.empty()) << "waking counts as hearing the service";
    // Brings the silence since waking to 31.001 s, just over the timeout.
    clock_.advanceMs(1001);
    ASSERT_EQ(pump(), 0);
    ASSERT_EQ(seen_.size(), 1u);
    EXPECT_EQ(seen_[0].flags, NGCP2_CLIENT_EVENT_STATE_CHANGED | NGCP2_CLIENT_EVENT_DISCONNECTED);
    EXPECT_EQ(seen_[0].error, ZUP_ERR_TIMEDOUT);
}

TEST_F(Ngcp2Client, LoopLessUnansweredConnectStaysConnecting)
{
    start(false);
    ASSERT_EQ(request(NGCP2_OPCODE_CONNECT), 0);
    // Without a loop the silence rule doesn't touch a client that is still connecting, so an owner
    // who wants a limit on Connect must keep it.
    clock_.advanceMs(60000);
    ASSERT_EQ(pump(), 0);
    EXPECT_EQ(ngcp2_client_get_state(client_), NGCP2_CLIENT_STATE_CONNECTING);
}

TEST_F(Ngcp2Client, LoopModeSendsKeepalivesBeforeConnectAndEndsAnUnansweredConnect)
{
    start(true);
    // Exactly the interval is enough for the loop's timer, and no connection is needed for it.
    clock_.advanceMs(10000);
    ASSERT_EQ(pump(), 0);
    Datagram keepalive;
    ASSERT_TRUE(serviceReceive(&keepalive));
    EXPECT_EQ(keepalive.opcode, NGCP2_OPCODE_NULL);
    ASSERT_EQ(request(NGCP2_OPCODE_CONNECT), 0);
    seen_.clear();
    // Steps of one second keep the timers from running late. The 21 steps after the first 10 s end
    // at 31 s from the start, so sending the Connect at 10 s did not restart the silence period.
    for (int second = 11; second <= 31; ++second) {
        clock_.advanceMs(1000);
        ASSERT_EQ(pump(), 0);
    }
    ASSERT_EQ(seen_.size(), 1u);
    EXPECT_EQ(seen_[0].flags, NGCP2_CLIENT_EVENT_STATE_CHANGED | NGCP2_CLIENT_EVENT_DISCONNECTED);
    EXPECT_EQ(seen_[0].error, ZUP_ERR_TIMEDOUT);
    EXPECT_EQ(ngcp2_client_get_state(client_), NGCP2_CLIENT_STATE_DISCONNECTED);
}

// ms is how far past the 31 s timeout the clock stands when the loop next runs.
struct Lateness {
    long ms;
    bool disconnects;
};

void PrintTo(const Lateness& row, std::ostream* out)
{
    *out << row.ms << " ms";
}

class Ngcp2ClientLateTimer : public ngcp2kit::ClientTest, public testing::WithParamInterface<Lateness> {};

// A receive timer far behind its time says nothing about the service (the process was stopped).
TEST_P(Ngcp2ClientLateTimer, ReArmsWhenMoreThanFiveWholeSecondsLate)
{
    start(true);
    connect();
    // With 7000 the clock jumps 38 s in one go, so the timer is handled 7 s after it was due.
    clock_.advanceMs(31000 + GetParam().ms);
    ASSERT_EQ(pump(), 0);
    EXPECT_EQ(ngcp2_client_get_state(client_) == NGCP2_CLIENT_STATE_DISCONNECTED, GetParam().disconnects);
    // The late timer was armed again instead of ending the connection; another full 31 s of
    // silence, handled on time, does end it.
    if (!GetParam().disconnects) {
        clock_.advanceMs(31000);
        ASSERT_EQ(pump(), 0);
        EXPECT_EQ(ngcp2_client_get_state(client_), NGCP2_CLIENT_STATE_DISCONNECTED);
    }
}

// Lateness counts in whole seconds: 5900 ms is five, which is not more than five, so it still
// disconnects.
INSTANTIATE_TEST_SUITE_P(Table, Ngcp2ClientLateTimer,
                         testing::Values(Lateness{7000, false}, Lateness{5900, true}, Lateness{0, true}));

TEST_F(Ngcp2Client, SequenceNumbersWrapAndTerminateStartsThemAgain)
{
    start(false, 1, false);
    // start was told to set up no keepalives, so the test fills in the message it sends by hand.
    ngcp2_message_init_request(&client_->keepalive, 0x1001, NGCP2_OPCODE_NULL);
    client_->seqnum = 0xFFFF;
    Datagram sent;
    ASSERT_EQ(ngcp2_client_send_message(client_, &client_->keepalive), 0);
    ASSERT_TRUE(serviceReceive(&sent));
    EXPECT_EQ(sent.seqnum, 0xFFFF);
    ASSERT_EQ(ngcp2_client_send_message(client_, &client_->keepalive), 0);
    ASSERT_TRUE(serviceReceive(&sent));
    EXPECT_EQ(sent.seqnum, 0);
    ngcp2_client_terminate(client_);
    // The two sends left the next number at 1, so a 0 here comes from terminate.
    EXPECT_EQ(client_->seqnum, 0);
}

TEST_F(Ngcp2Client, ConnectionRulesBeforeSending)
{
    // Three slots, so that a refusal below comes from the connection rules and not from a lack of
    // slots.
    start(false, 3, false);
    EXPECT_EQ(request(0x0110), ZUP_ERR_INVALIDSTATE);
    EXPECT_EQ(request(NGCP2_OPCODE_DISCONNECT), ZUP_ERR_INVALIDSTATE);
    ASSERT_EQ(request(NGCP2_OPCODE_CONNECT), 0);
    EXPECT_EQ(request(0x0110), ZUP_ERR_INVALIDSTATE) << "only Disconnect while connecting";
    EXPECT_EQ(request(NGCP2_OPCODE_CONNECT), ZUP_ERR_INVALIDSTATE);
    // Just the accepted Connect is pending; the refused requests gave their slots back.
    EXPECT_EQ(ngcp2_client_num_requests_pending(client_), 1);
    seen_.clear();
    ASSERT_EQ(request(NGCP2_OPCODE_DISCONNECT), 0);
    EXPECT_EQ(ngcp2_client_get_state(client_), NGCP2_CLIENT_STATE_DISCONNECTED) << "no wait for its response";
    ASSERT_EQ(seen_.size(), 1u);
    EXPECT_EQ(seen_[0].flags, NGCP2_CLIENT_EVENT_STATE_CHANGED);
    EXPECT_EQ(ngcp2_client_num_requests_pending(client_), 1) << "the Connect slot is its owner's to cancel";
}

TEST_F(Ngcp2Client, RulesWithoutConnectRequiredAndLimitChanges)
{
    start(false, 2, false);
    // Turns off the need to connect. Connect itself is then an invalid request, while an ordinary
    // opcode goes out and is answered with no state change.
    client_->connect_required = 0;
    EXPECT_EQ(request(NGCP2_OPCODE_CONNECT), ZUP_ERR_INVALIDPARAMETER);
    EXPECT_EQ(ngcp2_client_num_requests_pending(client_), 0) << "a refused request releases its slot";
    ASSERT_EQ(request(0x0200), 0);
    answerNext(NGCP2_SC_RESPONSE);
    ASSERT_EQ(pump(), 0);
    ASSERT_EQ(seen_.size(), 1u);
    EXPECT_EQ(seen_[0].flags, NGCP2_CLIENT_EVENT_RESPONSE);
    // Raised once the answered request has released its slot, so no request is pending during the
    // change.
    EXPECT_EQ(ngcp2_client_set_request_limit(client_, 3), 0);
    EXPECT_EQ(ngcp2_client_get_request_limit(client_), 3);
    ngcp2_client* loopless = ngcp2_client_new(nullptr, 1, 2, 1);
    EXPECT_EQ(loopless, nullptr) << "loop mode needs an event loop";
    zup_utime time{};
    EXPECT_EQ(ngcp2_client_get_next_action_time(nullptr, &time), ZUP_ERR_INVALIDPARAMETER);
    EXPECT_EQ(ngcp2_client_initialise(client_, nullptr, -1, 1, 0, nullptr), ZUP_ERR_INVALIDPARAMETER);
}

} // namespace
