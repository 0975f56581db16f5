// The simulated rack's fault switches and log, seen from a plain client.
#include "SimRackFixture.h"

#include <functional>
#include <ostream>
#include <thread>

namespace simracktest {
namespace {

using simrack::ReplyAction;
using simrack::ReplyRule;

// Each test begins with one plain client connected and known to the rack.
class Faults : public RackTest {
protected:
    void SetUp() override
    {
        RackTest::SetUp();
        ASSERT_TRUE(client.connect());
        // The client's connect can succeed before the rack has accepted the connection. Without
        // this wait, a switch that acts on existing connections, such as disconnectAll, could miss
        // it.
        ASSERT_TRUE(rack->waitForConnections(1));
    }
    LineClient client;
};

TEST_F(Faults, WithheldReplyNeverComesAndOthersStillDo)
{
    // The request below is written in lower case, so this also shows that rules match addresses
    // regardless of case, while the log keeps the line as it was sent.
    rack->addReplyRule(ReplyRule{"get", "IO:Current/Dev/MuteOn"});
    ASSERT_TRUE(client.sendLine("get io:current/dev/muteon 0 0"));
    // ask() returns the next reply that is no notification, so a reply to the withheld request
    // would show up here in place of this one.
    EXPECT_EQ(client.ask("devstatus error"), "OK devstatus error \"nothing\"");
    EXPECT_TRUE(rack->waitForLine("get io:current/dev/muteon 0 0"));
    // The rule names one address; a read of another is answered as usual.
    EXPECT_EQ(client.ask("get IO:Current/Dev/ExecMode 0 0"), "OK get IO:Current/Dev/ExecMode 0 0 0");
}

TEST_F(Faults, DelayedReplyComesAfterLaterOnes)
{
    // Only devinfo is held back, so the reply to the ssnum sent after it overtakes it.
    rack->addReplyRule(ReplyRule{"devinfo", "", ReplyAction::Delay, 300});
    ASSERT_TRUE(client.sendLine("devinfo productname"));
    ASSERT_TRUE(client.sendLine("ssnum"));
    std::string first;
    std::string second;
    ASSERT_TRUE(client.readLine(first));
    ASSERT_TRUE(client.readLine(second));
    EXPECT_EQ(first, "OK ssnum 0");
    EXPECT_EQ(second, "OK devinfo productname \"Tarn-A\"");
}

TEST_F(Faults, ChosenRequestsAreAnsweredWithAnError)
{
    rack->addReplyRule(ReplyRule{"devinfo", "", ReplyAction::Error, 0, "AccessDenied"});
    EXPECT_EQ(client.ask("devinfo version"), "ERROR AccessDenied");
    // Unlike a reply rule, this is tied to the address and refuses reads and writes alike.
    ASSERT_TRUE(rack->setAddressError("IO:Current/InCh/HAGain", 0x8000000A));
    EXPECT_EQ(client.ask("get IO:Current/InCh/HAGain 0 0"), "ERROR NoPermission");
    EXPECT_EQ(client.ask("set IO:Current/InCh/HAGain 0 0 3"), "ERROR NoPermission");
    // Zero lifts the error. The read then gives -6, the starting gain, so the refused write of 3
    // was not stored.
    ASSERT_TRUE(rack->setAddressError("IO:Current/InCh/HAGain", 0));
    EXPECT_EQ(client.ask("get IO:Current/InCh/HAGain 0 0"), "OK get IO:Current/InCh/HAGain 0 0 -6");
}

TEST_F(Faults, ErrorKeepsTheJsonForm)
{
    rack->addReplyRule(ReplyRule{"devstatus", "", ReplyAction::Error, 0, "Overload"});
    // The answer is not checked, but ask() has to take it off the stream so that the next call
    // reads its own reply.
    client.ask("scpmode format json");
    EXPECT_EQ(client.ask("{\"command\":\"devstatus\",\"tag\":\"runmode\"}"),
              "{\"report\":\"ERROR\",\"erroid\":\"Overload\"}");
}

TEST_F(Faults, ConnectionClosesPartWayThroughTheReads)
{
    // The last number lets three matching requests through first: x = 0, 1 and 2 are answered, and
    // x = 3 closes the connection.
    rack->addReplyRule(ReplyRule{"get", "", ReplyAction::Close, 0, "", 3});
    // Only the start of the reply is compared, as the values do not matter here.
    for (u32 x = 0; x < 3; ++x)
        EXPECT_EQ(client.ask("get IO:Current/InCh/48VOn " + std::to_string(x) + " 0").substr(0, 6), "OK get");
    ASSERT_TRUE(client.sendLine("get IO:Current/InCh/48VOn 3 0"));
    EXPECT_TRUE(client.waitClosed());
    EXPECT_TRUE(rack->waitForConnections(0));
}

TEST_F(Faults, CorruptedReplyCarriesBytesThatAreNoUtf8)
{
    // The bytes FE and FF occur nowhere in valid UTF-8; they follow an otherwise normal reply.
    rack->addReplyRule(ReplyRule{"ssnum", "", ReplyAction::Corrupt});
    EXPECT_EQ(client.ask("ssnum"), "OK ssnum 0\xFE\xFF");
    // C3 opens a two-byte character, but 28 is no continuation byte. The text carries its own LF,
    // without which readLine would not find an end.
    ASSERT_TRUE(rack->sendRaw(0, "NOTIFY devstatus \"runmode\" \"\xC3\x28\"\n"));
    std::string line;
    ASSERT_TRUE(client.readLine(line));
    EXPECT_EQ(line, "NOTIFY devstatus \"runmode\" \"\xC3\x28\"");
}

TEST_F(Faults, FloodFillsTheConnectionUntilStopped)
{
    const std::string flooded = "NOTIFY set IO:Current/Dev/MuteOn 0 0 1 \"1\"";
    rack->startFlood(flooded, 20);
    // Many ticks' worth, however slowly the rack runs.
    size_t count = 0;
    std::string line;
    // Each line must match in full, so a line torn or mixed with another under load would fail the
    // test at once.
    while (count < 500 && client.readLine(line, 10000)) {
        ASSERT_EQ(line, flooded);
        ++count;
    }
    rack->stopFlood();
    EXPECT_EQ(count, 500u);
    // What the flood queued before it stopped comes first; nothing follows the answer.
    EXPECT_EQ(client.ask("ssnum"), "OK ssnum 0");
    EXPECT_TRUE(client.readFor(300).empty());
}

TEST_F(Faults, StoppedReadingLeavesRequestsWaiting)
{
    // The request stays in the connection unread, which is why the log is empty as well: it holds
    // only lines the rack has read.
    rack->setReading(false);
    ASSERT_TRUE(client.sendLine("ssnum"));
    EXPECT_TRUE(client.readFor(300).empty());
    EXPECT_TRUE(rack->received().empty());
    rack->setReading(true);
    std::string line;
    ASSERT_TRUE(client.readLine(line));
    EXPECT_EQ(line, "OK ssnum 0");
    // The waiting request is read once when reading resumes, neither lost nor repeated.
    ASSERT_EQ(rack->received().size(), 1u);
}

TEST_F(Faults, HeldRepliesComeInOrderWhenReleased)
{
    rack->setHoldingReplies(true);
    ASSERT_TRUE(client.sendLine("set IO:Current/InCh/HAGain 0 0 12"));
    ASSERT_TRUE(client.sendLine("ssnum"));
    // Requests are read in order, so once the second is in the log the set before it has been read
    // too.
    ASSERT_TRUE(rack->waitForLine("ssnum"));
    EXPECT_EQ(rack->heldReplies(), 2u);
    // Carried out at once; what the rack changes itself is told at once too.
    s32 held = 0;
    ASSERT_TRUE(rack->number("IO:Current/InCh/HAGain", 0, held));
    EXPECT_EQ(held, 12);
    ASSERT_TRUE(rack->setNumber("IO:Current/InCh/HAGain", 1, 20));
    std::string line;
    ASSERT_TRUE(client.readLine(line));
    // This is the first line to arrive: the replies are still held, and the session hears no
    // notification of its own write to channel 0.
    EXPECT_EQ(line, "NOTIFY set IO:Current/InCh/HAGain 1 0 20 \"20dB\"");
    rack->setHoldingReplies(false);
    ASSERT_TRUE(client.readLine(line));
    EXPECT_EQ(line, "OK set IO:Current/InCh/HAGain 0 0 12 \"12dB\"");
    ASSERT_TRUE(client.readLine(line));
    EXPECT_EQ(line, "OK ssnum 0");
    // After the release a new reply passes straight through.
    EXPECT_EQ(client.ask("ssnum"), "OK ssnum 0");
    EXPECT_EQ(rack->heldReplies(), 0u);
}

TEST_F(Faults, BytesWaitingUnreadAreNoSignOfLife)
{
    EXPECT_EQ(client.ask("scpmode keepalive 1000"), "OK scpmode keepalive 1000");
    rack->setReading(false);
    // Drops the scpmode line from the log, so that the last check can expect it to be empty.
    rack->clearReceived();
    // Requests keep arriving, but a rack that reads none of them hears nothing: the session is
    // closed after twice its keep-alive all the same.
    bool closed = false;
    // Twice the keep-alive is 2000 ms, while 30 rounds of up to 300 ms allow about 9 seconds. The
    // result of sendLine is ignored because the rack may close the connection between two rounds.
    for (int round = 0; round < 30 && !closed; ++round) {
        client.sendLine("ssnum");
        closed = rack->waitForConnections(0, 300);
    }
    EXPECT_TRUE(closed);
    EXPECT_TRUE(rack->received().empty());
}

TEST_F(Faults, LogTellsConnectionsApart)
{
    LineClient second;
    ASSERT_TRUE(second.connect());
    ASSERT_TRUE(rack->waitForConnections(2));
    client.ask("ssnum");
    second.ask("prmnum");
    client.close();
    // The first connection has to be gone from the rack before the third arrives, so that its
    // place is free again.
    ASSERT_TRUE(rack->waitForConnections(1));
    LineClient third;
    ASSERT_TRUE(third.connect());
    // The CR before the LF is not part of the logged text, as the comparison with plain mtrnum
    // shows.
    third.ask("mtrnum\r");
    const std::vector<simrack::ReceivedLine> log = rack->received();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].text, "ssnum");
    EXPECT_EQ(log[1].text, "prmnum");
    EXPECT_EQ(log[2].text, "mtrnum");
    EXPECT_NE(log[0].connection, log[1].connection);
    // A connection number is not used again, though the child number is: the third client takes
    // the child of the closed first one under a new connection number.
    EXPECT_NE(log[2].connection, log[0].connection);
    EXPECT_EQ(log[2].child, log[0].child);
    rack->clearReceived();
    EXPECT_TRUE(rack->received().empty());
}

