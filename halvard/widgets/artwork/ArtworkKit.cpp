/*
 * Draws the pieces of panel pictures with QPainter: faces, frames, lamps, keys, switches and
 * knobs. The strip functions at the end take the frame rectangles from an ImageSpec and call a
 * single-piece function once per state, so one picture holds every look of a control. The
 * single-piece functions restore the painter's pen, brush, font and hints before returning, which
 * lets callers combine them in any order. Later pieces paint over earlier ones, so backgrounds
 * have to come first.
 */
#include "ArtworkKit.h"

#include <QLinearGradient>
#include <QPainterPath>
#include <QRadialGradient>
#include <cmath>

namespace artwork {

QFont arial(int pixelSize, bool bold)
{
    QFont font(QStringLiteral("Arial"));
    // A size in pixels, unlike one in points, does not vary with the resolution of the paint
    // device.
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    font.setHintingPreference(QFont::PreferFullHinting);
    return font;
}

void drawText(QPainter& painter, const QRect& rect, const QString& text, int pixelSize, const QColor& colour,
              Qt::Alignment alignment, bool bold)
{
    painter.save();
    painter.setFont(arial(pixelSize, bold));
    painter.setPen(colour);
    painter.drawText(rect, static_cast<int>(alignment), text);
    painter.restore();
}

void drawPanelFace(QPainter& painter, const QRect& rect)
{
    QLinearGradient face(rect.topLeft(), rect.bottomLeft());
    face.setColorAt(0.0, colours::kPanelTop);
    face.setColorAt(1.0, colours::kPanelBottom);
    painter.fillRect(rect, face);
    // A faint horizontal grain, every third row.
    painter.save();
    painter.setPen(QColor(255, 255, 255, 7));
    // QRect::bottom() is the last row inside the rectangle, hence the <=. With top 0 the lines
    // fall on rows 1, 4, 7 and so on.
    for (int y = rect.top() + 1; y <= rect.bottom(); y += 3)
        painter.drawLine(rect.left(), y, rect.right(), y);
    painter.restore();
}

void drawSection(QPainter& painter, const QRect& rect, const QString& title)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(QPen(colours::kLine, 1));
    painter.setBrush(Qt::NoBrush);
    // The half-pixel inset centres the one-pixel pen on pixel centres, so straight edges stay
    // sharp under antialiasing and inside the rectangle: a width of 100 gives edges at 0.5 and
    // 99.5.
    const QRectF frame = QRectF(rect).adjusted(0.5, 0.5, -0.5, -0.5);
    if (title.isEmpty()) {
        painter.drawRoundedRect(frame, 4, 4);
        painter.restore();
        return;
    }
    const QFont font = arial(11);
    // Measured at the same 11 pixels the title is drawn with below; change both together or the
    // gap no longer fits.
    const int textWidth = QFontMetrics(font).horizontalAdvance(title);
    // The frame leaves a gap in its top edge for the title.
    QPainterPath path;
    // With the frame's left at 0.5 and a title 40 wide, the gap runs from 8.5 to 56.5 and the text
    // from 12 to 52, about 4 pixels clear on either side.
    const double gapLeft = frame.left() + 8;
    const double gapRight = gapLeft + textWidth + 8;
    // The outline starts right of the title, runs clockwise and ends left of it. It must stay
    // open, as closing it would draw a line through the title.
    path.moveTo(gapRight, frame.top());
    path.lineTo(frame.right() - 4, frame.top());
    path.quadTo(frame.right(), frame.top(), frame.right(), frame.top() + 4);
    path.lineTo(frame.right(), frame.bottom() - 4);
    path.quadTo(frame.right(), frame.bottom(), frame.right() - 4, frame.bottom());
    path.lineTo(frame.left() + 4, frame.bottom());
    path.quadTo(frame.left(), frame.bottom(), frame.left(), frame.bottom() - 4);
    path.lineTo(frame.left(), frame.top() + 4);
    path.quadTo(frame.left(), frame.top(), frame.left() + 4, frame.top());
    path.lineTo(gapLeft, frame.top());
    painter.drawPath(path);
    painter.restore();
    // The 13-pixel box starts 6 rows above the rectangle, which centres the title on the top edge.
    // Callers need that much room above the section.
    drawText(painter, QRect(int(gapLeft) + 4, rect.top() - 6, textWidth + 2, 13), title, 11, colours::kHeading,
             Qt::AlignLeft | Qt::AlignVCenter);
}

void drawBay(QPainter& painter, const QRect& rect)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(QPen(QColor(0, 0, 0, 120), 1));
    painter.setBrush(colours::kBay);
    painter.drawRoundedRect(QRectF(rect).adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
    painter.restore();
}

void drawField(QPainter& painter, const QRect& rect)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(QPen(QColor(0x55, 0x58, 0x5e), 1));
    painter.setBrush(colours::kField);
    painter.drawRoundedRect(QRectF(rect).adjusted(0.5, 0.5, -0.5, -0.5), 2, 2);
    painter.restore();
}

