// HSelectionDisplay (a base picture with one highlighted region) and ImagePanel.
#include "WidgetTest.h"
#include "widgets/HSelectionDisplay.h"
#include "widgets/ImagePanel.h"

#include <QPainter>

namespace {

// Compares what HSelectionDisplay and ImagePanel draw with pictures composed by hand. A selection
// display paints its base image and, over it, the region stored by setRect for the current index,
// cut from the selection image. The fixture gives the display the size of the base, so regions can
// be given in image pixels.
class SelectionDisplayTest : public WidgetTest {
protected:
    void SetUp() override
    {
        // The patch editor's column numbers: the plain strip and the selected one.
        base = artwork(":strom/images/bg_InputPatchNo_default.png");
        selection = artwork(":strom/images/bg_InputPatchNo_Sel.png");
        display.setGeometry(0, 0, base.width(), base.height());
        display.setImage(base, selection);
    }

    QImage expected(const QRect& target, const QRect& source)
    {
        QImage image = qttest::expectedFrame(display, base, 1, 0);
        QPainter painter(&image);
        // Painted over the base, in the order the display must follow; drawPixmap scales when the
        // two sizes differ.
        painter.drawPixmap(target, selection, source);
        return image;
    }

    QPixmap base;
    QPixmap selection;
    HSelectionDisplay display;
};

TEST_F(SelectionDisplayTest, IndexMinusOneShowsOnlyTheBase)
{
    // Storing a region does not select it: the index stays at -1 until setIndex.
    display.setRect(0, QRect(0, 0, 14, 14));
    EXPECT_EQ(display.index(), -1);
    EXPECT_EQ(qttest::grabbed(display), qttest::expectedFrame(display, base, 1, 0));
}

TEST_F(SelectionDisplayTest, TheIndexShowsItsRegionOfTheSelection)
{
    // Without a source rectangle the target also serves as the source.
    display.setRect(16, QRect(243, 0, 14, 14));
    display.setIndex(16);
    EXPECT_EQ(qttest::grabbed(display), expected(QRect(243, 0, 14, 14), QRect(243, 0, 14, 14)));
    // An index without a region shows the base alone.
    display.setIndex(17);
    EXPECT_EQ(qttest::grabbed(display), qttest::expectedFrame(display, base, 1, 0));
}

TEST_F(SelectionDisplayTest, TheFirstRectanglesOfAnIndexStay)
{
    display.setRect(2, QRect(30, 0, 14, 14));
    // The second call for index 2 must change neither target nor source.
    display.setRect(2, QRect(45, 0, 14, 14), QRect(0, 0, 14, 14));
    display.setIndex(2);
    EXPECT_EQ(qttest::grabbed(display), expected(QRect(30, 0, 14, 14), QRect(30, 0, 14, 14)));
}

TEST_F(SelectionDisplayTest, ASourceOfAnotherSizeIsScaledIntoTheTarget)
{
    // The source is 14 pixels wide and the target 28, so the region is drawn at double width.
    display.setRect(5, QRect(0, 0, 28, 14), QRect(75, 0, 14, 14));
    display.setIndex(5);
    EXPECT_EQ(qttest::grabbed(display), expected(QRect(0, 0, 28, 14), QRect(75, 0, 14, 14)));
}

class ImagePanelTest : public WidgetTest {};

TEST_F(ImagePanelTest, ShowsTheImageScaledToTheWidget)
{
    const QPixmap caption = artwork(":tarn/images/bg_dev_Tarn_txt_SYNC.png");
    ImagePanel panel;
    panel.setGeometry(0, 0, 98, 52);
    panel.setBackgroud(caption);
    QImage expected = qttest::expectedBlank(panel);
    {
        QPainter painter(&expected);
        painter.drawPixmap(QRect(0, 0, 98, 52), caption);
    }
    EXPECT_EQ(qttest::grabbed(panel), expected);
}

TEST_F(ImagePanelTest, WithoutAnImageItFillsTheColourAndDrawsTheText)
{
    ImagePanel panel;
    panel.setGeometry(0, 0, 60, 30);
    panel.setBackgroud(QColor(10, 200, 30));
    QImage plain(panel.size(), QImage::Format_ARGB32_Premultiplied);
    plain.fill(QColor(10, 200, 30));
    EXPECT_EQ(qttest::grabbed(panel), plain);
    panel.setText(QStringLiteral("WCLK"));
    // Glyphs depend on the installed font, so the text only has to change the picture.
    EXPECT_NE(qttest::grabbed(panel), plain);
    EXPECT_EQ(panel.text(), QStringLiteral("WCLK"));
}

} // namespace