TEST_F(Faults, RackChangesReachEverySession)
{
    LineClient second;
    ASSERT_TRUE(second.connect());
    ASSERT_TRUE(rack->waitForConnections(2));
    ASSERT_TRUE(rack->setNumber("IO:Current/Dev/ExecMode", 0, 1));
    ASSERT_TRUE(rack->setNumber("IO:Current/Dev/MuteOn", 0, 1));
    rack->setDeviceStatus("runmode", "WGM");
    // Both sessions must get all three lines, in the order in which the rack made the changes.
    for (LineClient* each : {&client, &second}) {
        std::string line;
        ASSERT_TRUE(each->readLine(line));
        EXPECT_EQ(line, "NOTIFY set IO:Current/Dev/ExecMode 0 0 1 \"1\"");
        ASSERT_TRUE(each->readLine(line));
        EXPECT_EQ(line, "NOTIFY set IO:Current/Dev/MuteOn 0 0 1 \"1\"");
        ASSERT_TRUE(each->readLine(line));
        EXPECT_EQ(line, "NOTIFY devstatus \"runmode\" \"WGM\"");
    }
    EXPECT_EQ(client.ask("devstatus runmode"), "OK devstatus runmode \"WGM\"");
    s32 value = 0;
    ASSERT_TRUE(rack->number("IO:Current/Dev/MuteOn", 0, value));
    EXPECT_EQ(value, 1);
    EXPECT_EQ(client.ask("event identify \"on\""), "OK event identify \"on\"");
    // The log of events keeps the name and the value without the quotes of the request.
    EXPECT_EQ(rack->events(), std::vector<std::string>{"identify on"});
}

