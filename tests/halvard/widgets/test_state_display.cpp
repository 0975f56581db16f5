// HStateDisplay and HStateDisplayBlink: the frame shown, its limits, and blinking in step with the
// blink timer.
#include "WidgetTest.h"
#include "device/notify/BlinkTimer.h"
#include "device/notify/GlobalTimer.h"
#include "widgets/HStateDisplayBlink.h"

#include <QTest>

namespace {

// Checks which frame of a lamp strip HStateDisplay draws and how HStateDisplayBlink swaps it with
// frame 0. The tests set the strip and the index, then compare the grabbed widget with the
// expected frame. Blinking follows the counter of the one timer from GlobalTimer, which tests
// share and move by calling onTimeout, without waiting for real time. A test whose picture depends
// on the phase therefore calls blinkTo first.
class StateDisplayTest : public WidgetTest {
protected:
    // A Strom slot lamp: off, green, green, red, red.
    void setUpLamp(HStateDisplay& lamp)
    {
        lamp.setGeometry(0, 0, 16, 16);
        lamp.setCombinedImage(artwork(":strom/images/ind_dev_led_circle_green_red_x2.png"));
        lamp.setnSubImages(5);
    }
    void expectFrame(HStateDisplay& lamp, int index)
    {
        EXPECT_EQ(qttest::grabbed(lamp), qttest::expectedFrame(lamp, lamp.combinedImage(), 5, index))
            << "frame " << index;
    }
    // Advances the process-wide blink counter to the tick given.
    static void blinkTo(u32 tick)
    {
        BlinkTimer* timer = GlobalTimer::blinkTimer();
        // A failed assertion leaves this helper only; the calling test goes on.
        ASSERT_NE(timer, nullptr);
        // The test is for equality because the counter may already be past the tick and has to
        // wrap round to it, as from 29 to 10. A tick the counter does not take would loop forever.
        while (timer->counter() != tick)
            timer->onTimeout();
    }
};

TEST_F(StateDisplayTest, ShowsTheFrameOfItsIndex)
{
    HStateDisplay lamp;
    setUpLamp(lamp);
    expectFrame(lamp, 0);
    lamp.setCurrentImageIndex(3);
    expectFrame(lamp, 3);
}

TEST_F(StateDisplayTest, TheIndexStaysInsideTheStrip)
{
    HStateDisplay lamp;
    setUpLamp(lamp);
    lamp.setnSubImages(3);
    lamp.setCombinedImage(artwork(":strom/images/ind_dev_led_circle_red_green.png"));
    // Beyond the three frames, so it is held at 2, the last one; -1 is held at 0.
    lamp.setCurrentImageIndex(7);
    EXPECT_EQ(lamp.currentImageIndex(), 2);
    EXPECT_EQ(qttest::grabbed(lamp), qttest::expectedFrame(lamp, lamp.combinedImage(), 3, 2));
    lamp.setCurrentImageIndex(-1);
    EXPECT_EQ(lamp.currentImageIndex(), 0);
}

TEST_F(StateDisplayTest, FewerFramesMoveTheIndexToTheLastWithoutARepaint)
{
    HStateDisplay lamp;
    setUpLamp(lamp);
    lamp.setCurrentImageIndex(4);
    lamp.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&lamp));
    qttest::drainEvents();
    PaintCounter paints(lamp);
    // Index 4 no longer exists and becomes 2, but the picture stays until something else causes a
    // repaint.
    lamp.setnSubImages(3);
    EXPECT_EQ(lamp.currentImageIndex(), 2);
    qttest::spinFor(50);
    EXPECT_EQ(paints.count, 0);
}

TEST_F(StateDisplayTest, DisabledItShowsNothing)
{
    HStateDisplay lamp;
    setUpLamp(lamp);
    lamp.setCurrentImageIndex(1);
    lamp.setEnabled(false);
    EXPECT_EQ(qttest::grabbed(lamp), qttest::expectedBlank(lamp));
}

TEST_F(StateDisplayTest, BlinkingAlternatesTheFrameWithFrameZeroOnPatternTwo)
{
    HStateDisplayBlink lamp;
    setUpLamp(lamp);
    lamp.setCurrentImageIndex(3);
    EXPECT_TRUE(lamp.doBlink(true));
    // Both ends of each half are tried: ticks 0 to 9 and 20 to 29 show the lamp's own frame, 10 to
    // 19 and 30 to 39 show frame 0.
    for (u32 tick : {0u, 9u, 20u, 29u}) {
        blinkTo(tick);
        expectFrame(lamp, 3);
    }
    for (u32 tick : {10u, 19u, 30u, 39u}) {
        blinkTo(tick);
        expectFrame(lamp, 0);
    }
    // The counter is still at 39, in the half with frame 0, so frame 3 can only return because
    // blinking ended.
    lamp.doBlink(false);
    expectFrame(lamp, 3);
    EXPECT_TRUE(lamp.isOn(1));
    EXPECT_FALSE(lamp.isOn(0));
}

TEST_F(StateDisplayTest, EveryTickRepaintsWhileBlinkingAndNoneWhileSteady)
{
    HStateDisplayBlink lamp;
    setUpLamp(lamp);
    lamp.setCurrentImageIndex(1);
    lamp.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&lamp));
    qttest::drainEvents();
    PaintCounter paints(lamp);
    // A steady lamp must not react to the tick.
    GlobalTimer::blinkTimer()->onTimeout();
    qttest::spinFor(30);
    EXPECT_EQ(paints.count, 0);
    // Starting to blink repaints once by itself; the next tick then adds the second paint. The
    // phase is not set here, so a repaint is expected even where the frame stays the same.
    lamp.doBlink(true);
    ASSERT_TRUE(qttest::spinUntil([&] { return paints.count == 1; }, 2000));
    GlobalTimer::blinkTimer()->onTimeout();
    EXPECT_TRUE(qttest::spinUntil([&] { return paints.count == 2; }, 2000));
}

TEST_F(StateDisplayTest, ADisabledBlinkingLampShowsNothing)
{
    HStateDisplayBlink lamp;
    setUpLamp(lamp);
    lamp.setCurrentImageIndex(1);
    lamp.doBlink(true);
    // Tick 0 lies in the half that shows frame 1, so the blank picture comes from disabling and
    // not from blinking.
    blinkTo(0);
    lamp.setEnabled(false);
    EXPECT_EQ(qttest::grabbed(lamp), qttest::expectedBlank(lamp));
}

} // namespace
