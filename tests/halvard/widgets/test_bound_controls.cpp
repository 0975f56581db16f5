// Bound controls over a real Tarn-A rack memory (a recorder in front of it sees every write and
// its context); the rack's side is played by writes with context 2 straight into the memory.
#include "DeviceTestLoop.h"
#include "FakeRackMemory.h"
#include "MemThreadOnce.h"
#include "QtTestLoop.h"
#include "RecordingObserver.h"
#include "QtWidgetEvents.h"
#include "QtWidgetTestLoop.h"

#include "device/notify/MemMeters.h"
#include "device/rack/DevObject.h"
#include "widgets/BoundControls.h"
#include "widgets/HButton.h"
#include "widgets/HDial.h"
#include "widgets/HLabelDisplay.h"
#include "widgets/HMeter.h"
#include "widgets/HStateDisplay.h"
#include "widgets/ParamConverters.h"

#include <QFocusEvent>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

namespace {

// Write context of the rack's connection. Writes made by the controls carry 1 instead, and
// userWritesOf checks for that number.
constexpr u32 kDevice = 2;
// Writing 1 here puts the memory into its connecting state, in which it refuses user writes.
const QString kState = QStringLiteral("/DevState/devstate:0/ConnectionState:0");
const QString kGain = QStringLiteral("/Backup/InCh:2/HAGain:0");
const QString kPhantom = QStringLiteral("/Backup/InCh:2/48VOn:0");

// The tests bind controls to the recorder, which passes their calls on to the rack memory. The
// rack's side bypasses the recorder, so recorder->writes holds what the controls wrote and nothing
// that rackWrites put in. Changes come back to the controls through events, so a test has to spin
// or drain before it looks at a widget that the rack should have moved.
class BoundControlTest : public ::testing::Test {
protected:
    // Runs once for the suite. Qt needs the application object before the first widget is
    // constructed.
    static void SetUpTestSuite()
    {
        qttest::ensureWidgetApplication();
        devtest::ensureMemThread();
    }

    void SetUp() override
    {
        rack = std::make_unique<Hlvd::DevObject>(0, 1);
        // Built over *rack, so the rack memory has to exist first; TearDown goes the other way
        // round.
        recorder = std::make_unique<FakeRackMemory>(*rack);
    }

    void TearDown() override
    {
        // The recorder goes before the rack it wraps. Draining last clears events still queued
        // from this test, so they don't run in the middle of the next one.
        recorder.reset();
        rack.reset();
        devtest::drainEvents();
    }

    // What the rack's connection does: a write with context 2, past the recorder.
    void rackWrites(const QString& address, int value)
    {
        // ASSERT_ macros need a void function and leave only this helper when they fail; the
        // calling test carries on.
        ASSERT_GE(rack->setParam(address, KVariant(value), kDevice), 0);
    }

    // Reads from the rack memory itself, not through the recorder, so the result is what was
    // really stored and not just what a control tried to write.
    int stored(const QString& address)
    {
        KVariant value;
        EXPECT_GE(rack->getParam(address, value), 0);
        return value.toInt32();
    }

    // Gives the values written to one address, in order. The context check comes before the
    // address filter, so a write with a wrong context fails the test even when it went to another
    // address.
    std::vector<int> userWritesOf(const QString& address) const
    {
        std::vector<int> values;
        for (const auto& write : recorder->writes) {
            EXPECT_EQ(write.context, 1u);
            if (write.address == address) {
                values.push_back(write.value.toInt32());
            }
        }
        return values;
    }

