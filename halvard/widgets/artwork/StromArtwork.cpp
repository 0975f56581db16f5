// The Strom main panel's images: the front with its printed captions, lamps, switches, the two
// large buttons and the routing pattern pictures.
#include "ArtworkKit.h"

#include <QPolygonF>

namespace artwork {
namespace {

// addStromDrawers files each picture under this prefix plus its name, and main finds it by that
// full path. The front is one fixed layout, while the eight pattern pictures share drawPattern,
// which reads the routing from kPatternBands and words it through sourceName and drawRouteRow.
const QString kStrom = QStringLiteral("strom/images/");

// Rows of the slot table are 39 pixels apart, the first at y = 77.
int slotRowTop(int row)
{
    // Rows 0 to 3 start at 77, 116, 155 and 194.
    return 77 + 39 * row;
}

void drawStromFront(QPainter& painter, const ImageSpec& spec)
{
    drawPanelFace(painter, QRect(0, 0, spec.width, spec.height));
    drawText(painter, QRect(20, 8, 200, 24), QStringLiteral("STROM-A"), 20, colours::kHeading,
             Qt::AlignLeft | Qt::AlignVCenter);

    // The slot table: headings over each column, row numbers 1 to 4, a field behind each text.
    drawSection(painter, QRect(20, 45, 548, 195), QStringLiteral("SLOT"));
    // Where fields are drawn below, the heading is centred on them: CARD NAME on x = 170, IN/OUT
    // on 281, where its two fields meet, and SRC WCLK on 498. Move a heading and its fields
    // together.
    const struct {
        int left;
        int width;
        const char* heading;
    } columns[] = {
        {107, 126, "CARD NAME"}, {243, 76, "IN/OUT"}, {336, 32, "LOCK"}, {386, 60, "SRC ON"}, {447, 102, "SRC WCLK"}};
    for (const auto& column : columns)
        drawText(painter, QRect(column.left, 56, column.width, 16), QString::fromLatin1(column.heading), 10,
                 colours::kCaption);
    for (int row = 0; row < 4; ++row) {
        const int top = slotRowTop(row);
        drawText(painter, QRect(40, top, 50, 28), QString::number(row + 1), 16, colours::kHeading);
        drawField(painter, QRect(105, top - 1, 130, 30));
        drawField(painter, QRect(241, top - 1, 40, 30));
        drawField(painter, QRect(281, top - 1, 40, 30));
        drawField(painter, QRect(445, top - 1, 106, 30));
        // The slash straddles the border of the two IN/OUT fields at x = 281, so it has to be
        // drawn after both or they would cover it.
        drawText(painter, QRect(279, top, 4, 28), QStringLiteral("/"), 12, colours::kCaption);
        // The rule falls in the gap between two rows, so the last row has none. For row 0 it lies
        // at y = 110, between a field ending at 106 and the next starting at 115.
        if (row < 3) {
            // Saving and restoring keeps the grey pen from leaking into later drawing.
            painter.save();
            painter.setPen(QPen(QColor(0x40, 0x42, 0x47), 1));
            painter.drawLine(30, top + 33, 558, top + 33);
            painter.restore();
        }
    }

    // The word clock: the three sources beside their lamps, the selector below them.
    drawSection(painter, QRect(20, 262, 300, 140), QStringLiteral("WORD CLOCK"));
    const char* sources[] = {"WCLK IN", "SLOT1 1/2", "ORVIK"};
    for (int i = 0; i < 3; ++i)
        drawText(painter, QRect(170, 287 + 25 * i, 120, 16), QString::fromLatin1(sources[i]), 11, colours::kCaption,
                 Qt::AlignLeft | Qt::AlignVCenter);
    drawText(painter, QRect(40, 287, 100, 16), QStringLiteral("SOURCE"), 10, colours::kCaption,
             Qt::AlignLeft | Qt::AlignVCenter);

    // Routing: the current pattern and the user pattern, each over its button.
    drawSection(painter, QRect(340, 262, 210, 140), QStringLiteral("ROUTING"));
    drawText(painter, QRect(372, 275, 146, 14), QStringLiteral("CURRENT PATTERN"), 10, colours::kCaption);
    drawText(painter, QRect(372, 336, 146, 14), QStringLiteral("#0 USER PATTERN"), 10, colours::kCaption);

    // Power: the internal and external supply lamps with their names below.
    drawSection(painter, QRect(608, 344, 124, 62), QStringLiteral("POWER"));
    drawText(painter, QRect(627, 386, 24, 13), QStringLiteral("INT"), 10, colours::kCaption);
    drawText(painter, QRect(666, 386, 24, 13), QStringLiteral("EXT"), 10, colours::kCaption);
}

// Sources of the slot outputs of patterns 1 to 7, each band of 16 by its first source; the
// network outputs always carry the four slots' inputs in order.
const int kPatternBands[7][4] = {{64, 80, 96, 112}, {64, 0, 0, 0},    {64, 0, 80, 32}, {16, 0, 48, 32},
                                 {64, 64, 64, 64},  {64, 64, 80, 80}, {64, 80, 48, 32}};

QString sourceName(int first)
{
    // Channels from 64 up are the network's, counted from 1 again: 80 becomes "ORVIK 17-32". The
    // argument has to be the first channel of a band of 16.
    if (first >= 64)
        return QStringLiteral("ORVIK %1-%2").arg(first - 63).arg(first - 48);
    // Below 64 each slot has 16 channels, so 48 becomes "SLOT 4 IN".
    return QStringLiteral("SLOT %1 IN").arg(first / 16 + 1);
}

// A row is 208 pixels wide: destination field, arrow, then source field. The two callers' x of 9
// and 231 keep it inside their 214-pixel sections.
void drawRouteRow(QPainter& painter, int x, int y, const QString& destination, const QString& source)
{
    drawField(painter, QRect(x, y, 78, 22));
    drawText(painter, QRect(x, y, 78, 22), destination, 10, colours::kHeading);
    // An arrow from the source to the destination.
    painter.save();
    // Smooth edges are wanted for the arrow alone; the restore below also drops its pen and brush
    // before the source field is drawn.
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(QPen(colours::kAmber, 1.5));
    painter.drawLine(QPointF(x + 118, y + 11), QPointF(x + 84, y + 11));
    painter.setBrush(colours::kAmber);
    // The tip stops 2 pixels short of the destination field, and the head covers the end of the
    // shaft at x + 84.
    painter.drawPolygon(QPolygonF({QPointF(x + 80, y + 11), QPointF(x + 87, y + 7), QPointF(x + 87, y + 15)}));
    painter.restore();
    drawField(painter, QRect(x + 122, y, 86, 22));
    drawText(painter, QRect(x + 122, y, 86, 22), source, 10, colours::kCaption);
}

void drawPattern(QPainter& painter, const ImageSpec& spec, int pattern)
{
    drawPanelFace(painter, QRect(0, 0, spec.width, spec.height));
    // Pattern 0 has no fixed routing and no row in kPatternBands, so it must return before the
    // table is indexed with pattern - 1.
    if (pattern == 0) {
        drawText(painter, QRect(0, 60, spec.width, 30), QStringLiteral("#0 USER PATTERN"), 20, colours::kHeading);
        drawText(painter, QRect(20, 110, spec.width - 40, 40),
                 QStringLiteral("Routing as set in the USER PATTERN ROUTING window."), 12, colours::kCaption);
        return;
    }
    drawText(painter, QRect(0, 6, spec.width, 24), QStringLiteral("PATTERN #%1").arg(pattern), 16, colours::kHeading);
    drawSection(painter, QRect(6, 40, 214, 150), QStringLiteral("SLOT OUT"));
    drawSection(painter, QRect(228, 40, 214, 150), QStringLiteral("ORVIK OUT"));
    for (int band = 0; band < 4; ++band) {
        const int y = 54 + 32 * band;
        // For pattern 3, band 1 reads kPatternBands[2][1], which is 0, so SLOT 2 is shown fed from
        // "SLOT 1 IN".
        drawRouteRow(painter, 9, y, QStringLiteral("SLOT %1").arg(band + 1),
                     sourceName(kPatternBands[pattern - 1][band]));
        // This side does not depend on the pattern: band 1 is "17-32" from "SLOT 2 IN" in all
        // seven.
        drawRouteRow(painter, 231, y, QStringLiteral("%1-%2").arg(16 * band + 1).arg(16 * band + 16),
                     QStringLiteral("SLOT %1 IN").arg(band + 1));
    }
    drawText(painter, QRect(6, 198, spec.width - 12, 14), QStringLiteral("44.1kHz / 48kHz: 16 channels a slot"), 10,
             colours::kCaption, Qt::AlignLeft | Qt::AlignVCenter);
    drawText(painter, QRect(6, 214, spec.width - 12, 14), QStringLiteral("88.2kHz / 96kHz: 8 channels a slot"), 10,
             colours::kCaption, Qt::AlignLeft | Qt::AlignVCenter);
}

} // namespace

void addStromDrawers(DrawerTable& table)
{
    table[kStrom + "bg_dev_StromA.png"] = drawStromFront;
    // The number is captured by value because the drawers run long after this loop has ended. The
    // upper bound has to match the seven rows of kPatternBands.
    for (int pattern = 0; pattern <= 7; ++pattern)
        table[kStrom + QStringLiteral("bg_pattern_%1.png").arg(pattern)] =
            [pattern](QPainter& painter, const ImageSpec& spec) { drawPattern(painter, spec, pattern); };
    table[kStrom + "btn_SW.png"] = [](QPainter& painter, const ImageSpec& spec) {
        drawSwitchStrip(painter, spec, colours::kAmber);
    };
    table[kStrom + "cbtn_black.png"] = [](QPainter& painter, const ImageSpec& spec) {
        drawTwoStateKey(painter, spec, QString(), QColor(0x1c, 0x1d, 0x20));
    };
    table[kStrom + "cbtn_gray.png"] = [](QPainter& painter, const ImageSpec& spec) {
        drawTwoStateKey(painter, spec, QStringLiteral("PATCH"), QColor(0x6c, 0x6f, 0x76));
    };
    // A default QColor is invalid, which drawLampStrip takes as the dark lamp. The lambdas copy
    // it, since this local is gone by the time they run.
    const QColor dark; // the lamp is off
    table[kStrom + "ind_dev_led_circle_green.png"] = [dark](QPainter& painter, const ImageSpec& spec) {
        drawLampStrip(painter, spec, {dark, colours::kGreen});
    };
    table[kStrom + "ind_dev_led_circle_yellow.png"] = [dark](QPainter& painter, const ImageSpec& spec) {
        drawLampStrip(painter, spec, {dark, colours::kYellow});
    };
    // Five frames: 0 dark, 1 and 2 both green, 3 and 4 both red.
    table[kStrom + "ind_dev_led_circle_green_red_x2.png"] = [dark](QPainter& painter, const ImageSpec& spec) {
        drawLampStrip(painter, spec, {dark, colours::kGreen, colours::kGreen, colours::kRed, colours::kRed});
    };
    // Here red comes first, as frame 1, and green is frame 2, the reverse of the strip above.
    table[kStrom + "ind_dev_led_circle_red_green.png"] = [dark](QPainter& painter, const ImageSpec& spec) {
        drawLampStrip(painter, spec, {dark, colours::kRed, colours::kGreen});
    };
    // These go into the same map under the same prefix, so a file name used in both places would
    // silently replace the drawer set here.
    addStromPatchDrawers(table);
}

} // namespace artwork
