// The simulated rack against the peers a person would use by hand: nc, socat and jq, and the
// rack as a program of its own.
#include "SimRackFixture.h"

#include "TestProcess.h"

#include <algorithm>
#include <chrono>
#include <regex>
#include <sstream>
#include <thread>

namespace simracktest {
namespace {

using testsupport::BackgroundProcess;
// A steady clock does not jump when the system time is set, which the measured gaps and deadlines
// below depend on.
typedef std::chrono::steady_clock Clock;

// Cuts off to whole milliseconds, and is negative when to lies before from.
long long msBetween(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count();
}

// Drops each LF. A last line without one still counts, a blank line gives an empty string, and
// empty text gives no lines.
std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);)
        lines.push_back(line);
    return lines;
}

// The arguments of a socat that joins its standard input and output to a TCP connection to the
// rack, so a BackgroundProcess made from them acts as a client session.
std::vector<std::string> socatToRack(unsigned short port = kScpPort)
{
    return {"socat", "-", "TCP:127.0.0.1:" + std::to_string(port)};
}

// Adds nothing to RackTest; it gives these tests a suite name of their own.
class ShowIt : public RackTest {};

TEST_F(ShowIt, NcGetsEveryChannelInOneLine)
{
    // With -q1 nc stays one second after its input ends, which leaves the rack time to answer
    // before the connection goes.
    const auto result = testsupport::runProcess({"nc", "-q1", "127.0.0.1", std::to_string(kScpPort)},
                                                "get IO:Current/InCh/HPFFreq all 0\n", 10000);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    std::string expected = "OK get IO:Current/InCh/HPFFreq all 0";
    // One value for each of the 32 channels, in tenths of a hertz: 800 is 80 Hz. Comparing the
    // whole list of lines also shows that nothing came besides this one line.
    for (int channel = 0; channel < 32; ++channel)
        expected += " 800";
    EXPECT_EQ(linesOf(result.out), std::vector<std::string>{expected});
}

TEST_F(ShowIt, JsonGetOfOneCellIsAnObjectReportingOk)
{
    LineClient client;
    ASSERT_TRUE(client.connect());
    // The answer to the switch is itself in the new format, so from here on requests and replies
    // on this connection are JSON.
    ASSERT_EQ(client.ask("scpmode format json"),
              "{\"report\":\"OK\",\"command\":\"scpmode\",\"tag\":\"format\",\"data\":\"json\"}");
    const std::string reply =
        client.ask("{\"command\":\"get\",\"address\":\"IO:Current/InCh/HAGain\",\"x\":5,\"y\":0}");
    // With -e jq exits with 0 only when the filter gives something other than false or null, so
    // the exit code carries the whole comparison. Parsing the reply keeps the test independent of
    // the order of its keys.
    const auto checked = testsupport::runProcess(
        {"jq", "-e", ".report==\"OK\" and .address==\"IO:Current/InCh/HAGain\" and .x==5 and .param==[-6]"},
        reply + "\n");
    EXPECT_EQ(checked.exitCode, 0) << reply << checked.err;
}

// The replies to requests sent in one write outgrow the rack's send ring many times over; the
// client reads all the while, and every request is answered.
TEST_F(ShowIt, TenThousandPipelinedRequestsAreAllAnswered)
{
    const int count = 10000;
    LineClient client;
    ASSERT_TRUE(client.connect());
    std::string requests;
    // Each request is 20 bytes and each reply 32, so about 200 kB go out and 320 kB come back.
    for (int i = 0; i < count; ++i)
        requests += "devinfo productname\n";
    // Sending needs a thread of its own: if this thread sent everything before reading, the unread
    // replies could fill the buffers, the rack would stop reading, and both sides would wait for
    // each other.
    std::thread writer([&] { client.send(requests); });
    int answered = 0;
    std::string line;
    while (answered < count && client.readLine(line, 10000)) {
        // Stops at the first wrong reply, since one slip would otherwise be reported for each of
        // the thousands of lines after it. The count below then fails too.
        if (line != "OK devinfo productname \"Tarn-A\"") {
            ADD_FAILURE() << "reply " << answered << ": " << line;
            break;
        }
        ++answered;
    }
    // Comes before the join: when the loop gave up early, the writer may still be blocked in send,
    // and shutting the connection down lets it return.
    client.shutdown();
    writer.join();
    EXPECT_EQ(answered, count);
}

