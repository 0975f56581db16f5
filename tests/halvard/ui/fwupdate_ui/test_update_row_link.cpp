// Rack rows with their control link against a simulated Tarn-A rack on 127.0.0.2 (host address
// 127.0.0.5), a silent peer (socat, accepting and saying nothing) and a closed port: association
// and the device name, the update-mode handshake and its time-out, rack progress on the model
// half, reconnection under the 5000 ms connection timer, and a lost connection.
#include "RowWidgets.h"
#include "UpdateLinkRig.h"

#include "QtTestLoop.h"
#include "QtWidgetTestLoop.h"
#include "TestProcess.h"

#include "ui/fwupdate_ui/DeviceObject.h"

#include <gtest/gtest.h>
#include <memory>

using namespace fwtest;

namespace {

// Each test gets its own simulated rack, one row and one log that turns the row's signals into
// short names with times. SetUp starts only the rack; the row is built by makeRow or connectRow,
// so a test can first change how the rack behaves or choose another peer address.
class RowLink : public testing::Test {
protected:
    void SetUp() override
    {
        qttest::ensureWidgetApplication();
        startLayersOnce();
        // Cleared once the layers are up, so the exact line counts in the tests cover only what
        // the test itself causes.
        clearApplicationLog();
        std::string why;
        rack = startRack(kRackAddress, "Tarn-A", why);
        ASSERT_TRUE(rack) << why;
    }

    void TearDown() override
    {
        // The signal handlers write to events, and members are destroyed in reverse order, events
        // first. Dropping the row here keeps a late signal from reaching a log that is already
        // gone.
        row.reset();
        qttest::drainEvents();
    }

    // Builds the row and its link but does not connect. The handlers are attached before
    // createScpClient, so no signal from the link can come too early to be recorded.
    void makeRow(const char* rackAddress = kRackAddress, const char* hostAddress = kHostAddress)
    {
        row.reset(new DeviceObject(1, 1));
        row->initialize("0001-02:00:00:00:00:01", "Tarn-A", 1, 49280, rackAddress, hostAddress);
        auto* r = row.get();
        QObject::connect(r, &DeviceObject::connectedDeviceObj, [this](uint) { events.add("connected"); });
        QObject::connect(r, &DeviceObject::disconnectedDeviceObj, [this](uint) { events.add("disconnected"); });
        QObject::connect(r, &DeviceObject::timeoutFWUpdatemodeReceive, [this](uint) { events.add("timeout"); });
        // Two separate signals: "mode on/off" answers sendAskUpdatemode, while "changed on/off"
        // follows a switch made with updateModeOn or updateModeOff.
        QObject::connect(r, &DeviceObject::receiveFWUpdatemode,
                         [this](uint, bool on) { events.add(on ? "mode on" : "mode off"); });
        QObject::connect(r, &DeviceObject::receiveFWUpdatemodeChanged,
                         [this](uint, bool on) { events.add(on ? "changed on" : "changed off"); });
        ASSERT_EQ(row->createScpClient(), 0);
        ASSERT_TRUE(row->hasConnection());
    }

    void connectRow()
    {
        makeRow();
        ASSERT_GE(row->connectScp(), 0);
        ASSERT_TRUE(events.waitFor("connected", 10000)) << events.describe();
    }

    // Counts the sets that reached the rack, by comparing whole lines, so a set with the other
    // value is not counted.
    int updateModeSets(int value)
    {
        int n = 0;
        for (const std::string& line : rack->lines())
            n += line == std::string("set ") + kUpdateMode + " 0 0 " + std::to_string(value) ? 1 : 0;
        return n;
    }

