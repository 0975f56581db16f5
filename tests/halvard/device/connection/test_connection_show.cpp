// A Tarn rack connected end to end: negotiation and association as the rack logs them, a user
// write that reaches the rack once, the mute-off step, and a change made on the rack that reaches
// the memory and its observer without being sent back. Meters: test_connection_core.cpp.
#include "ConnectionRig.h"

#include "DeviceTestLoop.h"
#include "RecordingObserver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

using namespace conntest;

namespace {

class TarnConnection : public testing::Test {
protected:
    void SetUp() override
    {
        std::string why;
        ASSERT_TRUE(rig.startRack(why)) << why;
    }

    void connect()
    {
        rig.makeConnection(1, "Tarn-A");
        rig.requestConnect();
        ASSERT_TRUE(rig.waitMirror(2, 15000)) << "not connected: " << describe();
    }

    std::string describe()
    {
        std::string text = "mirrored";
        for (int state : rig.mirrored())
            text += " " + std::to_string(state);
        text += "; the rack read";
        for (const std::string& line : rig.lines())
            text += " [" + line + "]";
        return text;
    }

    ConnectionRig rig;
};

TEST_F(TarnConnection, NegotiatesAndReadsTheAssociationList)
{
    connect();
    EXPECT_EQ(rig.mirrored(), (std::vector<int>{1, 2}));
    EXPECT_TRUE(rig.comm->isConnected());
    EXPECT_EQ(rig.read(kConnectReq), 0);

    const std::vector<std::string> lines = rig.lines();
    const std::vector<std::string> negotiation = {"devstatus runmode",      "devstatus error",   "devinfo protocolver",
                                                  "devinfo paramsetver",    "devinfo version",   "devinfo productname",
                                                  "devinfo manufacturer",   "devinfo category",  "devinfo deviceid",
                                                  "devinfo devicename",     "devinfo inputport", "devinfo outputport",
                                                  "scpmode keepalive 10000"};
    ASSERT_GE(lines.size(), negotiation.size());
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + negotiation.size()), negotiation);

    // One read per cell: six channel rows of 32, the device rows, four octets each for the
    // address rows; the identify events are not read.
    std::set<std::string> reads;
    for (const std::string& line : lines) {
        if (line.rfind("get ", 0) == 0)
            reads.insert(line);
    }
    EXPECT_EQ(rig.countLinesStarting("get "), 223);
    EXPECT_EQ(reads.size(), 223u);
    for (const char* channelRow : {"48VOn", "HPFOn", "GainCompOn", "HPFFreq", "HAGain", "CompGain"}) {
        for (int x = 0; x < 32; ++x)
            EXPECT_EQ(reads.count("get IO:Current/InCh/" + std::string(channelRow) + " " + std::to_string(x) + " 0"),
                      1u)
                << channelRow << " " << x;
    }
    for (int x = 0; x < 4; ++x)
        EXPECT_EQ(reads.count("get IO:NextBoot/Dev/DefaultGateway " + std::to_string(x) + " 0"), 1u);
    EXPECT_EQ(reads.count("get IO:Current/Dev/SyncStatus 0 0"), 1u);
    EXPECT_EQ(rig.countLinesStarting("get IO:Event"), 0);

    // What the rack reported is in memory: device information and values read.
    EXPECT_EQ(rig.text("/DevInfo/devinfo:0/productname:0"), "Tarn-A");
    EXPECT_EQ(rig.text("/DevInfo/devinfo:0/manufacturer:0"), "Velkor");
    EXPECT_EQ(rig.text("/DevInfo/devstatus:0/runmode:0"), "normal");
    EXPECT_EQ(rig.read("/Current/Dev:0/CurrIPAddress:0"), 127);
    EXPECT_EQ(rig.read("/Current/Dev:0/CurrSubnetMask:0"), 255);
}