void drawLed(QPainter& painter, const QRect& frame, const QColor& colour, bool lit)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    // QRectF gives the true middle, 8.0 for a 16-pixel frame at 0, where QRect::center() would
    // round to 7.
    const QPointF centre = QRectF(frame).center();
    // Leaves room for the rim: a 16-pixel frame gives a lens radius of 6.5 and a rim of 7.5, half
    // a pixel inside the frame.
    const double radius = std::min(frame.width(), frame.height()) / 2.0 - 1.5;
    // Dark rim, then the lens.
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0x0c, 0x0c, 0x0e));
    painter.drawEllipse(centre, radius + 1.0, radius + 1.0);
    // The gradient's centre sits up and to the left of the lens, so the light seems to fall from
    // there.
    QRadialGradient lens(centre - QPointF(radius * 0.35, radius * 0.35), radius * 1.4);
    if (lit) {
        lens.setColorAt(0.0, colour.lighter(180));
        lens.setColorAt(0.45, colour);
        lens.setColorAt(1.0, colour.darker(160));
    } else {
        // An unlit lamp keeps a dark shade of its own colour, a third of the brightness at the
        // centre and a seventh at the edge.
        lens.setColorAt(0.0, colour.darker(300));
        lens.setColorAt(1.0, colour.darker(700));
    }
    painter.setBrush(lens);
    painter.drawEllipse(centre, radius, radius);
    // A small highlight so even a dark lamp reads as glass.
    painter.setBrush(QColor(255, 255, 255, lit ? 150 : 45));
    painter.drawEllipse(centre - QPointF(radius * 0.35, radius * 0.38), radius * 0.28, radius * 0.22);
    painter.restore();
}

void drawToggleKey(QPainter& painter, const QRect& frame, const QString& caption, const QColor& litColour, bool on,
                   bool pressed)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    const QRectF body = QRectF(frame).adjusted(0.5, 0.5, -0.5, -0.5);
    QLinearGradient face(body.topLeft(), body.bottomLeft());
    const QColor top = pressed ? QColor(0x3a, 0x3c, 0x40) : QColor(0x5c, 0x5f, 0x66);
    const QColor bottom = pressed ? QColor(0x2c, 0x2d, 0x31) : QColor(0x3a, 0x3c, 0x41);
    face.setColorAt(0.0, top);
    face.setColorAt(1.0, bottom);
    painter.setPen(QPen(QColor(0x10, 0x10, 0x12), 1));
    painter.setBrush(face);
    painter.drawRoundedRect(body, 3, 3);
    // The lamp bar along the left edge tells on from off at a glance.
    const QRectF lamp(body.left() + 4, body.top() + 4, 4, body.height() - 8);
    painter.setPen(Qt::NoPen);
    painter.setBrush(on ? litColour : litColour.darker(500));
    painter.drawRoundedRect(lamp, 1.5, 1.5);
    painter.restore();
    // The left margin of 10 clears the lamp bar, which ends 8.5 pixels in. Moving top and bottom
    // together shifts the caption down one pixel while pressed without changing its height.
    const QRect textRect = frame.adjusted(10, pressed ? 1 : 0, -2, pressed ? 1 : 0);
    drawText(painter, textRect, caption, 10, on ? litColour.lighter(130) : colours::kCaption);
}

void drawPushKey(QPainter& painter, const QRect& frame, const QString& caption, const QColor& face, bool pressed)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    const QRectF body = QRectF(frame).adjusted(0.5, 0.5, -0.5, -0.5);
    QLinearGradient gradient(body.topLeft(), body.bottomLeft());
    // Released, the key is lightest at the top; pressed, the top is the darker end, which makes
    // the face look sunk.
    gradient.setColorAt(0.0, pressed ? face.darker(130) : face.lighter(140));
    gradient.setColorAt(1.0, pressed ? face.darker(115) : face);
    painter.setPen(QPen(QColor(0x0a, 0x0a, 0x0c), 1));
    painter.setBrush(gradient);
    painter.drawRoundedRect(body, 4, 4);
    painter.restore();
    if (!caption.isEmpty()) {
        // Half the key's height, held within 9 to 14: a height of 12 gives 9, 24 gives 12 and 40
        // gives 14.
        const int size = std::max(9, std::min(14, frame.height() / 2));
        drawText(painter, frame.translated(0, pressed ? 1 : 0), caption, size,
                 pressed ? colours::kCaption.darker(130) : colours::kHeading);
    }
}

