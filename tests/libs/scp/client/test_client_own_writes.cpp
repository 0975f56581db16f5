// The answers to the session engine's own requests: a "set" answered with the rack's value
// ("OKm", or "OK" with another value) leaves the table holding that value, a refused one
// ("ERROR", which names no command) has its cell read again, and a newer change of the cell is
// decided by its own answer. Everything else is as before: an "OK" that echoes the value stores
// nothing, reads store what they read.
#include "ScpClientFixture.h"

#include <ostream>
#include <vector>

using namespace scpclienttest;

namespace {

// Every step acts on InCh/Gain (index 0) at x, y 0.
enum class Op {
    Hold,       // the table holds value (the user changed it, or the rack's value came in)
    Set,        // the client writes value
    Get,        // the client reads the cell
    Reply,      // the rack's line arrives
    Reconnect,  // the connection ends and a new one begins
    Unreadable, // the table cannot tell what the cell holds
};

struct Step {
    Op op;
    u32 x;
    int value;
    const char* line;
};

Step hold(u32 x, int value)
{
    return Step{Op::Hold, x, value, nullptr};
}
Step set(u32 x, int value)
{
    return Step{Op::Set, x, value, nullptr};
}
Step get(u32 x)
{
    return Step{Op::Get, x, 0, nullptr};
}
Step reply(const char* line)
{
    return Step{Op::Reply, 0, 0, line};
}
Step reconnect()
{
    return Step{Op::Reconnect, 0, 0, nullptr};
}
Step unreadable(u32 x)
{
    return Step{Op::Unreadable, x, 0, nullptr};
}

struct OwnWrite {
    const char* name;
    std::vector<Step> steps;
    std::string sent;   // every line the client wrote
    std::string stores; // what the table was told to hold, in order
};

std::ostream& operator<<(std::ostream& out, const OwnWrite& each)
{
    return out << each.name;
}

const OwnWrite kOwnWrites[] = {
    {"EchoedValueStoresNothing",
     {hold(2, 44), set(2, 44), reply("OK set InCh/Gain 2 0 44 \"44\"")},
     "set InCh/Gain 2 0 44\n",
     ""},
    {"ClampedValueIsStored",
     {hold(2, 55), set(2, 55), reply("OKm set InCh/Gain 2 0 40 \"40\"")},
     "set InCh/Gain 2 0 55\n",
     "setValue s0 i0 x2 y0 int:40"},
    {"OtherValueAnsweredWithOkIsStored",
     {hold(2, 55), set(2, 55), reply("OK set InCh/Gain 2 0 54 \"54\"")},
     "set InCh/Gain 2 0 55\n",
     "setValue s0 i0 x2 y0 int:54"},
    {"RefusedWriteReadsTheCellAgain",
     {hold(2, 44), set(2, 44), reply("ERROR AccessDenied"), reply("OK get InCh/Gain 2 0 0")},
     "set InCh/Gain 2 0 44\nget InCh/Gain 2 0\n",
     "setValue s0 i0 x2 y0 int:0"},
    {"RefusedWriteInJsonReadsTheCellAgain",
     {reply("OK scpmode format json"), hold(2, 44), set(2, 44), reply("{\"report\":\"ERROR\",\"erroid\":\"ReadOnly\"}"),
      reply("{\"report\":\"OK\",\"command\":\"get\",\"address\":\"InCh/Gain\",\"x\":2,\"y\":0,\"param\":1}")},
     "{\"command\":\"set\",\"address\":\"InCh/Gain\",\"x\":2,\"y\":0,\"param\":44}\n"
     "{\"command\":\"get\",\"address\":\"InCh/Gain\",\"x\":2,\"y\":0}\n",
     "setValue s0 i0 x2 y0 int:1"},
    {"ErrorOfAnEarlierRequestIsNotTheWrites",
     {get(1), hold(2, 44), set(2, 44), reply("ERROR UnknownAddress"), reply("OK set InCh/Gain 2 0 44 \"44\"")},
     "get InCh/Gain 1 0\nset InCh/Gain 2 0 44\n",
     ""},
    {"LaterWriteOnItsWayDecides",
     {hold(2, 44), set(2, 44), hold(2, 45), set(2, 45), reply("ERROR AccessDenied"),
      reply("OKm set InCh/Gain 2 0 40 \"40\"")},
     "set InCh/Gain 2 0 44\nset InCh/Gain 2 0 45\n",
     "setValue s0 i0 x2 y0 int:40"},
    {"ChangeNotYetSentIsKept",
     {hold(2, 55), set(2, 55), hold(2, 56), reply("OKm set InCh/Gain 2 0 40 \"40\"")},
     "set InCh/Gain 2 0 55\n",
     ""},
    {"ChangeMadeBeforeTheRefusalIsKept",
     {hold(2, 44), set(2, 44), hold(2, 46), reply("ERROR AccessDenied")},
     "set InCh/Gain 2 0 44\n",
     ""},
    {"ChangeMadeWhileTheCellIsReadAgainIsKept",
     {hold(2, 44), set(2, 44), reply("ERROR AccessDenied"), hold(2, 46), reply("OK get InCh/Gain 2 0 0")},
     "set InCh/Gain 2 0 44\nget InCh/Gain 2 0\n",
     ""},
    {"WriteAfterTheRereadDecides",
     {hold(2, 44), set(2, 44), reply("ERROR AccessDenied"), hold(2, 45), set(2, 45), reply("OK get InCh/Gain 2 0 0"),
      reply("OK set InCh/Gain 2 0 45 \"45\"")},
     "set InCh/Gain 2 0 44\nget InCh/Gain 2 0\nset InCh/Gain 2 0 45\n",
     ""},
    {"ReplyOfAnotherCellLeavesTheWriteAwaited",
     {hold(2, 44), set(2, 44), reply("OKm set InCh/Gain 3 0 40 \"40\""), reply("ERROR AccessDenied")},
     "set InCh/Gain 2 0 44\nget InCh/Gain 2 0\n",
     ""},
    {"UnansweredWriteIsPassedOver",
     {hold(2, 44), set(2, 44), hold(3, 50), set(3, 50), reply("OKm set InCh/Gain 3 0 40 \"40\""),
      reply("ERROR AccessDenied")},
     "set InCh/Gain 2 0 44\nset InCh/Gain 3 0 50\n",
     "setValue s0 i0 x3 y0 int:40"},
    {"ReadOnItsWayDoesNotUndoALaterWrite",
     {get(2), hold(2, 44), set(2, 44), reply("OK get InCh/Gain 2 0 0"), reply("OK set InCh/Gain 2 0 44 \"44\"")},
     "get InCh/Gain 2 0\nset InCh/Gain 2 0 44\n",
     ""},
    {"ReadOnItsWayBeforeARefusedWrite",
     {get(2), hold(2, 44), set(2, 44), reply("OK get InCh/Gain 2 0 0"), reply("ERROR AccessDenied"),
      reply("OK get InCh/Gain 2 0 0")},
     "get InCh/Gain 2 0\nset InCh/Gain 2 0 44\nget InCh/Gain 2 0\n",
     "setValue s0 i0 x2 y0 int:0"},
    {"ReadsStoreWhatTheyRead",
     {get(1), reply("OK get InCh/Gain 1 0 7")},
     "get InCh/Gain 1 0\n",
     "setValue s0 i0 x1 y0 int:7"},
    {"RefusedRereadEndsThere",
     {hold(2, 44), set(2, 44), reply("ERROR AccessDenied"), reply("ERROR NoPermission")},
     "set InCh/Gain 2 0 44\nget InCh/Gain 2 0\n",
     ""},
    {"ErrorWithNothingAwaitedReadsNothing", {reply("ERROR AccessDenied")}, "", ""},
    {"NothingIsAwaitedOnANewConnection",
     {hold(2, 44), set(2, 44), reconnect(), reply("ERROR AccessDenied")},
     "set InCh/Gain 2 0 44\n",
     ""},
    // The rack's lines come in order: a notification between a write and its answer came before
    // the rack took the write, and the answer states what the rack holds after it.
    {"NotificationCrossingTheWriteLeavesItsAnswerDeciding",
     {hold(2, 50), set(2, 50), reply("NOTIFY set InCh/Gain 2 0 20 \"20\""), reply("OK set InCh/Gain 2 0 50 \"50\"")},
     "set InCh/Gain 2 0 50\n",
     "setValue s0 i0 x2 y0 int:20; setValue s0 i0 x2 y0 int:50"},
    {"NotificationCrossingTwoWritesLeavesTheNewestDeciding",
     {hold(2, 50), set(2, 50), hold(2, 60), set(2, 60), reply("NOTIFY set InCh/Gain 2 0 20 \"20\""),
      reply("OK set InCh/Gain 2 0 50 \"50\""), reply("OKm set InCh/Gain 2 0 40 \"40\"")},
     "set InCh/Gain 2 0 50\nset InCh/Gain 2 0 60\n",
     "setValue s0 i0 x2 y0 int:20; setValue s0 i0 x2 y0 int:40"},
    {"NotificationCrossingARefusedWriteLeavesTheRereadDeciding",
     {hold(2, 50), set(2, 50), reply("ERROR AccessDenied"), reply("NOTIFY set InCh/Gain 2 0 20 \"20\""),
      reply("NOTIFY set InCh/Gain 2 0 25 \"25\""), reply("OK get InCh/Gain 2 0 25")},
     "set InCh/Gain 2 0 50\nget InCh/Gain 2 0\n",
     "setValue s0 i0 x2 y0 int:20; setValue s0 i0 x2 y0 int:25; setValue s0 i0 x2 y0 int:25"},
    {"ChangeMadeAfterTheNotificationIsKept",
     {hold(2, 50), set(2, 50), reply("NOTIFY set InCh/Gain 2 0 20 \"20\""), hold(2, 55),
      reply("OK set InCh/Gain 2 0 50 \"50\"")},
     "set InCh/Gain 2 0 50\n",
     "setValue s0 i0 x2 y0 int:20"},
    {"NotificationOfAnotherCellLeavesTheAnswerEchoed",
     {hold(2, 50), set(2, 50), reply("NOTIFY set InCh/Gain 3 0 20 \"20\""), reply("OK set InCh/Gain 2 0 50 \"50\"")},
     "set InCh/Gain 2 0 50\n",
     "setValue s0 i0 x3 y0 int:20"},
    {"TableThatCannotTellWhatItHoldsIsNotReadAgain",
     {hold(2, 44), set(2, 44), unreadable(2), reply("ERROR AccessDenied")},
     "set InCh/Gain 2 0 44\n",
     ""},
};

class OwnWrites : public BaseClientTest, public testing::WithParamInterface<OwnWrite> {
protected:
    void SetUp() override
    {
        BaseClientTest::SetUp();
        parameters.keepsValues = true;
    }

