#pragma once
// The widget set-ups the front panels share: image-strip buttons and lamps placed at a point,
// and the white bold status texts on a transparent ground. Each widget is a child of the panel.
#include "widgets/WidgetKit.h"

#include <QPoint>
#include <QRect>

class QWidget;
class HButton;
class HLabelDisplay;
class HStateDisplay;
class HStateDisplayBlink;

namespace PanelWidgets {

// The strip fixes the button's size to one frame; the point is its top-left corner.
HButton* makeStripButton(QWidget* parent, const QPoint& at, const char* image, int frames, bool checkable);
// The same button given its whole rectangle, which wins over the strip's frame size.
HButton* makeStripButton(QWidget* parent, const QRect& geometry, const char* image, int frames, bool checkable);
// A lamp showing frame 0 of the strip.
HStateDisplay* makeLamp(QWidget* parent, const QRect& geometry, const char* image, int frames);
HStateDisplayBlink* makeBlinkLamp(QWidget* parent, const QRect& geometry, const char* image, int frames);
// Not editable; white, bold, 12 pixels of "Arial" on a transparent ground.
HLabelDisplay* makeStatusText(QWidget* parent, const QRect& geometry);

} // namespace PanelWidgets
