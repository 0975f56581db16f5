// The session engine on an in-memory socket: reading and dispatching lines, sending whole lines,
// keep-alive, changed values and snapshot changes, and the state answers.
#include "ManualClock.h"
#include "ScpClientFixture.h"

#include "KLIB/oswrap_timer.h"

using namespace scpclienttest;

namespace {

// Expectations are read from two sides: the call log shows what a received line did to the tables,
// and the in-memory socket shows what was written. Most cases use the running client of
// BaseClientTest and change one condition first, such as the reported room, the connection, the
// clock or an injected failure. Modes like JSON or keep-alive are switched on by delivering the
// "OK scpmode" line that grants them, so such a line must come before the step that depends on it.
// Clients built inside a test cover the states before initialize and start.
const u32 kNotSent = SCP::ScpBaseClient::kNotSent;
const u32 kNotConnected = SCP::ScpBaseClient::kNotConnected;

TEST_F(BaseClientTest, TwoLinesInOneReadAreDispatchedInOrder)
{
    EXPECT_EQ(deliver("NOTIFY set InCh/Gain 0 0 1 \"t\"\nNOTIFY set InCh/Gain 1 0 2 \"t\"\n"), 0u);
    EXPECT_EQ(log.joined(), "setValue s0 i0 x0 y0 int:1; setValue s0 i0 x1 y0 int:2");
}

// The first read stops after two of the three bytes of the euro sign (E2 82 AC). Decoding has to
// wait for the line end, since converting each read by itself would break the character.
TEST_F(BaseClientTest, LineSplitOverReadsIsDispatchedWhenItsEndArrives)
{
    EXPECT_EQ(deliver("NOTIFY sett Mix/Name 0 0 \"5 \xE2\x82"), 0u);
    EXPECT_EQ(log.joined(), "");
    EXPECT_EQ(deliver("\xAC\"\n"), 0u);
    EXPECT_EQ(log.joined(), "setText s0 i2 x0 y0 5 \xE2\x82\xAC");
}

// Lines without a known command are skipped with result 0, not treated as failures, so the valid
// line behind them still gets through.
TEST_F(BaseClientTest, EmptyAndUnknownLinesAreDroppedAndWordsMatchInAnyCase)
{
    EXPECT_EQ(deliver("\n\r\nOK FOO 1\nNOTIFY\nNOTIFY SeT InCh/Gain 0 0 5 \"t\"\n"), 0u);
    EXPECT_EQ(log.joined(), "setValue s0 i0 x0 y0 int:5");
}

TEST_F(BaseClientTest, ReadsLongerThanOneBufferAreAllDispatched)
{
    std::string many;
    for (int i = 0; i < 200; ++i)
        many += "NOTIFY set InCh/Gain 0 0 " + std::to_string(i) + " \"t\"\n";
    // The lines are 31 to 33 bytes long, about 6490 in total. The check keeps the test meaningful
    // if the buffer grows: the text must need several reads, with lines cut at buffer ends.
    ASSERT_GT(many.size(), 3 * SCP::ScpBaseClient::kReceiveBufferSize);
    EXPECT_EQ(deliver(many), 0u);
    ASSERT_EQ(log.calls.size(), 200u);
    EXPECT_EQ(log.calls[199], "setValue s0 i0 x0 y0 int:199");
}

TEST_F(BaseClientTest, SessionNumberIsTheLowByteOfTheUserId)
{
    // 0x105 is 261, and its low byte is 5, which is the session the table sees.
    socket.start(0x105, wakeup);
    EXPECT_EQ(deliver("NOTIFY set InCh/Gain 0 0 5 \"t\"\n"), 0u);
    EXPECT_EQ(log.joined(), "setValue s5 i0 x0 y0 int:5");
}

// The failure is returned to the caller, but the line that had arrived is still applied to the
// table.
TEST_F(BaseClientTest, ReceiveFailureKeepsWhatWasDispatched)
{
    socket.failReceives(0x80000081);
    EXPECT_EQ(deliver("NOTIFY set InCh/Gain 0 0 5 \"t\"\n"), SCP::ScpBaseClient::kReceiveFailed);
    EXPECT_EQ(log.joined(), "setValue s0 i0 x0 y0 int:5");
}

// The two closing brackets match nothing. The decoder has to recover inside the same read, because
// the object right behind them is valid and would not arrive again.
TEST_F(BaseClientTest, JsonNestingErrorDoesNotLoseTheRestOfTheRead)
{
    ASSERT_EQ(deliver("OK scpmode format json\n"), 0u);
    EXPECT_EQ(deliver("}]{\"report\":\"NOTIFY\",\"command\":\"set\",\"address\":\"InCh/"
                      "Gain\",\"x\":2,\"y\":0,\"param\":4,\"text\":\"4\"}"),
              0u);
    EXPECT_EQ(log.joined(), "setValue s0 i0 x2 y0 int:4");
}

TEST_F(BaseClientTest, LineIsWrittenWholeOrNotAtAll)
{
    socket.setReportedRoom(10);
    EXPECT_EQ(client.sendGET(0, 0, 0), kNotSent);
    EXPECT_EQ(socket.sendCalls(), 0u);
    // "get InCh/Gain 0 0" and its line end are exactly 18 bytes, so a line may fill the room
    // completely. With 10 the client does not even call send, as a partial line would run into the
    // next one.
    socket.setReportedRoom(18);
    EXPECT_EQ(client.sendGET(0, 0, 0), 0u);
    EXPECT_EQ(socket.sent(), "get InCh/Gain 0 0\n");
}

// The socket's own code is replaced by kNotSent, both for a built command and for bytes handed
// over directly.
TEST_F(BaseClientTest, FailingSendIsReported)
{
    socket.failSends(0x80000003);
    EXPECT_EQ(client.sendSSNUM(), kNotSent);
    EXPECT_EQ(client.sendToServer(0, reinterpret_cast<const u8*>("x\n"), 2), kNotSent);
}

TEST_F(BaseClientTest, SendersAnswerByState)
{
    socket.setConnected(false);
    EXPECT_EQ(client.sendSSNUM(), kNotConnected);
    socket.setConnected(true);
    EXPECT_EQ(client.stop(), 0u);
    // A stopped client answers like a disconnected one even though the socket is connected again.
    EXPECT_EQ(client.sendSSNUM(), kNotConnected);
    SCP::ScpBaseClient uninitialized;
    EXPECT_EQ(uninitialized.sendSSNUM(), kNotSent);
    EXPECT_EQ(uninitialized.sendGET(0, 0, 0), kNotSent);
    EXPECT_EQ(socket.sendCalls(), 0u);
}

// Both an unknown index and a code injected into the table come back as they are, and nothing is
// written because the address is needed to build the line.
TEST_F(BaseClientTest, AddressLookupFailureIsReturnedUnchanged)
{
    EXPECT_EQ(client.sendGET(9, 0, 0), SCP::ScpError::UnknownAddress);
    parameters.failures["getAddress"] = 1;
    EXPECT_EQ(client.sendSET(0, 0, 0, 1), 1u);
    EXPECT_EQ(client.sendMTRSTART(3, 40), SCP::ScpError::UnknownAddress);
    EXPECT_EQ(socket.sendCalls(), 0u);
}

// The session's resolution of 10000 is not used here; a notification in normalized mode does use
// the negotiated one.
TEST_F(BaseClientTest, CurrentRatioIsReadAtResolution1000)
{
    ASSERT_EQ(deliver("OK scpmode resolution 10000\n"), 0u);
    EXPECT_EQ(client.sendCurrentSETN(0, 0, 0), 0u);
    EXPECT_EQ(log.joined(), "getRatio i0 x0 y0 at 1000");
}

TEST_F(BaseClientTest, StateAnswers)
{
    SCP::ScpBaseClient fresh;
    EXPECT_EQ(fresh.onReceived(0, 0), SCP::ScpBaseClient::kNotInitialized);
    EXPECT_EQ(fresh.start(nullptr), SCP::ScpBaseClient::kNotInitialized);
    EXPECT_EQ(fresh.onTimer(), SCP::ScpBaseClient::kNotInitialized);
    EXPECT_EQ(fresh.onSnapshotChanged(1, SCP::IScpParameterCallback::SS_CHANGED_CURRENT),
              SCP::ScpBaseClient::kNotInitialized);
    EXPECT_EQ(fresh.onFoundDirty(0, 0, 0, 0), SCP::ScpBaseClient::kNoSocket);
    EXPECT_EQ(fresh.onParameterChanged(0, 0, 0, 0), SCP::ScpBaseClient::kNoSocket);
    u32 index = 0;
    EXPECT_EQ(fresh.getIndexFromAddress(index, text("x")), SCP::ScpError::UnknownAddress);
    EXPECT_EQ(client.initialize(nullptr, socket, nullptr, device, parameters, meters),
              SCP::ScpBaseClient::kNotInitialized);

    EXPECT_EQ(client.stop(), 0u);
    EXPECT_EQ(client.associate(true, nullptr), SCP::IScpClient::kWrongState);
    socket.inject("NOTIFY set InCh/Gain 0 0 5 \"t\"\n");
    EXPECT_EQ(client.onReceived(0, 0), SCP::IScpClient::kWrongState);
    // The refused read leaves the chunk in the socket instead of taking and losing it.
    EXPECT_EQ(socket.waitingChunks(), 1u);
    EXPECT_EQ(client.onTimer(), SCP::IScpClient::kWrongState);
    EXPECT_EQ(client.onFoundDirty(0, 0, 0, 0), 2u);
    EXPECT_EQ(client.onParameterChanged(0, 0, 0, 0), 2u);
    EXPECT_EQ(client.onSnapshotChanged(1, SCP::IScpParameterCallback::SS_CHANGED_CURRENT),
              SCP::IScpClient::kWrongState);
    EXPECT_FALSE(client.isNegotiated());
    ASSERT_EQ(client.start(nullptr), 0u);
    // Starting again is enough to be negotiated and associated; no line has to be exchanged first.
    EXPECT_TRUE(client.isNegotiated());
    EXPECT_TRUE(client.isAssociated());
    EXPECT_EQ(client.associate(true, nullptr), 0u);
}

TEST_F(BaseClientTest, DisconnectReturnsTheSessionToItsDefaults)
{
    ASSERT_EQ(deliver("OK scpmode keepalive 5000\nOK scpmode valuetype normalized\nOK scpmode format json\n"), 0u);
    ASSERT_EQ(client.sessionData().getScpFormat(), SCP::SCP_FORMAT_JSON);
    ASSERT_EQ(client.sessionData().getKeepAliveInterval(), 5000u);
    EXPECT_EQ(client.onDisconnected(0, 0), 0u);
    EXPECT_EQ(client.sessionData().getScpFormat(), SCP::SCP_FORMAT_RAW);
    EXPECT_EQ(client.sessionData().getKeepAliveInterval(), 0u);
    EXPECT_EQ(client.sessionData().getValueType(), SCP::SCP_VALUETYPE_RAW);
    EXPECT_FALSE(client.sessionData().isEnabled());
    EXPECT_EQ(client.onConnected(0, 0), 0u);
    EXPECT_TRUE(client.sessionData().isEnabled());
    // A plain text line is understood again, which would fail if the JSON decoder of the old
    // connection had stayed in place.
    EXPECT_EQ(deliver("NOTIFY set InCh/Gain 0 0 5 \"t\"\n"), 0u);
    EXPECT_EQ(log.joined(), "setValue s0 i0 x0 y0 int:5");
}

class KeepAliveTest : public BaseClientTest {
protected:
    void advance(u32 ms) { m_clock.advance(ms); }

