// HDial: turning by the pointer's angle around the centre, limits, the wheel and the frame shown.
#include "WidgetTest.h"
#include "widgets/HDial.h"

#include <QSignalSpy>
#include <cmath>
#include <vector>

namespace {

// Sends mouse and wheel events to an HDial and checks the value they give and the frame that is
// drawn. The fixture puts a 42 by 42 dial at the middle of the range 0 to 100, so the knob points
// up and the centre is (21, 21). Drag tests call press, then sweep or moveTo, then release, with
// angles in degrees clockwise from up. The range spans 270 degrees, from -135 at the minimum to
// 135 at the maximum, so one value step is 2.7 degrees.
class DialTest : public WidgetTest {
protected:
    void SetUp() override
    {
        dial.setCombinedImage(artwork(":tarn/images/knob_white.png"));
        // 101 frames for the 101 values from 0 to 100: in this range the frame index equals the
        // value.
        dial.setnSubImages(101);
        dial.setRange(0, 100);
        dial.setValue(50);
        dial.setGeometry(0, 0, 42, 42);
    }

    // The local point at the angle (degrees clockwise from up) and radius around the centre.
    static QPoint at(double degrees, double radius = 100.0)
    {
        const double radians = degrees * M_PI / 180.0;
        // Widget y grows downwards, hence the minus before the cosine. The radius of 100 keeps the
        // error from rounding to whole pixels below half a degree, well under one value step.
        return QPoint(21 + int(std::lround(radius * std::sin(radians))),
                      21 - int(std::lround(radius * std::cos(radians))));
    }

    void press(double degrees, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        qttest::sendMouse(dial, QEvent::MouseButtonPress, at(degrees), Qt::LeftButton, Qt::LeftButton, modifiers);
    }
    void moveTo(double degrees)
    {
        qttest::sendMouse(dial, QEvent::MouseMove, at(degrees), Qt::NoButton, Qt::LeftButton);
    }
    // Moves in steps of at most 5 degrees, as a hand would.
    void sweep(double from, double to)
    {
        // The start angle is not sent again and the last step lands exactly on the end: 0 to -54
        // gives 11 moves of about 4.9 degrees. Large jumps would be dropped, see
        // AStepOfMoreThan135DegreesIsIgnored.
        const int steps = int(std::ceil(std::fabs(to - from) / 5.0));
        for (int i = 1; i <= steps; ++i)
            moveTo(from + (to - from) * i / steps);
    }
    void release(double degrees)
    {
        qttest::sendMouse(dial, QEvent::MouseButtonRelease, at(degrees), Qt::LeftButton, Qt::NoButton);
    }

    void expectFrame(int index)
    {
        // The index and the pixels are checked separately, since a right index could still be
        // drawn wrongly.
        EXPECT_EQ(dial.currentIndex(), index);
        EXPECT_EQ(qttest::grabbed(dial), qttest::expectedFrame(dial, dial.combinedImage(), 101, index))
            << "frame " << index;
    }

