/*
 * Builds the child widgets that front panels are composed of, so that strip buttons, lamps and
 * status texts are set up the same way everywhere. Each maker allocates its widget with the given
 * parent, whose destruction deletes it, and the caller keeps a plain pointer. Both lamp kinds go
 * through setUpLamp, and the rectangle form of makeStripButton builds on the point form.
 */
#include "panels/PanelWidgets.h"

#include "widgets/HButton.h"
#include "widgets/HLabelDisplay.h"
#include "widgets/HStateDisplay.h"
#include "widgets/HStateDisplayBlink.h"

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QPixmap>
#include <QString>

namespace PanelWidgets {

namespace {

const QColor kTextColor(255, 255, 255, 255);
const QColor kTextBackColor(0, 0, 0, 0);
const char kTextFontFamily[] = "Arial";

// Takes the lamp as an HStateDisplay, which lets makeBlinkLamp pass its blinking lamp here too.
void setUpLamp(HStateDisplay& lamp, const QRect& geometry, const char* image, int frames)
{
    lamp.setGeometry(geometry);
    lamp.setCombinedImage(QPixmap(QString::fromLatin1(image)));
    lamp.setnSubImages(frames);
    lamp.setCurrentImageIndex(0);
}

} // namespace

HButton* makeStripButton(QWidget* parent, const QPoint& at, const char* image, int frames, bool checkable)
{
    auto* button = new HButton(parent);
    button->move(at);
    button->setnSubImages(frames);
    button->setCombinedImage(QPixmap(QString::fromLatin1(image)));
    button->setCheckable(checkable);
    return button;
}

HButton* makeStripButton(QWidget* parent, const QRect& geometry, const char* image, int frames, bool checkable)
{
    HButton* button = makeStripButton(parent, geometry.topLeft(), image, frames, checkable);
    // Has to come after the point form has loaded the strip, because a size taken from the strip
    // would otherwise replace this one.
    button->setGeometry(geometry);
    return button;
}

HStateDisplay* makeLamp(QWidget* parent, const QRect& geometry, const char* image, int frames)
{
    auto* lamp = new HStateDisplay(parent);
    setUpLamp(*lamp, geometry, image, frames);
    return lamp;
}

HStateDisplayBlink* makeBlinkLamp(QWidget* parent, const QRect& geometry, const char* image, int frames)
{
    auto* lamp = new HStateDisplayBlink(parent);
    setUpLamp(*lamp, geometry, image, frames);
    return lamp;
}

HLabelDisplay* makeStatusText(QWidget* parent, const QRect& geometry)
{
    auto* label = new HLabelDisplay(parent);
    label->setGeometry(geometry);
    label->setEditable(false);
    // The palette, like the font below, is a copy; changes to it take effect only when it is set
    // back on the label.
    QPalette colours = label->palette();
    colours.setBrush(QPalette::All, QPalette::Window, kTextBackColor);
    colours.setBrush(QPalette::All, QPalette::Text, kTextColor);
    label->setPalette(colours);
    QFont font = label->font();
    font.setPixelSize(12);
    font.setFamily(QString::fromLatin1(kTextFontFamily));
    // 75 is QFont::Bold on Qt 5's weight scale.
    font.setWeight(75);
    label->setFont(font);
    return label;
}

} // namespace PanelWidgets
