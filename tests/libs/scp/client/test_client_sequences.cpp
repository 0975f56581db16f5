// The client's states: negotiation on connecting, association on request, the receive filter
// while a reply is awaited, and the senders closed until the negotiation has ended.
#include "ScpClientFixture.h"
#include "ScpSequenceFakes.h"

using namespace scpclienttest;

namespace {

using SCP::ScpClient;
using SCP::ScpSequenceItem;
using testsupport::ListSequence;
using testsupport::RecordingObserver;

// The replies to the fixture's negotiation, in order.
const char kNegotiationReplies[] =
    "OK devstatus runmode \"normal\"\nOK devinfo protocolver \"1.0\"\nOK scpmode keepalive 10000\n";

// Each test pushes server bytes in through deliver and checks three recordings: lines sent on
// socket, handler calls in log, state notices in observer. The sequences are members declared
// before client, so they outlive it; the client walks the negotiation again on a reconnect, long
// after start has returned.
class ClientTest : public ::testing::Test, public SocketTables {
protected:
    void SetUp() override
    {
        // These three items produce the lines "devstatus runmode", "devinfo protocolver" and
        // "scpmode keepalive 10000", in the same order as kNegotiationReplies. A change to either
        // list needs the matching change in the other.
        negotiation.text(ScpSequenceItem::DEVSTATUS, "runmode")
            .text(ScpSequenceItem::DEVINFO, "protocolver")
            .text(ScpSequenceItem::SCPMODE, "keepalive", "10000");
        // The numbers are parameter, x and y, so the two items ask for InCh/Gain at 0 0 and then
        // at 1 0.
        association.numbers(ScpSequenceItem::PARAMETER, 0, 0, 0).numbers(ScpSequenceItem::PARAMETER, 0, 1, 0);
        // A failed ASSERT in SetUp keeps the test body from running, so no test works on a client
        // that was not initialized.
        ASSERT_EQ(client.initialize(nullptr, socket, &observer, device, parameters, meters), 0u);
    }

    // Hides the fixture's two-argument deliver, which is why the call inside must name its class.
    u32 deliver(const std::string& bytes) { return SocketTables::deliver(client, bytes); }

    // Connected and negotiated with the given sequence answered line by line.
    void negotiate()
    {
        ASSERT_EQ(client.start(&negotiation), 0u);
        // All three replies may arrive in one read: each one moves the client to the next item
        // before the following line is looked at, so every line finds its own item awaited.
        ASSERT_EQ(deliver(kNegotiationReplies), 0u);
        ASSERT_EQ(client.getState(), ScpClient::STATE_NEGOTIATED);
        // Drops what the negotiation left behind, so that a test sees only the traffic, values and
        // notices it causes itself.
        socket.takeSent();
        log.clear();
        observer.events.clear();
    }