TEST_F(TarnConnection, UserWriteReachesTheRackOnce)
{
    connect();
    rig.write("/Backup/InCh:3/HAGain:0", 20);
    ASSERT_TRUE(rig.waitForLine("set IO:Current/InCh/HAGain 3 0 20", 5000));
    // Further memory wakes must not send it again.
    rig.write("/Backup/MeterSetup:0/PeakHold:0", 1);
    devtest::spinFor(500);
    EXPECT_EQ(rig.countLinesStarting("set IO:Current/InCh/HAGain"), 1);
    s32 value = 0;
    ASSERT_TRUE(rig.rack.number("IO:Current/InCh/HAGain", 3, value));
    EXPECT_EQ(value, 20);
}

TEST_F(TarnConnection, MutedRackInExecutionModeOneIsUnmutedOnce)
{
    ASSERT_TRUE(rig.rack.setNumber("IO:Current/Dev/ExecMode", 0, 1));
    ASSERT_TRUE(rig.rack.setNumber("IO:Current/Dev/MuteOn", 0, 1));
    connect();
    ASSERT_TRUE(rig.waitForLine("set IO:Current/Dev/MuteOn 0 0 0", 5000));
    devtest::spinFor(500);
    EXPECT_EQ(rig.countLinesStarting("set "), 1);
    EXPECT_EQ(rig.read("/Current/Dev:0/MuteOn:0"), 0);
}

TEST_F(TarnConnection, UnmutedRackIsLeftAlone)
{
    connect();
    devtest::spinFor(300);
    EXPECT_EQ(rig.countLinesStarting("set "), 0);
}

TEST_F(TarnConnection, RackChangeReachesMemoryAndObserverWithoutEcho)
{
    connect();
    RecordingObserver observer;
    ASSERT_EQ(rig.memory->registerObserver("/Backup/InCh:5/HAGain:0", observer, 1, &RecordingObserver::onParamChanged),
              0);
    ASSERT_TRUE(rig.rack.setNumber("IO:Current/InCh/HAGain", 5, 30));
    ASSERT_TRUE(devtest::spinUntil([&] { return observer.countOf("/Backup/InCh:5/HAGain:0") > 0; }, 5000));
    EXPECT_EQ(rig.read("/Backup/InCh:5/HAGain:0"), 30);
    // Another change wakes the scan again; the rack's own value never goes back to it.
    rig.write("/Backup/InCh:6/HAGain:0", 10);
    ASSERT_TRUE(rig.waitForLine("set IO:Current/InCh/HAGain 6 0 10", 5000));
    devtest::spinFor(300);
    EXPECT_EQ(rig.countLinesStarting("set IO:Current/InCh/HAGain 5"), 0);
    EXPECT_EQ(observer.countOf("/Backup/InCh:5/HAGain:0"), 1);
}

TEST_F(TarnConnection, DestroyingWhileConnectedDisconnectsAndEndsTheThread)
{
    const int before = threadCount();
    connect();
    rig.comm.reset();
    // Disconnecting, then idle (the thread may have seen the disconnection before it ended).
    std::vector<int> mirrored = rig.mirrored();
    mirrored.erase(std::unique(mirrored.begin(), mirrored.end()), mirrored.end());
    EXPECT_EQ(mirrored, (std::vector<int>{1, 2, 3, 0}));
    EXPECT_EQ(rig.read(kConnectionState), 0);
    EXPECT_TRUE(devtest::spinUntil([&] { return threadCount() == before; }, 5000))
        << threadNames() << "; " << before << " threads before";
    EXPECT_TRUE(rig.waitForConnections(0, 5000));
}

// The rack's answer to a user write decides what the memory holds, on the connection's thread: a
// refused write is read again and the memory takes the rack's value back; a write the rack clamps
// to its limits is stored as the rack answers it.
struct RackAnswer {
    const char* name;
    const char* scpAddress;
    u32 x;
    const char* memoryAddress;
    int written;
    int racksValue;
    bool refused; // else clamped to [-6, 40]
};

void PrintTo(const RackAnswer& answer, std::ostream* out)
{
    *out << answer.name;
}

class RackAnswers : public TarnConnection, public testing::WithParamInterface<RackAnswer> {};

