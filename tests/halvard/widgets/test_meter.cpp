// HMeter: the bar and the peak mark cut from the meter image, by orientation, and when it repaints.
#include "WidgetTest.h"
#include "widgets/HMeter.h"

#include <QPainter>
#include <QTest>

namespace {

// Checks which parts of the meter image an HMeter shows for its value, peak, orientation and
// inversion. The setters change the state, barRect and peakRect give the resulting cut-outs, and
// the grabbed widget is compared with the same cut-outs painted by expectedParts. The image is 5
// by 41 pixels and one unit of value is one pixel, which all the rectangles here rest on.
class MeterTest : public WidgetTest {
protected:
    void SetUp() override { meter.setMeterImage(artwork(":tarn/images/meter_value.png")); }

    // What the meter shows: its window colour with the given parts of the image in place.
    QImage expectedParts(const std::vector<QRect>& parts)
    {
        QImage image = qttest::expectedBlank(meter);
        QPainter painter(&image);
        // Target and source are the same rectangle: the meter uncovers parts of its image in
        // place, without moving or scaling them.
        for (const QRect& part : parts)
            painter.drawPixmap(part, meter.meterImage(), part);
        return image;
    }

    HMeter meter;
};

TEST_F(MeterTest, TheMeterImageFixesTheSize)
{
    EXPECT_EQ(meter.size(), QSize(5, 41));
    // Equal minimum and maximum sizes keep a layout from stretching the meter.
    EXPECT_EQ(meter.minimumSize(), meter.maximumSize());
}

TEST_F(MeterTest, NegativeValuesCountAsZero)
{
    meter.setValue(-5);
    EXPECT_EQ(meter.value(), 0);
    meter.setPeakHoldValue(-1);
    EXPECT_EQ(meter.peakHoldValue(), 0);
    meter.setPeakHoldData(-3, 2);
    EXPECT_EQ(meter.peakHoldValue(), 0);
    EXPECT_EQ(meter.peakHoldSize(), 2);
}

TEST_F(MeterTest, TheSameValueTwiceRepaintsOnce)
{
    meter.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&meter));
    // Lets the first paints pass before counting begins.
    qttest::drainEvents();
    PaintCounter paints(meter);
    meter.setValue(20);
    ASSERT_TRUE(qttest::spinUntil([&] { return paints.count == 1; }, 2000));
    meter.setValue(20);
    // Zero and size 1 are what a new meter already holds, so neither call may cause a repaint.
    meter.setPeakHoldValue(0);
    meter.setPeakHoldSize(1);
    // Repaints are queued, so an unwanted one needs time to show up.
    qttest::spinFor(50);
    EXPECT_EQ(paints.count, 1);
}

TEST_F(MeterTest, BarFromTheBottomWithPeakMarkOneRowHigh)
{
    meter.setValue(20);
    meter.setPeakHoldData(10, 1);
    // The bar ends at the bottom of 41 rows: 41 - 20 = 21. The mark for peak 10 starts at 41 - 10
    // = 31, inside the bar; peak 30 moves it above, to row 11.
    EXPECT_EQ(meter.barRect(), QRect(0, 21, 5, 20));
    EXPECT_EQ(meter.peakRect(), QRect(0, 31, 5, 1));
    meter.setPeakHoldValue(30);
    EXPECT_EQ(qttest::grabbed(meter), expectedParts({QRect(0, 21, 5, 20), QRect(0, 11, 5, 1)}));
}

TEST_F(MeterTest, NoMarkForAPeakOfZeroNorForAnInvertedMeter)
{
    meter.setValue(5);
    meter.setPeakHoldValue(0);
    EXPECT_TRUE(meter.peakRect().isEmpty());
    meter.setPeakHoldValue(30);
    meter.setInverted(true);
    EXPECT_TRUE(meter.peakRect().isEmpty());
    // Inverted, the bar leaves out 5 rows at the top and shows the other 36.
    EXPECT_EQ(qttest::grabbed(meter), expectedParts({QRect(0, 5, 5, 36)}));
}

TEST_F(MeterTest, DisablingPeakHoldResetsIt)
{
    meter.setPeakHoldData(25, 3);
    meter.setPeakHoldEnabled(false);
    EXPECT_EQ(meter.peakHoldValue(), 0);
    EXPECT_EQ(meter.peakHoldSize(), 1);
    // With peak hold off, a new peak must not bring the mark back.
    meter.setPeakHoldValue(25);
    EXPECT_TRUE(meter.peakRect().isEmpty());
}

TEST_F(MeterTest, ADisabledMeterShowsOnlyItsBackground)
{
    // The full length, so any part of the bar still drawn would show.
    meter.setValue(41);
    meter.setEnabled(false);
    EXPECT_EQ(qttest::grabbed(meter), qttest::expectedBlank(meter));
    const QPixmap frame = artwork(":tarn/images/meter_base.png").copy(0, 0, 5, 41);
    meter.setMeterBgndImage(frame);
    EXPECT_EQ(qttest::grabbed(meter), qttest::expectedFrame(meter, frame, 1, 0));
}

TEST_F(MeterTest, ALengthBeyondTheImageShowsTheWholeImage)
{
    meter.setValue(60);
    EXPECT_EQ(qttest::grabbed(meter), expectedParts({QRect(0, 0, 5, 41)}));
    // The inverted length, 41 - 60, is negative and nothing is drawn.
    meter.setInverted(true);
    EXPECT_EQ(qttest::grabbed(meter), qttest::expectedBlank(meter));
}

struct OrientationCase {
    HMeter::eMeterOrientation orientation;
    bool inverted;
    QRect bar;  // value 10 of a 5 x 41 image
    QRect peak; // peak 30, size 2
};

void PrintTo(const OrientationCase& row, std::ostream* out)
{
    *out << "orientation " << row.orientation << (row.inverted ? " inverted" : "");
}

class MeterOrientationTest : public MeterTest, public ::testing::WithParamInterface<OrientationCase> {};

TEST_P(MeterOrientationTest, BarAndMarkRectangles)
{
    meter.setMeterOrientation(GetParam().orientation);
    meter.setInverted(GetParam().inverted);
    meter.setValue(10);
    meter.setPeakHoldData(30, 2);
    EXPECT_EQ(meter.barRect(), GetParam().bar);
    EXPECT_EQ(meter.peakRect(), GetParam().peak);
}

// Up measures from the bottom: the peak starts at 41 - 30 = 11. Down measures from the top and the
// mark ends at the peak: 30 - 2 = 28. Inverted lengths are the image's extent less the value, for
// Right 5 - 10 = -5, an empty rectangle. Rectangles are not clipped to the image, as the width of
// 10 for Right shows.
INSTANTIATE_TEST_SUITE_P(
    Table, MeterOrientationTest,
    ::testing::Values(OrientationCase{HMeter::mtrOrient_Up, false, QRect(0, 31, 5, 10), QRect(0, 11, 5, 2)},
                      OrientationCase{HMeter::mtrOrient_Up, true, QRect(0, 10, 5, 31), QRect()},
                      OrientationCase{HMeter::mtrOrient_Down, false, QRect(0, 0, 5, 10), QRect(0, 28, 5, 2)},
                      OrientationCase{HMeter::mtrOrient_Down, true, QRect(0, 0, 5, 31), QRect()},
                      OrientationCase{HMeter::mtrOrient_Right, false, QRect(0, 0, 10, 41), QRect(28, 0, 2, 41)},
                      OrientationCase{HMeter::mtrOrient_Right, true, QRect(0, 0, -5, 41), QRect()}));

} // namespace
