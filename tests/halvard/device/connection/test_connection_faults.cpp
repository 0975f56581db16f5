// How a connection ends, end to end: a rack that is not ready, a rack that closes, a disconnect
// request (also while a reply is withheld), a refused connection; requests in states that do not
// act on them; and calls from the GUI thread while the rack floods. The reply limit and the other
// clocks are tested on a hand-moved clock in test_connection_core.cpp.
#include "ConnectionRig.h"

#include "DeviceTestLoop.h"

#include <gtest/gtest.h>

#include <chrono>

using namespace conntest;

namespace {

// Steady, so that a change of the system time cannot distort the measured durations.
typedef std::chrono::steady_clock Clock;
const std::vector<int> kEndedWhileConnecting = {1, 3, 0};
const std::vector<int> kEndedWhileConnected = {1, 2, 3, 0};

class ConnectionFaults : public testing::Test {
protected:
    void SetUp() override
    {
        std::string why;
        ASSERT_TRUE(rig.startRack(why)) << why;
        // Counted with the rack running but before the connection exists, so that a surplus at the
        // end belongs to the connection.
        threadsBefore = threadCount();
        rig.makeConnection(1, "Tarn-A");
    }

    // The connection object goes, and its thread with it.
    void expectNoThreadLeft()
    {
        rig.destroyConnection();
        // A thread may still be counted for a moment after the object is gone, hence the wait. The
        // test is for equality, so a test using this must not leave threads of its own started or
        // ended.
        EXPECT_TRUE(devtest::spinUntil([&] { return threadCount() == threadsBefore; }, 5000))
            << threadNames() << "; " << threadsBefore << " threads before";
    }