TEST_P(RackAnswers, LeaveTheMemoryHoldingTheRacksValue)
{
    const RackAnswer& answer = GetParam();
    connect();
    const std::string cell = std::string(answer.scpAddress) + " " + std::to_string(answer.x) + " 0";
    if (answer.refused)
        ASSERT_TRUE(rig.rack.setWriteError(answer.scpAddress, 0x80000008));
    else
        ASSERT_TRUE(rig.rack.setLimits(answer.scpAddress, -6, 40));
    rig.write(answer.memoryAddress, answer.written);
    ASSERT_TRUE(rig.waitForLine("set " + cell + " " + std::to_string(answer.written), 5000));
    EXPECT_TRUE(devtest::spinUntil([&] { return rig.read(answer.memoryAddress) == answer.racksValue; }, 5000))
        << rig.read(answer.memoryAddress);
    s32 held = 0;
    ASSERT_TRUE(rig.rack.number(answer.scpAddress, answer.x, held));
    EXPECT_EQ(held, answer.racksValue);
    // Lines go out in order: once a later write has reached the rack, anything the answer made
    // the connection send has too.
    rig.write("/Backup/InCh:7/HAGain:0", 10);
    ASSERT_TRUE(rig.waitForLine("set IO:Current/InCh/HAGain 7 0 10", 5000));
    // Read once by the association, and once more after a refusal; never written again.
    EXPECT_EQ(rig.countLines("get " + cell), answer.refused ? 2 : 1);
    EXPECT_EQ(rig.countLinesStarting("set "), 2);
    EXPECT_EQ(rig.countLines("set " + cell + " " + std::to_string(answer.racksValue)), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Tarn, RackAnswers,
    testing::Values(RackAnswer{"RefusedGain", "IO:Current/InCh/HAGain", 2, "/Backup/InCh:2/HAGain:0", 44, -6, true},
                    RackAnswer{"ClampedGain", "IO:Current/InCh/HAGain", 3, "/Backup/InCh:3/HAGain:0", 55, 40, false},
                    RackAnswer{"RefusedPhantom", "IO:Current/InCh/48VOn", 5, "/Backup/InCh:5/48VOn:0", 1, 0, true}),
    [](const testing::TestParamInfo<RackAnswer>& tested) { return std::string(tested.param.name); });

// The other families end to end: each rack connects and is read through its own association
// list, one "get" per cell; an Ilmar-A rack goes by the Tarn tables.
struct FamilyCase {
    const char* name;
    const char* model;
    u32 modelType;
    int reads;
};

void PrintTo(const FamilyCase& family, std::ostream* out)
{
    *out << family.name;
}

class FamilyConnection : public testing::TestWithParam<FamilyCase> {};

TEST_P(FamilyConnection, ConnectsAndReadsItsAssociationList)
{
    ConnectionRig rig(GetParam().model);
    std::string why;
    ASSERT_TRUE(rig.startRack(why)) << why;
    rig.makeConnection(GetParam().modelType, GetParam().model);
    rig.requestConnect();
    ASSERT_TRUE(rig.waitMirror(2, 15000));
    EXPECT_EQ(rig.mirrored(), (std::vector<int>{1, 2}));
    std::set<std::string> reads;
    for (const std::string& line : rig.lines()) {
        if (line.rfind("get ", 0) == 0)
            reads.insert(line);
    }
    EXPECT_EQ(rig.countLinesStarting("get "), GetParam().reads);
    EXPECT_EQ(static_cast<int>(reads.size()), GetParam().reads);
    EXPECT_EQ(rig.text("/DevInfo/devinfo:0/productname:0"), GetParam().model);
}

INSTANTIATE_TEST_SUITE_P(Families, FamilyConnection,
                         testing::Values(FamilyCase{"Strom", "Strom-A", 5, 193}, FamilyCase{"Kovar", "Kovar-A", 6, 46},
                                         FamilyCase{"Ilmar", "Ilmar-A", 7, 223}),
                         [](const testing::TestParamInfo<FamilyCase>& testInfo) {
                             return std::string(testInfo.param.name);
                         });

} // namespace
