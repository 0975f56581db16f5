// The main window's images (":/images/..."): the backgrounds of the slot column, the right area,
// the name strips and the panel area, the slot tile in its three rows, and the seven state
// indicators, each with its normal upper half and darker pressed lower half.
#include "ArtworkKit.h"

namespace artwork {
namespace {

const QString kShell = QStringLiteral("shell/images/");

void drawStripBackground(QPainter& painter, const ImageSpec& spec)
{
    QLinearGradient gradient(0, 0, 0, spec.height);
    gradient.setColorAt(0.0, QColor(0x3c, 0x3f, 0x44));
    gradient.setColorAt(1.0, QColor(0x1c, 0x1d, 0x20));
    painter.fillRect(QRect(0, 0, spec.width, spec.height), gradient);
    painter.setPen(colours::kLine);
    painter.drawLine(0, spec.height - 1, spec.width - 1, spec.height - 1);
}

// Row 0 normal, row 1 pressed (darker, sunk), row 2 selected (light, so the number reads dark).
void drawTileRows(QPainter& painter, const ImageSpec& spec)
{
    const QColor faces[] = {QColor(0x4a, 0x4d, 0x53), QColor(0x2a, 0x2b, 0x2e), QColor(0xb8, 0xbc, 0xc4)};
    for (int row = 0; row < spec.frames; ++row) {
        const QRect frame = spec.frame(row).adjusted(1, 1, -1, -1);
        drawPushKey(painter, frame, QString(), faces[row % 3], row == 1);
    }
}

// A lit bar with its caption; the lower half is the same bar pressed (dimmed).
Drawer indicator(const QString& caption, const QColor& colour)
{
    return [caption, colour](QPainter& painter, const ImageSpec& spec) {
        for (int half = 0; half < spec.frames; ++half) {
            const QRect frame = spec.frame(half);
            const QColor face = half == 0 ? colour : colour.darker(150);
            painter.fillRect(frame.adjusted(1, 1, -1, -1),
                             half == 0 ? QColor(0x16, 0x17, 0x1a) : QColor(0x06, 0x06, 0x07));
            drawLed(painter, QRect(frame.x() + 2, frame.y() + 2, frame.height() - 4, frame.height() - 4), face,
                    colour.isValid() && colour != colours::kField);
            drawText(painter, frame.adjusted(frame.height(), 0, -2, 0), caption, 10,
                     half == 0 ? colours::kCaption : colours::kCaption.darker(140), Qt::AlignLeft | Qt::AlignVCenter);
        }
    };
}

} // namespace

void addShellDrawers(DrawerTable& table)
{
    table[kShell + "bg_SelDevArea_24.png"] = [](QPainter& painter, const ImageSpec& spec) {
        drawPanelFace(painter, QRect(0, 0, spec.width, spec.height));
    };
    table[kShell + "bg_Right.png"] = [](QPainter& painter, const ImageSpec& spec) {
        drawPanelFace(painter, QRect(0, 0, spec.width, spec.height));
    };
    table[kShell + "bg_dev_area.png"] = [](QPainter& painter, const ImageSpec& spec) {
        drawBay(painter, QRect(0, 0, spec.width, spec.height));
    };
    table[kShell + "bg_DispArea.png"] = drawStripBackground;
    table[kShell + "bg_SelDevAreaTopDisp.png"] = drawStripBackground;
    table[kShell + "cbtn_seldevice.png"] = drawTileRows;
    table[kShell + "ind_mode_blank.png"] = indicator(QStringLiteral("BLANK"), colours::kField);
    table[kShell + "ind_mode_virtual.png"] = indicator(QStringLiteral("VIRTUAL"), colours::kBlue);
    table[kShell + "ind_mode_disconnected.png"] = indicator(QStringLiteral("OFFLINE"), colours::kRed);
    table[kShell + "ind_mode_connecting.png"] = indicator(QStringLiteral("CONNECTING"), colours::kYellow);
    table[kShell + "ind_mode_connected.png"] = indicator(QStringLiteral("ONLINE"), colours::kGreen);
    table[kShell + "ind_mode_conflict.png"] = indicator(QStringLiteral("CONFLICT"), colours::kAmber);
    table[kShell + "ind_mode_duplicated.png"] = indicator(QStringLiteral("DUPLICATED"), colours::kAmber);
}

} // namespace artwork
