// The Strom and Kovar panels, made by the factory, against the simulated rack of their model: the
// rack's changes reach the panels through the connection and the user's reach the rack as "set"
// lines.
#include "ConnectionRig.h"

#include "DeviceTestLoop.h"
#include "PanelRackRig.h"

#include "panels/IHDevUI.h"
#include "panels/IHDevUIBase.h"
#include "panels/factory/UIFactory.h"
#include "panels/kovar/KovarUIMain.h"
#include "panels/strom/StromUIMain.h"
#include "panels/strom/StromUserPatch.h"
#include "widgets/HButton.h"
#include "widgets/HLabelDisplay.h"
#include "widgets/HStateDisplayBlink.h"
#include "widgets/grid/GridViewContent.h"
#include "widgets/grid/HGridView.h"

#include <QTest>
#include <gtest/gtest.h>
#include <memory>

using namespace conntest;

namespace {

// Each test runs a whole round trip, so nearly every expectation polls with spinUntil or
// waitForLine: neither the rack nor the panel has changed yet when the call that causes the change
// returns.
class LivePanel : public ::testing::Test {
protected:
    static void SetUpTestSuite() { paneltest::preparePanelTests(); }

    // The rack connected and the model's panel bound to its memory.
    void connectPanel(const char* model, u32 type)
    {
        // An ASSERT that fails in this helper returns from the helper only. The calling test goes
        // on to its own check of the cast panel, which stops it when no panel was made.
        rig = std::make_unique<ConnectionRig>(model);
        std::string why;
        ASSERT_TRUE(rig->startRack(why)) << why;
        rig->makeConnection(type, model);
        rig->requestConnect();
        ASSERT_TRUE(rig->waitMirror(2, 15000));
        panel.reset(UIFactory::createUIMain(type, nullptr, Qt::WindowFlags()));
        companion.reset(UIFactory::createDevUIBase(type, nullptr));
        ASSERT_NE(panel, nullptr);
        ASSERT_NE(companion, nullptr);
        // Companion and panel get the same slot and the same recording device, and only after
        // waitMirror has succeeded, so the panel is bound to a memory that is already in step with
        // the rack.
        ASSERT_EQ(companion->init(1, rig->recording.get()), 0);
        IHDevUI* face = companion->getInterface(panel.get());
        ASSERT_NE(face, nullptr);
        ASSERT_EQ(face->init(1, rig->recording.get(), &callback), 0);
    }

    // The panel and the companion were given raw pointers into the rig, so they go first and the
    // rig last. The events still queued are run at the end, before the next test starts.
    void TearDown() override
    {
        panel.reset();
        companion.reset();
        rig.reset();
        devtest::drainEvents();
    }

