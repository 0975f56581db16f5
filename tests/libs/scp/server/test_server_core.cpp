// The server core: reading lines across socket reads, the JSON form, sessions, change and meter
// notifications, keep-alive supervision and full send buffers.
#include "ServerTestSupport.h"

namespace servertest {
namespace {

using ReplyLines = std::vector<std::string>;

// Child numbers start at 1 while the server's own session index starts at 0. Child 1, connected
// here for each test, is therefore session 0 in direct calls such as run(0, ...) or
// sendToClient(0, ...).
class ServerCore : public ServerFixture {
protected:
    void SetUp() override
    {
        // The base fixture has to be set up first, because connect() works on the server and
        // socket it prepares.
        ServerFixture::SetUp();
        connect(1);
    }
};

TEST_F(ServerCore, TwoRequestsInOneReadAreAnsweredInOrder)
{
    feed(1, "prmnum\nmtrnum\n");
    EXPECT_EQ(take(1), (ReplyLines{"OK prmnum 6", "OK mtrnum 3"}));
}

TEST_F(ServerCore, RequestSplitOverReadsIsAnsweredAfterTheLast)
{
    // The piece ends inside the address and has no line end, so it must be kept and joined with
    // the next read. Answering early would give an error for "Test:Ga" and another for "in 0 0".
    feed(1, "get Test:Ga");
    EXPECT_TRUE(take(1).empty());
    feed(1, "in 0 0\n");
    EXPECT_EQ(take(1), ReplyLines{"OK get Test:Gain 0 0 0"});
}

TEST_F(ServerCore, ReadsLargerThanOneBufferAreAllAnswered)
{
    std::string many;
    for (int i = 0; i < 200; ++i)
        many += "mtrnum\n";
    // The 200 requests of 7 bytes make 1400 bytes, twice this chunk, so a server that stopped
    // after one read would leave half of them unanswered.
    socket.child(1).setReceiveChunk(700);
    feed(1, many);
    EXPECT_EQ(take(1), ReplyLines(200, "OK mtrnum 3"));
}

TEST_F(ServerCore, EmptyLinesAndCrLfAreNotAnswered)
{
    // Lines that are empty or hold only spaces get no reply, not even an error. The carriage
    // return before the line feed is dropped, otherwise the command word would be "ssnum\r" and
    // unknown.
    feed(1, "\n\n  \nssnum\r\n");
    EXPECT_EQ(take(1), ReplyLines{"OK ssnum 3"});
}

TEST_F(ServerCore, FailingLineIsFollowedByNormalOnes)
{
    // An error costs just its own line: the rest of the same read is still carried out, and the
    // error keeps its place in the order of replies.
    feed(1, "nonsense\nssnum\n");
    EXPECT_EQ(take(1), (ReplyLines{"ERROR UnknownCommand", "OK ssnum 3"}));
}

TEST_F(ServerCore, CharacterSplitAcrossReadsArrivesWhole)
{
    ask("scpmode encoding utf8");
    // C3 A9 is one UTF-8 character, cut here after its lead byte. The decoder has to carry that
    // byte over to the next read; handling each read on its own would spoil the character.
    feed(1, "event identify \"\xC3");
    feed(1, "\xA9t\xC3\xA9\"\n");
    EXPECT_EQ(take(1), ReplyLines{"OK event identify \"\xC3\xA9t\xC3\xA9\""});
}

TEST_F(ServerCore, AsciiEncodingWritesOtherCharactersAsQuestionMarks)
{
    // Each two-byte character comes back as a single question mark. Input is thus decoded as UTF-8
    // even while the session writes ASCII, and the replacement counts characters, not bytes.
    EXPECT_EQ(ask("event identify \"\xC3\xA9t\xC3\xA9\""), "OK event identify \"?t?\"");
}

TEST_F(ServerCore, FormatChangeIsAnsweredInTheNewForm)
{
    // The new format already applies to the reply that confirms it, so a client has to be ready
    // for JSON before it reads this answer.
    EXPECT_EQ(ask("scpmode format json"),
              "{\"report\":\"OK\",\"command\":\"scpmode\",\"tag\":\"format\",\"data\":\"json\"}");
    // No line feed follows the object: its closing brace completes the request. With x given as
    // "all" the reply carries the whole row as an array of eight values instead of one number.
    feed(1, "{\"command\":\"get\",\"address\":\"Test:Gain\",\"x\":\"all\",\"y\":1}");
    EXPECT_EQ(take(1),
              ReplyLines{"{\"report\":\"OK\",\"command\":\"get\",\"address\":\"Test:Gain\",\"x\":\"all\",\"y\":1,"
                         "\"param\":[0,0,0,0,0,0,0,0]}"});
}

TEST_F(ServerCore, JsonRequestsWithQuotedCommandWordsAndErrors)
{
    ask("SCPMODE FORMAT JSON");
    // Command words and addresses match without regard to case, and the reply uses the table's
    // spelling, so "test:gain" returns as "Test:Gain". An object without a command is answered as
    // an unknown command, and neither error keeps the next object from being handled.
    feed(1, "{\"command\":\"SET\", \"address\":\"test:gain\", \"x\":1, \"y\":0, \"param\":-7}\n"
            "{\"address\":\"Test:Gain\"}\n"
            "{\"command\":\"set\",\"address\":\"Test:Status\",\"x\":0,\"y\":0,\"param\":1}");
    EXPECT_EQ(take(1), (ReplyLines{"{\"report\":\"OK\",\"command\":\"set\",\"address\":\"Test:Gain\",\"x\":1,\"y\":0,"
                                   "\"param\":-7,\"text\":\"-7dB\"}",
                                   "{\"report\":\"ERROR\",\"erroid\":\"UnknownCommand\"}",
                                   "{\"report\":\"ERROR\",\"erroid\":\"ReadOnly\"}"}));
}

TEST_F(ServerCore, JsonSyntaxErrorIsNotAnsweredAndDecodingGoesOn)
{
    ask("scpmode format json");
    // The stray bracket is skipped silently, unlike an unknown command, which gets an error line.
    // The decoder must start afresh at the next brace or the session would stay stuck.
    feed(1, "]{\"command\":\"ssnum\"}");
    EXPECT_EQ(take(1), ReplyLines{"{\"report\":\"OK\",\"command\":\"ssnum\",\"number\":3}"});
}

TEST_F(ServerCore, SetIsAnsweredToTheWriterAndNotifiedInEachSessionsForm)
{
    connect(2);
    connect(3);
    ask("scpmode valuetype normalized", 2);
    ask("scpmode format json", 3);
    // The writer gets the reply with the plain value, while each receiver's own modes shape its
    // notification: session 2 sees setn with 571, session 3 a JSON object with -20.
    EXPECT_EQ(ask("set Test:Gain 1 0 -20"), "OK set Test:Gain 1 0 -20 \"-20dB\"");
    EXPECT_EQ(take(2), ReplyLines{"NOTIFY setn Test:Gain 1 0 571 \"-20dB\""});
    EXPECT_EQ(take(3),
              ReplyLines{"{\"report\":\"NOTIFY\",\"command\":\"set\",\"address\":\"Test:Gain\",\"x\":1,\"y\":0,"
                         "\"param\":-20,\"text\":\"-20dB\"}"});
}

// Whichever session writes, every other one is told and the writer only gets its answer: the
// first session (child 1) is told of the others' writes like any other.
class SetFromEverySession : public ServerCore, public ::testing::WithParamInterface<s8> {};

TEST_P(SetFromEverySession, NotifiesEveryOtherSessionOnce)
{
    connect(2);
    connect(3);
    const s8 writer = GetParam();
    EXPECT_EQ(ask("set Test:Gain 1 0 -20", writer), "OK set Test:Gain 1 0 -20 \"-20dB\"");
    // ask() has already taken the writer's answer, so its expected list is empty here. A
    // notification echoed to the writer would show up as an extra line.
    for (s8 child = 1; child <= 3; ++child) {
        const ReplyLines expected =
            child == writer ? ReplyLines{} : ReplyLines{"NOTIFY set Test:Gain 1 0 -20 \"-20dB\""};
        // s8 is a character type, and without the cast to int the stream would print a control
        // character instead of the number.
        EXPECT_EQ(take(child), expected) << "child " << int(child);
    }
}

INSTANTIATE_TEST_SUITE_P(Writers, SetFromEverySession, ::testing::Values(s8{1}, s8{2}, s8{3}),
                         [](const ::testing::TestParamInfo<s8>& testInfo) {
                             return "child" + std::to_string(int(testInfo.param));
                         });

TEST_F(ServerCore, NormalizedNotificationUsesTheReceiversResolution)
{
    connect(2);
    ask("scpmode valuetype normalized", 2);
    // Resolution belongs to the receiving session. The same -20 that is 571 without this command
    // becomes 5714 here, one decimal place finer, although the writer works with plain values.
    ask("scpmode resolution 10000", 2);
    ask("set Test:Gain 1 0 -20");
    EXPECT_EQ(take(2), ReplyLines{"NOTIFY setn Test:Gain 1 0 5714 \"-20dB\""});
}

TEST_F(ServerCore, TargetedNotificationReachesTheWriterItself)
{
    // The value goes straight into the table, so no set command has caused a notification and the
    // line below can come just from the targeted call.
    parameter.setStored(0, 2, 0, 3);
    EXPECT_EQ(server->onFoundDirtyWithTarget(0, 0, 2, 0), 0u);
    EXPECT_EQ(take(1), ReplyLines{"NOTIFY set Test:Gain 2 0 3 \"3dB\""});
    // The first argument picks the session by index. Session 1 is not connected and gives 4,
    // whereas 9 lies beyond the three children and is passed over with 0.
    EXPECT_EQ(server->onFoundDirtyWithTarget(1, 0, 2, 0), 4u);
    EXPECT_EQ(server->onFoundDirtyWithTarget(9, 0, 2, 0), 0u);
}

TEST_F(ServerCore, SnapshotChangeOtherThanCurrentSendsNothing)
{
    // Both kinds of change return 0, so the result does not tell whether a line went out; the sent
    // lines have to be checked.
    EXPECT_EQ(server->onSnapshotChanged(2, SCP::IScpParameterCallback::SS_CHANGED_OTHER), 0u);
    EXPECT_TRUE(take(1).empty());
    EXPECT_EQ(server->onSnapshotChanged(2, SCP::IScpParameterCallback::SS_CHANGED_CURRENT), 0u);
    EXPECT_EQ(take(1), ReplyLines{"NOTIFY sscurrent 2"});
}

TEST_F(ServerCore, DeviceStatusChangeReachesEverySession)
{
    connect(3);
    EXPECT_EQ(server->onDeviceStatusChanged(L"runmode", L"emergency"), 0u);
    EXPECT_EQ(take(1), ReplyLines{"NOTIFY devstatus \"runmode\" \"emergency\""});
    EXPECT_EQ(take(3), ReplyLines{"NOTIFY devstatus \"runmode\" \"emergency\""});
    // With child 3 failing, child 1 must still get its line. The failure is reported through the
    // result of the whole call and does not cancel delivery to the others.
    socket.child(3).failSends(0x80000084u);
    EXPECT_EQ(server->onDeviceStatusChanged(L"error", L"nothing"), SCP::ScpServerStatus::DeliveryFailed);
    EXPECT_EQ(take(1), ReplyLines{"NOTIFY devstatus \"error\" \"nothing\""});
}

TEST_F(ServerCore, SessionWithoutRoomMissesLinesWholeAndOthersGetThem)
{
    connect(2);
    connect(3);
    // Ten bytes are too few for the notification, and it is left out whole, since a partial line
    // would corrupt the client's stream. The later reply "OK ssnum 3" with its line feed needs 11
    // bytes and is held back too.
    socket.child(2).setRoom(10);
    ask("set Test:Gain 0 1 4");
    EXPECT_TRUE(socket.child(2).sent().empty());
    EXPECT_EQ(take(3), ReplyLines{"NOTIFY set Test:Gain 0 1 4 \"4dB\""});
    feed(2, "ssnum\n");
    EXPECT_TRUE(socket.child(2).sent().empty());
}

// A client that pipelines requests and reads all the time: the replies fill the send ring faster
// than the client drains it, and every request is still answered, in order.
TEST_F(ServerCore, PipelinedRequestsWaitForSendRoomAndAreAllAnswered)
{
    testsupport::MemoryStream& child = socket.child(1);
    child.setSentTakesRoom(true); // the room comes back as the test takes what was sent
    // Each reply is 12 bytes with its line feed, so 4000 bytes hold at most 333 of the 600
    // replies. The first pass must therefore stop early and leave requests unread in the socket.
    child.setRoom(4000);
    child.setReceiveChunk(100);
    std::string many;
    for (int i = 0; i < 600; ++i)
        many += "mtrnum\n";
    feed(1, many);
    ReplyLines answered = take(1);
    EXPECT_LT(answered.size(), 600u);
    EXPECT_GT(child.waiting(), 0u) << "the requests that cannot be answered yet stay unread";
    // Freed room alone does not restart the reading: onSent() makes the server take up the unread
    // requests. The bound of 100 rounds turns a stall into a failed comparison instead of an
    // endless loop.
    for (int round = 0; round < 100 && answered.size() < 600; ++round) {
        // The client has read everything sent so far.
        EXPECT_EQ(server->onSent(0, 1), 0u);
        const ReplyLines more = take(1);
        answered.insert(answered.end(), more.begin(), more.end());
    }
    EXPECT_EQ(answered, ReplyLines(600, "OK mtrnum 3"));
    EXPECT_EQ(child.waiting(), 0u);
}

// A client that stops reading for good is not answered at a loss; its keep-alive ends it.
TEST_F(ServerCore, ClientThatStopsReadingIsEndedByItsKeepAlive)
{
    ManualClock clock;
    ask("scpmode keepalive 1000");
    testsupport::MemoryStream& child = socket.child(1);
    // The two replies need 23 bytes and would fit into 100, yet neither is sent. The server wants
    // more free room than that before it takes up a request, so a small remaining room already
    // stops the reading.
    child.setRoom(100);
    feed(1, "ssnum\nprmnum\n");
    EXPECT_TRUE(take(1).empty());
    clock.advance(1500);
    feed(1, "mtrnum\n"); // arrives but is not read
    // This reaches 2000 ms, twice the keep-alive, since the last request that was read. Had the
    // unread request at 1500 ms counted as a sign of life, the session would have lasted until
    // 3500 ms.
    clock.advance(500);
    EXPECT_EQ(server->onTimer(), 0u);
    EXPECT_EQ(child.disconnectCalls(), 1u);
    EXPECT_TRUE(take(1).empty());
}

TEST_F(ServerCore, SilentSessionIsDroppedAfterTwiceItsKeepAlive)
{
    ManualClock clock;
    ask("scpmode keepalive 1000");
    // The limit is twice the agreed interval, 2000 ms for 1000, and this stops one millisecond
    // short of it.
    clock.advance(1999);
    EXPECT_EQ(server->onTimer(), 0u);
    EXPECT_EQ(socket.child(1).disconnectCalls(), 0u);
    // An empty line gets no reply but counts as a sign of life and restarts the 2000 ms. A client
    // can use it as a cheap keep-alive.
    feed(1, "\n");
    clock.advance(1999);
    EXPECT_EQ(server->onTimer(), 0u);
    EXPECT_EQ(socket.child(1).disconnectCalls(), 0u);
    // Exactly 2000 ms after the empty line the limit is reached, so the comparison includes the
    // limit itself.
    clock.advance(1);
    EXPECT_EQ(server->onTimer(), 0u);
    EXPECT_EQ(socket.child(1).disconnectCalls(), 1u);
    disconnect(1);
    EXPECT_FALSE(server->getChildSessionData(s8(1))->isEnabled());
}

TEST_F(ServerCore, RefusedKeepAliveLeavesTheSupervisionAsItWas)
{
    ManualClock clock;
    // 1000 is accepted elsewhere and 999 is refused. A refused value must not switch supervision
    // on: a new session has none, so even 60 seconds of silence do not end it.
    ask("scpmode keepalive 999");
    clock.advance(60000);
    EXPECT_EQ(server->onTimer(), 0u);
    EXPECT_EQ(socket.child(1).disconnectCalls(), 0u);
}

TEST_F(ServerCore, MeterLinesFollowTheIntervalAndStopWhenTheSubscriptionLapses)
{
    ManualClock clock;
    ask("mtrstart Test:Level 200");
    clock.advance(199);
    EXPECT_EQ(server->onTimer(), 0u);
    EXPECT_TRUE(take(1).empty());
    clock.advance(1);
    EXPECT_EQ(server->onTimer(), 0u);
    EXPECT_EQ(take(1), ReplyLines{"NOTIFY mtr Test:Level level 01 02 0a ff"});
    // No time has passed since the last call, so nothing is due. Lines depend on elapsed time and
    // not on how often the timer runs.
    EXPECT_EQ(server->onTimer(), 0u);
    EXPECT_TRUE(take(1).empty());
    // The first line came at 200 ms; 48 more ticks lead to 9800 ms with one line each.
    for (int tick = 0; tick < 48; ++tick) {
        clock.advance(200);
        EXPECT_EQ(server->onTimer(), 0u);
    }
    EXPECT_EQ(take(1).size(), 48u);
    // 10000 ms after the mtrstart.
    clock.advance(200);
    // At 10000 ms a line would be due as well, but the subscription lapses at that same moment and
    // the lapse wins.
    EXPECT_EQ(server->onTimer(), 0u);
    EXPECT_TRUE(take(1).empty());
}

TEST_F(ServerCore, MeterLinesCarryAtMost150ValuesAndNeverMoreThanTheTableHolds)
{
    ManualClock clock;
    ask("mtrstart Test:Peak 0");
    ask("mtrstart Test:Short 0");
    clock.advance(1);
    EXPECT_EQ(server->onTimer(), 0u);
    const ReplyLines lines = take(1);
    ASSERT_EQ(lines.size(), 2u);
    // Each value takes three characters, a space and two hex digits, so 150 values add 450 to the
    // 25 characters of the head. The line length thus shows that the list was cut at 150.
    EXPECT_EQ(lines[0].size(), std::string("NOTIFY mtr Test:Peak hold").size() + 150 * 3);
    EXPECT_EQ(lines[1], "NOTIFY mtr Test:Short level 09 08 07");
}

TEST_F(ServerCore, TwoSessionsGetTheirOwnMeterLines)
{
    ManualClock clock;
    connect(2);
    ask("mtrstart Test:Level 100");
    ask("mtrstart Test:Level 300", 2);
    // 600 ms pass in steps of 100, giving six lines at interval 100 and two at interval 300. Both
    // sessions watch the same meter, so the due times must be kept per session.
    for (int tick = 0; tick < 6; ++tick) {
        clock.advance(100);
        EXPECT_EQ(server->onTimer(), 0u);
    }
    EXPECT_EQ(take(1).size(), 6u);
    EXPECT_EQ(take(2).size(), 2u);
}

TEST_F(ServerCore, SubscriptionsEndWithTheirSession)
{
    ManualClock clock;
    ask("mtrstart Test:Level 100");
    disconnect(1);
    // The same child number is used again, so a subscription left behind by the old session would
    // send to the new client. 500 ms are enough for it to show.
    connect(1);
    clock.advance(500);
    EXPECT_EQ(server->onTimer(), 0u);
    EXPECT_TRUE(take(1).empty());
}

TEST_F(ServerCore, NewConnectionStartsWithDefaultsAndWithoutTheOldHalfLine)
{
    ask("scpmode format json");
    // Two leftovers could harm the next client: the JSON format and the unfinished object. The
    // plain request after reconnecting is answered only if both are gone.
    feed(1, "{\"command\":\"ssn");
    disconnect(1);
    connect(1);
    EXPECT_EQ(ask("ssnum"), "OK ssnum 3");
    ask("scpmode encoding utf8");
    // The same check in the line format: a kept half line would turn the next request into "prmnum
    // 1 2ssnum".
    feed(1, "prmnum 1 2");
    disconnect(1);
    connect(1);
    EXPECT_EQ(ask("ssnum"), "OK ssnum 3");
}

TEST_F(ServerCore, SessionsAreAddedAndDeletedOnce)
{
    EXPECT_EQ(server->addChildSession(1), SCP::ScpServerStatus::AlreadyEnabled);
    // Valid child numbers run from 1 to 3, so 4 and 0 are both refused with 5. Deleting a session
    // that is not enabled, or deleting it twice, gives the same status.
    EXPECT_EQ(server->addChildSession(4), 5u);
    EXPECT_EQ(server->addChildSession(0), 5u);
    EXPECT_EQ(server->deleteChildSession(2), 5u);
    EXPECT_EQ(server->deleteChildSession(1), 0u);
    EXPECT_EQ(server->deleteChildSession(1), 5u);
    EXPECT_EQ(server->getChildSessionData(s8(4)), nullptr);
    // The argument type selects the numbering: u8 is the index from 0, s8 the child number from 1,
    // so index 2 and child 3 are the same session. Changing the type of a variable passed here
    // silently picks the neighbouring session.
    EXPECT_EQ(server->getChildSessionData(u8(2)), server->getChildSessionData(s8(3)));
}

TEST_F(ServerCore, RunRefusesWhatItCannotTake)
{
    // A value other than 0 shows that the refused call clears the count instead of leaving it
    // alone.
    u32 used = 7;
    EXPECT_EQ(server->run(0, nullptr, 3, used), 2u);
    EXPECT_EQ(used, 0u);
    const u8 bytes[] = {'s', 's', 'n', 'u', 'm', '\n'};
    EXPECT_EQ(server->run(0, bytes, 0, used), 0u);
    // Session 1 is not connected. The status differs from the 2 for a null buffer, so a caller can
    // tell bad data from a missing session.
    EXPECT_EQ(server->run(1, bytes, sizeof(bytes), used), 5u);
    EXPECT_EQ(server->run(0, bytes, sizeof(bytes), used), 0u);
    EXPECT_EQ(used, sizeof(bytes));
    const u8 unknown[] = {'x', '\n'};
    // The status reports the failed request although the input was used and the error line was
    // sent. It does not ask the caller to repeat the data.
    EXPECT_EQ(server->run(0, unknown, sizeof(unknown), used), SCP::ScpServerStatus::AnsweredWithError);
    EXPECT_EQ(take(1), (ReplyLines{"OK ssnum 3", "ERROR UnknownCommand"}));
}

TEST_F(ServerCore, DirectSendsReportRoomAndMissingSockets)
{
    const u8 line[] = {'h', 'i', '\n'};
    EXPECT_EQ(server->sendToClient(0, line, sizeof(line)), 0u);
    EXPECT_EQ(server->sendToClient(1, line, sizeof(line)), SCP::ScpServerStatus::NoChildSocket);
    socket.child(1).setRoom(2);
    // The line has three bytes and there is room for two, so it is refused whole. A full buffer
    // gives 7, distinct from a failing or missing socket.
    EXPECT_EQ(server->sendToClient(0, line, sizeof(line)), 7u);
    socket.child(1).setRoom(100);
    socket.child(1).failSends(0x80000084u);
    EXPECT_EQ(server->sendToClient(0, line, sizeof(line)), SCP::ScpServerStatus::SendFailed);
    socket.child(1).failSends(0);
    EXPECT_EQ(server->sendError(0, SCP::SCP_FORMAT_JSON, SCP::SCP_ENCODING_ASCII, 0x80000020u), 0u);
    // Status 0 is no error, so there is no line to build and the call fails. The status above has
    // no name of its own and goes out as InternalError.
    EXPECT_EQ(server->sendError(0, SCP::SCP_FORMAT_RAW, SCP::SCP_ENCODING_ASCII, 0u), SCP::ScpServerStatus::SendFailed);
    EXPECT_EQ(take(1), (ReplyLines{"hi", "{\"report\":\"ERROR\",\"erroid\":\"InternalError\"}"}));
}

// A meter table without addresses leaves every session unusable: nothing is ever answered.
TEST(ServerWithoutMeters, NeverEnablesASession)
{
    testsupport::MemoryNetwork network;
    FakeServerSocket socket(network, 1);
    TestParameterTable parameter;
    SCP::ScpMeter meter;
    SCP::ScpDeviceController device;
    auto* server = static_cast<SCP::ScpServer*>(SCP::createScpServer(0));
    ASSERT_NE(server, nullptr);
    ASSERT_EQ(server->initialize(nullptr, socket, device, parameter, meter), 0u);
    socket.openChild(1);
    // Accepting succeeds although the session stays disabled; the return value alone does not show
    // that a client can be served.
    EXPECT_EQ(server->onAccepted(0, 0, 1), 0u);
    EXPECT_FALSE(server->getChildSessionData(s8(1))->isEnabled());
    socket.child(1).inject("ssnum\n");
    EXPECT_EQ(server->onReceived(0, 1), 0u);
    EXPECT_TRUE(socket.child(1).sent().empty());
    EXPECT_EQ(SCP::destroyScpServer(server), 0u);
}

TEST(ServerWithoutInitialize, RefusesSocketEvents)
{
    auto* server = static_cast<SCP::ScpServer*>(SCP::createScpServer(0));
    ASSERT_NE(server, nullptr);
    EXPECT_EQ(server->onAccepted(0, 0, 1), KLIB_E_FAIL);
    EXPECT_EQ(server->onReceived(0, 1), KLIB_E_FAIL);
    // The timer has nothing to do yet and returns 0, while socket events and the meter check
    // report failure.
    EXPECT_EQ(server->onTimer(), 0u);
    EXPECT_EQ(server->checkMeter(0), SCP::ScpServerStatus::DeliveryFailed);
    EXPECT_EQ(SCP::destroyScpServer(server), 0u);
}

} // namespace
} // namespace servertest