    std::unique_ptr<simrack::RackProcess> rack;
    std::unique_ptr<DeviceObject> row;
    EventLog events;
};

TEST_F(RowLink, AssociatesAndTakesTheDeviceName)
{
    connectRow();
    EXPECT_TRUE(row->isConnectedScp());
    EXPECT_EQ(row->getDeviceName(), "Tarn-A #1");
    EXPECT_EQ(logLinesContaining("scpConnected 1"), 1);
    EXPECT_EQ(logLinesContaining("scpAssociated 1"), 1);
    QFrame container;
    ASSERT_EQ(row->constructDeviceInfoWidgets(&container), 0);
    const RowWidgets widgets = rowAt(container, 42);
    ASSERT_TRUE(widgets.complete());
    EXPECT_EQ(widgets.name->text(), "Tarn-A #1");
}

TEST_F(RowLink, NothingIsSentBeforeAssociation)
{
    makeRow();
    ASSERT_GE(row->connectScp(), 0);
    // Both calls report success although nothing may go out yet, so the return value does not
    // prove a send. The rack's own list of received lines is the evidence.
    EXPECT_EQ(row->updateModeOn(), 0);
    EXPECT_EQ(row->sendAskUpdatemode(), 0);
    ASSERT_TRUE(events.waitFor("connected", 10000)) << events.describe();
    // Longer than the 5000 ms update-mode timer, so a timer started by the unsent request would
    // have fired by now.
    qttest::spinFor(5500);
    EXPECT_EQ(events.count("timeout"), 0) << events.describe();
    // Comparing the full list also rules out requests that were held back and sent once the
    // association stood.
    EXPECT_EQ(rack->lines(), negotiationLines());
}

TEST_F(RowLink, UpdateModeAskedThenSwitchedOnWithoutTimeOut)
{
    connectRow();
    ASSERT_EQ(row->sendAskUpdatemode(), 0);
    ASSERT_TRUE(events.waitFor("mode off", 5000)) << events.describe();
    ASSERT_EQ(row->updateModeOn(), 0);
    ASSERT_TRUE(events.waitFor("changed on", 5000)) << events.describe();
    EXPECT_EQ(updateModeSets(1), 1);
    // Outlasts the 5000 ms timer, which shows that the run-mode report stopped it.
    qttest::spinFor(6000);
    EXPECT_EQ(events.count("timeout"), 0) << events.describe();
    ASSERT_EQ(row->updateModeOff(), 0);
    ASSERT_TRUE(events.waitFor("changed off", 5000)) << events.describe();
    EXPECT_EQ(updateModeSets(0), 1);
}

TEST_F(RowLink, RunmodeInCapitalsIsReportedOff)
{
    // Set before connecting, so the rack already uses this spelling when it answers the switch.
    // The row matches the run mode by exact case: "Update" is still reported, but as off.
    ASSERT_EQ(rack->ask("updaterunmode Update"), std::vector<std::string>{"OK"});
    connectRow();
    ASSERT_EQ(row->updateModeOn(), 0);
    ASSERT_TRUE(events.waitFor("changed off", 5000)) << events.describe();
    EXPECT_EQ(events.count("changed on"), 0);
}

TEST_F(RowLink, WithheldRunmodeTimesOutOnce)
{
    // The rack still accepts the set but sends no run mode back, which leaves the row's timer as
    // the only way out of the handshake.
    ASSERT_EQ(rack->ask("runmodenotify off"), std::vector<std::string>{"OK"});
    connectRow();
    // The newest entry after connectRow, taken just before the set. The 4.5 s limit below leaves
    // half a second of slack under the 5000 ms timer.
    const double setAt = events.events().back().seconds;
    ASSERT_EQ(row->updateModeOn(), 0);
    ASSERT_TRUE(events.waitFor("timeout", 8000)) << events.describe();
    // The 5000 ms timer, started once the set went out.
    EXPECT_GE(events.at("timeout") - setAt, 4.5) << events.describe();
    // A repeating timer would fire again within this time and raise the count to 2.
    qttest::spinFor(6000);
    EXPECT_EQ(events.count("timeout"), 1) << events.describe();
    EXPECT_EQ(events.count("changed on"), 0);
}

TEST_F(RowLink, RackProgressDrivesTheWaitingModelHalf)
{
    connectRow();
    QFrame container;
    ASSERT_EQ(row->constructDeviceInfoWidgets(&container), 0);
    const RowWidgets widgets = rowAt(container, 42);
    // Version, finished analysis and start bring the model half to the state in which it waits for
    // the rack; progress is sent only after that.
    EXPECT_GE(row->dispVersionInfo_model("V1.00a", 1), 0);
    EXPECT_GE(row->finishedAnalyzing_model(true), 0);
    ASSERT_EQ(row->startGlobalUpdate_model(), 0);
    clearApplicationLog();
    // The text changes between 49 and 50. The last step falls back to 30: the bar follows it down,
    // but the text stays at "Transferring" because the phase does not go backwards.
    const struct {
        int value;
        const char* text;
    } steps[] = {{49, "Erasing"}, {50, "Transferring"}, {30, "Transferring"}};
    for (const auto& step : steps) {
        ASSERT_TRUE(rack->setNumber(kUpdateProgress, 0, step.value));
        // The number travels through the rack and the event loop, so the bar has to be awaited
        // before the text is compared.
        ASSERT_TRUE(qttest::spinUntil([&] { return widgets.model.bar->value() == step.value; }, 5000)) << step.value;
        EXPECT_EQ(widgets.model.progressText->text(), step.text) << step.value;
    }
    // Three reports give one state change; the drop to 30 does not log another.
    EXPECT_EQ(logLinesContaining("[ERROR] ###### DEVICE OBJECT #1  : MODEL UPDATE STATE CHANGE : 3 ######"), 1);
}

TEST_F(RowLink, ClosedPortGivesUpAfterThreeReconnections)
{
    makeRow("127.0.0.3");
    ASSERT_GE(row->connectScp(), 0);
    // Shorter than one 5000 ms timer period, so the retries must follow the refusals directly.
    ASSERT_TRUE(events.waitFor("disconnected", 3000)) << events.describe();
    // The first attempt plus three reconnections makes four.
    EXPECT_EQ(logLinesContaining("scpDisconnected 1"), 4);
    EXPECT_EQ(logLinesContaining("scpConnected 1"), 0);
}

TEST_F(RowLink, SilentPeerIsRetriedUnderTheConnectionTimer)
{
    const auto silent = startSilentPeer("127.0.0.4");
    ASSERT_TRUE(silent);
    makeRow("127.0.0.4");
    ASSERT_GE(row->connectScp(), 0);
    ASSERT_TRUE(events.waitFor("disconnected", 30000)) << events.describe();
    // The peer accepts every attempt, so the socket connects four times, yet no "connected" event
    // follows: that event needs the association, not just an open socket.
    EXPECT_EQ(logLinesContaining("scpConnected 1"), 4);
    EXPECT_EQ(logLinesContaining("scpDisconnected 1"), 3);
    // Four attempts of 5000 ms each.
    EXPECT_GE(events.at("disconnected"), 19.0) << events.describe();
    EXPECT_EQ(events.count("connected"), 0);
}

// A host address this machine does not have: every connect fails at once, so no socket is open to
// report a disconnection; the connection timer still makes the attempts and gives up.
TEST_F(RowLink, ConnectThatFailsAtOnceStillGivesUp)
{
    makeRow(kRackAddress, "192.0.2.1");
    EXPECT_LT(row->connectScp(), 0);
    // The negative result above is not the end of the attempt. The row keeps trying on its timer
    // and reports "disconnected" later, so a caller still has to expect that signal.
    ASSERT_TRUE(events.waitFor("disconnected", 40000)) << events.describe();
    EXPECT_EQ(logLinesContaining("scpConnected 1"), 0);
    EXPECT_EQ(events.count("connected"), 0);
}

TEST_F(RowLink, DisconnectAfterAssociationIsReported)
{
    connectRow();
    ASSERT_GE(row->disconnectScp(), 0);
    ASSERT_TRUE(events.waitFor("disconnected", 5000)) << events.describe();
}

TEST_F(RowLink, LostRackLeavesADisconnectedRowThatCanConnectAgain)
{
    connectRow();
    QFrame container;
    ASSERT_EQ(row->constructDeviceInfoWidgets(&container), 0);
    // Drops the connections but leaves the rack process running, so the same rack can take the
    // second connection below.
    ASSERT_TRUE(rack->disconnectAll());
    ASSERT_TRUE(events.waitFor("disconnected", 5000)) << events.describe();
    // Releases the old link. Without this step createScpClient would refuse, as a row holds one
    // link at a time.
    ASSERT_EQ(row->disconnectDevice(), 0);
    EXPECT_FALSE(row->hasConnection());
    EXPECT_FALSE(row->isConnectedScp());
    EXPECT_EQ(row->getDeviceState_model(), DeviceObject::DEVICESTATE_DISCONNECTED);
    EXPECT_EQ(rowAt(container, 42).module.cell->text(), DeviceObject::disconnectedDeviceDisplayName);
    qttest::drainEvents();
    ASSERT_EQ(row->createScpClient(), 0);
    ASSERT_GE(row->connectScp(), 0);
    // Waits for the second "connected"; the first, from connectRow, is still in the log.
    EXPECT_TRUE(events.waitFor("connected", 10000, 2)) << events.describe();
}

TEST_F(RowLink, SecondLinkIsRefused)
{
    makeRow();
    // makeRow has already created the link, and it counts even though it was never connected.
    EXPECT_EQ(row->createScpClient(), KLIB_E_FAIL_S32);
}

} // namespace
