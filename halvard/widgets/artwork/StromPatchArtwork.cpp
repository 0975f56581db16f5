// The Strom user patch editor's images: its two keys and captions, the name and number strips
// along the grid, and the crosspoint mark.
#include "ArtworkKit.h"

#include <QRadialGradient>

namespace artwork {
namespace {

const QString kStrom = QStringLiteral("strom/images/");

// The grid's pitch along either strip: 14-pixel cells, a 1-pixel gap, and 3 pixels more after
// every group of 16 (n = 16 starts at 243; 128 cells end at 1940).
constexpr int kCell = 14;
constexpr int kChannels = 128;

int cellOffset(int n)
{
    return 15 * n + 3 * (n / 16);
}

// The bands of the strips: four card slots of 16 channels, then the 64 network channels.
struct Band {
    int first;
    int count;
    QString name;
};

std::vector<Band> bands()
{
    return {{0, 16, QStringLiteral("SLOT 1")},
            {16, 16, QStringLiteral("SLOT 2")},
            {32, 16, QStringLiteral("SLOT 3")},
            {48, 16, QStringLiteral("SLOT 4")},
            {64, 64, QStringLiteral("ORVIK")}};
}

// Along a strip: the span [start, end) of a band in pixels.
std::pair<int, int> bandSpan(const Band& band)
{
    return {cellOffset(band.first), cellOffset(band.first + band.count - 1) + kCell};
}

const QColor kStripBack(59, 59, 59);
const QColor kSlotBand(0x2c, 0x4a, 0x5e);
const QColor kNetworkBand(0x5e, 0x3c, 0x2c);

void drawNames(QPainter& painter, const ImageSpec& spec, bool horizontal)
{
    painter.fillRect(QRect(0, 0, spec.width, spec.height), kStripBack);
    for (const Band& band : bands()) {
        const auto span = bandSpan(band);
        const QRect rect = horizontal ? QRect(span.first, 0, span.second - span.first, spec.height)
                                      : QRect(0, span.first, spec.width, span.second - span.first);
        painter.fillRect(rect, band.first >= 64 ? kNetworkBand : kSlotBand);
        drawText(painter, rect, band.name, 10, colours::kHeading);
    }
}

// The channel numbers in the grid's cells: 1 to 16 per slot, 1 to 64 on the network; the
// selected strip is drawn lighter.
void drawNumbers(QPainter& painter, const ImageSpec& spec, bool horizontal, bool selected)
{
    painter.fillRect(QRect(0, 0, spec.width, spec.height), kStripBack);
    const QColor cellColour = selected ? QColor(200, 237, 247) : QColor(0x26, 0x27, 0x2a);
    const QColor textColour = selected ? QColor(0x10, 0x10, 0x12) : colours::kCaption;
    for (int n = 0; n < kChannels; ++n) {
        const int offset = cellOffset(n);
        const QRect cell = horizontal ? QRect(offset, 0, kCell, kCell) : QRect(0, offset, kCell, kCell);
        painter.fillRect(cell, cellColour);
        const int number = n < 64 ? n % 16 + 1 : n - 63;
        drawText(painter, cell, QString::number(number), 8, textColour, Qt::AlignCenter, false);
    }
}

// The crosspoint mark on an opaque plain white that reaches every corner: the grid masks that
// colour away around the ball.
void drawPatchBall(QPainter& painter, const ImageSpec& spec)
{
    painter.fillRect(QRect(0, 0, spec.width, spec.height), Qt::white);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    const QPointF centre = QRectF(0, 0, spec.width, spec.height).center();
    const double radius = spec.width / 2.0 - 2.0;
    QRadialGradient ball(centre - QPointF(radius * 0.35, radius * 0.4), radius * 1.5);
    ball.setColorAt(0.0, QColor(0x7a, 0xc8, 0xff));
    ball.setColorAt(0.5, QColor(0x1a, 0x6a, 0xc0));
    ball.setColorAt(1.0, QColor(0x0a, 0x22, 0x4a));
    painter.setPen(QPen(QColor(0x06, 0x14, 0x2c), 1));
    painter.setBrush(ball);
    painter.drawEllipse(centre, radius, radius);
    painter.restore();
}

} // namespace

void addStromPatchDrawers(DrawerTable& table)
{
    table[kStrom + "tbtn_PRESET.png"] = [](QPainter& painter, const ImageSpec& spec) {
        drawTwoStateKey(painter, spec, QStringLiteral("PRESET"), QColor(0x4a, 0x4d, 0x54));
    };
    table[kStrom + "tbtn_CLEARALL.png"] = [](QPainter& painter, const ImageSpec& spec) {
        drawTwoStateKey(painter, spec, QStringLiteral("CLEAR ALL"), QColor(0x4a, 0x4d, 0x54));
    };
    table[kStrom + "txt_input.png"] = [](QPainter& painter, const ImageSpec& spec) {
        drawText(painter, QRect(0, 0, spec.width, spec.height), QStringLiteral("INPUT"), 11, colours::kHeading);
    };
    table[kStrom + "txt_output.png"] = [](QPainter& painter, const ImageSpec& spec) {
        drawText(painter, QRect(0, 0, spec.width, spec.height), QStringLiteral("OUTPUT"), 11, colours::kHeading);
    };
    table[kStrom + "bg_InputName.png"] = [](QPainter& painter, const ImageSpec& spec) {
        drawNames(painter, spec, true);
    };
    table[kStrom + "bg_OutputName.png"] = [](QPainter& painter, const ImageSpec& spec) {
        drawNames(painter, spec, false);
    };
    table[kStrom + "bg_InputPatchNo_default.png"] = [](QPainter& painter, const ImageSpec& spec) {
        drawNumbers(painter, spec, true, false);
    };
    table[kStrom + "bg_InputPatchNo_Sel.png"] = [](QPainter& painter, const ImageSpec& spec) {
        drawNumbers(painter, spec, true, true);
    };
    table[kStrom + "bg_OutputPatchNo_default.png"] = [](QPainter& painter, const ImageSpec& spec) {
        drawNumbers(painter, spec, false, false);
    };
    table[kStrom + "bg_OutputPatchNo_Sel.png"] = [](QPainter& painter, const ImageSpec& spec) {
        drawNumbers(painter, spec, false, true);
    };
    table[kStrom + "bg_patch_ball.png"] = drawPatchBall;
}

} // namespace artwork