    HDial dial;
};

TEST_F(DialTest, QuarterTurnClockwiseFromTheMiddleGives83)
{
    press(0);
    // 90 of 270 degrees is 33.3 of the range, so 50 becomes 83.
    sweep(0, 90);
    release(90);
    EXPECT_EQ(dial.value(), 83);
    expectFrame(83);
}

TEST_F(DialTest, TurnsCounterClockwiseByThePointersAngle)
{
    press(0);
    sweep(0, -54);
    release(-54);
    // 54 of 270 degrees of a range of 100.
    EXPECT_EQ(dial.value(), 30);
}

TEST_F(DialTest, AtTheMinimumACounterClockwiseDragStaysAndTheWayBackWaitsForTheKnob)
{
    dial.setValue(0);
    press(-135);
    // The knob stands at -135, so the pointer runs 65 degrees past the stop. The way back to -140
    // is still outside the range and must not turn the dial.
    sweep(-135, -200);
    EXPECT_EQ(dial.value(), 0);
    // Back clockwise: nothing until the pointer is at the knob's direction again.
    sweep(-200, -140);
    EXPECT_EQ(dial.value(), 0);
    sweep(-140, -81);
    EXPECT_GT(dial.value(), 0);
    release(-81);
    expectFrame(dial.currentIndex());
}

TEST_F(DialTest, APressBesideTheKnobWaitsUntilThePointerReachesIt)
{
    // The value 50 puts the knob at 0 degrees. Going back from 30 to 5 has not reached it; going
    // on to -20 passes it and lowers the value.
    press(30);
    sweep(30, 5);
    EXPECT_EQ(dial.value(), 50);
    sweep(5, -20);
    EXPECT_LT(dial.value(), 50);
    release(-20);
}

TEST_F(DialTest, APressBesideTheKnobTurnsAtOnceClockwise)
{
    press(30);
    moveTo(40);
    // 10 of 270 degrees: 50 + 3.7, rounded.
    EXPECT_EQ(dial.value(), 54);
    release(40);
}

TEST_F(DialTest, StopsAtTheMaximumAndShowsTheLastFrame)
{
    press(0);
    // The knob reaches the maximum at 135 degrees, so the last 40 degrees must have no effect.
    sweep(0, 175);
    EXPECT_EQ(dial.value(), 100);
    release(175);
    expectFrame(100);
}

TEST_F(DialTest, TheMinimumShowsTheFirstFrame)
{
    dial.setValue(0);
    expectFrame(0);
}

TEST_F(DialTest, AStepOfMoreThan135DegreesIsIgnored)
{
    press(0);
    // Taken as a turn, 140 degrees would run into the maximum; an unchanged 50 shows that the step
    // was dropped, not limited.
    moveTo(140);
    EXPECT_EQ(dial.value(), 50);
    release(140);
}

TEST_F(DialTest, ControlOrShiftPressStartsNoDrag)
{
    for (Qt::KeyboardModifier modifier : {Qt::ControlModifier, Qt::ShiftModifier}) {
        // Only the press carries the modifier, the moves do not, so it is the press that decides
        // whether a drag starts.
        press(0, modifier);
        sweep(0, 90);
        release(90);
        EXPECT_EQ(dial.value(), 50) << modifier;
    }
}

TEST_F(DialTest, APressNeverJumpsTheValue)
{
    QSignalSpy changes(&dial, &QDial::valueChanged);
    press(120);
    release(120);
    qttest::sendMouse(dial, QEvent::MouseButtonPress, at(-90), Qt::RightButton, Qt::RightButton);
    qttest::sendMouse(dial, QEvent::MouseButtonRelease, at(-90), Qt::RightButton, Qt::NoButton);
    EXPECT_EQ(changes.count(), 0);
    EXPECT_EQ(dial.value(), 50);
}

TEST_F(DialTest, AValueChangedBetweenDragsIsPickedUpByTheNextPress)
{
    dial.setValue(0);
    press(-135);
    sweep(-135, -45);
    release(-45);
    EXPECT_EQ(dial.value(), 33);
}

TEST_F(DialTest, ARangeWithoutWidthStartsAtTheLowerEndAndKeepsItsValue)
{
    // QAbstractSlider collapses the range when the maximum is set below the minimum.
    dial.setRange(5, 3);
    // With no width, a frame computed by dividing by the range would divide by zero; the dial must
    // show frame 0 instead.
    ASSERT_EQ(dial.minimum(), dial.maximum());
    press(0);
    sweep(0, 90);
    release(90);
    EXPECT_EQ(dial.value(), 5);
    expectFrame(0);
}

struct WheelCase {
    // In Qt's wheel units, where one notch is 120.
    QPoint angleDelta;
    int change;
};

void PrintTo(const WheelCase& row, std::ostream* out)
{
    *out << "delta " << row.angleDelta.x() << "," << row.angleDelta.y();
}

class DialWheelTest : public DialTest, public ::testing::WithParamInterface<WheelCase> {};

TEST_P(DialWheelTest, StepsByNotchAndByOneForAnySmallerStep)
{
    qttest::sendWheel(dial, GetParam().angleDelta);
    EXPECT_EQ(dial.value(), 50 + GetParam().change);
}

INSTANTIATE_TEST_SUITE_P(Deltas, DialWheelTest,
                         ::testing::Values(WheelCase{QPoint(0, 120), 1}, WheelCase{QPoint(0, 30), 1},
                                           WheelCase{QPoint(0, 360), 3}, WheelCase{QPoint(0, -30), -1},
                                           WheelCase{QPoint(0, -240), -2}, WheelCase{QPoint(0, 0), 0},
                                           // A sideways wheel counts when it is the larger.
                                           WheelCase{QPoint(-240, 120), -2}));

TEST_F(DialTest, WheelStopsAtTheEnds)
{
    dial.setValue(99);
    // Three notches from 99 would give 102.
    qttest::sendWheel(dial, QPoint(0, 360));
    EXPECT_EQ(dial.value(), 100);
}

TEST_F(DialTest, FramesFollowTheValueInSinglePrecision)
{
    // (value - minimum) / ((maximum - minimum) / n), truncated and kept inside the strip.
    const std::vector<std::pair<int, int>> valueToFrame = {{0, 0}, {1, 1}, {49, 49}, {50, 50}, {99, 99}, {100, 100}};
    for (const auto& entry : valueToFrame) {
        dial.setValue(entry.first);
        EXPECT_EQ(dial.currentIndex(), entry.second) << entry.first;
    }
    dial.setRange(-60, 18); // a gain dial's range
    dial.setValue(-6);
    // 54 / (78 / 101) is 69.9, truncated to 69. In the range 0 to 100 the value 100 computes to
    // 101 and is held at the last frame, 100.
    EXPECT_EQ(dial.currentIndex(), int(float(54) / (float(78) / 101.0f)));
}

TEST_F(DialTest, DrawsNothingWithoutAStrip)
{
    HDial bare;
    bare.setGeometry(0, 0, 42, 42);
    EXPECT_EQ(qttest::grabbed(bare), qttest::expectedBlank(bare));
}

} // namespace