TEST_F(ShowIt, SetFromOneSocatIsNotifiedToTheOtherOnly)
{
    BackgroundProcess writer(socatToRack());
    BackgroundProcess listener(socatToRack());
    // Both sessions must be open before the set; a listener that connected later would miss the
    // notification.
    ASSERT_TRUE(rack->waitForConnections(2));
    ASSERT_TRUE(writer.write("set IO:Current/InCh/HAGain 3 0 12\n"));
    ASSERT_TRUE(writer.waitForOutput("OK set IO:Current/InCh/HAGain 3 0 12 \"12dB\"", 5000));
    ASSERT_TRUE(listener.waitForOutput("NOTIFY set IO:Current/InCh/HAGain 3 0 12 \"12dB\"", 5000));
    // A notification to the writer would come before the answer to its next request: all it read
    // up to that answer is its two answers.
    ASSERT_TRUE(writer.write("ssnum\n"));
    ASSERT_TRUE(writer.waitForOutput("OK ssnum 0", 5000));
    // waitForOutput leaves the output it matched in place, so this reads everything the writer
    // received since it started.
    EXPECT_EQ(linesOf(writer.readAvailable()),
              (std::vector<std::string>{"OK set IO:Current/InCh/HAGain 3 0 12 \"12dB\"", "OK ssnum 0"}));
}

TEST_F(ShowIt, SilentSessionIsClosedAfterTwiceItsKeepAlive)
{
    BackgroundProcess client(socatToRack());
    ASSERT_TRUE(rack->waitForConnections(1));
    // The limit is twice the interval, so 1000 ms here means a close after 2000 ms of silence.
    ASSERT_TRUE(client.write("scpmode keepalive 1000\n"));
    ASSERT_TRUE(client.waitForOutput("OK scpmode keepalive 1000", 5000));
    // Talking keeps it open: any byte counts.
    Clock::time_point lastWrite;
    // Six writes 500 ms apart span 3 s, longer than the 2000 ms limit, so the session survives
    // only if a bare LF counts as a sign of life.
    for (int i = 0; i < 6; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        // Stamped before the write, so the rack's own count of the silence cannot begin earlier
        // than this and the check at 1500 ms cannot come too late by mistake.
        lastWrite = Clock::now();
        ASSERT_TRUE(client.write("\n"));
    }
    EXPECT_EQ(rack->openConnections(), 1u);
    // Silence from the last byte on: the rack may only close after 2000 ms, however slow it runs,
    // and must close, allowing a slow run seconds.
    std::this_thread::sleep_until(lastWrite + std::chrono::milliseconds(1500));
    EXPECT_EQ(rack->openConnections(), 1u) << "closed before twice its keep-alive";
    // The 8 s run from the last byte, not from here: after the sleep of 1500 ms about 6500 ms are
    // left.
    const int limitMs = static_cast<int>(8000 - msBetween(lastWrite, Clock::now()));
    EXPECT_TRUE(rack->waitForConnections(0, limitMs)) << "still open 8 s after the last byte";
}

