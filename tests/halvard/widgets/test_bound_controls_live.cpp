// Bound controls against the simulated Tarn rack: a Tarn-A rack memory, its connection, and a
// recorder in front of the memory that sees every write with its context (1 the panel, 2 the
// connection).
#include "ConnectionRig.h"

#include "DeviceTestLoop.h"
#include "QtWidgetTestLoop.h"

#include "widgets/BoundControls.h"
#include "widgets/HButton.h"
#include "widgets/HDial.h"

#include <QTest>
#include <gtest/gtest.h>

using namespace conntest;

namespace {

// Context of the panel's writes, passed to writtenValues to leave out what the connection wrote.
constexpr u32 kUser = 1;
const QString kGain = QStringLiteral("/Backup/InCh:3/HAGain:0");
const QString kPhantom = QStringLiteral("/Backup/InCh:3/48VOn:0");
// Belongs to another channel, so a write to it can serve as a marker without touching the
// parameters under test.
const QString kOtherGain = QStringLiteral("/Backup/InCh:4/HAGain:0");

// Runs the whole path. A control writes through the recorder into the memory, and the connection
// sends the change to the simulated rack, whose received lines the tests read. Changes made with
// rig.rack.setNumber travel the opposite way and end at the widget.
class LiveBoundControls : public testing::Test {
protected:
    static void SetUpTestSuite() { qttest::ensureWidgetApplication(); }

    // The dial is bound only after the mirror is complete, so its first value comes from a
    // connected memory. A failed ASSERT here makes GoogleTest skip the test body.
    void SetUp() override
    {
        std::string why;
        ASSERT_TRUE(rig.startRack(why)) << why;
        rig.makeConnection(1, "Tarn-A");
        rig.requestConnect();
        ASSERT_TRUE(rig.waitMirror(2, 15000));
        dial.resize(40, 40);
        ASSERT_GE(dialControl.setup(&dial, rig.recording.get(), kGain), 0);
        ASSERT_EQ(dial.value(), -6);
    }

    // Gives the last received line that starts with the prefix, or an empty string if there is
    // none. Callers end the prefix with a space after the channel number, so "HAGain 3 " doesn't
    // also match channel 30.
    std::string lastSetLine(const std::string& prefix)
    {
        std::string last;
        for (const std::string& line : rig.lines()) {
            if (line.rfind(prefix, 0) == 0)
                last = line;
        }
        return last;
    }

    // Members are destroyed in reverse order: the control goes first, then the dial, and the rig
    // that both depend on goes last.
    ConnectionRig rig;
    HDial dial;
    ControllerForQDial dialControl;
};

TEST_F(LiveBoundControls, TurningTheDialWritesEachValueOnceAndTheRackGetsTheLast)
{
    for (int i = 0; i < 6; ++i)
        QTest::keyClick(&dial, Qt::Key_Up);
    // The memory must see all six values, but the rack is only required to end on 0. The test
    // therefore waits for that line and doesn't count the ones before it.
    ASSERT_TRUE(rig.waitForLine("set IO:Current/InCh/HAGain 3 0 0", 5000));
    devtest::drainEvents();
    EXPECT_EQ(rig.recording->writtenValues(kGain, kUser), (std::vector<int>{-5, -4, -3, -2, -1, 0}));
    EXPECT_EQ(lastSetLine("set IO:Current/InCh/HAGain 3 "), "set IO:Current/InCh/HAGain 3 0 0");
    EXPECT_EQ(dial.value(), 0);
}

TEST_F(LiveBoundControls, ARackChangeMovesTheDialWithoutAnyWrite)
{
    ASSERT_TRUE(rig.rack.setNumber("IO:Current/InCh/HAGain", 3, 20));
    ASSERT_TRUE(devtest::spinUntil([&] { return dial.value() == 20; }, 5000));
    EXPECT_TRUE(rig.recording->writtenValues(kGain, kUser).empty());
    // The value came from the rack, so sending it back would be an echo; not one gain line for
    // this channel may arrive.
    EXPECT_EQ(rig.countLinesStarting("set IO:Current/InCh/HAGain 3 "), 0);
}

// The button writes the rack's 1 back as a user write. The memory holds 1 already, so there is no
// change for the connection to send.
TEST_F(LiveBoundControls, ARackFlipOfAButtonWritesTheSameStateOnceAndSendsNothing)
{
    HButton button;
    button.setCheckable(true);
    ControllerForQPushButton buttonControl;
    ASSERT_GE(buttonControl.setup(&button, rig.recording.get(), kPhantom), 0);
    ASSERT_FALSE(button.isChecked());

    ASSERT_TRUE(rig.rack.setNumber("IO:Current/InCh/48VOn", 3, 1));
    ASSERT_TRUE(devtest::spinUntil([&] { return button.isChecked(); }, 5000));
    EXPECT_EQ(rig.recording->writtenValues(kPhantom, kUser), std::vector<int>{1});
    // A later user change reaches the rack: the same-state write was never sent before it.
    rig.write(kOtherGain.toLatin1().constData(), 10);
    ASSERT_TRUE(rig.waitForLine("set IO:Current/InCh/HAGain 4 0 10", 5000));
    // The prefix names no channel, so a phantom power line for any input would fail the test.
    EXPECT_EQ(rig.countLinesStarting("set IO:Current/InCh/48VOn"), 0);
    EXPECT_EQ(rig.read(kPhantom.toLatin1().constData()), 1);
}

TEST_F(LiveBoundControls, ControlClickWritesTheDefaultsToTheRack)
{
    // Starting at 30 makes the reset to -6 a real change, which has to reach the rack.
    ASSERT_TRUE(rig.rack.setNumber("IO:Current/InCh/HAGain", 3, 30));
    ASSERT_TRUE(devtest::spinUntil([&] { return dial.value() == 30; }, 5000));

    QTest::mouseClick(&dial, Qt::LeftButton, Qt::ControlModifier);
    ASSERT_TRUE(rig.waitForLine("set IO:Current/InCh/HAGain 3 0 -6", 5000));
    EXPECT_TRUE(devtest::spinUntil([&] { return dial.value() == -6; }, 5000));

    // The dial has shown -6 by now, so the 0 awaited next can come only from this second click.
    QTest::mouseClick(&dial, Qt::LeftButton, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(rig.waitForLine("set IO:Current/InCh/HAGain 3 0 0", 5000));
    EXPECT_TRUE(devtest::spinUntil([&] { return dial.value() == 0; }, 5000));
    EXPECT_EQ(rig.recording->writtenValues(kGain, kUser), (std::vector<int>{-6, 0}));
}

} // namespace