    // Declared before the panel, which keeps its address, so it is still there when the panel is
    // destroyed.
    paneltest::RecordingCallback callback;
    std::unique_ptr<ConnectionRig> rig;
    std::unique_ptr<QWidget> panel;
    std::unique_ptr<IHDevUIBase> companion;
};

TEST_F(LivePanel, StromShowsTheRacksPatternAndCards)
{
    connectPanel("Strom-A", 5);
    auto* strom = qobject_cast<Strom::UIMain*>(panel.get());
    ASSERT_NE(strom, nullptr);
    ASSERT_TRUE(rig->rack.setNumber("IO:Current/Dev/RoutingPattern", 0, 4));
    EXPECT_TRUE(devtest::spinUntil([&] { return strom->routingPatternButton()->text() == "PATTERN #4"; }, 5000));

    // The card's texts depend on its lock status as well, and the order in which the three changes
    // arrive does not matter because each label is polled until it shows the final value.
    ASSERT_TRUE(rig->rack.setText("IO:Current/Dev/CardName", 1, "Card-K9"));
    ASSERT_TRUE(rig->rack.setNumber("IO:Current/Dev/SLOTInputPortNum", 1, 16));
    ASSERT_TRUE(rig->rack.setNumber("IO:Current/Dev/SLOTLockStatus", 1, 1));
    EXPECT_TRUE(devtest::spinUntil([&] { return strom->cardNameLabel(1)->text() == "Card-K9"; }, 5000));
    EXPECT_TRUE(devtest::spinUntil([&] { return strom->inputCountLabel(1)->text() == "16"; }, 5000));
    // Slot 0 was given no card, so its dashes show that the changes went to slot 1 alone.
    EXPECT_EQ(strom->cardNameLabel(0)->text(), QStringLiteral("----"));
}

TEST_F(LivePanel, StromWordClockButtonReachesTheRack)
{
    connectPanel("Strom-A", 5);
    auto* strom = qobject_cast<Strom::UIMain*>(panel.get());
    ASSERT_NE(strom, nullptr);
    ASSERT_TRUE(rig->rack.setNumber("IO:Current/Dev/MasterWCLK/Sel", 0, 0));
    // The lit lamp proves that the panel has heard of value 0. The click computes the next value
    // from the current one, 0 to 2, so clicking earlier could start from another value.
    ASSERT_TRUE(devtest::spinUntil([&] { return strom->wordClockLamp(2)->currentImageIndex() == 1; }, 5000));
    strom->wordClockButton()->click();
    // The numbers after the address start with the element and end with the value: element 0 gets
    // 2. The lamps run the other way round, so value 2 lights lamp 0 and value 0 lights lamp 2.
    EXPECT_TRUE(rig->waitForLine("set IO:Current/Dev/MasterWCLK/Sel 0 0 2", 5000));
    EXPECT_TRUE(devtest::spinUntil([&] { return strom->wordClockLamp(0)->currentImageIndex() == 1; }, 5000));
}

TEST_F(LivePanel, StromSrcSwitchTheRackRefusesGoesOffAgain)
{
    connectPanel("Strom-A", 5);
    auto* strom = qobject_cast<Strom::UIMain*>(panel.get());
    ASSERT_NE(strom, nullptr);
    // The error applies to writes of this parameter only. The rack still answers reads, which is
    // how the true value gets back to the panel.
    ASSERT_TRUE(rig->rack.setWriteError("IO:Current/Dev/SRCOn", 0x80000009)); // "ReadOnly"
    QTest::mouseClick(strom->srcSwitch(2), Qt::LeftButton);
    // The switch goes on before the rack has answered. Without this check the test could pass with
    // a click that did nothing.
    ASSERT_TRUE(strom->srcSwitch(2)->isChecked()) << "the panel took the press";
    ASSERT_TRUE(rig->waitForLine("set IO:Current/Dev/SRCOn 2 0 1", 5000));
    EXPECT_TRUE(devtest::spinUntil([&] { return rig->countLines("get IO:Current/Dev/SRCOn 2 0") == 2; }, 5000))
        << "read once by the association and once after the refusal";
    // Switch and lamp are tested in one condition because both must return to off, and they may be
    // updated at different moments.
    EXPECT_TRUE(devtest::spinUntil(
        [&] { return !strom->srcSwitch(2)->isChecked() && strom->srcLockLamp(2)->currentImageIndex() == 0; }, 5000));
    // The panel's own memory is checked too: it must hold the rack's 0 again and not the refused
    // 1.
    EXPECT_EQ(rig->read("/Current/Slot:2/SRCOn:0"), 0);
}

TEST_F(LivePanel, StromPatchEditorFollowsAndWritesTheRacksPatch)
{
    connectPanel("Strom-A", 5);
    auto* strom = qobject_cast<Strom::UIMain*>(panel.get());
    ASSERT_NE(strom, nullptr);
    strom->userPatchButton()->click();
    // The editor exists only after the click, and the panel keeps the pointer to it.
    Strom::UserPatch* editor = strom->userPatchWindow();
    ASSERT_NE(editor, nullptr);
    HGridView* grid = editor->grid();
    ASSERT_NE(grid, nullptr);

    // The element is the first coordinate of the grid and the value the second, so element 6
    // holding 3 switches on cell (6, 3).
    ASSERT_TRUE(rig->rack.setNumber("IO:Current/Dev/UserPatch", 6, 3));
    EXPECT_TRUE(devtest::spinUntil([&] { return grid->isOn(Utility::MatrixPos(6, 3)); }, 5000));

    GridViewContent& content = grid->content();
    // The click goes to the content widget, in whose coordinates cellRect answers. Cell (5, 70)
    // must become value 70 in element 5.
    QTest::mouseClick(&content, Qt::LeftButton, Qt::NoModifier, content.cellRect(Utility::MatrixPos(5, 70)).center());
    EXPECT_TRUE(rig->waitForLine("set IO:Current/Dev/UserPatch 5 0 70", 5000));
    s32 stored = 0;
    // The line shows only that the request was sent. This reads the rack's own store to see that
    // it was accepted, and a failed read counts as not there yet.
    EXPECT_TRUE(devtest::spinUntil(
        [&] { return rig->rack.number("IO:Current/Dev/UserPatch", 5, stored) && stored == 70; }, 5000));
}

TEST_F(LivePanel, KovarMasterButtonReachesTheRackAndTheLampFollows)
{
    connectPanel("Kovar-A", 6);
    auto* kovar = qobject_cast<Kovar::UIMain*>(panel.get());
    ASSERT_NE(kovar, nullptr);
    ASSERT_TRUE(rig->rack.setNumber("IO:Current/Dev/MasterWCLK/Sel", 0, 0));
    // As on the Strom panel, the click may come only once the panel shows 0, because the next
    // value depends on it.
    ASSERT_TRUE(devtest::spinUntil([&] { return kovar->masterSelectLed(2)->currentImageIndex() == 1; }, 5000));
    kovar->masterButton()->click();
    EXPECT_TRUE(rig->waitForLine("set IO:Current/Dev/MasterWCLK/Sel 0 0 2", 5000));
    EXPECT_TRUE(devtest::spinUntil([&] { return kovar->masterSelectLed(0)->currentImageIndex() == 1; }, 5000));
}

TEST_F(LivePanel, KovarSrcTheRackRefusesGoesDarkAgain)
{
    connectPanel("Kovar-A", 6);
    auto* kovar = qobject_cast<Kovar::UIMain*>(panel.get());
    ASSERT_NE(kovar, nullptr);
    ASSERT_TRUE(rig->rack.setWriteError("IO:Current/SRC/On", 0x80000008)); // "AccessDenied"
    kovar->srcOnButton()->click();
    ASSERT_TRUE(rig->waitForLine("set IO:Current/SRC/On 0 0 1", 5000));
    // The first read belongs to the binding and the second follows the refusal. Waiting for the
    // second ensures that the dark lamp below is the result of the refusal and not the state
    // before the click.
    EXPECT_TRUE(devtest::spinUntil([&] { return rig->countLines("get IO:Current/SRC/On 0 0") == 2; }, 5000));
    EXPECT_TRUE(devtest::spinUntil([&] { return kovar->srcOnLed()->currentImageIndex() == 0; }, 5000));
    // With 0 back in the memory the next press asks for 1 again. If the refused 1 had stayed, the
    // press would ask for 0.
    EXPECT_EQ(rig->read("/Current/SRC:0/On:0"), 0);
    // The next press asks for what the rack lacks again.
    kovar->srcOnButton()->click();
    // The second request has the same text as the first, so only the count can tell that it was
    // sent.
    EXPECT_TRUE(devtest::spinUntil([&] { return rig->countLines("set IO:Current/SRC/On 0 0 1") == 2; }, 5000));
}

} // namespace
