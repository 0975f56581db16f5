#pragma once
// Image strips: one image holding n frames of equal height stacked from top to bottom. Frame i is
// the rectangle (0, i * (height / n), width, height / n), drawn unscaled at the widget's top-left
// corner.
#include <QPainter>
#include <QPixmap>
#include <QRect>

namespace HlvdWidgets {

// Draws frame index of the strip at (0, 0); false (nothing drawn) for a null strip, n <= 0 or an
// index outside 0 to n - 1.
inline bool drawStripFrame(QPainter& painter, const QPixmap& strip, int frames, int index)
{
    if (strip.isNull() || frames <= 0 || index < 0 || index >= frames)
        return false;
    const int frameHeight = strip.height() / frames;
    painter.drawPixmap(QPoint(0, 0), strip, QRect(0, index * frameHeight, strip.width(), frameHeight));
    return true;
}

} // namespace HlvdWidgets
