// The update-time control link against a simulated Tarn-A rack on 127.0.0.2, bound to the host
// address 127.0.0.5: negotiation as the rack logs it, the stored device values, readiness, the
// keep-alive, the update-mode parameter, and the link's state when it is closed, refused or
// flooded.
#include "UpdateLinkRig.h"

#include "QtTestLoop.h"
#include "TestProcess.h"

#include "ui/fwupdate_ui/ScpClientThread_fwUpdate.h"
#include "RowNames.h"

#include <gtest/gtest.h>

#include <future>

using namespace fwtest;

namespace {

// Runs the real link over loopback TCP and checks both what it sends and what it reports. The link
// answers asynchronously: connectNetwork only starts the work, and the outcome arrives as signals,
// which makeLink turns into lines of the event log. Tests therefore create a link, connect it and
// then wait on that log with a time limit; associate does this up to the ready state. The constant
// is the result connectNetwork gives when the link's state does not allow a connect.
const s32 kRefused = KLIB_E_FAIL_S32;

class UpdateLink : public testing::Test {
protected:
    void SetUp() override
    {
        startLayersOnce();
        std::string why;
        rack = startRack(kRackAddress, "Tarn-A", why);
        // A fatal failure here skips the test body but not TearDown, which then resets an empty
        // link pointer; that is harmless.
        ASSERT_TRUE(rack) << why;
    }

    void TearDown() override
    {
        // The link must go before the fixture's members do. events is declared after link and
        // would be destroyed first, leaving the signal handlers with a dead log. Draining
        // afterwards delivers what is still queued while the log exists.
        link.reset();
        qttest::drainEvents();
    }

    // Tests that need an unreachable rack or an unusable host address pass their own; the others
    // use the rack started in SetUp.
    void makeLink(const char* rackAddress = kRackAddress, const char* hostAddress = kHostAddress)
    {
        link.reset(new ScpClientThread_fwUpdate(7, rackAddress, 49280, hostAddress));
        auto* l = link.get();
        // Connected without a context object, so each handler runs directly in the thread that
        // emits the signal.
        QObject::connect(l, &ScpClientThread_fwUpdate::connected, [this](uint id) { record("connected", id); });
        QObject::connect(l, &ScpClientThread_fwUpdate::disconnected, [this](uint id) { record("disconnected", id); });
        QObject::connect(l, &ScpClientThread_fwUpdate::associated, [this](uint id) { record("associated", id); });
        QObject::connect(l, &ScpClientThread_fwUpdate::receiveFWUpdateMode,
                         [this](uint value) { events.add("mode " + std::to_string(value)); });
        QObject::connect(l, &ScpClientThread_fwUpdate::receiveFWUpdateProgress,
                         [this](uint value) { events.add("progress " + std::to_string(value)); });
        QObject::connect(l, &ScpClientThread_fwUpdate::receiveFWUpdatemodeChanged,
                         [this](bool on) { events.add(on ? "runmode on" : "runmode off"); });
    }

    void record(const char* what, uint id)
    {
        // Every signal carries the row's id.
        events.add(id == 7 ? what : std::string(what) + " of another row");
    }

    void associate()
    {
        makeLink();
        ASSERT_GE(link->connectNetwork(), 0);
        ASSERT_TRUE(events.waitFor("associated", 10000)) << events.describe();
    }

    // The preset text survives when the link holds no value for the key, and the call still
    // succeeds, so "(none)" means that the key is not stored.
    std::string deviceInfo(const char* key)
    {
        QString value = QStringLiteral("(none)");
        EXPECT_GE(link->getDeviceInfo(QString::fromLatin1(key), value), 0);
        return value.toStdString();
    }

