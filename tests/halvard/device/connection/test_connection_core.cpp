// The rack connection with time as input: the reply limit, the keep-alive, the meter restart and
// what follows a closed connection, on the in-memory sockets and the hand-moved clock. Ten seconds
// of the connection's time pass in microseconds.
#include "CoreRig.h"

#include "DeviceTestLoop.h"
#include "RecordingObserver.h"

#include "device/notify/MemMeters.h"

#include <gtest/gtest.h>

using namespace conntest;

namespace {

// The states in the order they are mirrored: 1 while connecting, 2 once connected, 3 while ending,
// 0 when idle. 2 is absent here because the connection was never completed.
const std::vector<int> kEndedWhileConnecting = {1, 3, 0};
const std::vector<int> kEndedWhileConnected = {1, 2, 3, 0};
const u32 kLimit = static_cast<u32>(ScpDevice::kReplyLimitMs);

class ConnectionCore : public testing::Test {
protected:
    void SetUp() override
    {
        std::string why;
        // A fatal failure in SetUp makes gtest skip the test body, so the tests can rely on a
        // serving rack and a made connection.
        ASSERT_TRUE(rig.startRack(why)) << why;
        rig.makeConnection();
    }

    void connect()
    {
        ASSERT_GE(rig.device->connectNetwork(), 0);
        ASSERT_TRUE(rig.waitMirror(2)) << "not connected";
    }