void drawRoundSwitch(QPainter& painter, const QRect& frame, const QColor& ringColour, bool on, bool pressed)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    const QPointF centre = QRectF(frame).center();
    // The circles are stacked from large to small. A 30-pixel frame gives a base of 14, a ring of
    // 12.5 and a cap of 9, leaving 3.5 pixels of ring visible; the frame must exceed 12 pixels for
    // the cap to have a radius.
    const double outer = std::min(frame.width(), frame.height()) / 2.0 - 1.0;
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0x0c, 0x0c, 0x0e));
    painter.drawEllipse(centre, outer, outer);
    // The lamp ring.
    painter.setBrush(on ? ringColour : ringColour.darker(600));
    painter.drawEllipse(centre, outer - 1.5, outer - 1.5);
    // The cap, lower and darker while pressed.
    const double cap = outer - 5.0;
    QRadialGradient face(centre - QPointF(cap * 0.3, cap * 0.3), cap * 1.5);
    face.setColorAt(0.0, pressed ? QColor(0x6a, 0x6d, 0x73) : QColor(0x9a, 0x9e, 0xa6));
    face.setColorAt(1.0, pressed ? QColor(0x26, 0x27, 0x2a) : QColor(0x3a, 0x3c, 0x41));
    painter.setBrush(face);
    painter.drawEllipse(centre + QPointF(0, pressed ? 0.8 : 0.0), cap, cap);
    painter.restore();
}

void drawKnob(QPainter& painter, const QRect& frame, double degrees, const QColor& cap, const QColor& pointer)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    const QPointF centre = QRectF(frame).center();
    // The 2-pixel margin holds the shadow, which reaches 1.7 pixels beyond the skirt at the
    // bottom.
    const double radius = std::min(frame.width(), frame.height()) / 2.0 - 2.0;
    // Shadow, skirt, then the cap.
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, 110));
    painter.drawEllipse(centre + QPointF(0.8, 1.2), radius + 0.5, radius + 0.5);
    QRadialGradient skirt(centre - QPointF(radius * 0.4, radius * 0.4), radius * 1.6);
    skirt.setColorAt(0.0, QColor(0x5a, 0x5c, 0x62));
    skirt.setColorAt(1.0, QColor(0x16, 0x17, 0x1a));
    painter.setBrush(skirt);
    painter.drawEllipse(centre, radius, radius);
    const double capRadius = radius * 0.72;
    QRadialGradient face(centre - QPointF(capRadius * 0.35, capRadius * 0.4), capRadius * 1.6);
    face.setColorAt(0.0, cap.lighter(125));
    face.setColorAt(1.0, cap.darker(170));
    painter.setBrush(face);
    painter.drawEllipse(centre, capRadius, capRadius);
    // The pointer runs from near the centre to the skirt's edge.
    const double radians = degrees * M_PI / 180.0;
    // Degrees run clockwise from straight up, because y grows downwards: 0 gives (0, -1) and 90
    // gives (1, 0), pointing right.
    const QPointF direction(std::sin(radians), -std::cos(radians));
    painter.setPen(QPen(pointer, 2.4, Qt::SolidLine, Qt::RoundCap));
    // On a 40-pixel frame the radius is 18 and the cap's 12.96, so the pointer runs from 3.24 to
    // 16.5 pixels from the centre.
    painter.drawLine(centre + direction * (capRadius * 0.25), centre + direction * (radius - 1.5));
    painter.restore();
}

void drawToggleStrip(const ImageSpec& spec, const std::function<void(const QRect&, bool, bool)>& key)
{
    // Frame order of a four-frame switch: off, off pressed, on, on pressed.
    key(spec.frame(0), false, false);
    // The callback's flags are on, then pressed, and the frame index is 2 * on + pressed. The spec
    // must provide four frames.
    key(spec.frame(1), false, true);
    key(spec.frame(2), true, false);
    key(spec.frame(3), true, true);
}

void drawSwitchStrip(QPainter& painter, const ImageSpec& spec, const QColor& ring)
{
    // Capturing by reference is fine here, since the callback is used only during this call.
    drawToggleStrip(
        spec, [&](const QRect& frame, bool on, bool pressed) { drawRoundSwitch(painter, frame, ring, on, pressed); });
}

void drawTwoStateKey(QPainter& painter, const ImageSpec& spec, const QString& caption, const QColor& face)
{
    // Frame 0 is the released key and frame 1 the pressed one.
    drawPushKey(painter, spec.frame(0), caption, face, false);
    drawPushKey(painter, spec.frame(1), caption, face, true);
}

void drawLampStrip(QPainter& painter, const ImageSpec& spec, const std::vector<QColor>& frames)
{
    // Stops at the shorter of the two counts, so frames without a colour entry are left unpainted.
    for (int i = 0; i < spec.frames && i < int(frames.size()); ++i) {
        const QColor& colour = frames[size_t(i)];
        // An invalid colour, such as a default QColor, stands for an unlit frame and is drawn as a
        // dark green lamp.
        drawLed(painter, spec.frame(i), colour.isValid() ? colour : colours::kGreen, colour.isValid());
    }
}

} // namespace artwork
