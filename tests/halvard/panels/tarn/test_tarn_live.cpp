// The Tarn front panel and edit window against the simulated Tarn-B rack: its rack memory, the
// connection bound to it and the test window in front of the panels. The simulated rack holds 32
// channels like every simulated Tarn model, so its log shows any write beyond Tarn-B's 16.
#include "ConnectionRig.h"

#include "DeviceTestLoop.h"
#include "QtWidgetEvents.h"
#include "QtWidgetTestLoop.h"
#include "TarnPanelTest.h"
#include "TarnTestWindow.h"

#include "device/notify/GlobalTimer.h"
#include "panels/tarn/TarnEditChStrip.h"
#include "panels/tarn/TarnMainChUnit.h"
#include "panels/tarn/TarnUIEdit.h"
#include "panels/tarn/TarnUIMain.h"
#include "widgets/HButton.h"
#include "widgets/HDial.h"
#include "widgets/HLabelDisplay.h"
#include "widgets/HMeter.h"
#include "widgets/WidgetKit.h"

#include <QAction>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

using namespace conntest;

namespace {

// The type number of the model. The connection and the test window both get it and have to agree
// on it.
const char kTarnB = 2;
const char kMeter[] = "IO:Current/Dev/InputLevel";

// Runs the whole chain: the panels write through the connection to the simulated rack, whose log
// the tests read, and the rack's changes come back through the mirror to the widgets. All of that
// takes time, so most checks wait with a limit.
class LiveTarnPanel : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        qttest::ensureWidgetApplication();
        HlvdWidgets::initWidgetKit();
        (void)GlobalTimer::initialize();
    }

    void SetUp() override
    {
        // Each step needs the one before: a running rack, a connection to it, then a filled
        // mirror. The window comes last, so that it binds to values that are already there.
        std::string why;
        ASSERT_TRUE(rig.startRack(why)) << why;
        rig.makeConnection(kTarnB, "Tarn-B");
        rig.requestConnect();
        ASSERT_TRUE(rig.waitMirror(2, 15000));
        window = std::make_unique<tarntest::TarnTestWindow>(kTarnB, 0, *rig.recording);
        ASSERT_EQ(window->bound(), 0);
    }

    void TearDown() override
    {
        // The window goes while the rig still lives, because it works on the rig's memory.
        // Draining then runs the events it left behind before the rig is torn down.
        window.reset();
        devtest::drainEvents();
    }

    Tarn::MainChUnit& unit(int i) { return *window->panel().units()[i]; }

    // Declared before the window, so it is built first and destroyed last.
    ConnectionRig rig{"Tarn-B"};
    std::unique_ptr<tarntest::TarnTestWindow> window;
};

// Every channel gets its own gain, from 0 to 30 in steps of 2; phantom is on for the odd channels
// and the filter for the even ones, so a swapped channel or switch shows.
TEST_F(LiveTarnPanel, EveryChannelFollowsTheRack)
{
    EXPECT_EQ(unit(15).controls().gainDial->value(), -6);
    for (u32 ch = 0; ch < 16; ++ch) {
        ASSERT_TRUE(rig.rack.setNumber("IO:Current/InCh/HAGain", ch, static_cast<s32>(ch) * 2));
        ASSERT_TRUE(rig.rack.setNumber("IO:Current/InCh/48VOn", ch, ch % 2));
        ASSERT_TRUE(rig.rack.setNumber("IO:Current/InCh/HPFOn", ch, (ch + 1) % 2));
    }
    // The values arrive one by one, so the whole panel is tested on each round instead of taking
    // one value as the sign for all.
    ASSERT_TRUE(devtest::spinUntil(
        [&] {
            for (int i = 0; i < 16; ++i) {
                const Tarn::ChannelControls& controls = unit(i).controls();
                if (controls.gainDial->value() != i * 2 || controls.phantom->isChecked() != (i % 2 == 1) ||
                    controls.hpf->isChecked() != ((i + 1) % 2 == 1))
                    return false;
            }
            return true;
        },
        10000));
    // Channel 7 has 7 * 2 = 14. Positive gains carry a plus sign and zero carries none.
    EXPECT_EQ(unit(7).controls().gainText->text(), QStringLiteral("+14dB"));
    EXPECT_EQ(unit(0).controls().gainText->text(), QStringLiteral("0dB"));
}

TEST_F(LiveTarnPanel, MeterLinesMoveTheMetersAndPeakHoldHoldsThem)
{
    // The rack takes 32 levels although the panel shows 16. Two different levels are used, so that
    // a meter on the wrong channel is told apart: 127 reads 41 and 111 reads 21.
    std::vector<u8> levels(32, 0);
    levels[2] = 127;
    levels[9] = 111;
    ASSERT_TRUE(rig.rack.setMeterLevels(kMeter, levels));
    ASSERT_TRUE(devtest::spinUntil([&] { return unit(2).controls().meter->value() == 41; }, 15000));
    EXPECT_TRUE(devtest::spinUntil([&] { return unit(9).controls().meter->value() == 21; }, 5000));
    EXPECT_EQ(unit(3).controls().meter->value(), 0);

    QTest::mouseClick(window->panel().peakHoldButton(), Qt::LeftButton);
    // The click has to travel to the rack and back into the mirror first; draining then lets the
    // meters learn of it.
    ASSERT_TRUE(devtest::spinUntil([&] { return rig.read("/Backup/MeterSetup:0/PeakHold:0") == 1; }, 5000));
    devtest::drainEvents();
    // Sent again because the hold has to be on when the peak arrives. Only then does the zero that
    // follows leave a held peak of 41 over a value of 0.
    ASSERT_TRUE(rig.rack.setMeterLevels(kMeter, levels));
    devtest::spinFor(200);
    ASSERT_TRUE(rig.rack.setMeterLevels(kMeter, std::vector<u8>(32, 0)));
    ASSERT_TRUE(devtest::spinUntil([&] { return unit(2).controls().meter->value() == 0; }, 15000));
    EXPECT_EQ(unit(2).controls().meter->peakHoldValue(), 41);
}