    std::unique_ptr<Hlvd::DevObject> rack;
    std::unique_ptr<FakeRackMemory> recorder;
};

// Setup takes the range -6 to 66 and the value -6 from the memory. Six steps up from -6 then give
// -5, -4, -3, -2, -1 and 0, one write for each step.
TEST_F(BoundControlTest, TurningADialWritesEachValueOnceAndTheEchoWritesNothing)
{
    HDial dial;
    ControllerForQDial control;
    ASSERT_GE(control.setup(&dial, recorder.get(), kGain), 0);
    EXPECT_EQ(dial.minimum(), -6);
    EXPECT_EQ(dial.maximum(), 66);
    EXPECT_EQ(dial.value(), -6);
    // Setting the range and the value during setup moves the dial, and that must not be taken for
    // a turn by the user.
    EXPECT_TRUE(recorder->writes.empty());

    for (int i = 0; i < 6; ++i) {
        QTest::keyClick(&dial, Qt::Key_Up);
    }
    // Without the drain, a control that answers an echo with another write would go unnoticed,
    // because the echo would not have been delivered yet.
    devtest::drainEvents(); // the observer's echoes arrive
    EXPECT_EQ(userWritesOf(kGain), (std::vector<int>{-5, -4, -3, -2, -1, 0}));
    EXPECT_EQ(dial.value(), 0);
    EXPECT_EQ(stored(kGain), 0);
}

TEST_F(BoundControlTest, ARackChangeMovesTheDialWithoutAnyWrite)
{
    HDial dial;
    ControllerForQDial control;
    ASSERT_GE(control.setup(&dial, recorder.get(), kGain), 0);
    rackWrites(kGain, 24);
    EXPECT_TRUE(qttest::spinUntil([&] { return dial.value() == 24; }));
    // The dial has already moved here; draining gives a wrong write-back time to show up before
    // the list is checked.
    devtest::drainEvents();
    EXPECT_TRUE(recorder->writes.empty());
}

// The default is -6 and the alternative is 0. The gain starts from 30 so that both clicks visibly
// move the dial.
TEST_F(BoundControlTest, ControlClickWritesTheDefaultAndControlShiftClickTheAlternative)
{
    HDial dial;
    // QTest clicks the centre of the widget when no position is given, so the dial needs a
    // definite size.
    dial.resize(40, 40);
    ControllerForQDial control;
    ASSERT_GE(control.setup(&dial, recorder.get(), kGain), 0);
    rackWrites(kGain, 30);
    ASSERT_TRUE(qttest::spinUntil([&] { return dial.value() == 30; }));

    QTest::mouseClick(&dial, Qt::LeftButton, Qt::ControlModifier);
    // The write is expected as soon as the click returns, while the dial's own value is waited
    // for.
    EXPECT_EQ(userWritesOf(kGain), std::vector<int>{-6});
    EXPECT_TRUE(qttest::spinUntil([&] { return dial.value() == -6; }));

    QTest::mouseClick(&dial, Qt::LeftButton, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(userWritesOf(kGain), (std::vector<int>{-6, 0}));
    EXPECT_TRUE(qttest::spinUntil([&] { return dial.value() == 0; }));
}

// With the centre at (20, 20), the pointer goes from the top over the right side to the bottom,
// half a turn that would move the dial far from -6 if the drag were followed.
TEST_F(BoundControlTest, AControlDragDoesNotTurnTheDial)
{
    HDial dial;
    dial.resize(40, 40);
    ControllerForQDial control;
    ASSERT_GE(control.setup(&dial, recorder.get(), kGain), 0);
    const auto ctrl = Qt::ControlModifier;
    qttest::sendMouse(dial, QEvent::MouseButtonPress, {20, 5}, Qt::LeftButton, Qt::LeftButton, ctrl);
    qttest::sendMouse(dial, QEvent::MouseMove, {35, 20}, Qt::NoButton, Qt::LeftButton, ctrl);
    qttest::sendMouse(dial, QEvent::MouseMove, {20, 35}, Qt::NoButton, Qt::LeftButton, ctrl);
    qttest::sendMouse(dial, QEvent::MouseButtonRelease, {20, 35}, Qt::LeftButton, Qt::NoButton, ctrl);
    devtest::drainEvents();
    EXPECT_EQ(dial.value(), -6);
    // The dial already stood at -6, so this also shows that a reset is written even when it
    // changes nothing.
    EXPECT_EQ(userWritesOf(kGain), std::vector<int>{-6}); // the press's reset only
}

TEST_F(BoundControlTest, ARefusedTurnShowsTheMemorysValueAgain)
{
    HDial dial;
    ControllerForQDial control;
    ASSERT_GE(control.setup(&dial, recorder.get(), kGain), 0);
    rackWrites(kState, 1); // connecting: user writes are refused
    // No events are processed between the key press and the checks, so the control has to restore
    // the old value within the key press itself.
    QTest::keyClick(&dial, Qt::Key_Up);
    EXPECT_EQ(dial.value(), -6);           // the turn to -5 was taken back at once
    EXPECT_TRUE(recorder->writes.empty()); // the recorder keeps only accepted writes
    EXPECT_EQ(stored(kGain), -6);
}

// A missing range makes setup report failure, yet the control stays bound. The stored 3 is not
// taken over either: the dial keeps its 5, and one step up writes 6.
TEST_F(BoundControlTest, ADialWithoutReadableRangeKeepsItAndStillWrites)
{
    FakeRackMemory store; // no range for any address
    store.values.insert(kGain, KVariant(3));
    HDial dial;
    dial.setRange(0, 10);
    dial.setValue(5);
    ControllerForQDial control;
    EXPECT_EQ(control.setup(&dial, &store, kGain), KLIB_E_FAIL_S32);
    EXPECT_EQ(dial.minimum(), 0);
    EXPECT_EQ(dial.maximum(), 10);
    EXPECT_EQ(dial.value(), 5);
    QTest::keyClick(&dial, Qt::Key_Up);
    ASSERT_EQ(store.writes.size(), 1u);
    EXPECT_EQ(store.writes[0].value.toInt32(), 6);
    EXPECT_EQ(store.writes[0].context, 1u);
}

// A missing widget or device gives the error code without a crash. The same dial control is tried
// twice, so a failed setup must also leave it usable for another call.
TEST_F(BoundControlTest, NullWidgetOrDeviceBindsNothing)
{
    HDial dial;
    ControllerForQDial control;
    EXPECT_EQ(control.setup(&dial, nullptr, kGain), KLIB_E_FAIL_S32);
    EXPECT_EQ(control.setup(nullptr, recorder.get(), kGain), KLIB_E_FAIL_S32);
    ControllerForQPushButton button;
    EXPECT_EQ(button.setup(nullptr, recorder.get(), kPhantom), KLIB_E_FAIL_S32);
}

// Unlike the dial, the button writes back the state that the rack gave it. The write repeats the 1
// already stored, so the memory doesn't change; the click afterwards writes 0.
TEST_F(BoundControlTest, ARackFlipOfAButtonWritesTheSameStateOnceAndChangesNothing)
{
    HButton button;
    button.setCheckable(true);
    ControllerForQPushButton control;
    ASSERT_GE(control.setup(&button, recorder.get(), kPhantom), 0);
    EXPECT_FALSE(button.isChecked());

    rackWrites(kPhantom, 1);
    ASSERT_TRUE(qttest::spinUntil([&] { return button.isChecked(); }));
    // Gives a second write-back the chance to arrive, so that the single 1 in the list really
    // means once.
    devtest::drainEvents();
    EXPECT_EQ(userWritesOf(kPhantom), std::vector<int>{1});
    EXPECT_EQ(stored(kPhantom), 1);

    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_EQ(userWritesOf(kPhantom), (std::vector<int>{1, 0}));
    EXPECT_EQ(stored(kPhantom), 0);
}

TEST_F(BoundControlTest, AButtonWhoseParameterCannotBeReadIsHidden)
{
    HButton button;
    button.setCheckable(true);
    // A top-level widget that was never shown counts as hidden already, so without this call the
    // last check would pass whatever setup did.
    button.show();
    ControllerForQPushButton control;
    EXPECT_LT(control.setup(&button, recorder.get(), QStringLiteral("/Backup/InCh:99/48VOn:0")), 0);
    EXPECT_TRUE(button.isHidden());
}

// Adds an editable label bound to the gain. The label has two texts for a value: "-6dB" for
// display and the bare "-6" while it is edited.
class BoundLabelTest : public BoundControlTest {
protected:
    void SetUp() override
    {
        // The base creates the recorder that control.setup needs below.
        BoundControlTest::SetUp();
        label.setEditable(true);
        label.resize(60, 20);
        ASSERT_GE(control.setup(&label, recorder.get(), kGain), 0);
        ASSERT_EQ(label.text(), QStringLiteral("-6dB"));
    }

    // Sends the event straight to the label, so the test needs no active window and the label has
    // handled the loss of focus when this returns.
    void focusOut()
    {
        QFocusEvent event(QEvent::FocusOut, Qt::OtherFocusReason);
        QApplication::sendEvent(&label, &event);
    }

    // Declared before its control, so C++ destroys the control first, while the label still
    // exists.
    HLabelDisplay label;
    ControllerForHLabelDisplay control{paramConverterAGain()};
};

// The double click starts the edit and swaps in the text without its unit. Return ends the edit
// even though the letters give no number, and the unit comes back.
TEST_F(BoundLabelTest, LettersAndReturnWriteNothingAndShowTheDisplayTextAgain)
{
    QTest::mouseDClick(&label, Qt::LeftButton);
    EXPECT_EQ(label.text(), QStringLiteral("-6"));
    QTest::keyClicks(&label, QStringLiteral("abc"));
    QTest::keyClick(&label, Qt::Key_Return);
    EXPECT_TRUE(recorder->writes.empty());
    EXPECT_EQ(label.text(), QStringLiteral("-6dB"));
}

// The typed text has to replace the "-6" of the edit: appended to it, the result would read
// "-65.9". As it is, 5.9 is cut to 5, and the label shows the stored value, not the typed one.
TEST_F(BoundLabelTest, ATypedValueIsWrittenTruncated)
{
    QTest::mouseDClick(&label, Qt::LeftButton);
    QTest::keyClicks(&label, QStringLiteral("5.9"));
    QTest::keyClick(&label, Qt::Key_Return);
    EXPECT_EQ(userWritesOf(kGain), std::vector<int>{5});
    EXPECT_EQ(label.text(), QStringLiteral("+5dB"));
}

TEST_F(BoundLabelTest, FocusLossDuringAnEditShowsTheNewestValue)
{
    QTest::mouseDClick(&label, Qt::LeftButton);
    QTest::keyClicks(&label, QStringLiteral("1"));
    // Observed after the control, so delivered after it.
    RecordingObserver after;
    ASSERT_EQ(rack->registerObserver(kGain, after, 1, &RecordingObserver::onParamChanged), 0);
    rackWrites(kGain, 12);
    // Once this observer has been called, the label's control has had the 12 too, so the next
    // check can't pass merely because the change was still on its way.
    ASSERT_TRUE(qttest::spinUntil([&] { return !after.addresses.isEmpty(); }));
    EXPECT_EQ(label.text(), QStringLiteral("1")); // the typing is not disturbed
    // Losing the focus drops the typed "1" instead of writing it, and the label catches up with
    // the 12 that came in during the edit.
    focusOut();
    EXPECT_EQ(label.text(), QStringLiteral("+12dB"));
    EXPECT_TRUE(recorder->writes.empty());
}

// Nothing was typed or changed, so the edit text "-6" just has to turn back into "-6dB".
TEST_F(BoundLabelTest, FocusLossWithoutChangesShowsTheDisplayText)
{
    QTest::mouseDClick(&label, Qt::LeftButton);
    focusOut();
    EXPECT_EQ(label.text(), QStringLiteral("-6dB"));
}

// The value is used directly as the frame number: 0 shows frame 0 and 1 shows frame 1, hence the
// two frames set here.
TEST_F(BoundControlTest, AStateDisplayShowsTheValueAsFrame)
{
    HStateDisplay display;
    display.setnSubImages(2);
    ControllerForHStateDisplay control;
    ASSERT_GE(control.setup(&display, recorder.get(), kPhantom), 0);
    EXPECT_EQ(display.currentImageIndex(), 0);
    rackWrites(kPhantom, 1);
    EXPECT_TRUE(qttest::spinUntil([&] { return display.currentImageIndex() == 1; }));
    // A control that is already bound still reports failure when set up again with an address that
    // can't be read.
    EXPECT_EQ(control.setup(&display, recorder.get(), QStringLiteral("/Backup/InCh:99/48VOn:0")), KLIB_E_FAIL_S32);
}

// Set-up resolves each control's address text once; afterwards turns, clicks, edits and the
// rack's changes reach the memory through the parsed record and name no address by text.
TEST_F(BoundControlTest, EachControlResolvesItsTextOnceAndNoLaterHopNamesIt)
{
    HDial dial;
    dial.resize(40, 40);
    ControllerForQDial dialControl;
    HButton button;
    button.setCheckable(true);
    ControllerForQPushButton buttonControl;
    HLabelDisplay label;
    label.setEditable(true);
    label.resize(60, 20);
    ControllerForHLabelDisplay labelControl(paramConverterAGain());
    HStateDisplay display;
    display.setnSubImages(2);
    ControllerForHStateDisplay displayControl;
    ASSERT_GE(dialControl.setup(&dial, recorder.get(), kGain), 0);
    ASSERT_GE(buttonControl.setup(&button, recorder.get(), kPhantom), 0);
    ASSERT_GE(labelControl.setup(&label, recorder.get(), kGain), 0);
    ASSERT_GE(displayControl.setup(&display, recorder.get(), kPhantom), 0);
    // Four setups, four calls by text. Reading the first value and the range during setup must not
    // add any.
    EXPECT_EQ(recorder->textAddressCalls(), 4);

    for (int i = 0; i < 3; ++i) {
        QTest::keyClick(&dial, Qt::Key_Up);
    }
    // Expected gain writes: three steps up from -6 give -5, -4 and -3, this click gives -6, the
    // next one 0, and the label's edit 12. The rack's 30 further down adds none.
    QTest::mouseClick(&dial, Qt::LeftButton, Qt::ControlModifier);
    QTest::mouseClick(&dial, Qt::LeftButton, Qt::ControlModifier | Qt::ShiftModifier);
    QTest::mouseClick(&button, Qt::LeftButton);
    QTest::mouseDClick(&label, Qt::LeftButton);
    QTest::keyClicks(&label, QStringLiteral("12"));
    QTest::keyClick(&label, Qt::Key_Return);
    // These two name their address by text but go straight to the rack memory, so they don't raise
    // the recorder's count.
    rackWrites(kGain, 30);
    rackWrites(kPhantom, 0);
    // Two controls share each address, so both of them have to show the rack's value before the
    // writes are compared.
    ASSERT_TRUE(qttest::spinUntil([&] { return dial.value() == 30 && label.text() == QStringLiteral("+30dB"); }));
    ASSERT_TRUE(qttest::spinUntil([&] { return !button.isChecked() && display.currentImageIndex() == 0; }));
    devtest::drainEvents();

    EXPECT_EQ(userWritesOf(kGain), (std::vector<int>{-5, -4, -3, -6, 0, 12}));
    EXPECT_EQ(userWritesOf(kPhantom), (std::vector<int>{1, 0})); // the click, then the rack's flip echoed
    EXPECT_EQ(recorder->textAddressCalls(), 4);
}

// One row: the level and peak bytes going in, and the pixels, peak position and peak mark size
// that the meter must end up with.
struct MeterBytes {
    u8 level;
    u8 peak;
    int pixels;
    int peakPixels;
    int peakSize;
};

// GoogleTest finds this by argument lookup, so it stays in the namespace of the struct. The casts
// matter because a u8 would be printed as a character.
void PrintTo(const MeterBytes& row, std::ostream* out)
{
    *out << "level " << int(row.level) << " peak " << int(row.peak);
}

// The fixture already derives from Test, so the parameter comes in through WithParamInterface;
// TestWithParam would bring in a second Test base.
class BoundMeterTest : public BoundControlTest, public ::testing::WithParamInterface<MeterBytes> {};

TEST_P(BoundMeterTest, BytesBecomePixels)
{
    HMeter meter;
    ControllerForHMeter control(paramConverterMeter41pix());
    ASSERT_GE(control.setup(&meter, recorder.get(), QStringLiteral("Dev/InputLevel"), 2), 0);
    MemMeters* meters = rack->getMeters();
    ASSERT_NE(meters, nullptr);
    // The meter is bound to index 2, the third byte. The other two stay 0, so a control reading
    // the wrong byte would get level 0.
    u8 levels[3] = {0, 0, GetParam().level};
    ASSERT_GE(meters->setData("Dev/InputLevel", levels, 3), 0);
    // The peak byte follows the level with peak hold off; feed the peak as a level first.
    control.meterChanged(GetParam().peak, GetParam().level);
    EXPECT_EQ(meter.value(), GetParam().pixels);
    EXPECT_EQ(meter.peakHoldValue(), GetParam().peakPixels);
    EXPECT_EQ(meter.peakHoldSize(), GetParam().peakSize);
    // Now the level comes from the meter memory instead of a direct call, and it must give the
    // same pixels.
    meters->notify();
    EXPECT_EQ(meter.value(), GetParam().pixels);
}

// 0xFF: level 127 with over; 0x80: the over flag alone; a peak of 0 hides the mark.
INSTANTIATE_TEST_SUITE_P(Bytes, BoundMeterTest,
                         ::testing::Values(MeterBytes{0xFF, 0xFF, 41, 41, 1}, MeterBytes{0x80, 0x80, 0, 0, 0},
                                           MeterBytes{111, 0, 21, 0, 0}, MeterBytes{66, 110, 1, 19, 1}));

} // namespace