    // Time moves only through advance, so periods are exact and no test sleeps. As a member, the
    // clock exists before SetUp runs.
    testsupport::ManualClock m_clock{1000000};
};

TEST_F(KeepAliveTest, NothingWithoutAnInterval)
{
    advance(60000);
    EXPECT_EQ(client.onTimer(), 0u);
    EXPECT_EQ(socket.sent(), "");
}

TEST_F(KeepAliveTest, LoneLineEndAtTheNegotiatedPeriod)
{
    ASSERT_EQ(deliver("OK scpmode keepalive 3000\n"), 0u);
    std::string ends;
    // The 100 steps of 100 ms cover 10 seconds, so a period of 3000 ends three times and the
    // fourth end, at 12000, lies outside.
    for (int step = 0; step < 100; ++step) {
        advance(100);
        EXPECT_EQ(client.onTimer(), 0u);
        if (!socket.sent().empty()) {
            ends += std::to_string((step + 1) * 100) + " ";
            EXPECT_EQ(socket.sent(), "\n");
            // Emptying the socket makes the next step see only new bytes; otherwise one line end
            // would be counted at each later step.
            socket.takeSent();
        }
    }
    EXPECT_EQ(ends, "3000 6000 9000 ");
}

// Unlike command lines, the single byte is sent even when the socket reports no room.
TEST_F(KeepAliveTest, GoesOutWithoutRoomCheckAndReportsAFailedSend)
{
    ASSERT_EQ(deliver("OK scpmode keepalive 2000\n"), 0u);
    socket.setReportedRoom(0);
    advance(2000);
    EXPECT_EQ(client.onTimer(), 0u);
    EXPECT_EQ(socket.sent(), "\n");
    socket.failSends(0x80000003);
    advance(2000);
    EXPECT_EQ(client.onTimer(), kNotSent);
}

TEST_F(KeepAliveTest, OffAfterDisconnect)
{
    ASSERT_EQ(deliver("OK scpmode keepalive 2000\n"), 0u);
    client.onDisconnected(0, 0);
    client.onConnected(0, 0);
    // Five old periods pass, so an interval surviving the disconnect would show.
    advance(10000);
    EXPECT_EQ(client.onTimer(), 0u);
    EXPECT_EQ(socket.sent(), "");
}

TEST_F(BaseClientTest, ChangedValueOfSessionZeroGoesOutAsSet)
{
    parameters.values[Position(0, 1, 1)] = 7;
    EXPECT_EQ(client.onFoundDirty(0, 0, 1, 1), 0u);
    EXPECT_EQ(client.onFoundDirtyWithTarget(9, 0, 1, 1), 0u);
    EXPECT_EQ(socket.sent(), "set InCh/Gain 1 1 7\nset InCh/Gain 1 1 7\n");
    parameters.unreadable = {Position(0, 2, 2)};
    // A value that cannot be read is passed over with result 0, and no line goes out. Only a line
    // that could not be written is reported, as the next step shows.
    EXPECT_EQ(client.onFoundDirty(0, 0, 2, 2), 0u);
    socket.setReportedRoom(3);
    EXPECT_EQ(client.onFoundDirty(0, 0, 1, 1), kNotSent);
    EXPECT_EQ(socket.sent(), "set InCh/Gain 1 1 7\nset InCh/Gain 1 1 7\n");
}

TEST_F(BaseClientTest, ChangedValueOfAnotherSessionGoesOutAsNotification)
{
    parameters.values[Position(0, 1, 1)] = 7;
    EXPECT_EQ(client.onFoundDirty(3, 0, 1, 1), 0u);
    EXPECT_EQ(socket.takeLines(), std::vector<std::string>{"set InCh/Gain 1 1 7\n"});
    // The value type selects the word, "set" for raw and "setn" for normalized, and the ratio is
    // read at the negotiated resolution of 200.
    ASSERT_EQ(deliver("OK scpmode valuetype normalized\nOK scpmode resolution 200\n"), 0u);
    EXPECT_EQ(client.onFoundDirty(3, 0, 1, 1), 0u);
    EXPECT_EQ(socket.takeLines(), std::vector<std::string>{"setn InCh/Gain 1 1 7\n"});
    EXPECT_EQ(log.calls.back(), "getRatio i0 x1 y1 at 200");

    parameters.failures["getRatio"] = 0x80000002;
    // Here a failing read is returned unchanged, in contrast to session zero, where an unreadable
    // value gives 0.
    EXPECT_EQ(client.onFoundDirty(3, 0, 1, 1), 0x80000002u);
    parameters.failures.clear();
    socket.setReportedRoom(5);
    EXPECT_EQ(client.onFoundDirty(3, 0, 1, 1), SCP::ScpBaseClient::kNotificationNotSent);
    EXPECT_EQ(socket.sent(), "");
}

TEST_F(BaseClientTest, SnapshotChangeIsSentOrReported)
{
    EXPECT_EQ(client.onSnapshotChanged(4, SCP::IScpParameterCallback::SS_CHANGED_CURRENT), 0u);
    EXPECT_EQ(socket.sent(), "ssrecall 4\n");
    socket.setReportedRoom(2);
    // "ssrecall 5" needs 11 bytes with its line end and only 2 are reported.
    EXPECT_EQ(client.onSnapshotChanged(5, SCP::IScpParameterCallback::SS_CHANGED_OTHER),
              SCP::ScpBaseClient::kNotificationNotSent);
    EXPECT_EQ(socket.sent(), "ssrecall 4\n");
}

// The callback is a plain function without a context argument, so its record has to be global; a
// test clears it before use.
std::vector<std::string> g_changes;

unsigned recordChange(unsigned short taskId, unsigned char session, unsigned index, unsigned x, unsigned y)
{
    g_changes.push_back(std::to_string(taskId) + "/" + std::to_string(session) + "/" + std::to_string(index) + "/" +
                        std::to_string(x) + "/" + std::to_string(y));
    return 0;
}

TEST(BaseClientCallbacks, ParameterChangeReachesTheCallback)
{
    SocketTables tables;
    SCP::ScpBaseClient client;
    ASSERT_EQ(client.initialize(&recordChange, tables.socket, nullptr, tables.device, tables.parameters, tables.meters),
              0u);
    g_changes.clear();
    EXPECT_EQ(client.onParameterChanged(1, 2, 3, 4), 2u);
    ASSERT_EQ(client.start(nullptr), 0u);
    EXPECT_EQ(client.onParameterChanged(1, 2, 3, 4), 0u);
    // The task number is 0, followed by the four arguments in order. The single entry also shows
    // that the call before start, answered with 2, never reached the callback.
    EXPECT_EQ(g_changes, std::vector<std::string>{"0/1/2/3/4"});
}

// A filter whose observer stops the client while a JSON line is being handled: the line's tables
// went with the JSON decoder, so the line must not reach a command.
class StoppingFilter : public SCP::ScpReceiveFilter {
public:
    explicit StoppingFilter(SCP::ScpBaseClient& client) : m_client(client) {}
    // Returning false lets the line pass, so a dropped line in the test comes from the stop and
    // not from the filter's verdict.
    bool isFiltered(u8, const SCP::ScpUnicodeStringTable&, const SCP::ScpUnicodeStringTable&) override
    {
        EXPECT_EQ(m_client.stop(), 0u);
        return false;
    }

private:
    SCP::ScpBaseClient& m_client;
};

TEST_F(BaseClientTest, FilterThatReplacesTheDecoderDropsTheLine)
{
    ASSERT_EQ(deliver("OK scpmode format json\n"), 0u);
    StoppingFilter filter(client);
    client.setReceiveFilter(&filter);
    // Two objects arrive in one read. The first is dropped after its filter call, and the second
    // must not reach the table either, since the decoder that was working through the read is
    // gone.
    EXPECT_EQ(deliver("{\"report\":\"NOTIFY\",\"command\":\"set\",\"address\":\"InCh/"
                      "Gain\",\"x\":0,\"y\":0,\"param\":4,\"text\":\"4\"}"
                      "{\"report\":\"NOTIFY\",\"command\":\"set\",\"address\":\"InCh/"
                      "Gain\",\"x\":0,\"y\":0,\"param\":5,\"text\":\"5\"}"),
              0u);
    EXPECT_EQ(log.joined(), "");
    EXPECT_EQ(client.sessionData().getScpFormat(), SCP::SCP_FORMAT_RAW);
}

} // namespace
