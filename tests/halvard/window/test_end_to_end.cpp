// Halvard's objects started as main starts them, in a namespace whose only interface is its end of
// a veth pair (stored as "MACAddr"), with a Tarn-B rack of unit id 3 on the other end: the rack is
// found and connected in tile #3, its panel follows and changes the rack's gains, and when the
// rack falls silent the slot and the panel area empty.
#include "DocumentRig.h"
#include "ModalScript.h"
#include "QtTestLoop.h"
#include "QtWidgetTestLoop.h"
#include "TestPaths.h"
#include "TestProcess.h"
#include "peers/simrack/SimRackProcess.h"

#include "window/DevListFrame.h"
#include "window/HVApp.h"
#include "window/HVMainWindow.h"
#include "window/Startup.h"
#include "panels/tarn/TarnChannelKit.h"
#include "panels/tarn/TarnMainChUnit.h"
#include "panels/tarn/TarnUIMain.h"
#include "widgets/HDial.h"
#include "widgets/WidgetKit.h"

#include <QTest>
#include <chrono>
#include <gtest/gtest.h>
#include <set>

using namespace apptest;

namespace {

typedef std::chrono::steady_clock Clock;
constexpr u32 kSlot = 2; // unit id 3
const char kGain[] = "IO:Current/InCh/HAGain";

class EndToEnd : public testing::Test {
protected:
    void SetUp() override
    {
        qttest::ensureWidgetApplication();
        HlvdWidgets::initWidgetKit();
        std::string why;
        if (!network.make(why))
            GTEST_SKIP() << "cannot make veth interfaces to a second network namespace here (" << why << ")";
        simrack::RackProcessOptions options;
        options.model = "Tarn-B";
        options.address = kRackAddress;
        options.netmask = kMask;
        options.unitId = 3;
        options.networkNamespaceOf = network.side().pid();
        rack = std::make_unique<simrack::RackProcess>(options);
        ASSERT_TRUE(rack->start(why)) << why;
        for (u32 ch = 0; ch < 16; ++ch)
            ASSERT_TRUE(rack->setNumber(kGain, ch, static_cast<s32>(ch) * 2 - 6));
        responder = std::make_unique<testsupport::BackgroundProcess>(network.side().inside(
            {testsupport::python3(), testsupport::sourcePath("tests/halvard/device/discovery/ksdp_rack_responder.py"),
             "--address", kRackAddress, "--mac", "00:a0:de:00:00:33", "--model", "Tarn-B", "--unit", "K0003"}));
        ASSERT_TRUE(responder->waitForOutput("READY", 10000)) << "the responder did not start";
        storeInterface(QString::fromUtf8(kOurMac));
        sockets = std::make_unique<VSockObject>();
        app = std::make_unique<Hlvd::HVApp>();
        ASSERT_GE(app->init(), 0);
        shell = app->mainWindow();
        ASSERT_NE(shell, nullptr);
        slotTile = shell->devList()->getTitleFrame(kSlot);
        ASSERT_NE(slotTile, nullptr);
    }
    void TearDown() override
    {
        app.reset();
        sockets.reset();
        qttest::drainEvents();
    }

    HVMainWindow& window() { return *shell; }
    DevSelFrame& tile() { return *slotTile; }
    Tarn::UIMain* panel() { return qobject_cast<Tarn::UIMain*>(window().mainPanel()); }
    HDial& gainDial(int channel) { return *panel()->units()[channel]->controls().gainDial; }
    int linesStarting(const std::string& start)
    {
        int count = 0;
        for (const std::string& line : rack->lines())
            count += line.rfind(start, 0) == 0 ? 1 : 0;
        return count;
    }

    RackNetwork network;
    std::unique_ptr<simrack::RackProcess> rack;
    std::unique_ptr<testsupport::BackgroundProcess> responder;
    std::unique_ptr<VSockObject> sockets;
    std::unique_ptr<Hlvd::HVApp> app;
    HVMainWindow* shell = nullptr;
    DevSelFrame* slotTile = nullptr;
};

TEST_F(EndToEnd, TheRackConnectsInItsTileAndItsPanelFollowsAndChangesIt)
{
    std::set<EMountConnectState> seen;
    ASSERT_TRUE(qttest::spinUntil(
        [&] {
            seen.insert(tile().status());
            return tile().status() == kMountConnectConnected;
        },
        10000))
        << "tile #3 shows " << tile().status();
    EXPECT_TRUE(seen.count(kMountConnectDisconnected) != 0 || seen.count(kMountConnectConnecting) != 0);
    EXPECT_EQ(tile().devName(), QStringLiteral("Tarn-B"));

    QTest::mouseClick(&tile(), Qt::LeftButton, Qt::NoModifier, QPoint(50, 30));
    ASSERT_NE(panel(), nullptr);
    ASSERT_TRUE(qttest::spinUntil([&] { return gainDial(0).value() == -6 && gainDial(15).value() == 24; }, 5000))
        << gainDial(0).value() << " " << gainDial(15).value();

    // One turn of one dial: one "set" line for that gain.
    ASSERT_EQ(rack->ask("clearlog"), std::vector<std::string>{"OK"});
    gainDial(4).setValue(17);
    ASSERT_TRUE(qttest::spinUntil([&] { return linesStarting("set IO:Current/InCh/HAGain 4 0 17") == 1; }, 5000));
    qttest::spinFor(300); // a second line would have come by now
    EXPECT_EQ(linesStarting("set IO:Current/InCh/HAGain "), 1);

    // A change on the rack moves the dial and sends nothing back.
    ASSERT_EQ(rack->ask("clearlog"), std::vector<std::string>{"OK"});
    ASSERT_TRUE(rack->setNumber(kGain, 9, 30));
    ASSERT_TRUE(qttest::spinUntil([&] { return gainDial(9).value() == 30; }, 5000));
    qttest::spinFor(300);
    EXPECT_EQ(linesStarting("set "), 0);

    // Silent right after an answer: the slot empties 14.5 to 20 s later, and the panel area too.
    responder->readAvailable();
    ASSERT_TRUE(qttest::spinUntil([&] { return responder->waitForOutput("ANSWERED", 10); }, 10000));
    responder->write("stop\n");
    const Clock::time_point silentFrom = Clock::now();
    ASSERT_TRUE(qttest::spinUntil([&] { return tile().status() == kMountConnectBlank; }, 25000));
    const double seconds = std::chrono::duration<double>(Clock::now() - silentFrom).count();
    EXPECT_GE(seconds, 14.5);
    EXPECT_LE(seconds, 20.0);
    EXPECT_TRUE(qttest::spinUntil([&] { return window().mainPanel() == nullptr; }, 2000));
    EXPECT_EQ(tile().devName(), QStringLiteral("BLANK"));
}

} // namespace