// A rack that refuses a write keeps its value and tells nobody; one with narrower limits stores
// the limit, answers "OKm" with it and tells the other sessions as of any change.
struct WriteSwitch {
    const char* name;
    // Sets the switch on the running rack; false means the rack did not accept it, and the test
    // ends there.
    std::function<bool(simrack::SimRack&)> apply;
    const char* request;
    const char* reply;
    s32 stored;             // channel 3's gain afterwards
    const char* otherHears; // the line the second session reads, or null for none
};

// Lets GoogleTest print a case by its name rather than as the raw bytes of the struct.
std::ostream& operator<<(std::ostream& out, const WriteSwitch& each)
{
    return out << each.name;
}

// At namespace scope, so the lambdas in the table can use it without capturing anything.
const char kGain[] = "IO:Current/InCh/HAGain";

// The gain starts at -6, which is therefore what a refused write leaves behind. With limits of -6
// to 40 a set of 55 is stored as 40, and with 0 to 40 a set of -3 becomes 0. The two "Ended" cases
// set a switch and lift it again within apply, so their write must pass unchanged.
const WriteSwitch kWriteSwitches[] = {
    {"RefusedSet", [](simrack::SimRack& r) { return r.setWriteError(kGain, 0x80000008); },
     "set IO:Current/InCh/HAGain 3 0 44", "ERROR AccessDenied", -6, nullptr},
    {"RefusedSetn", [](simrack::SimRack& r) { return r.setWriteError(kGain, 0x80000009); },
     "setn IO:Current/InCh/HAGain 3 0 500", "ERROR ReadOnly", -6, nullptr},
    {"RefusedSetr", [](simrack::SimRack& r) { return r.setWriteError(kGain, 0x80000008); },
     "setr IO:Current/InCh/HAGain 3 0 2", "ERROR AccessDenied", -6, nullptr},
    {"ClampedSet", [](simrack::SimRack& r) { return r.setLimits(kGain, -6, 40); }, "set IO:Current/InCh/HAGain 3 0 55",
     "OKm set IO:Current/InCh/HAGain 3 0 40 \"40dB\"", 40, "NOTIFY set IO:Current/InCh/HAGain 3 0 40 \"40dB\""},
    {"ClampedSetBelow", [](simrack::SimRack& r) { return r.setLimits(kGain, 0, 40); },
     "set IO:Current/InCh/HAGain 3 0 -3", "OKm set IO:Current/InCh/HAGain 3 0 0 \"0dB\"", 0,
     "NOTIFY set IO:Current/InCh/HAGain 3 0 0 \"0dB\""},
    {"SetWithinTheLimits", [](simrack::SimRack& r) { return r.setLimits(kGain, -6, 40); },
     "set IO:Current/InCh/HAGain 3 0 12", "OK set IO:Current/InCh/HAGain 3 0 12 \"12dB\"", 12,
     "NOTIFY set IO:Current/InCh/HAGain 3 0 12 \"12dB\""},
    {"LimitsEnded", [](simrack::SimRack& r) { return r.setLimits(kGain, -6, 40) && r.clearLimits(kGain); },
     "set IO:Current/InCh/HAGain 3 0 55", "OK set IO:Current/InCh/HAGain 3 0 55 \"55dB\"", 55,
     "NOTIFY set IO:Current/InCh/HAGain 3 0 55 \"55dB\""},
    {"RefusalEnded",
     [](simrack::SimRack& r) { return r.setWriteError(kGain, 0x80000008) && r.setWriteError(kGain, 0); },
     "set IO:Current/InCh/HAGain 3 0 44", "OK set IO:Current/InCh/HAGain 3 0 44 \"44dB\"", 44,
     "NOTIFY set IO:Current/InCh/HAGain 3 0 44 \"44dB\""},
};