TEST_F(ShowIt, MeterLinesFollowTheIntervalAndStopWhenTheSubscriptionLapses)
{
    BackgroundProcess client(socatToRack());
    ASSERT_TRUE(rack->waitForConnections(1));
    // Only the first two levels are set; the 08 0c expected in the lines below are levels the
    // meter already had.
    ASSERT_TRUE(rack->setMeterLevels("IO:Current/Dev/InputLevel", {0xff, 0x10}));
    // Taken before the command is written, so the times measured from it include the command's way
    // to the rack.
    const Clock::time_point subscribed = Clock::now();
    ASSERT_TRUE(client.write("mtrstart IO:Current/Dev/InputLevel 200\n"));
    // Each meter line stamped when it is seen, until none has come for 1.5 s: the subscription
    // lapses 10 s after its start and the lines stop for good.
    std::vector<Clock::time_point> seen;
    std::string pending;
    Clock::time_point lastSeen = subscribed;
    // Ends after 1.5 s without a meter line, or after 20 s in all, so that a subscription that
    // does not lapse fails the test instead of holding it. At 200 ms for 10 s about 50 lines are
    // due.
    while (Clock::now() - lastSeen < std::chrono::milliseconds(1500) &&
           Clock::now() - subscribed < std::chrono::seconds(20)) {
        pending += client.readAvailable();
        // One stamp for everything read in this round: two lines that arrive together get a gap of
        // 0.
        const Clock::time_point now = Clock::now();
        // The erase sits in the loop's step, so it also runs after continue. A line that is not
        // complete yet stays in pending for the next round.
        for (size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1)) {
            const std::string line = pending.substr(0, end);
            // Other lines, such as the answer to mtrstart, are passed over and do not put off the
            // end of the wait.
            if (line.find("NOTIFY mtr") == std::string::npos)
                continue;
            // rfind from position 0 can match only at the start, so this tests the beginning of
            // the line and leaves the further levels open.
            EXPECT_EQ(line.rfind("NOTIFY mtr IO:Current/Dev/InputLevel level ff 10 08 0c", 0), 0u) << line;
            seen.push_back(now);
            lastSeen = now;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Must stop the test here: the median and seen.back() below need entries to work on.
    ASSERT_GE(seen.size(), 10u);
    // The median gap tells the interval apart from a slow reader or a late tick now and then.
    std::vector<long long> gaps;
    for (size_t i = 1; i < seen.size(); ++i)
        gaps.push_back(msBetween(seen[i - 1], seen[i]));
    // Puts the middle gap in its sorted place without sorting the rest; with 49 gaps that is index
    // 24. A single gap of a second does not move it.
    std::nth_element(gaps.begin(), gaps.begin() + gaps.size() / 2, gaps.end());
    const long long median = gaps[gaps.size() / 2];
    EXPECT_GE(median, 150);
    EXPECT_LE(median, 350);
    // The last line should come close to the 10 s lapse; the bounds leave 1 s before it and 2.5 s
    // after it.
    const long long lastAfter = msBetween(subscribed, seen.back());
    EXPECT_GE(lastAfter, 9000) << "the subscription lapsed early";
    EXPECT_LE(lastAfter, 12500) << "the subscription did not lapse";
}

// The rack as a program: READY, requests from nc, commands on its standard input.
TEST(SimRackProgram, AnswersAndTakesCommands)
{
    const std::string port = "49290";
    BackgroundProcess program({SIMRACK_PEER_PROGRAM, "--model", "Strom-A", "--port", port});
    // The port is only tried once the program says READY; an earlier nc could be refused.
    ASSERT_TRUE(program.waitForOutput("READY " + port, 10000));
    const auto result = testsupport::runProcess({"nc", "-q1", "127.0.0.1", port}, "devinfo productname\n", 10000);
    EXPECT_EQ(result.out, "OK devinfo productname \"Strom-A\"\n");

    BackgroundProcess client({"socat", "-", "TCP:127.0.0.1:" + port});
    ASSERT_TRUE(client.write("scpmode encoding utf8\n"));
    // This answer shows that the rack knows the session before the value is changed, so the
    // notification cannot be missed.
    ASSERT_TRUE(client.waitForOutput("OK scpmode encoding utf8", 5000));
    // The program's command takes x and the value, here 2 and 1, without a y; the client is told 2
    // 0 1 and the text.
    ASSERT_TRUE(program.write("set IO:Current/Dev/SRCOn 2 1\n"));
    EXPECT_TRUE(client.waitForOutput("NOTIFY set IO:Current/Dev/SRCOn 2 0 1 \"1\"", 5000));
    ASSERT_TRUE(program.write("quit\n"));
    EXPECT_TRUE(program.waitForOutput("STOPPED", 10000));
}

// An address and the number of its cells: x runs from 0 to count - 1, with y at 0.
struct AssociationItem {
    const char* address;
    u32 count;
};

// A model and the items that are read from it.
struct FamilyAssociation {
    const char* model;
    std::vector<AssociationItem> items;
};

// Googletest finds this by its name and the argument's type. Without it a failure would show the
// struct's raw bytes.
void PrintTo(const FamilyAssociation& family, std::ostream* out)
{
    *out << family.model;
}

// The counts add up to 223 cells for Tarn-A, 193 for Strom-A and 46 for Kovar-A.
// EveryItemIsAnsweredWithItsCellAndValue checks these sums, so a change to a row here needs the
// matching change there.
const FamilyAssociation kAssociations[] = {
    {"Tarn-A",
     {{"IO:Current/InCh/48VOn", 32},
      {"IO:Current/InCh/HPFOn", 32},
      {"IO:Current/InCh/GainCompOn", 32},
      {"IO:Current/InCh/HPFFreq", 32},
      {"IO:Current/InCh/HAGain", 32},
      {"IO:Current/InCh/CompGain", 32},
      {"IO:Current/Dev/48VMasterOn", 1},
      {"IO:Current/Dev/MuteOn", 1},
      {"IO:Current/Dev/IPSelectMode", 1},
      {"IO:Current/Dev/IPAddress", 4},
      {"IO:Current/Dev/SubnetMask", 4},
      {"IO:Current/Dev/DefaultGateway", 4},
      {"IO:NextBoot/Dev/IPSelectMode", 1},
      {"IO:NextBoot/Dev/IPAddress", 4},
      {"IO:NextBoot/Dev/SubnetMask", 4},
      {"IO:NextBoot/Dev/DefaultGateway", 4},
      {"IO:Current/Dev/ExecMode", 1},
      {"IO:Current/Dev/SystemStatus", 1},
      {"IO:Current/Dev/SyncStatus", 1}}},
    {"Strom-A", {{"IO:Current/Dev/MasterWCLK/Sel", 1},     {"IO:Current/Dev/MasterWCLKLockStatus", 1},
                 {"IO:Current/Dev/RoutingPattern", 1},     {"IO:Current/Dev/PowerOn", 2},
                 {"IO:Current/Dev/UserPatch", 128},        {"IO:Current/Dev/IPSelectMode", 1},
                 {"IO:Current/Dev/IPAddress", 4},          {"IO:Current/Dev/SubnetMask", 4},
                 {"IO:Current/Dev/DefaultGateway", 4},     {"IO:NextBoot/Dev/IPSelectMode", 1},
                 {"IO:NextBoot/Dev/IPAddress", 4},         {"IO:NextBoot/Dev/SubnetMask", 4},
                 {"IO:NextBoot/Dev/DefaultGateway", 4},    {"IO:Current/Dev/SystemStatus", 1},
                 {"IO:Current/Dev/SyncStatus", 1},         {"IO:Current/Dev/SRCOn", 4},
                 {"IO:Current/Dev/SRCSource", 4},          {"IO:Current/Dev/SLOTLockStatus", 4},
                 {"IO:Current/Dev/Slot/CardSRCEnable", 4}, {"IO:Current/Dev/CardName", 4},
                 {"IO:Current/Dev/SLOTInputPortNum", 4},   {"IO:Current/Dev/SLOTOutputPortNum", 4},
                 {"IO:Current/Dev/SRCLockStatus", 4}}},
    {"Kovar-A",
     {{"IO:Current/SRC/On", 1},
      {"IO:Current/Dev/ExtCtrl/On", 1},
      {"IO:Current/SRCClock_MADI/LockUnlock", 1},
      {"IO:Current/InputRate/Fs", 1},
      {"IO:Current/InputRate/FsRate", 1},
      {"IO:Current/SRCInputClock/Source", 1},
      {"IO:Current/SRCClock_WCLKIN/LockUnlock", 1},
      {"IO:Current/InStatus/Frame", 1},
      {"IO:Current/InStatus/Channel", 1},
      {"IO:Current/OutStatus/Frame", 1},
      {"IO:Current/OutStatus/Channel", 1},
      {"IO:Current/Dev/SystemStatus", 1},
      {"IO:Current/Dev/SyncStatus", 1},
      {"IO:Current/Dev/MasterWCLK/Sel", 1},
      {"IO:Current/Dev/MasterWCLK_WCLKIN/LockUnlock", 1},
      {"IO:Current/Dev/MasterWCLK_MADI/LockUnlock", 1},
      {"IO:Current/Dev/MasterWCLK_Orvik/LockUnlock", 1},
      {"IO:Current/Dev/MasterWCLK_Orvik/Fs", 1},
      {"IO:Current/Dev/MasterWCLK/Fs", 1},
      {"IO:Event/Dev/Identify", 1},
      {"IO:Current/Dev/IPSelectMode", 1},
      {"IO:Current/Dev/IPAddress", 4},
      {"IO:Current/Dev/SubnetMask", 4},
      {"IO:Current/Dev/DefaultGateway", 4},
      {"IO:NextBoot/Dev/IPSelectMode", 1},
      {"IO:NextBoot/Dev/IPAddress", 4},
      {"IO:NextBoot/Dev/SubnetMask", 4},
      {"IO:NextBoot/Dev/DefaultGateway", 4}}},
};

class AssociationReads : public RackTest, public ::testing::WithParamInterface<FamilyAssociation> {
protected:
    // Replaces the base's SetUp, because the rack has to start with the model of the parameter.
    void SetUp() override
    {
        ASSERT_TRUE(layer.ok());
        simrack::SimRackConfig config;
        config.model = GetParam().model;
        startRack(config);
    }
};

TEST_P(AssociationReads, EveryItemIsAnsweredWithItsCellAndValue)
{
    LineClient client;
    ASSERT_TRUE(client.connect());
    u32 items = 0;
    for (const AssociationItem& item : GetParam().items) {
        // items counts each cell asked, over all addresses, for the total at the end.
        for (u32 x = 0; x < item.count; ++x, ++items) {
            const std::string head = std::string("OK get ") + item.address + " " + std::to_string(x) + " 0 ";
            const std::string reply = client.ask("get " + std::string(item.address) + " " + std::to_string(x) + " 0");
            // Must stop the test on a mismatch: a reply shorter than head, such as an error, would
            // make substr below throw.
            ASSERT_EQ(reply.substr(0, head.size()), head);
            // The whole rest must be one number or one quoted text: -6 and "Empty" match, while 1
            // 2 does not.
            EXPECT_TRUE(std::regex_match(reply.substr(head.size()), std::regex("-?[0-9]+|\"[^\"]*\""))) << reply;
        }
    }
    // Only Tarn-A and names that begin with S are told apart; any other model is held to 46, so a
    // new family needs a case here.
    const u32 expected = std::string(GetParam().model) == "Tarn-A" ? 223 : GetParam().model[0] == 'S' ? 193 : 46;
    EXPECT_EQ(items, expected);
}

// Googletest allows only letters, digits and underscores in these names, so the dash goes: Tarn-A
// becomes TarnA.
INSTANTIATE_TEST_SUITE_P(Families, AssociationReads, ::testing::ValuesIn(kAssociations),
                         [](const ::testing::TestParamInfo<FamilyAssociation>& testInfo) {
                             return std::regex_replace(testInfo.param.model, std::regex("-"), "");
                         });

TEST_F(ShowIt, ValuesInTheRacksUnits)
{
    LineClient client;
    ASSERT_TRUE(client.connect());
    EXPECT_EQ(client.ask("get IO:Current/InCh/HPFFreq 0 0"), "OK get IO:Current/InCh/HPFFreq 0 0 800");
    EXPECT_EQ(client.ask("get IO:Current/Dev/IPAddress all 0"), "OK get IO:Current/Dev/IPAddress all 0 127 0 0 1");
    EXPECT_EQ(client.ask("get IO:Current/Dev/SubnetMask all 0"), "OK get IO:Current/Dev/SubnetMask all 0 255 0 0 0");
    EXPECT_EQ(client.ask("devstatus error"), "OK devstatus error \"nothing\"");
    EXPECT_EQ(client.ask("devstatus runmode"), "OK devstatus runmode \"normal\"");
    EXPECT_EQ(client.ask("set IO:Current/Dev/MuteOn 0 0 1"), "OK set IO:Current/Dev/MuteOn 0 0 1 \"1\"");
    // A client cannot write this address, though MuteOn above takes the same value.
    EXPECT_EQ(client.ask("set IO:Current/Dev/48VMasterOn 0 0 1"), "ERROR ReadOnly");
    EXPECT_EQ(client.ask("mtrnum"), "OK mtrnum 1");
    // mtrnum gave one meter, so 0 is the only index; 32 is its number of channels.
    EXPECT_EQ(client.ask("mtrinfo 0"), "OK mtrinfo 0 \"IO:Current/Dev/InputLevel\" 32 level");
}

} // namespace
} // namespace simracktest