    ListSequence negotiation;
    ListSequence association;
    RecordingObserver observer;
    ScpClient client;
};

TEST_F(ClientTest, EmptyNegotiationEndsBeforeStartReturns)
{
    // With no first item to send there is no reply to wait for, so the end is reported from inside
    // start itself.
    ListSequence empty;
    EXPECT_EQ(client.start(&empty), 0u);
    EXPECT_EQ(client.getState(), ScpClient::STATE_NEGOTIATED);
    EXPECT_EQ(observer.events, std::vector<std::string>{"negotiated"});
    EXPECT_TRUE(client.isNegotiated());
    EXPECT_FALSE(client.isAssociated());
}

TEST_F(ClientTest, NegotiationSendsOneLineAtATime)
{
    ASSERT_EQ(client.start(&negotiation), 0u);
    EXPECT_EQ(client.getState(), ScpClient::STATE_NEGOTIATING);
    EXPECT_EQ(socket.takeLines(), std::vector<std::string>{"devstatus runmode\n"});
    // The reply names RUNMODE in capitals and still completes the item: option names are matched
    // without regard to case, and the log shows the lower-case name.
    ASSERT_EQ(deliver("OK devstatus RUNMODE \"normal\"\n"), 0u);
    EXPECT_EQ(socket.takeLines(), std::vector<std::string>{"devinfo protocolver\n"});
    EXPECT_EQ(log.joined(), "devstatus s0 runmode=normal");
    ASSERT_EQ(deliver("OK devinfo protocolver \"1.0\"\n"), 0u);
    EXPECT_EQ(socket.takeLines(), std::vector<std::string>{"scpmode keepalive 10000\n"});
    // Two of three items are answered here; the observer hears nothing until the last reply is in.
    EXPECT_TRUE(observer.events.empty());
    ASSERT_EQ(deliver("OK scpmode keepalive 10000\n"), 0u);
    EXPECT_EQ(client.getState(), ScpClient::STATE_NEGOTIATED);
    EXPECT_EQ(observer.events, std::vector<std::string>{"negotiated"});
    EXPECT_EQ(client.baseClient().sessionData().getKeepAliveInterval(), 10000u);
}

TEST_F(ClientTest, ErrorReplyAdvancesLikeOk)
{
    ASSERT_EQ(client.start(&negotiation), 0u);
    socket.takeSent();
    // The first error names no command and the second names the awaited one. Both end the current
    // item, so an item the server rejects does not hold up the rest of the negotiation.
    ASSERT_EQ(deliver("ERROR UnknownCommand\n"), 0u);
    EXPECT_EQ(socket.takeLines(), std::vector<std::string>{"devinfo protocolver\n"});
    ASSERT_EQ(deliver("ERROR devinfo InvalidArgument\n"), 0u);
    EXPECT_EQ(socket.takeLines(), std::vector<std::string>{"scpmode keepalive 10000\n"});
}

TEST_F(ClientTest, JsonErrorReplyAdvances)
{
    ListSequence sequence;
    sequence.text(ScpSequenceItem::SCPMODE, "format", "json")
        .text(ScpSequenceItem::DEVINFO, "version")
        .text(ScpSequenceItem::DEVINFO, "category");
    ASSERT_EQ(client.start(&sequence), 0u);
    ASSERT_EQ(deliver("OK scpmode format json\n"), 0u);
    // The next line went out before the reply switched the session to JSON.
    EXPECT_EQ(socket.takeLines(), (std::vector<std::string>{"scpmode format json\n", "devinfo version\n"}));
    // The error carries no command member, yet it completes "devinfo version", the item in flight.
    // The line it releases is the first in JSON form, as the mode switch has taken effect by now.
    ASSERT_EQ(deliver("{\"report\":\"ERROR\",\"erroid\":\"UnknownCommand\"}\n"), 0u);
    EXPECT_EQ(socket.takeLines(), std::vector<std::string>{"{\"command\":\"devinfo\",\"tag\":\"category\"}\n"});
    // No line end follows this object; its closing brace alone completes the message.
    ASSERT_EQ(deliver("{\"report\":\"OK\",\"command\":\"devinfo\",\"tag\":\"category\",\"data\":\"IO\"}"), 0u);
    EXPECT_EQ(client.getState(), ScpClient::STATE_NEGOTIATED);
    EXPECT_EQ(log.joined(), "devinfo s0 category=IO");
}

TEST_F(ClientTest, WhileWaitingOnlyTheAwaitedReplyAndNotificationsPass)
{
    ASSERT_EQ(client.start(&negotiation), 0u);
    socket.takeSent();
    // Each line misses the awaited "devstatus runmode" in one respect: another command, another
    // option, then the right pair with the status BUSY instead of OK or ERROR. None reaches the
    // handlers or moves the sequence on.
    ASSERT_EQ(deliver("OK devinfo version \"1\"\nOK devstatus error \"none\"\nBUSY devstatus runmode\n"), 0u);
    EXPECT_EQ(log.joined(), "");
    EXPECT_EQ(socket.sent(), "");
    EXPECT_EQ(client.getState(), ScpClient::STATE_NEGOTIATING);
    // A notification answers no request, so the filter lets it through and its value is stored
    // while the client goes on waiting.
    ASSERT_EQ(deliver("NOTIFY set InCh/Gain 0 0 5 \"t\"\n"), 0u);
    EXPECT_EQ(log.joined(), "setValue s0 i0 x0 y0 int:5");
}

TEST_F(ClientTest, IdleClientDropsEveryLine)
{
    // Without a connection start still succeeds, but the client stays idle and sends nothing.
    // Lines delivered in that state are dropped with result 0, even a notification that would pass
    // in other states.
    socket.setConnected(false);
    ASSERT_EQ(client.start(&negotiation), 0u);
    EXPECT_EQ(client.getState(), ScpClient::STATE_IDLE);
    ASSERT_EQ(deliver("NOTIFY set InCh/Gain 0 0 5 \"t\"\nOK devstatus runmode \"x\"\n"), 0u);
    EXPECT_EQ(log.joined(), "");
    EXPECT_EQ(socket.sent(), "");
}

TEST_F(ClientTest, SendersClosedUntilNegotiated)
{
    ASSERT_EQ(client.start(&negotiation), 0u);
    socket.takeSent();
    // The socket is connected here; the refusal comes from the client's own state, and nothing
    // reaches the wire. The same call succeeds once the last reply has been handled.
    EXPECT_EQ(client.sendGET(0, 0, 0), SCP::ScpBaseClient::kNotConnected);
    EXPECT_EQ(client.sendSSNUM(), SCP::ScpBaseClient::kNotConnected);
    EXPECT_EQ(socket.sent(), "");
    ASSERT_EQ(deliver(kNegotiationReplies), 0u);
    socket.takeSent();
    EXPECT_EQ(client.sendGET(0, 0, 0), 0u);
    EXPECT_EQ(socket.sent(), "get InCh/Gain 0 0\n");
}

TEST_F(ClientTest, ChangedValuesGoOutInAnyStateOnceConnected)
{
    ASSERT_EQ(client.start(&negotiation), 0u);
    socket.takeSent();
    // onFoundDirty is given no value: the 3 in the sent line is read from the table. The
    // negotiation is still running, so this path is not closed as sendGET is.
    parameters.values[Position(0, 0, 0)] = 3;
    EXPECT_EQ(client.onFoundDirty(0, 0, 0, 0), 0u);
    EXPECT_EQ(socket.sent(), "set InCh/Gain 0 0 3\n");
}

TEST_F(ClientTest, AssociationReadsSkipsOtherAddresses)
{
    negotiate();
    // With true the association reads from the server: each PARAMETER item becomes a get, and the
    // next one leaves only after the reply to the one before.
    EXPECT_EQ(client.associate(true, &association), 0u);
    EXPECT_EQ(client.getState(), ScpClient::STATE_ASSOCIATING);
    EXPECT_EQ(socket.takeLines(), std::vector<std::string>{"get InCh/Gain 0 0\n"});
    // The first reply has another x and the second another parameter, so both are dropped and
    // their values are not stored. The notification in the third line passes, which is why its
    // value comes first in the log.
    ASSERT_EQ(deliver("OK get InCh/Gain 5 0 3\nOK get InCh/Phantom 0 0 3\nNOTIFY set InCh/Phantom 1 0 1 \"t\"\n"), 0u);
    EXPECT_EQ(socket.sent(), "");
    EXPECT_EQ(log.joined(), "setValue s0 i1 x1 y0 int:1");
    ASSERT_EQ(deliver("OK get InCh/Gain 0 0 -30\n"), 0u);
    EXPECT_EQ(socket.takeLines(), std::vector<std::string>{"get InCh/Gain 1 0\n"});
    ASSERT_EQ(deliver("OK get InCh/Gain 1 0 -20\n"), 0u);
    EXPECT_EQ(client.getState(), ScpClient::STATE_ASSOCIATED);
    EXPECT_TRUE(client.isAssociated());
    EXPECT_EQ(observer.events, std::vector<std::string>{"associated"});
    EXPECT_EQ(log.joined(), "setValue s0 i1 x1 y0 int:1; setValue s0 i0 x0 y0 int:-30; setValue s0 i0 x1 y0 int:-20");
}

TEST_F(ClientTest, AssociationWritesSendsTheTablesValues)
{
    negotiate();
    parameters.values[Position(0, 0, 0)] = 12;
    ListSequence writes;
    // With false the association writes instead: the PARAMETER item takes its value, 12, from the
    // table rather than from the sequence.
    writes.numbers(ScpSequenceItem::PARAMETER, 0, 0, 0).numbers(ScpSequenceItem::SNAPSHOT, 2);
    parameters.currentSnapshot = 6;
    EXPECT_EQ(client.associate(false, &writes), 0u);
    EXPECT_EQ(socket.takeLines(), std::vector<std::string>{"set InCh/Gain 0 0 12\n"});
    ASSERT_EQ(deliver("OK get InCh/Gain 0 0 12\nOK setr InCh/Gain 0 0 12\n"), 0u);
    // The line carries the table's current snapshot, 6, whereas the reply is compared with the
    // item's own number, 2. So "OK ssrecall 6" leaves the client associating and "OK ssrecall 2"
    // completes the item.
    EXPECT_EQ(socket.takeLines(), std::vector<std::string>{"ssrecall 6\n"});
    ASSERT_EQ(deliver("OK ssrecall 6\n"), 0u);
    EXPECT_EQ(client.getState(), ScpClient::STATE_ASSOCIATING);
    ASSERT_EQ(deliver("OK ssrecall 2\n"), 0u);
    EXPECT_EQ(client.getState(), ScpClient::STATE_ASSOCIATED);
}

TEST_F(ClientTest, AssociateOnlyWhenNegotiated)
{
    ASSERT_EQ(client.start(&negotiation), 0u);
    // The refused call leaves the running negotiation as it was; the replies that follow still
    // complete it.
    EXPECT_EQ(client.associate(true, &association), SCP::IScpClient::kWrongState);
    EXPECT_EQ(client.getState(), ScpClient::STATE_NEGOTIATING);
    ASSERT_EQ(deliver(kNegotiationReplies), 0u);
    ListSequence empty;
    // An empty association ends within the call, as an empty negotiation does. The client is then
    // associated, no longer negotiated, so the next call is refused.
    EXPECT_EQ(client.associate(true, &empty), 0u);
    EXPECT_EQ(client.getState(), ScpClient::STATE_ASSOCIATED);
    EXPECT_EQ(client.associate(true, &association), SCP::IScpClient::kWrongState);
}

TEST_F(ClientTest, ObserverMayAssociateFromTheNegotiationEnd)
{
    // This runs inside deliver, while the client is still busy with the last negotiation reply, so
    // associate is entered from within the client's own call.
    observer.onNegotiatedAction = [this](SCP::IScpClient& c) { EXPECT_EQ(c.associate(true, &association), 0u); };
    ASSERT_EQ(client.start(&negotiation), 0u);
    // The first two replies go in separately so that the lines they cause can be discarded; what
    // remains is only what the last reply sets off.
    ASSERT_EQ(deliver("OK devstatus runmode \"normal\"\nOK devinfo protocolver \"1.0\"\n"), 0u);
    socket.takeSent();
    ASSERT_EQ(deliver("OK scpmode keepalive 10000\n"), 0u);
    EXPECT_EQ(client.getState(), ScpClient::STATE_ASSOCIATING);
    EXPECT_EQ(socket.takeLines(), std::vector<std::string>{"get InCh/Gain 0 0\n"});
    // The awaited reply is still handled after the next line went out.
    EXPECT_EQ(client.baseClient().sessionData().getKeepAliveInterval(), 10000u);
}

TEST_F(ClientTest, ReconnectNegotiatesAgainFromTheFirstItem)
{
    negotiate();
    ListSequence empty;
    ASSERT_EQ(client.associate(true, &empty), 0u);
    // A connect notice is accepted from the associated state, but not twice in a row.
    // Disconnecting leads to idle, and idle refuses a second disconnect as well as a failed
    // connection.
    ASSERT_EQ(client.onConnected(0, 0), 0u);
    EXPECT_EQ(client.onConnected(0, 0), SCP::IScpClient::kWrongState);
    EXPECT_EQ(client.onDisconnected(0, 0), 0u);
    EXPECT_EQ(client.getState(), ScpClient::STATE_IDLE);
    EXPECT_EQ(client.onDisconnected(0, 0), SCP::IScpClient::kWrongState);
    EXPECT_EQ(client.onConnectionFailed(0, 0, VCOM::ConnectionError(0)), SCP::IScpClient::kWrongState);
    // No new start is needed: the client kept the sequence and begins with its first item again,
    // although the earlier run had reached its end.
    EXPECT_EQ(client.onConnected(0, 0), 0u);
    EXPECT_EQ(socket.takeLines(), std::vector<std::string>{"devstatus runmode\n"});
    ASSERT_EQ(deliver(kNegotiationReplies), 0u);
    EXPECT_EQ(client.getState(), ScpClient::STATE_NEGOTIATED);
}

TEST_F(ClientTest, ItemsThatCannotBeFetchedOrSentAreSkipped)
{
    ListSequence sequence;
    // Item 0 has no option name, item 1 is the one the sequence fails to hand out, and item 2
    // names parameter 9, which yields no line. Only the fourth goes out, still within start;
    // waiting for a reply to an unsent item would stall the client for good.
    sequence.text(ScpSequenceItem::DEVSTATUS, nullptr)
        .text(ScpSequenceItem::DEVINFO, "lost")
        .numbers(ScpSequenceItem::PARAMETER, 9)
        .text(ScpSequenceItem::DEVINFO, "version");
    sequence.missing = {1};
    ASSERT_EQ(client.start(&sequence), 0u);
    EXPECT_EQ(socket.takeLines(), std::vector<std::string>{"devinfo version\n"});
    ASSERT_EQ(deliver("OK devinfo version \"2\"\n"), 0u);
    EXPECT_EQ(client.getState(), ScpClient::STATE_NEGOTIATED);
}

TEST_F(ClientTest, ItemTypesAndTheRepliesThatCompleteThem)
{
    negotiate();
    SCP::KString eventId = text("Reset");
    SCP::KString eventData = text("all");
    ListSequence sequence;
    // DEVMODE has no option, so its name is null and only the value is given.
    sequence.text(ScpSequenceItem::DEVMODE, nullptr, "normal")
        .numbers(ScpSequenceItem::MTRSTART, 0, 40)
        .numbers(ScpSequenceItem::MTRSTOP, 0)
        .numbers(ScpSequenceItem::PRMINFO, 5)
        .numbers(ScpSequenceItem::MTRINFO, 0)
        .numbers(ScpSequenceItem::SSINFO, 2)
        .numbers(ScpSequenceItem::SSUPDATE, 3)
        .numbers(ScpSequenceItem::SNAPSHOT, 0);
    ScpSequenceItem event;
    event.setStrings(ScpSequenceItem::EVENT, &eventId, &eventData);
    sequence.items.push_back(event);
    ASSERT_EQ(client.associate(true, &sequence), 0u);
    // Each pair holds the line the client must send and the reply that completes it, in the order
    // of the items above. In reading mode the SNAPSHOT item asks with sscurrent, where writing
    // used ssrecall.
    const std::pair<const char*, const char*> steps[] = {
        {"devmode normal\n", "OK devmode normal\n"},
        {"mtrstart Mtr/In 40\n", "OK mtrstart Mtr/In 40\n"},
        {"mtrstop Mtr/In\n", "OK mtrstop Mtr/In\n"},
        {"prminfo 5\n", "OK prminfo 5 \"A\" 1 1 0 1 0 \"dB\" integer fader r 1\n"},
        {"mtrinfo 0\n", "OK mtrinfo 0 \"Mtr/In\" 8 level\n"},
        {"ssinfo 2\n", "OK ssinfo 2 \"02\" \"t\" \"c\" user\n"},
        {"ssupdate\n", "OK ssupdate 3\n"},
        {"sscurrent\n", "OK sscurrent 1 modified\n"},
        {"event Reset \"all\"\n", "OK event Reset \"all\"\n"},
    };
    for (const auto& step : steps) {
        ASSERT_EQ(socket.takeLines(), std::vector<std::string>{step.first});
        ASSERT_EQ(client.getState(), ScpClient::STATE_ASSOCIATING);
        // A reply of another command or with another value keeps the client waiting.
        ASSERT_EQ(deliver("OK prminfo 6 \"A\" 1 1 0 1 0 \"dB\" integer fader r 1\nOK event reset \"all\"\n"), 0u);
        // In the prminfo step the first foreign reply differs only in its number, 6 for 5. In the
        // event step the second differs only in the case of its first letter, so event names,
        // unlike option names, are matched exactly.
        ASSERT_EQ(socket.sent(), "") << step.first;
        ASSERT_EQ(deliver(step.second), 0u);
    }
    EXPECT_EQ(client.getState(), ScpClient::STATE_ASSOCIATED);
}

TEST_F(ClientTest, ItemOfUnknownTypeWaitsForAnError)
{
    negotiate();
    ListSequence sequence;
    // No reply is tied to type 99, so an OK cannot complete the item; an ERROR can, because it
    // ends whatever item is awaited.
    sequence.numbers(99, 0);
    ASSERT_EQ(client.associate(true, &sequence), 0u);
    EXPECT_EQ(client.getState(), ScpClient::STATE_ASSOCIATING);
    ASSERT_EQ(deliver("OK get InCh/Gain 0 0 1\n"), 0u);
    EXPECT_EQ(client.getState(), ScpClient::STATE_ASSOCIATING);
    ASSERT_EQ(deliver("ERROR UnknownCommand\n"), 0u);
    EXPECT_EQ(client.getState(), ScpClient::STATE_ASSOCIATED);
}

TEST_F(ClientTest, StartStopAndCommunicationCalls)
{
    ASSERT_EQ(client.start(&negotiation), 0u);
    EXPECT_EQ(client.start(&negotiation), SCP::IScpClient::kWrongState);
    EXPECT_EQ(client.stop(), 0u);
    EXPECT_EQ(client.getState(), ScpClient::STATE_IDLE);
    EXPECT_EQ(client.stop(), SCP::IScpClient::kWrongState);
    EXPECT_EQ(client.stopCommunication(), SCP::IScpClient::kWrongState);
    socket.takeSent();
    // A null sequence counts as an empty one: the client is negotiated when start returns.
    ASSERT_EQ(client.start(nullptr), 0u);
    EXPECT_EQ(client.getState(), ScpClient::STATE_NEGOTIATED);
    EXPECT_EQ(client.startCommunication(true, false), SCP::IScpClient::kWrongState);
    // Leads straight to associated without a sequence or a reply. It is accepted once from the
    // negotiated state; repeating it is refused.
    EXPECT_EQ(client.startCommunication(true, true), 0u);
    EXPECT_EQ(client.getState(), ScpClient::STATE_ASSOCIATED);
    EXPECT_EQ(client.startCommunication(true, true), SCP::IScpClient::kWrongState);
    EXPECT_EQ(client.stopCommunication(), 0u);
    EXPECT_EQ(client.getState(), ScpClient::STATE_IDLE);
}

TEST_F(ClientTest, ParameterTableReportsToTheClient)
{
    // initialize registers the client with the table, which is how a changed value finds its way
    // to onFoundDirty. The cast matters because the interface part of the object may have another
    // address than the client itself.
    EXPECT_EQ(parameters.getCallback(), static_cast<SCP::IScpParameterCallback*>(&client));
}

TEST(ClientCreation, CreateAndDestroy)
{
    SCP::IScpClient* client = SCP::createScpClient(5);
    ASSERT_NE(client, nullptr);
    EXPECT_FALSE(client->isNegotiated());
    // This client was never initialized and has no socket, so a sender must answer with an error
    // instead of reaching for one.
    EXPECT_EQ(client->sendSSNUM(), SCP::ScpBaseClient::kNotConnected);
    SCP::destroyScpClient(client);
    // Destroying null is allowed and does nothing.
    SCP::destroyScpClient(nullptr);
}

} // namespace