class WriteSwitches : public Faults, public testing::WithParamInterface<WriteSwitch> {};

// Runs once for each row: the first client writes, then the test compares its reply, the value in
// the rack, a fresh read and what the second session heard.
TEST_P(WriteSwitches, DecideWhatTheRackHoldsAndTells)
{
    const WriteSwitch& each = GetParam();
    LineClient second;
    ASSERT_TRUE(second.connect());
    // The second session must be known to the rack before the write, or it would not be told of
    // it.
    ASSERT_TRUE(rack->waitForConnections(2));
    ASSERT_TRUE(each.apply(*rack));
    EXPECT_EQ(client.ask(each.request), each.reply);
    s32 stored = 0;
    ASSERT_TRUE(rack->number(kGain, 3, stored));
    EXPECT_EQ(stored, each.stored);
    // Reads go on under a refusal.
    EXPECT_EQ(client.ask("get IO:Current/InCh/HAGain 3 0"),
              "OK get IO:Current/InCh/HAGain 3 0 " + std::to_string(each.stored));
    // What the rack told the second session came before its answer to a request of its own.
    ASSERT_TRUE(second.sendLine("devstatus error"));
    std::vector<std::string> heard;
    std::string line;
    // Ends at the first line that is no notification, which should be the answer to devstatus and
    // serves as an end mark, so no fixed waiting time is needed. If nothing comes, line keeps its
    // former content and the check below fails.
    while (second.readLine(line) && isNotification(line))
        heard.push_back(line);
    EXPECT_EQ(line, "OK devstatus error \"nothing\"");
    // The message is built only when the check fails, so front() is never called on an empty list.
    if (each.otherHears == nullptr)
        EXPECT_TRUE(heard.empty()) << heard.front();
    else
        EXPECT_EQ(heard, std::vector<std::string>{each.otherHears});
}

