#pragma once
// Input and pixels of widget tests. QTest::mouseMove only moves the platform cursor, so a widget
// without mouse tracking never sees a drag from it: drags are sent as mouse events whose global
// position is the local one mapped to the screen, as the window system would. Qt Test has no
// wheel call. Pixels are compared on QWidget::grab(), which renders a widget, shown or not, over
// its palette's window colour.
#include <QEvent>
#include <QImage>
#include <QPixmap>
#include <QPoint>
#include <initializer_list>

class QWidget;

namespace qttest {

void sendMouse(QWidget& widget, QEvent::Type type, const QPoint& local, Qt::MouseButton button,
               Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
// A left-button press, moves through the points in order, and the release at the last one.
void dragLeft(QWidget& widget, const std::initializer_list<QPoint>& points);
// One wheel event of the angle delta (eighths of a degree; 120 is one notch).
void sendWheel(QWidget& widget, const QPoint& angleDelta, const QPoint& local = QPoint());

// The widget as grab() renders it, premultiplied ARGB.
QImage grabbed(QWidget& widget);
// What the widget shows when it draws frame index of the strip at its corner and nothing else.
QImage expectedFrame(const QWidget& widget, const QPixmap& strip, int frames, int index);
// What the widget shows when it draws only its window colour.
QImage expectedBlank(const QWidget& widget);

} // namespace qttest
