// HButton: frames by state, toggling on mouse-down or mouse-up, the flash of a press dragged off
// and back on, and the frame count.
#include "WidgetTest.h"
#include "widgets/HButton.h"

#include <QElapsedTimer>
#include <QSignalSpy>

namespace {

// Mouse events are sent one at a time, so the button can be checked between press, move and
// release. Its drawing is compared pixel by pixel with a frame cut from the strip. The four frames
// are off, off pressed, on and on pressed, numbered 0 to 3.
class ButtonTest : public WidgetTest {
protected:
    void SetUp() override
    {
        button.setCombinedImage(artwork(":tarn/images/tbtn_+48V.png"));
        button.setnSubImages(4);
        button.setCheckable(true);
    }

    void press(const QPoint& at = QPoint(10, 10))
    {
        qttest::sendMouse(button, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
    }
    // A move has no button of its own; the last argument says that the left one is still held,
    // which makes it a drag.
    void moveTo(const QPoint& at) { qttest::sendMouse(button, QEvent::MouseMove, at, Qt::NoButton, Qt::LeftButton); }
    void release(const QPoint& at = QPoint(10, 10))
    {
        qttest::sendMouse(button, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
    }
    // Works only while the button has four frames, since that count is fixed here.
    void expectFrame(int index)
    {
        EXPECT_EQ(qttest::grabbed(button), qttest::expectedFrame(button, button.combinedImage(), 4, index))
            << "frame " << index;
    }

    HButton button;
};

// The defaults of a button without a strip: it toggles at mouse-up in both directions, has one
// frame and draws no text.
TEST_F(ButtonTest, StartsAsAFlatUnfocusableButtonWithReleaseTriggers)
{
    HButton fresh;
    EXPECT_TRUE(fresh.isFlat());
    EXPECT_EQ(fresh.focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(fresh.onTrigger(), HButton::buttonRelease);
    EXPECT_EQ(fresh.offTrigger(), HButton::buttonRelease);
    EXPECT_EQ(fresh.nSubImages(), 1);
    EXPECT_FALSE(fresh.textEnable());
    EXPECT_EQ(fresh.textAlignment(), Qt::AlignHCenter | Qt::AlignVCenter);
}

// The strip is 56 by 80 and holds four frames one above the other, so a frame is 80 / 4 = 20 high.
// Equal minimum and maximum sizes keep a layout from stretching it.
TEST_F(ButtonTest, TheStripFixesTheSizeToOneFrame)
{
    EXPECT_EQ(button.size(), QSize(56, 20));
    EXPECT_EQ(button.minimumSize(), button.maximumSize());
}

// Counts below one become one, which also avoids a division by zero. The single frame is then the
// whole strip, 80 high.
TEST_F(ButtonTest, ZeroFramesCountAsOne)
{
    button.setnSubImages(0);
    EXPECT_EQ(button.nSubImages(), 1);
    EXPECT_EQ(button.size(), QSize(56, 80));
    button.setnSubImages(-3);
    EXPECT_EQ(button.nSubImages(), 1);
}

// The two triggers are independent: here turning on happens at mouse-down, while turning off still
// waits for mouse-up.
TEST_F(ButtonTest, OnTriggerPushTurnsOnAtMouseDown)
{
    button.setOnTrigger(HButton::buttonPush);
    QSignalSpy toggled(&button, &QAbstractButton::toggled);
    QSignalSpy clicked(&button, &QAbstractButton::clicked);
    press();
    EXPECT_TRUE(button.isChecked());
    EXPECT_EQ(toggled.count(), 1);
    EXPECT_EQ(clicked.count(), 1);
    // The plain on frame, not the pressed one, although the mouse button is still held.
    expectFrame(2); // on
    // This release belongs to the press that turned the button on. It must not count as the off
    // trigger, or the button would go off again at once.
    release();
    EXPECT_TRUE(button.isChecked());
    EXPECT_EQ(toggled.count(), 1);
    // Checked, the off trigger (release) applies: off at mouse-up.
    press();
    EXPECT_TRUE(button.isChecked());
    expectFrame(3); // on, pressed
    release();
    EXPECT_FALSE(button.isChecked());
    EXPECT_EQ(toggled.count(), 2);
}

TEST_F(ButtonTest, ReleaseTriggersToggleAtMouseUp)
{
    QSignalSpy toggled(&button, &QAbstractButton::toggled);
    expectFrame(0); // off
    press();
    EXPECT_FALSE(button.isChecked());
    expectFrame(1); // off, pressed
    release();
    EXPECT_TRUE(button.isChecked());
    EXPECT_EQ(toggled.count(), 1);
    expectFrame(2);
}

// Coming back onto the button doesn't draw it pressed again, so the release first shows the
// pressed frame for a moment and toggles only after that.
TEST_F(ButtonTest, DraggedOffAndBackOnTogglesOnceAfterAFlash)
{
    QSignalSpy toggled(&button, &QAbstractButton::toggled);
    press();
    moveTo(QPoint(200, 10));
    expectFrame(0); // drawn up while off the button
    moveTo(QPoint(12, 10));
    expectFrame(0); // and still up when back on it
    QElapsedTimer clock;
    // Started before the release, so the measured time includes the whole flash.
    clock.start();
    release(QPoint(12, 10));
    EXPECT_EQ(toggled.count(), 0);
    expectFrame(1); // the pressed flash
    ASSERT_TRUE(qttest::spinUntil([&] { return toggled.count() > 0; }, 2000));
    EXPECT_GE(clock.elapsed(), 90);
    EXPECT_TRUE(button.isChecked());
    // Waits on after the toggle, so that a second one from a leftover timer would be counted.
    qttest::spinFor(200);
    EXPECT_EQ(toggled.count(), 1);
    expectFrame(2);
}

TEST_F(ButtonTest, DraggedOffAndReleasedOutsideDoesNotToggle)
{
    QSignalSpy toggled(&button, &QAbstractButton::toggled);
    press();
    moveTo(QPoint(200, 10));
    release(QPoint(200, 10));
    // A toggle after a flash would come late, so checking right after the release would prove
    // nothing.
    qttest::spinFor(150);
    EXPECT_EQ(toggled.count(), 0);
    EXPECT_FALSE(button.isDown());
}

// A right click must leave the button up and its state alone, both at the press and at the
// release.
TEST_F(ButtonTest, OtherButtonsNeitherPressNorToggle)
{
    QSignalSpy toggled(&button, &QAbstractButton::toggled);
    qttest::sendMouse(button, QEvent::MouseButtonPress, QPoint(10, 10), Qt::RightButton, Qt::RightButton);
    EXPECT_FALSE(button.isDown());
    qttest::sendMouse(button, QEvent::MouseButtonRelease, QPoint(10, 10), Qt::RightButton, Qt::NoButton);
    EXPECT_EQ(toggled.count(), 0);
}

// A button that isn't checkable has no on state to keep, so it borrows frame 2 while held instead
// of the off pressed frame 1.
TEST_F(ButtonTest, APlainButtonShowsItsOnFrameWhileHeld)
{
    HButton plain;
    plain.setCombinedImage(button.combinedImage());
    plain.setnSubImages(4);
    QSignalSpy clicked(&plain, &QAbstractButton::clicked);
    EXPECT_EQ(qttest::grabbed(plain), qttest::expectedFrame(plain, plain.combinedImage(), 4, 0));
    qttest::sendMouse(plain, QEvent::MouseButtonPress, QPoint(5, 5), Qt::LeftButton, Qt::LeftButton);
    EXPECT_EQ(qttest::grabbed(plain), qttest::expectedFrame(plain, plain.combinedImage(), 4, 2));
    qttest::sendMouse(plain, QEvent::MouseButtonRelease, QPoint(5, 5), Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(clicked.count(), 1);
}

// Disabling changes nothing in the drawing: a checked button still shows its on frame.
TEST_F(ButtonTest, ADisabledButtonShowsTheFrameOfItsState)
{
    button.setChecked(true);
    button.setEnabled(false);
    expectFrame(2);
}

TEST_F(ButtonTest, TextTakesTheReleasedColourWhileUpAndThePressedColourOtherwise)
{
    HButton label;
    label.setGeometry(0, 0, 57, 40);
    QFont font = label.font();
    // Large and bold, so that the strokes have inner pixels in the exact text colour; thin strokes
    // could consist of blended edge pixels alone.
    font.setPixelSize(30);
    font.setBold(true);
    label.setFont(font);
    label.setText(QStringLiteral("8"));
    label.setTextEnable(true);
    label.setReleasedTextColor(QColor(180, 180, 180));
    label.setPressedTextColor(QColor(255, 255, 255));
    // Looks for one pixel that matches exactly, which is enough to tell which of the two colours
    // the text was drawn in.
    const auto hasPixel = [&](const QColor& colour) {
        const QImage image = qttest::grabbed(label);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (image.pixelColor(x, y) == colour)
                    return true;
        return false;
    };
    EXPECT_TRUE(hasPixel(QColor(180, 180, 180)));
    EXPECT_FALSE(hasPixel(QColor(255, 255, 255)));
    // Puts the button down without a mouse event, so only the down state can change the colour.
    label.setDown(true);
    EXPECT_TRUE(hasPixel(QColor(255, 255, 255)));
    EXPECT_FALSE(hasPixel(QColor(180, 180, 180)));
}

// One row: the number of frames, the state asked for, and the frame expected. As the four-frame
// rows show, state 0 is on, 1 is off, 2 is on pressed and 3 is off pressed.
struct FrameCase {
    int frames;
    int state;
    int frame;
};

void PrintTo(const FrameCase& row, std::ostream* out)
{
    *out << row.frames << " frames state " << row.state;
}

class ButtonFrameTest : public WidgetTest, public ::testing::WithParamInterface<FrameCase> {};

// Calls the lookup directly, so no strip or drawing is needed.
TEST_P(ButtonFrameTest, FrameOfEachStateByFrameCount)
{
    HButton button;
    EXPECT_EQ(button.getCurrentImageIndex(GetParam().frames, GetParam().state), GetParam().frame);
}

// With two frames the pressed states look like the released ones: on is 1, off is 0. With three,
// both pressed states share frame 1 and on moves to 2. Five frames are treated like four, so state
// 2 gives 3. States outside 0 to 3 give -1.
INSTANTIATE_TEST_SUITE_P(Table, ButtonFrameTest,
                         ::testing::Values(FrameCase{1, 0, 0}, FrameCase{1, 1, 0}, FrameCase{1, 2, 0},
                                           FrameCase{1, 3, 0}, FrameCase{2, 0, 1}, FrameCase{2, 1, 0},
                                           FrameCase{2, 2, 1}, FrameCase{2, 3, 0}, FrameCase{3, 0, 2},
                                           FrameCase{3, 1, 0}, FrameCase{3, 2, 1}, FrameCase{3, 3, 1},
                                           FrameCase{4, 0, 2}, FrameCase{4, 1, 0}, FrameCase{4, 2, 3},
                                           FrameCase{4, 3, 1}, FrameCase{5, 2, 3}, FrameCase{4, -1, -1},
                                           FrameCase{4, 4, -1}));

} // namespace