// The row's name becomes the end of the test's name, so names must be unique and made of letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(Switches, WriteSwitches, testing::ValuesIn(kWriteSwitches),
                         [](const testing::TestParamInfo<WriteSwitch>& tested) { return tested.param.name; });

TEST_F(Faults, WriteSwitchesRefuseWhatTheRackCannotTake)
{
    // The table uses -6 to 40 with success, so it is the upper limit of 70 that goes too far; the
    // next line has its limits reversed.
    EXPECT_FALSE(rack->setLimits(kGain, -6, 70));
    EXPECT_FALSE(rack->setLimits(kGain, 30, 20));
    EXPECT_FALSE(rack->setLimits("IO:Current/InCh/Nothing", 0, 1));
    EXPECT_FALSE(rack->setWriteError("IO:Current/InCh/Nothing", 0x80000008));
    EXPECT_FALSE(rack->clearLimits("IO:Current/InCh/Nothing"));
}

TEST_F(Faults, DisconnectAllClosesEveryConnection)
{
    rack->disconnectAll();
    EXPECT_TRUE(client.waitClosed());
    EXPECT_TRUE(rack->waitForConnections(0));
}

// Checks three failed starts: a malformed address, a well-formed one that this host does not have,
// and an unknown model. Each time the reason must name the offending value, since that text is all
// a caller learns.
TEST(RackStart, RefusesAddressesItCannotListenOnAndUnknownModels)
{
    simrack::SocketLayer layer;
    simrack::SimRackConfig config;
    config.address = "10.1.2";
    std::string why;
    EXPECT_FALSE(simrack::SimRack(config).start(&why));
    EXPECT_NE(why.find("10.1.2"), std::string::npos) << why;
    // Not an address of this (test's own) namespace.
    config.address = "10.1.2.3";
    EXPECT_FALSE(simrack::SimRack(config).start(&why));
    EXPECT_NE(why.find("cannot listen on 10.1.2.3"), std::string::npos) << why;
    // Restores the usual address, so that the model is the only thing wrong in the last case.
    config = simrack::SimRackConfig();
    config.model = "Tarn-Z";
    EXPECT_FALSE(simrack::SimRack(config).start(&why));
    EXPECT_NE(why.find("Tarn-Z"), std::string::npos) << why;
}