    ConnectionRig rig;
    int threadsBefore = 0;
};

TEST_F(ConnectionFaults, RackReportingAnErrorIsDisconnected)
{
    // Set before the connect request, so that the rack reports the error from the start of the
    // connection.
    rig.rack.setDeviceStatus("error", "fan");
    rig.requestConnect();
    ASSERT_TRUE(rig.waitMirror(0, 10000));
    EXPECT_EQ(rig.mirrored(), kEndedWhileConnecting);
    // The rack's status is judged before its values are read, so not a single get was sent.
    EXPECT_EQ(rig.countLinesStarting("get "), 0);
    EXPECT_TRUE(rig.waitForConnections(0, 5000));
    expectNoThreadLeft();
}

TEST_F(ConnectionFaults, TarnRackStillBootingIsDisconnected)
{
    // Booting is refused like an error: the states are 1, 3, 0 and the connection never reaches 2.
    rig.rack.setDeviceStatus("runmode", "booting");
    rig.requestConnect();
    ASSERT_TRUE(rig.waitMirror(0, 10000));
    EXPECT_EQ(rig.mirrored(), kEndedWhileConnecting);
}

TEST_F(ConnectionFaults, RackThatClosesEndsTheConnection)
{
    rig.requestConnect();
    ASSERT_TRUE(rig.waitMirror(2, 15000));
    rig.rack.disconnectAll();
    ASSERT_TRUE(rig.waitMirror(0, 5000));
    EXPECT_EQ(rig.mirrored(), kEndedWhileConnected);
    EXPECT_FALSE(rig.comm->isConnected());
    // No automatic retry; a new request connects again.
    devtest::spinFor(300);
    // The pause gives an unwanted retry time to show; without it the check could pass too early.
    EXPECT_EQ(rig.rack.openConnections(), 0u);
    rig.requestConnect();
    EXPECT_TRUE(rig.waitMirror(2, 15000));
    expectNoThreadLeft();
}

TEST_F(ConnectionFaults, RackThatClosesWhileAssociatingEndsTheConnection)
{
    // Ten reads are answered and the rack closes at the eleventh, in the middle of reading its
    // values.
    rig.rack.addRule("get", "-", "close", 10, 1);
    rig.requestConnect();
    ASSERT_TRUE(rig.waitMirror(0, 15000));
    EXPECT_EQ(rig.mirrored(), kEndedWhileConnecting);
    expectNoThreadLeft();
}

TEST_F(ConnectionFaults, DisconnectRequestWhileAssociatingIsActedOn)
{
    // The 21st read gets no reply, so the connection is held waiting when the disconnect request
    // comes.
    rig.rack.addRule("get", "-", "withhold", 20, 1);
    rig.requestConnect();
    ASSERT_TRUE(devtest::spinUntil([&] { return rig.countLinesStarting("get ") == 21; }, 10000));
    const Clock::time_point requested = Clock::now();
    rig.requestDisconnect();
    // This bound is wider than the 5000 ms allowed below, so a request that is acted on late fails
    // with the message about the limit and not with a bare timeout.
    ASSERT_TRUE(rig.waitMirror(0, 20000));
    EXPECT_LT(Clock::now() - requested, std::chrono::milliseconds(5000)) << "the request waited for the limit";
    EXPECT_EQ(rig.mirrored(), kEndedWhileConnecting);
    // The request is a value in the rack memory, and the connection sets it back to 0 when it
    // takes it.
    EXPECT_EQ(rig.read(kDisconnectReq), 0);
    expectNoThreadLeft();
}

TEST_F(ConnectionFaults, DisconnectRequestWhileConnected)
{
    rig.requestConnect();
    ASSERT_TRUE(rig.waitMirror(2, 15000));
    rig.requestDisconnect();
    ASSERT_TRUE(rig.waitMirror(0, 5000));
    EXPECT_EQ(rig.mirrored(), kEndedWhileConnected);
    EXPECT_EQ(rig.read(kDisconnectReq), 0);
    // The rack sees the close a little later than the connection mirrors 0.
    EXPECT_TRUE(rig.waitForConnections(0, 5000));
}

TEST_F(ConnectionFaults, ConnectRequestWhileConnectedIsClearedAndIgnored)
{
    rig.requestConnect();
    ASSERT_TRUE(rig.waitMirror(2, 15000));
    rig.requestConnect();
    // The request going back to 0 shows that it was taken; only then does it mean something that
    // the states stay 1, 2.
    ASSERT_TRUE(devtest::spinUntil([&] { return rig.read(kConnectReq) == 0; }, 5000));
    devtest::spinFor(300);
    // A second connect would have added another 1, or a 3 and a 0.
    EXPECT_EQ(rig.mirrored(), (std::vector<int>{1, 2}));
    EXPECT_EQ(rig.rack.openConnections(), 1u);
}

TEST_F(ConnectionFaults, DisconnectWhileIdleLeavesTheConnectionUsable)
{
    // Nothing to close: no socket event will follow, so the connection must not wait for one.
    EXPECT_GE(rig.comm->disconnectNetwork(), 0);
    ASSERT_TRUE(rig.waitMirror(0, 2000)) << "left disconnecting";
    rig.requestConnect();
    ASSERT_TRUE(rig.waitMirror(2, 15000));
    // The idle disconnect still passes through 3 before 0, and the connect that follows runs as
    // usual.
    EXPECT_EQ(rig.mirrored(), (std::vector<int>{3, 0, 1, 2}));
    expectNoThreadLeft();
}

TEST_F(ConnectionFaults, MalformedLinesFromTheRackChangeNothing)
{
    rig.requestConnect();
    ASSERT_TRUE(rig.waitMirror(2, 15000));
    // Channel 2 is watched because two of the lines below name it, one cut short and one with an
    // open quote.
    const int before = rig.read("/Backup/InCh:2/HAGain:0");
    // Each line breaks something different: an index at the top of the u32 range, missing or
    // non-numeric fields, an unknown address, a second index of 99, 48 meter levels at once (two
    // literals joined into one line), or a bare word without arguments.
    for (const char* line :
         {"NOTIFY set IO:Current/InCh/HAGain 4294967295 0 12 \"12dB\"", "NOTIFY set IO:Current/InCh/HAGain 2",
          "NOTIFY set IO:Current/InCh/HAGain x y z", "NOTIFY set IO:Nowhere/At/All 0 0 1 \"1\"",
          "NOTIFY set IO:Current/Dev/IPAddress 0 99 1 \"1\"", "NOTIFY mtr IO:Current/Dev/InputLevel 0 ffff",
          "NOTIFY mtr IO:Current/Dev/InputLevel 0 0102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f20"
          "2122232425262728292a2b2c2d2e2f30",
          "NOTIFY mtr IO:Nowhere 0 00", "ERROR get InvalidArgument", "NOTIFY", "OK", "\"",
          "NOTIFY set \"IO:Current/InCh/HAGain 2 0 1"}) {
        // A flood of one line per tick makes the rack send raw text that its own setters would not
        // produce.
        rig.rack.startFlood(line, 1);
        devtest::spinFor(120);
        rig.rack.stopFlood();
    }
    devtest::spinFor(300);
    EXPECT_EQ(rig.recording->lastMirrored(), 2);
    EXPECT_TRUE(rig.comm->isConnected());
    EXPECT_EQ(rig.read("/Backup/InCh:2/HAGain:0"), before);
    // The connection still carries values both ways.
    ASSERT_TRUE(rig.rack.setNumber("IO:Current/InCh/HAGain", 7, 15));
    // Channels 7 and 8 are not in the malformed lines, so these values can only come from the
    // normal exchange in either direction.
    EXPECT_TRUE(devtest::spinUntil([&] { return rig.read("/Backup/InCh:7/HAGain:0") == 15; }, 5000));
    rig.write("/Backup/InCh:8/HAGain:0", 11);
    EXPECT_TRUE(rig.waitForLine("set IO:Current/InCh/HAGain 8 0 11", 5000));
    expectNoThreadLeft();
}

TEST_F(ConnectionFaults, RefusedConnectionGoesBackToIdle)
{
    // The rack no longer listens, so the connect is refused and not left without an answer.
    rig.rack.stop();
    rig.requestConnect();
    ASSERT_TRUE(devtest::spinUntil(
        [&] {
            const std::vector<int> mirrored = rig.mirrored();
            // The list is empty until the request has been acted on, and back() must not be called
            // on it then.
            return !mirrored.empty() && mirrored.back() == 0;
        },
        10000));
    // No 3 here, unlike an established connection that ends.
    EXPECT_EQ(rig.mirrored(), (std::vector<int>{1, 0}));
    EXPECT_EQ(rig.read(kConnectReq), 0);
    expectNoThreadLeft();
}

TEST_F(ConnectionFaults, OfflineEditIsNotSentAfterAssociation)
{
    rig.write("/Backup/InCh:9/HAGain:0", 40);
    // Gives the connection time to see the edit while it is still idle, so that the edit is not
    // merely overtaken by the connect.
    devtest::spinFor(300);
    rig.requestConnect();
    ASSERT_TRUE(rig.waitMirror(2, 15000));
    // A late set would show up in this pause.
    devtest::spinFor(500);
    EXPECT_EQ(rig.countLinesStarting("set "), 0);
    // The association has replaced the 40 written offline.
    EXPECT_EQ(rig.read("/Backup/InCh:9/HAGain:0"), -6); // what the rack reported
}

TEST_F(ConnectionFaults, GuiCallsAreServedWhileTheRackFloods)
{
    rig.requestConnect();
    ASSERT_TRUE(rig.waitMirror(2, 15000));
    // 200 lines per tick, each setting channel 1 to 12.
    rig.rack.startFlood("NOTIFY set IO:Current/InCh/HAGain 1 0 12 \"12dB\"", 200);
    // Lets the flood build up before the calls are timed.
    devtest::spinFor(200);
    const Clock::time_point start = Clock::now();
    int answered = 0;
    for (int i = 0; i < 200; ++i)
        answered += rig.comm->isConnected() ? 1 : 0;
    // Each call has to report connected; the time check allows 20 s for 200 calls, an average of
    // 100 ms.
    EXPECT_EQ(answered, 200);
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(20)) << "the GUI thread starved";
    rig.rack.stopFlood();
    // The flooded value has to arrive as well: lines still queued when the flood stops may take a
    // while to work through.
    EXPECT_TRUE(devtest::spinUntil([&] { return rig.read("/Backup/InCh:1/HAGain:0") == 12; }, 10000));
    expectNoThreadLeft();
}

} // namespace
