// The Kovar main panel's images: the front with the MADI and word-clock sections and their
// printed labels, the lamp and the switch.
#include "ArtworkKit.h"

namespace artwork {
namespace {

// These prefixed names are the keys that main looks up, so each must equal the path in the image
// table letter for letter. The front is laid out in fixed pixels, and only its face follows the
// size in the spec.
const QString kKovar = QStringLiteral("kovar/images/");

// A label just right of a lamp placed at (x, y) (lamps are 16 by 16 at their widget's corner).
void labelRightOf(QPainter& painter, int x, int y, const QString& text)
{
    // The text starts 4 pixels after the 16-pixel lamp. For a lamp at x = 246 the rectangle runs
    // from 266 to 346, past the next lamp column at 330, so a label there has to stay under 64
    // pixels wide.
    drawText(painter, QRect(x + 20, y, 80, 16), text, 11, colours::kCaption, Qt::AlignLeft | Qt::AlignVCenter);
}

void drawKovarFront(QPainter& painter, const ImageSpec& spec)
{
    // The face covers the whole image, so it has to come before everything else.
    drawPanelFace(painter, QRect(0, 0, spec.width, spec.height));
    drawText(painter, QRect(600, 12, 140, 24), QStringLiteral("KOVAR-A"), 18, colours::kHeading,
             Qt::AlignLeft | Qt::AlignVCenter);

    // MADI: SRC, INPUT RATE and STATUS.
    drawSection(painter, QRect(20, 24, 548, 206), QStringLiteral("MADI"));
    drawText(painter, QRect(104, 46, 110, 16), QStringLiteral("SRC"), 12, colours::kHeading,
             Qt::AlignLeft | Qt::AlignVCenter);
    drawText(painter, QRect(110, 88, 32, 14), QStringLiteral("ON"), 10, colours::kCaption);
    drawSection(painter, QRect(156, 84, 58, 44));
    drawText(painter, QRect(156, 88, 58, 14), QStringLiteral("WCLK IN"), 9, colours::kCaption);

    drawText(painter, QRect(238, 46, 150, 16), QStringLiteral("INPUT RATE"), 12, colours::kHeading,
             Qt::AlignLeft | Qt::AlignVCenter);
    drawText(painter, QRect(246, 64, 60, 14), QStringLiteral("Fs"), 10, colours::kCaption,
             Qt::AlignLeft | Qt::AlignVCenter);
    labelRightOf(painter, 246, 82, QStringLiteral("44.1kHz"));
    labelRightOf(painter, 246, 108, QStringLiteral("48kHz"));
    labelRightOf(painter, 330, 82, QStringLiteral("1Fs"));
    labelRightOf(painter, 330, 108, QStringLiteral("2Fs"));
    labelRightOf(painter, 330, 134, QStringLiteral("4Fs"));

    drawText(painter, QRect(403, 46, 150, 16), QStringLiteral("STATUS"), 12, colours::kHeading,
             Qt::AlignLeft | Qt::AlignVCenter);
    const struct {
        int top;
        const char* title;
    } boxes[] = {{70, "FRAME"}, {141, "CHANNEL"}};
    // Everything in a box hangs on its top. FRAME at 70 has its captions at 97 and its fields from
    // 113 to 132, inside a frame that ends at 136. CHANNEL starts 5 pixels below that.
    for (const auto& box : boxes) {
        drawSection(painter, QRect(405, box.top, 128, 66));
        drawText(painter, QRect(405, box.top + 3, 128, 14), QString::fromLatin1(box.title), 10, colours::kCaption);
        drawText(painter, QRect(413, box.top + 27, 52, 14), QStringLiteral("INPUT"), 9, colours::kCaption);
        drawText(painter, QRect(473, box.top + 27, 52, 14), QStringLiteral("OUTPUT"), 9, colours::kCaption);
        drawField(painter, QRect(411, box.top + 43, 56, 19));
        drawField(painter, QRect(471, box.top + 43, 56, 19));
    }

    // WORD CLOCK: the master's source and its rate.
    drawSection(painter, QRect(20, 250, 548, 152), QStringLiteral("WORD CLOCK"));
    const char* masters[] = {"WCLK IN", "MADI", "ORVIK"};
    for (int i = 0; i < 3; ++i)
        labelRightOf(painter, 118, 286 + 26 * i, QString::fromLatin1(masters[i]));
    drawText(painter, QRect(246, 290, 60, 14), QStringLiteral("Fs"), 10, colours::kCaption,
             Qt::AlignLeft | Qt::AlignVCenter);
    // Rows are 26 pixels apart and columns 110, so 88.2kHz (row 1, column 1) belongs to a lamp at
    // (356, 336). The last column's labels end at x = 566, just inside the section's edge at 568.
    const char* rates[2][3] = {{"192kHz", "96kHz", "48kHz"}, {"176.4kHz", "88.2kHz", "44.1kHz"}};
    for (int row = 0; row < 2; ++row)
        for (int col = 0; col < 3; ++col)
            labelRightOf(painter, 246 + 110 * col, 310 + 26 * row, QString::fromLatin1(rates[row][col]));

    drawSection(painter, QRect(604, 334, 128, 70));
    drawText(painter, QRect(604, 340, 128, 14), QStringLiteral("EXTERNAL CONTROL"), 10, colours::kCaption);
}

} // namespace

void addKovarDrawers(DrawerTable& table)
{
    table[kKovar + "bg_dev_KovarA.png"] = drawKovarFront;
    // The lambda supplies the ring colour, which the Drawer signature has no place for.
    table[kKovar + "btn_SW.png"] = [](QPainter& painter, const ImageSpec& spec) {
        drawSwitchStrip(painter, spec, colours::kGreen);
    };
    // Frame 0 is the dark lamp, given by the invalid QColor(), and frame 1 is green.
    table[kKovar + "ind_dev_circle_green.png"] = [](QPainter& painter, const ImageSpec& spec) {
        drawLampStrip(painter, spec, {QColor(), colours::kGreen});
    };
}

} // namespace artwork
