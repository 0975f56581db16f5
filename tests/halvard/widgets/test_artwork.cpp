// The panel artwork: every image the panels name, at its size and frame count, loaded by the
// paths the panels use, and the generated files as file(1) reads them.
#include "TestProcess.h"
#include "WidgetTest.h"

#include <QDir>
#include <QFont>
#include <QFontInfo>
#include <QFontMetrics>
#include <QImage>
#include <set>
#include <string>

namespace {

// Checks the panel artwork against one table, kImages, of path, size and frame count. ArtworkTest
// runs once for each entry and looks at the image alone. ArtworkSetTest looks at the table as a
// whole, at what single strips show, at the image files on disk, and at the font used with the
// widgets.
struct Image {
    const char* path; // as the panels load it
    int width;
    int height;
    // The frames of a strip lie one below the other, so height is that of the whole strip.
    int frames;
};

// GoogleTest prints the parameter of a test with this operator, so a failure shows the path and
// not the bytes of the struct.
std::ostream& operator<<(std::ostream& out, const Image& image)
{
    return out << image.path;
}

// The images of the Tarn, Strom and Kovar panels, the Tarn edit window, the status units and the
// Strom patch editor, as those panels give them.
const Image kImages[] = {
    {":tarn/images/bg_dev_TarnA.png", 752, 543, 1},
    {":tarn/images/bg_dev_TarnB.png", 752, 543, 1},
    {":tarn/images/bg_dev_TarnC.png", 752, 543, 1},
    {":tarn/images/bg_dev_TarnE.png", 752, 543, 1},
    {":tarn/images/tbtn_PEAKHOLD.png", 96, 80, 4},
    {":tarn/images/bg_dev_Tarn_txt_+48V.png", 98, 10, 1},
    {":tarn/images/ind_+48V.png", 28, 28, 2},
    {":tarn/images/tbtn_+48V.png", 56, 80, 4},
    {":tarn/images/knob_white.png", 42, 4242, 101},
    {":tarn/images/bg_textbox.png", 52, 16, 1},
    {":tarn/images/tbtn_HPF.png", 56, 80, 4},
    {":tarn/images/meter_base.png", 9, 45, 1},
    {":tarn/images/meter_value.png", 5, 41, 1},
    {":tarn/images/bg_edit_device.png", 604, 394, 1},
    {":tarn/images/tab_edit.png", 138, 90, 3},
    {":tarn/images/tbtn_GC.png", 56, 80, 4},
    {":tarn/images/knob_green.png", 42, 4242, 101},
    {":tarn/images/bg_edit_device_top.png", 604, 56, 1},
    {":tarn/images/bg_dev_Tarn_txt_SYNC.png", 49, 26, 1},
    {":tarn/images/bg_dev_Tarn_txt_SYSTEM.png", 49, 26, 1},
    {":tarn/images/ind_dev_circle_green", 16, 32, 2}, // named without its suffix
    {":tarn/images/ind_dev_led_circle_yellow.png", 16, 32, 2},
    {":tarn/images/ind_dev_led_circle_red.png", 16, 32, 2},
    {":strom/images/bg_dev_StromA.png", 750, 410, 1},
    {":strom/images/bg_pattern_0.png", 448, 235, 1},
    {":strom/images/bg_pattern_1.png", 448, 235, 1},
    {":strom/images/bg_pattern_2.png", 448, 235, 1},
    {":strom/images/bg_pattern_3.png", 448, 235, 1},
    {":strom/images/bg_pattern_4.png", 448, 235, 1},
    {":strom/images/bg_pattern_5.png", 448, 235, 1},
    {":strom/images/bg_pattern_6.png", 448, 235, 1},
    {":strom/images/bg_pattern_7.png", 448, 235, 1},
    {":strom/images/ind_dev_led_circle_green_red_x2.png", 16, 80, 5},
    {":strom/images/btn_SW.png", 35, 140, 4},
    {":strom/images/ind_dev_led_circle_red_green.png", 16, 48, 3},
    {":strom/images/ind_dev_led_circle_green.png", 16, 32, 2},
    {":strom/images/ind_dev_led_circle_yellow.png", 16, 32, 2},
    {":strom/images/cbtn_black.png", 146, 84, 2},
    {":strom/images/cbtn_gray.png", 146, 84, 2},
    {":strom/images/tbtn_PRESET.png", 96, 40, 2},
    {":strom/images/tbtn_CLEARALL.png", 96, 40, 2},
    {":strom/images/txt_input.png", 44, 16, 1},
    {":strom/images/txt_output.png", 58, 16, 1},
    {":strom/images/bg_InputName.png", 1940, 14, 1},
    {":strom/images/bg_InputPatchNo_default.png", 1940, 14, 1},
    {":strom/images/bg_InputPatchNo_Sel.png", 1940, 14, 1},
    {":strom/images/bg_OutputName.png", 58, 1940, 1},
    {":strom/images/bg_OutputPatchNo_default.png", 14, 1940, 1},
    {":strom/images/bg_OutputPatchNo_Sel.png", 14, 1940, 1},
    {":strom/images/bg_patch_ball.png", 14, 14, 1},
    {":kovar/images/bg_dev_KovarA.png", 750, 410, 1},
    {":kovar/images/ind_dev_circle_green.png", 16, 32, 2},
    {":kovar/images/btn_SW.png", 35, 140, 4},
};

class ArtworkTest : public WidgetTest, public ::testing::WithParamInterface<Image> {
protected:
    static QImage frame(const QImage& strip, int frames, int index)
    {
        const int height = strip.height() / frames;
        return strip.copy(0, index * height, strip.width(), height);
    }
};

TEST_P(ArtworkTest, LoadsAtItsSizeWithFramesOfEqualHeight)
{
    const Image& image = GetParam();
    const QImage loaded{QString::fromLatin1(image.path)};
    // Stops here when the image is missing, because the loops below need its pixels.
    ASSERT_FALSE(loaded.isNull());
    EXPECT_EQ(loaded.size(), QSize(image.width, image.height));
    // With a remainder the division in frame() would round down, and later frames would be cut too
    // high in the strip.
    EXPECT_EQ(image.height % image.frames, 0);
    // Every frame draws something.
    for (int i = 0; i < image.frames; ++i) {
        const QImage current = frame(loaded, image.frames, i);
        // One pixel that is not fully transparent is enough. Both loops stop at the first one
        // found.
        bool drawn = false;
        for (int y = 0; y < current.height() && !drawn; ++y)
            for (int x = 0; x < current.width() && !drawn; ++x)
                drawn = qAlpha(current.pixel(x, y)) != 0;
        EXPECT_TRUE(drawn) << "frame " << i << " is empty";
    }
}

// Makes a separate test of each table entry, so one bad image does not hide the others.
INSTANTIATE_TEST_SUITE_P(Panels, ArtworkTest, ::testing::ValuesIn(kImages));

class ArtworkSetTest : public WidgetTest {
protected:
    static QImage load(const char* path) { return QImage(QString::fromLatin1(path)); }
    // The middle pixel of one frame. For frame 1 of a 16 x 32 strip with two frames it is x = 8, y
    // = 16 + 8 = 24.
    static QRgb centre(const QImage& strip, int frames, int index)
    {
        const int height = strip.height() / frames;
        return strip.pixel(strip.width() / 2, index * height + height / 2);
    }
};

// Compares whole sets, so it fails both for a table entry without an image and for an image that
// no entry names.
TEST_F(ArtworkSetTest, EachPrefixHoldsExactlyItsImages)
{
    std::map<std::string, std::set<std::string>> expected;
    for (const Image& image : kImages) {
        // One path is given without its suffix, but the folder lists the file with it, so it is
        // added before comparing.
        std::string path = image.path;
        if (path.find(".png") == std::string::npos)
            path += ".png";
        const auto slash = path.rfind('/');
        // A set keeps a name once, so a duplicate entry in the table would make the counts below
        // too small.
        expected[path.substr(0, slash)].insert(path.substr(slash + 1));
    }
    ASSERT_EQ(expected.size(), 3u);
    // The three counts add up to the 53 entries of the table.
    EXPECT_EQ(expected[":tarn/images"].size(), 23u);
    EXPECT_EQ(expected[":strom/images"].size(), 27u);
    EXPECT_EQ(expected[":kovar/images"].size(), 3u);
    for (const auto& folder : expected) {
        // Turns ":tarn/images" into ":/tarn/images", the absolute form of a resource path.
        const QString root = QStringLiteral(":/") + QString::fromStdString(folder.first).mid(1);
        std::set<std::string> listed;
        for (const QString& name : QDir(root).entryList(QDir::Files))
            listed.insert(name.toStdString());
        EXPECT_EQ(listed, folder.second) << folder.first;
    }
}

TEST_F(ArtworkSetTest, LampsAreDarkThenLitInTheirColours)
{
    // Without a suffix, QImage tries those of the formats it knows until a file is found.
    const QImage green = load(":tarn/images/ind_dev_circle_green");
    // The margin of 80 asks for a clear step from dark to lit and leaves the exact shades free.
    EXPECT_GT(qGreen(centre(green, 2, 1)), qGreen(centre(green, 2, 0)) + 80);
    const QImage red = load(":tarn/images/ind_dev_led_circle_red.png");
    EXPECT_GT(qRed(centre(red, 2, 1)), qRed(centre(red, 2, 0)) + 80);

    // Off, green, green, red, red: the doubled frames are alike.
    const QImage slot = load(":strom/images/ind_dev_led_circle_green_red_x2.png");
    const auto slotFrame = [&](int i) { return slot.copy(0, 16 * i, 16, 16); };
    EXPECT_EQ(slotFrame(1), slotFrame(2));
    EXPECT_EQ(slotFrame(3), slotFrame(4));
    // Frames 1 and 3 stand for their pairs. Comparing two channels of one pixel tests the hue
    // without fixing the colour.
    EXPECT_GT(qGreen(centre(slot, 5, 1)), qRed(centre(slot, 5, 1)));
    EXPECT_GT(qRed(centre(slot, 5, 3)), qGreen(centre(slot, 5, 3)));
    // Off, red, green.
    const QImage src = load(":strom/images/ind_dev_led_circle_red_green.png");
    // Red comes first here, the reverse of the strip above, so the frame index for a colour
    // depends on the strip.
    EXPECT_GT(qRed(centre(src, 3, 1)), qGreen(centre(src, 3, 1)));
    EXPECT_GT(qGreen(centre(src, 3, 2)), qRed(centre(src, 3, 2)));
}

TEST_F(ArtworkSetTest, SwitchStripsHoldFourDifferentFrames)
{
    for (const char* path : {":tarn/images/tbtn_+48V.png", ":tarn/images/tbtn_PEAKHOLD.png", ":strom/images/btn_SW.png",
                             ":kovar/images/btn_SW.png"}) {
        const QImage strip = load(path);
        // Frames with the same pixels fall together in the set, so four entries mean four
        // different pictures.
        std::set<QByteArray> frames;
        for (int i = 0; i < 4; ++i) {
            const QImage f = strip.copy(0, i * strip.height() / 4, strip.width(), strip.height() / 4);
            // The byte array copies the pixels, which it must, since f is gone after this pass.
            frames.insert(QByteArray(reinterpret_cast<const char*>(f.constBits()), int(f.sizeInBytes())));
        }
        EXPECT_EQ(frames.size(), 4u) << path;
    }
}

TEST_F(ArtworkSetTest, TheKnobPointerTurnsFromLowerLeftToLowerRight)
{
    // The white knob's dark pointer crosses its light cap at -135 degrees in frame 0, straight
    // up in frame 50 and at +135 degrees in the last frame; elsewhere the cap is light.
    const QImage knob = load(":tarn/images/knob_white.png");
    const auto brightness = [&](int frame, int x, int y) { return qGray(knob.pixel(x, 42 * frame + y)); };
    // The cap's centre is at 21, 21. Equal steps of 6 sideways and down lie on the diagonal, which
    // is 135 degrees from straight up.
    const int lowerLeftX = 21 - 6, lowerRightX = 21 + 6, lowerY = 21 + 6;
    // Compares the same pixel in two frames, so the shading of the cap cannot be taken for the
    // pointer.
    EXPECT_LT(brightness(0, lowerLeftX, lowerY), brightness(100, lowerLeftX, lowerY) - 40);
    EXPECT_LT(brightness(100, lowerRightX, lowerY), brightness(0, lowerRightX, lowerY) - 40);
    // Eight pixels above the centre. Frame 50 is halfway from 0 to 100, so the pointer stands at
    // -135 + 270 / 2 = 0 degrees.
    EXPECT_LT(brightness(50, 21, 21 - 8), brightness(0, 21, 21 - 8) - 40);
}

TEST_F(ArtworkSetTest, ThePatchBallSitsOnAnOpaquePlainColourThatReachesEveryCorner)
{
    const QImage ball = load(":strom/images/bg_patch_ball.png");
    const QRgb corner = ball.pixel(0, 0);
    EXPECT_EQ(qAlpha(corner), 255);
    // The image is 14 x 14, so 13 is the last column and row.
    EXPECT_EQ(ball.pixel(13, 0), corner);
    EXPECT_EQ(ball.pixel(0, 13), corner);
    EXPECT_EQ(ball.pixel(13, 13), corner);
    // The middle must differ, or an image of one plain colour would pass.
    EXPECT_NE(ball.pixel(7, 7), corner);
}

// Reads the files on disk with another program, while the other tests load the images through Qt.
TEST_F(ArtworkSetTest, FileReadsEachGeneratedImageAtItsSize)
{
    for (const Image& image : kImages) {
        std::string relative = std::string(image.path).substr(1); // "tarn/images/..."
        if (relative.find(".png") == std::string::npos)
            relative += ".png";
        // PANEL_ARTWORK_DIR is a macro that must hold a string literal, the folder above the
        // prefixes.
        const std::string file = std::string(PANEL_ARTWORK_DIR) + "/" + relative;
        const testsupport::ProcessResult result = testsupport::runProcess({"file", "-b", file});
        // A failing run ends the test here, since its output could not be compared.
        ASSERT_EQ(result.exitCode, 0) << file;
        // The comma closes the number, so a height of 80 does not match 800.
        const std::string size = std::to_string(image.width) + " x " + std::to_string(image.height) + ",";
        // A result of 0 means that the output begins with this text. Text found further on, or not
        // at all, fails.
        EXPECT_EQ(result.out.find("PNG image data, " + size), 0u) << file << ": " << result.out;
    }
}

// Widgets and images draw every text in "Arial": fontconfig serves Liberation Sans, whose metrics
// are Arial's, so values fit their boxes (DejaVu Sans, the fallback without it, is wider).
TEST_F(ArtworkSetTest, ArialIsServedByLiberationSans)
{
    // Checks fontconfig's answer first and then what Qt makes of it, so a failure shows which of
    // the two differs.
    const testsupport::ProcessResult match = testsupport::runProcess({"fc-match", "Arial"});
    ASSERT_EQ(match.exitCode, 0);
    // The quotes belong to the search, so a longer family name that begins the same way does not
    // match.
    EXPECT_NE(match.out.find("\"Liberation Sans\""), std::string::npos) << match.out;

    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(11);
    font.setBold(true);
    // QFontInfo tells the font really used, where QFont::family() would just repeat the requested
    // "Arial".
    EXPECT_EQ(QFontInfo(font).family(), QStringLiteral("Liberation Sans"));
    // The widest value of a 52-pixel text box.
    EXPECT_LE(QFontMetrics(font).horizontalAdvance(QStringLiteral("23.6kHz")), 44);
}

} // namespace