    void run(const std::vector<Step>& steps)
    {
        for (const Step& step : steps) {
            switch (step.op) {
            case Op::Hold:
                parameters.values[Position(0, step.x, 0)] = step.value;
                break;
            case Op::Set:
                ASSERT_EQ(client.sendSET(0, step.x, 0, step.value), 0u);
                break;
            case Op::Get:
                ASSERT_EQ(client.sendGET(0, step.x, 0), 0u);
                break;
            case Op::Reply:
                ASSERT_EQ(deliver(std::string(step.line) + "\n"), 0u);
                break;
            case Op::Reconnect:
                ASSERT_EQ(client.onDisconnected(socket.getUserId(), 0), 0u);
                ASSERT_EQ(client.onConnected(socket.getUserId(), 0), 0u);
                break;
            case Op::Unreadable:
                parameters.unreadable.push_back(Position(0, step.x, 0));
                break;
            }
        }
    }

    std::string stores() const
    {
        CallLog stored;
        for (const std::string& call : log.calls) {
            if (call.rfind("set", 0) == 0)
                stored.add(call);
        }
        return stored.joined();
    }
};

TEST_P(OwnWrites, LeaveTheTableHoldingTheRacksValue)
{
    run(GetParam().steps);
    EXPECT_EQ(socket.takeSent(), GetParam().sent);
    EXPECT_EQ(stores(), GetParam().stores);
}

INSTANTIATE_TEST_SUITE_P(Answers, OwnWrites, testing::ValuesIn(kOwnWrites),
                         [](const testing::TestParamInfo<OwnWrite>& tested) { return tested.param.name; });

TEST_F(OwnWrites, RereadThatCannotGoOutIsSentByTheTimer)
{
    run({hold(2, 44), set(2, 44)});
    socket.setReportedRoom(0);
    run({reply("ERROR AccessDenied")});
    EXPECT_EQ(socket.takeSent(), "set InCh/Gain 2 0 44\n");
    EXPECT_EQ(client.onTimer(), 0u);
    EXPECT_EQ(socket.takeSent(), "");
    socket.setReportedRoom(SCP::ScpBaseClient::kLineBufferSize);
    EXPECT_EQ(client.onTimer(), 0u);
    EXPECT_EQ(socket.takeSent(), "get InCh/Gain 2 0\n");
    run({reply("OK get InCh/Gain 2 0 0")});
    EXPECT_EQ(stores(), "setValue s0 i0 x2 y0 int:0");
    EXPECT_EQ(client.onTimer(), 0u);
    EXPECT_EQ(socket.takeSent(), "");
}

TEST_F(OwnWrites, FullBookWritesNothingUntilAnAnswerFreesRoom)
{
    // Every request awaits its answer: a further one is refused, not sent, so that no answer is
    // left without its request; the caller keeps the change and sends it again.
    const u32 capacity = SCP::ScpRequestQueue::kCapacity;
    for (u32 x = 0; x < capacity; ++x) {
        parameters.values[Position(0, x, 0)] = static_cast<int>(x);
        ASSERT_EQ(client.sendSET(0, x, 0, static_cast<int>(x)), 0u);
    }
    (void)socket.takeSent();
    parameters.values[Position(0, capacity, 0)] = 7;
    EXPECT_EQ(client.sendSET(0, capacity, 0, 7), SCP::ScpBaseClient::kNotSent);
    EXPECT_EQ(client.sendGET(0, 1, 0), SCP::ScpBaseClient::kNotSent);
    EXPECT_EQ(socket.takeSent(), "");
    // The oldest refused: its reread takes the room its answer made.
    run({reply("ERROR AccessDenied")});
    EXPECT_EQ(socket.takeSent(), "get InCh/Gain 0 0\n");
    EXPECT_EQ(client.sendSET(0, capacity, 0, 7), SCP::ScpBaseClient::kNotSent);
    // The next answered with a clamp: stored, and there is room for the waiting change.
    run({reply("OKm set InCh/Gain 1 0 0 \"0\"")});
    EXPECT_EQ(stores(), "setValue s0 i0 x1 y0 int:0");
    EXPECT_EQ(client.sendSET(0, capacity, 0, 7), 0u);
    EXPECT_EQ(socket.takeSent(), "set InCh/Gain " + std::to_string(capacity) + " 0 7\n");
}

} // namespace