    CoreRig rig;
};

TEST_F(ConnectionCore, WithheldReplyEndsTheConnectionAtTheReplyLimit)
{
    // Skip 20, times 1: twenty reads are answered and the 21st is not.
    rig.rack->addRule("get", "-", "withhold", 20, 1);
    ASSERT_GE(rig.device->connectNetwork(), 0);
    // The clock must not move before the 21st read is out, or the time would count against an
    // earlier reply.
    ASSERT_TRUE(rig.waitForLines("get ", 21));
    rig.advance(kLimit - 100);
    EXPECT_EQ(rig.recording->lastMirrored(), 1) << "ended before the limit";
    // 100 ms short of the limit plus 150 makes 50 ms past it, one clock step of margin.
    rig.advance(150);
    ASSERT_TRUE(rig.waitMirror(0)) << "the connection waited for ever";
    EXPECT_EQ(rig.mirrored(), kEndedWhileConnecting);
    // Still 21: no read followed the one that was withheld.
    EXPECT_EQ(rig.countLinesStarting("get "), 21);
    // The rack notices the close on its own thread, so this has to be waited for.
    EXPECT_TRUE(rig.runUntil([&] { return rig.rack->openConnections() == 0; }));
}

TEST_F(ConnectionCore, EveryReplyRestartsTheLimit)
{
    // The rack reads nothing for most of the limit, then answers all but the 21st read.
    ASSERT_TRUE(rig.rack->setReading(false));
    rig.rack->addRule("get", "-", "withhold", 20, 1);
    ASSERT_GE(rig.device->connectNetwork(), 0);
    // Something has to be sent first, so that the connection is already waiting for a reply when
    // the clock moves.
    ASSERT_TRUE(rig.runUntil([&] { return !rig.socket.sent().empty(); }));
    rig.advance(kLimit - 100);
    ASSERT_TRUE(rig.rack->setReading(true));
    ASSERT_TRUE(rig.waitForLines("get ", 21));
    // Past the limit since the connect, within it since the last reply.
    rig.advance(kLimit - 100);
    // The clock is now at twice the limit less 200 ms since the connect, but only the limit less
    // 100 ms since the 20th reply. The next 150 ms take it past the limit.
    EXPECT_EQ(rig.mirrored(), (std::vector<int>{1}));
    rig.advance(150);
    ASSERT_TRUE(rig.waitMirror(0));
    EXPECT_EQ(rig.mirrored(), kEndedWhileConnecting);
}

TEST_F(ConnectionCore, WithheldNegotiationReplyEndsTheConnectionToo)
{
    // Skip 0 withholds the very first devinfo reply, before any read is sent.
    rig.rack->addRule("devinfo", "-", "withhold", 0, 1);
    ASSERT_GE(rig.device->connectNetwork(), 0);
    ASSERT_TRUE(rig.waitForLines("devinfo ", 1));
    rig.advance(kLimit - 100);
    EXPECT_EQ(rig.recording->lastMirrored(), 1);
    rig.advance(150);
    ASSERT_TRUE(rig.waitMirror(0));
    EXPECT_EQ(rig.mirrored(), kEndedWhileConnecting);
}

TEST_F(ConnectionCore, UnansweredConnectEndsAtTheReplyLimit)
{
    // A held connect brings neither success nor refusal from the network, so only the passing of
    // time can end it.
    rig.network.holdConnects(true);
    ASSERT_GE(rig.device->connectNetwork(), 0);
    rig.advance(kLimit - 100);
    EXPECT_EQ(rig.mirrored(), (std::vector<int>{1}));
    rig.advance(150);
    ASSERT_TRUE(rig.waitMirror(0));
    EXPECT_EQ(rig.mirrored(), kEndedWhileConnecting);
    EXPECT_FALSE(rig.socket.isConnected());
}

TEST_F(ConnectionCore, KeepAliveHoldsAnIdleConnectionOpen)
{
    connect();
    // The empty prefix counts all lines the rack has read, whatever their text.
    const int before = rig.countLinesStarting("");
    // Three times the rack's allowance for silence (twice the keep-alive period).
    rig.advance(6 * kLimit);
    EXPECT_TRUE(rig.runUntil([&] { return rig.countLinesStarting("") >= before + 5; }))
        << "keep-alive lines: " << rig.countLinesStarting("") - before;
    EXPECT_EQ(rig.recording->lastMirrored(), 2);
    EXPECT_TRUE(rig.device->isConnected());
    EXPECT_EQ(rig.rack->openConnections(), 1u);
}

TEST_F(ConnectionCore, MetersAreRestartedAndReachTheMeterStore)
{
    connect();
    const std::string start = "mtrstart IO:Current/Dev/InputLevel 40";
    // Connecting alone does not start the meters; the first start comes with the restart period,
    // and the second wait shows that it repeats.
    EXPECT_EQ(rig.countLinesStarting(start), 0);
    rig.advance(ScpDevice::kMeterRestartMs + 100);
    ASSERT_TRUE(rig.waitForLines(start, 1));
    rig.advance(ScpDevice::kMeterRestartMs + 100);
    ASSERT_TRUE(rig.waitForLines(start, 2));

    RecordingObserver observer;
    ASSERT_EQ(rig.memory->registerMeterObserver("Dev/InputLevel", 2, observer, &RecordingObserver::onMeter), 0);
    std::vector<u8> levels(32, 0);
    // Index 2 is the channel the observer is registered for, and 0x45 differs from the zeros
    // around it.
    levels[2] = 0x45;
    ASSERT_TRUE(rig.rack->setMeterLevels("IO:Current/Dev/InputLevel", levels));
    rig.advance(200);
    EXPECT_TRUE(rig.runUntil([&] {
        // The level arrives by way of the rack's thread, so each round notifies and drains again
        // until the observer has it.
        rig.memory->getMeters()->notify();
        devtest::drainEvents();
        return !observer.meters.empty() && observer.meters.back().second == 0x45;
    }));
    // The observer is a local and goes before rig.memory does, so it has to be unregistered here.
    ASSERT_EQ(rig.memory->unregisterMeterObserver("Dev/InputLevel", 2, observer, &RecordingObserver::onMeter), 0);
}

TEST_F(ConnectionCore, ClosedConnectionIsNotRetriedAndConnectsAgainOnRequest)
{
    connect();
    ASSERT_TRUE(rig.rack->disconnectAll());
    ASSERT_TRUE(rig.waitMirror(0));
    EXPECT_EQ(rig.mirrored(), kEndedWhileConnected);
    EXPECT_FALSE(rig.device->isConnected());
    rig.advance(6 * kLimit);
    // The one attempt is the first connect; six limits of silence have added none.
    EXPECT_EQ(rig.network.connectAttempts(), 1u) << "retried by itself";
    ASSERT_GE(rig.device->connectNetwork(), 0);
    // The last mirrored value is 0 by now, so the 2 from the first connect cannot satisfy this
    // wait.
    ASSERT_TRUE(rig.waitMirror(2));
    EXPECT_EQ(rig.mirrored(), (std::vector<int>{1, 2, 3, 0, 1, 2}));
    EXPECT_EQ(rig.rack->openConnections(), 1u);
}

TEST_F(ConnectionCore, RefusedConnectionGoesBackToIdleAndConnectsLater)
{
    rig.network.refuseConnects(true);
    ASSERT_GE(rig.device->connectNetwork(), 0);
    ASSERT_TRUE(rig.waitMirror(0));
    // A refusal goes from 1 straight to 0: no connection existed that would have to pass through
    // 3.
    EXPECT_EQ(rig.mirrored(), (std::vector<int>{1, 0}));
    rig.network.refuseConnects(false);
    ASSERT_GE(rig.device->connectNetwork(), 0);
    EXPECT_TRUE(rig.waitMirror(2));
}

} // namespace