TEST_F(LiveTarnPanel, HoldingALabelIdentifiesItsChannelUntilReleased)
{
    HButton& label = *unit(3).label();
    QTest::mousePress(&label, Qt::LeftButton);
    // The numbers in the rack's log line are the channel, the index and the value: channel 3 is
    // switched on here and off again at the release.
    ASSERT_TRUE(rig.waitForLine("set IO:Event/InCh/Identify 3 0 1", 5000));
    EXPECT_TRUE(tarntest::showsWhite(label));
    QTest::mouseRelease(&label, Qt::LeftButton);
    ASSERT_TRUE(rig.waitForLine("set IO:Event/InCh/Identify 3 0 0", 5000));
    EXPECT_FALSE(tarntest::showsWhite(label));
}

TEST_F(LiveTarnPanel, AllZeroSetsTheModelsSixteenChannelsOnly)
{
    window->panel().allZeroAction()->trigger();
    // Channel 15 is the last one the action should write, so its line marks the end of the
    // expected ones.
    ASSERT_TRUE(rig.waitForLine("set IO:Current/InCh/HAGain 15 0 0", 5000));
    devtest::spinFor(300); // any later line would have come by now
    EXPECT_EQ(rig.countLinesStarting("set IO:Current/InCh/HAGain "), 16);
    // Sixteen lines in all and one for each of the channels 0 to 15 leave no room for a write to
    // the channels above.
    for (int ch = 0; ch < 16; ++ch)
        EXPECT_EQ(rig.countLines("set IO:Current/InCh/HAGain " + std::to_string(ch) + " 0 0"), 1) << ch;
    ASSERT_TRUE(devtest::spinUntil([&] { return unit(15).controls().gainDial->value() == 0; }, 5000));
}

// The dial moves to -5 at once, before the rack has answered. When the rack refuses the write,
// dial, text and mirror have to return to -6.
TEST_F(LiveTarnPanel, GainTheRackRefusesTurnsBack)
{
    ASSERT_TRUE(rig.rack.setWriteError("IO:Current/InCh/HAGain", 0x80000008)); // "AccessDenied"
    const Tarn::ChannelControls& controls = unit(2).controls();
    QTest::keyClick(controls.gainDial, Qt::Key_Up);
    EXPECT_EQ(controls.gainDial->value(), -5);
    ASSERT_TRUE(rig.waitForLine("set IO:Current/InCh/HAGain 2 0 -5", 5000));
    EXPECT_TRUE(devtest::spinUntil(
        [&] { return controls.gainDial->value() == -6 && controls.gainText->text() == QStringLiteral("-6dB"); }, 5000))
        << controls.gainDial->value() << " " << controls.gainText->text().toStdString();
    EXPECT_EQ(rig.read("/Backup/InCh:2/HAGain:0"), -6);
}

// A click at y 200 lies in row (200 - 14) / 132 = 1, which opens page 1; strip 1 there is channel
// 8 + 1 = 9, the one prepared in the rack.
TEST_F(LiveTarnPanel, TheEditWindowShowsTheRackAtTheRowsPage)
{
    ASSERT_TRUE(rig.rack.setNumber("IO:Current/InCh/HPFFreq", 9, 800));
    ASSERT_TRUE(rig.rack.setNumber("IO:Current/InCh/GainCompOn", 9, 1));
    QTest::mouseDClick(&window->panel(), Qt::LeftButton, Qt::NoModifier, QPoint(20, 200));
    Tarn::UIEdit* edit = window->editWindow();
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->page(), 1);
    auto* strip = qobject_cast<Tarn::EditChStrip*>(edit->strip(1));
    ASSERT_NE(strip, nullptr);
    EXPECT_EQ(strip->channel(), 9u);
    EXPECT_TRUE(devtest::spinUntil(
        [&] {
            // The rack counts this frequency in tenths of a hertz, so 800 reads 80.0Hz.
            return strip->parts().hpfFreqText->text() == QStringLiteral("80.0Hz") &&
                   strip->gainCompButton()->isChecked();
        },
        5000))
        << strip->parts().hpfFreqText->text().toStdString();
    // No further wait is needed: the text goes with the compensation switch, which was just seen
    // checked.
    EXPECT_TRUE(strip->compGainText()->isVisibleTo(strip));

    QTest::keyClick(strip->parts().channel.gainDial, Qt::Key_Up);
    EXPECT_TRUE(rig.waitForLine("set IO:Current/InCh/HAGain 9 0 -5", 5000));
}

} // namespace