    std::unique_ptr<simrack::RackProcess> rack;
    std::unique_ptr<ScpClientThread_fwUpdate> link;
    EventLog events;
};

TEST_F(UpdateLink, NegotiatesThirteenItemsFromTheHostAddress)
{
    associate();
    EXPECT_TRUE(link->isConnected());
    // The rack's whole log is compared, so an additional, missing or reordered request fails as
    // well.
    EXPECT_EQ(rack->lines(), negotiationLines());
    EXPECT_EQ(events.count("connected"), 1);
    EXPECT_EQ(deviceInfo("devicename"), "Tarn-A #1");
    EXPECT_EQ(deviceInfo("runmode"), "normal");
    EXPECT_EQ(deviceInfo("productname"), "Tarn-A");
    EXPECT_EQ(deviceInfo("serial"), "(none)");

    const testsupport::ProcessResult ss =
        testsupport::runProcess({"ss", "-Htn", "state", "established", "( dport = :49280 )"});
    ASSERT_EQ(ss.exitCode, 0) << ss.err;
    EXPECT_NE(ss.out.find("127.0.0.5:"), std::string::npos) << ss.out;
    EXPECT_NE(ss.out.find("127.0.0.2:49280"), std::string::npos) << ss.out;
}

TEST_F(UpdateLink, SecondConnectIsRefused)
{
    associate();
    EXPECT_EQ(link->connectNetwork(), kRefused);
    // Gives a wrongly started second connection time to show up before the counts are read.
    qttest::spinFor(200);
    EXPECT_TRUE(link->isConnected());
    EXPECT_EQ(events.count("connected"), 1);
}

TEST_F(UpdateLink, LongDeviceNameIsCutTo63AndWideCharacterBlanked)
{
    // 70 characters; the 21st is U+3042 (three bytes of UTF-8), outside Latin-1. A session in the
    // protocol's plain encoding gets only ASCII in replies, so the rack tells the name.
    associate();
    // The limit counts characters, not bytes: 20 letters, one blank for the three-byte character
    // and 42 of the 49 "b" make 63.
    const std::string name = std::string(20, 'a') + "\xE3\x81\x82" + std::string(49, 'b');
    ASSERT_EQ(rack->ask("raw NOTIFY devinfo \"devicename\" \"" + name + "\""), std::vector<std::string>{"OK"});
    const std::string expected = std::string(20, 'a') + " " + std::string(42, 'b');
    // Polled, because none of the recorded signals announces a changed device name.
    EXPECT_TRUE(qttest::spinUntil([&] { return deviceInfo("devicename") == expected; }, 5000))
        << deviceInfo("devicename");
}

struct ErrorCase {
    const char* error;
    bool associates;
};

void PrintTo(const ErrorCase& row, std::ostream* out)
{
    *out << testsupport::rowText(row.error);
}

class UpdateLinkReadiness : public UpdateLink, public testing::WithParamInterface<ErrorCase> {};

TEST_P(UpdateLinkReadiness, OnlyNothingInAnyCaseAssociates)
{
    // Set before the link connects, since the link reads the value while it negotiates.
    ASSERT_TRUE(rack->setDeviceStatus("error", GetParam().error));
    makeLink();
    ASSERT_GE(link->connectNetwork(), 0);
    if (GetParam().associates) {
        ASSERT_TRUE(events.waitFor("associated", 10000)) << events.describe();
        EXPECT_TRUE(link->isConnected());
        return;
    }
    ASSERT_TRUE(events.waitFor("disconnected", 10000)) << events.describe();
    // Leaves room for a late "associated", which would otherwise go unseen.
    qttest::spinFor(300);
    EXPECT_EQ(events.count("associated"), 0);
    EXPECT_FALSE(link->isConnected());
    // The complete negotiation was logged, so the link gave up on the value it read and not
    // halfway through its requests.
    EXPECT_EQ(rack->lines(), negotiationLines());
    // Back in state 0: a later connect is taken.
    EXPECT_GE(link->connectNetwork(), 0);
}

INSTANTIATE_TEST_SUITE_P(Errors, UpdateLinkReadiness,
                         testing::Values(ErrorCase{"Nothing", true}, ErrorCase{"NOTHING", true},
                                         ErrorCase{"fault", false}));

TEST_F(UpdateLink, KeepAliveHoldsAQuietLink)
{
    // The rack drops a session silent for twice the keep-alive (20 s).
    associate();
    // Longer than the rack's 20 s limit. The test sends nothing meanwhile, so only the link's own
    // keep-alive can hold the session.
    qttest::spinFor(25000);
    EXPECT_EQ(events.count("disconnected"), 0) << events.describe();
    EXPECT_TRUE(link->isConnected());
    EXPECT_EQ(rack->openConnections(), 1u);
}

TEST_F(UpdateLink, UpdateModeIsAskedSetAndReported)
{
    associate();
    ASSERT_EQ(link->sendGetUpdateMode(), 0);
    ASSERT_TRUE(events.waitFor("mode 0", 5000)) << events.describe();

    ASSERT_EQ(link->sendUpdateMode(true), 0);
    ASSERT_TRUE(events.waitFor("runmode on", 5000)) << events.describe();
    EXPECT_EQ(deviceInfo("runmode"), "update");
    // Counts the exact line for switching the mode on; one call must produce one such line,
    // without repeats.
    int sets = 0;
    for (const std::string& line : rack->lines())
        sets += line == std::string("set ") + kUpdateMode + " 0 0 1" ? 1 : 0;
    EXPECT_EQ(sets, 1);

    ASSERT_TRUE(rack->setNumber(kUpdateProgress, 0, 37));
    ASSERT_TRUE(events.waitFor("progress 37", 5000)) << events.describe();

    // The first "off" was the run mode read while negotiating.
    ASSERT_EQ(link->sendUpdateMode(false), 0);
    ASSERT_TRUE(events.waitFor("runmode off", 5000, 2)) << events.describe();
    EXPECT_EQ(deviceInfo("runmode"), "normal");
}

// The run mode is compared with its case, unlike the error value, where "NOTHING" is accepted.
// "Update" is stored as received but reported as off, and the second "runmode off" is awaited
// because negotiation already produced the first.
TEST_F(UpdateLink, RunmodeUpdateInCapitalsIsNotOn)
{
    ASSERT_EQ(rack->ask("updaterunmode Update"), std::vector<std::string>{"OK"});
    associate();
    ASSERT_EQ(link->sendUpdateMode(true), 0);
    ASSERT_TRUE(events.waitFor("runmode off", 5000, 2)) << events.describe();
    EXPECT_EQ(deviceInfo("runmode"), "Update");
    EXPECT_EQ(events.count("runmode on"), 0);
}

TEST_F(UpdateLink, DisconnectBeforeAnyConnectionLeavesItConnectable)
{
    makeLink();
    // Without a connection there is nothing to end, so the call succeeds and no "disconnected"
    // follows.
    EXPECT_GE(link->disconnectNetwork(), 0);
    qttest::spinFor(200);
    EXPECT_EQ(events.count("disconnected"), 0);
    ASSERT_GE(link->connectNetwork(), 0);
    EXPECT_TRUE(events.waitFor("associated", 10000)) << events.describe();
}

TEST_F(UpdateLink, ClosingReportsTheDisconnectionAndAllowsAnotherConnect)
{
    associate();
    ASSERT_GE(link->disconnectNetwork(), 0);
    ASSERT_TRUE(events.waitFor("disconnected", 5000)) << events.describe();
    EXPECT_FALSE(link->isConnected());
    ASSERT_GE(link->connectNetwork(), 0);
    // Waits for the second "associated", as the first came from the earlier connection.
    EXPECT_TRUE(events.waitFor("associated", 10000, 2)) << events.describe();
}

TEST_F(UpdateLink, ClosedPortEndsAsDisconnected)
{
    makeLink("127.0.0.3");
    // The call succeeds although nothing listens there, because the refusal is known only later
    // and arrives as "disconnected" without a "connected" before it.
    ASSERT_GE(link->connectNetwork(), 0);
    ASSERT_TRUE(events.waitFor("disconnected", 5000)) << events.describe();
    EXPECT_EQ(events.count("connected"), 0);
    EXPECT_GE(link->connectNetwork(), 0);
}

TEST_F(UpdateLink, HostAddressNoInterfaceHoldsFailsAtOnceAndStaysConnectable)
{
    makeLink(kRackAddress, "10.99.0.1");
    // Binding to an address that no interface holds fails within the call, so the error is the
    // return value and no signal follows, in contrast to a closed port.
    const s32 first = link->connectNetwork();
    EXPECT_LT(first, 0);
    EXPECT_GE(link->disconnectNetwork(), 0);
    qttest::spinFor(200);
    EXPECT_EQ(events.count("disconnected"), 0);
    // Not refused for its state: the socket layer answers as the first time.
    EXPECT_EQ(link->connectNetwork(), first);
}

TEST_F(UpdateLink, CallsGetInWhileTheRackFloods)
{
    associate();
    ASSERT_TRUE(rack->startFlood("NOTIFY devstatus runmode normal", 50));
    qttest::spinFor(300);
    for (int i = 0; i < 20; ++i) {
        // Called from another thread so that a call blocked by the incoming flood is noticed after
        // 10 s by the waiting test thread.
        std::future<s32> call = std::async(std::launch::async, [this] { return link->sendGetUpdateMode(); });
        ASSERT_EQ(call.wait_for(std::chrono::seconds(10)), std::future_status::ready) << "call " << i << " stuck";
        EXPECT_GE(call.get(), 0);
    }
    EXPECT_TRUE(rack->stopFlood());
}

TEST_F(UpdateLink, DeletedWhileConnectingSendsNothingMore)
{
    // This peer accepts the connection but never answers, so the link is deleted after "connected"
    // and in the middle of its negotiation.
    const auto silent = startSilentPeer("127.0.0.4");
    ASSERT_TRUE(silent);
    makeLink("127.0.0.4");
    ASSERT_GE(link->connectNetwork(), 0);
    ASSERT_TRUE(events.waitFor("connected", 5000)) << events.describe();
    link.reset();
    // Taken after the deletion, so signals sent while the link is being destroyed are allowed and
    // only later ones fail the test.
    const size_t before = events.events().size();
    qttest::spinFor(300);
    EXPECT_EQ(events.events().size(), before) << events.describe();
}

} // namespace