// Both racks use the default configuration and thus the same address and port. The first keeps
// listening until the end of the test.
TEST(RackStart, SecondRackOnTheSamePortIsRefused)
{
    simrack::SocketLayer layer;
    simrack::SimRack first;
    std::string why;
    ASSERT_TRUE(first.start(&why)) << why;
    simrack::SimRack second;
    EXPECT_FALSE(second.start(&why));
    EXPECT_NE(why.find("cannot listen"), std::string::npos) << why;
}

TEST_F(Faults, UpdateModeWriteTurnsTheRunmodeAfterItsReply)
{
    EXPECT_EQ(client.ask("get IO:Current/Dev/HalvardFWUpdateMode 0 0"),
              "OK get IO:Current/Dev/HalvardFWUpdateMode 0 0 0");
    // Sent without ask(), which would silently skip a notification that came too early; reading
    // line by line proves that the reply is first.
    ASSERT_TRUE(client.sendLine("set IO:Current/Dev/HalvardFWUpdateMode 0 0 1"));
    std::string line;
    ASSERT_TRUE(client.readLine(line));
    EXPECT_EQ(line, "OK set IO:Current/Dev/HalvardFWUpdateMode 0 0 1 \"1\"");
    ASSERT_TRUE(client.readLine(line));
    EXPECT_EQ(line, "NOTIFY devstatus \"runmode\" \"update\"");
    EXPECT_EQ(client.ask("devstatus runmode"), "OK devstatus runmode \"update\"");
    EXPECT_EQ(client.ask("set IO:Current/Dev/HalvardFWUpdateProgress 0 0 5"), "ERROR ReadOnly");
    // Clients may not write the progress, as the refusal above shows, but the rack itself can
    // change it and tells the session.
    ASSERT_TRUE(rack->setNumber("IO:Current/Dev/HalvardFWUpdateProgress", 0, 42));
    ASSERT_TRUE(client.readLine(line));
    EXPECT_EQ(line, "NOTIFY set IO:Current/Dev/HalvardFWUpdateProgress 0 0 42 \"42\"");
}

TEST_F(Faults, UpdateRunmodeWordAndItsNotificationAreSwitches)
{
    // Replaces the word "update" that the rack otherwise reports in this mode.
    rack->setUpdateRunmode("Update");
    rack->setRunmodeNotified(false);
    EXPECT_EQ(client.ask("set IO:Current/Dev/HalvardFWUpdateMode 0 0 1"),
              "OK set IO:Current/Dev/HalvardFWUpdateMode 0 0 1 \"1\"");
    // The runmode turns only after the reply has gone out, so the rack gets a moment before it is
    // asked.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(client.ask("devstatus runmode"), "OK devstatus runmode \"Update\"");
    EXPECT_TRUE(client.readFor(200).empty());
    rack->setRunmodeNotified(true);
    // Leaving the mode brings back "normal", and with the switch on again the session is told.
    EXPECT_EQ(client.ask("set IO:Current/Dev/HalvardFWUpdateMode 0 0 0"),
              "OK set IO:Current/Dev/HalvardFWUpdateMode 0 0 0 \"0\"");
    std::string line;
    ASSERT_TRUE(client.readLine(line));
    EXPECT_EQ(line, "NOTIFY devstatus \"runmode\" \"normal\"");
}

TEST_F(Faults, KovarRackHasNoUpdateParameters)
{
    // The old rack is about to be stopped, so its client leaves first and a new one connects to
    // the replacement.
    client.close();
    startRack(simrack::SimRackConfig{"Kovar-A"});
    LineClient kovar;
    ASSERT_TRUE(kovar.connect());
    // A result of 0 means that the reply starts with ERROR; which error it names is left open.
    EXPECT_EQ(kovar.ask("get IO:Current/Dev/HalvardFWUpdateMode 0 0").rfind("ERROR", 0), 0u);
}

} // namespace
} // namespace simracktest
