/*
 * Sends synthetic mouse and wheel events straight to a widget and makes the images its rendering
 * is compared with. Events go through sendEvent(), so the widget has handled each one before the
 * call returns. The grabbed and expected images share one pixel format, so a test can compare them
 * directly.
 */
#include "QtWidgetEvents.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>
#include <QWidget>

namespace qttest {

void sendMouse(QWidget& widget, QEvent::Type type, const QPoint& local, Qt::MouseButton button,
               Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers)
{
    QMouseEvent event(type, QPointF(local), QPointF(widget.mapToGlobal(local)), button, buttons, modifiers);
    QApplication::sendEvent(&widget, &event);
}

void dragLeft(QWidget& widget, const std::initializer_list<QPoint>& points)
{
    if (points.size() == 0)
        return;
    sendMouse(widget, QEvent::MouseButtonPress, *points.begin(), Qt::LeftButton, Qt::LeftButton);
    // The first point gets a move as well: for points A and B the widget sees press A, move A,
    // move B, release B.
    for (const QPoint& point : points)
        sendMouse(widget, QEvent::MouseMove, point, Qt::NoButton, Qt::LeftButton);
    // The buttons argument is the state after the event, hence none held on release.
    sendMouse(widget, QEvent::MouseButtonRelease, *(points.end() - 1), Qt::LeftButton, Qt::NoButton);
}

void sendWheel(QWidget& widget, const QPoint& angleDelta, const QPoint& local)
{
    QWheelEvent event(QPointF(local), QPointF(widget.mapToGlobal(local)), QPoint(), angleDelta, Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&widget, &event);
}

QImage grabbed(QWidget& widget)
{
    return widget.grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

QImage expectedBlank(const QWidget& widget)
{
    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(widget.palette().color(QPalette::Window));
    return image;
}

QImage expectedFrame(const QWidget& widget, const QPixmap& strip, int frames, int index)
{
    QImage image = expectedBlank(widget);
    QPainter painter(&image);
    // A strip 100 pixels high with 4 frames gives 25 each, so index 2 starts at row 50. frames
    // must not be 0, and a remainder of the division is dropped.
    const int frameHeight = strip.height() / frames;
    painter.drawPixmap(QPoint(0, 0), strip, QRect(0, index * frameHeight, strip.width(), frameHeight));
    return image;
}

} // namespace qttest
