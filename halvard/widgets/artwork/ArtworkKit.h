#pragma once
// The drawing kit of the panel artwork generator: one look for every LED, switch, knob, caption
// and panel section, so that the three families' images match. Every function draws inside the
// rectangle it is given; strips are drawn frame by frame into their own rectangles.
#include <QColor>
#include <QFont>
#include <QPainter>
#include <QRect>
#include <QString>
#include <functional>
#include <map>
#include <vector>

namespace artwork {

// One line of the image table: where the image goes and its size.
struct ImageSpec {
    QString path; // below the output folder, e.g. "tarn/images/knob_white.png"
    int width = 0;
    int height = 0;
    int frames = 1;

    int frameHeight() const { return height / frames; }
    QRect frame(int index) const { return QRect(0, index * frameHeight(), width, frameHeight()); }
};

using Drawer = std::function<void(QPainter&, const ImageSpec&)>;
using DrawerTable = std::map<QString, Drawer>;

void addTarnDrawers(DrawerTable& table);
void addStromDrawers(DrawerTable& table);
void addStromPatchDrawers(DrawerTable& table);
void addKovarDrawers(DrawerTable& table);
void addShellDrawers(DrawerTable& table);

namespace colours {
const QColor kPanelTop(0x34, 0x36, 0x3a);
const QColor kPanelBottom(0x22, 0x23, 0x26);
const QColor kBay(0x2c, 0x2e, 0x32);
const QColor kLine(0x6a, 0x6e, 0x75);
const QColor kCaption(0xd6, 0xd8, 0xdc);
const QColor kHeading(0xf2, 0xf2, 0xf2);
const QColor kField(0x08, 0x08, 0x08);
const QColor kGreen(0x3c, 0xe0, 0x4a);
const QColor kRed(0xff, 0x3a, 0x2e);
const QColor kYellow(0xff, 0xd2, 0x1f);
const QColor kAmber(0xff, 0x9a, 0x1a);
const QColor kBlue(0x4a, 0xb4, 0xff);
} // namespace colours

// "Arial" at a pixel size; fontconfig serves Liberation Sans for it where Arial is missing.
QFont arial(int pixelSize, bool bold = true);

// Text in a rectangle with one colour; alignment as Qt's.
void drawText(QPainter& painter, const QRect& rect, const QString& text, int pixelSize, const QColor& colour,
              Qt::Alignment alignment = Qt::AlignCenter, bool bold = true);

// The brushed dark face of a panel or window.
void drawPanelFace(QPainter& painter, const QRect& rect);
// A framed section with its title in the top edge (no title: a plain frame).
void drawSection(QPainter& painter, const QRect& rect, const QString& title = QString());
// A recessed bay behind a group of controls.
void drawBay(QPainter& painter, const QRect& rect);
// A black field as text boxes show values in.
void drawField(QPainter& painter, const QRect& rect);

// A round lamp centred in its frame, dark or lit in the colour.
void drawLed(QPainter& painter, const QRect& frame, const QColor& colour, bool lit);

// A rectangular toggle key: its caption, dark or lit in the colour, up or pressed.
void drawToggleKey(QPainter& painter, const QRect& frame, const QString& caption, const QColor& litColour, bool on,
                   bool pressed);
// A plain push key: up or pressed, with an optional caption.
void drawPushKey(QPainter& painter, const QRect& frame, const QString& caption, const QColor& face, bool pressed);
// A round push switch with a lamp ring: off or on, up or pressed.
void drawRoundSwitch(QPainter& painter, const QRect& frame, const QColor& ringColour, bool on, bool pressed);
// A knob with its pointer at the angle (degrees clockwise from straight up).
void drawKnob(QPainter& painter, const QRect& frame, double degrees, const QColor& cap, const QColor& pointer);

// The four frames of a switch strip in the widgets' order: off, off pressed, on, on pressed.
void drawToggleStrip(const ImageSpec& spec, const std::function<void(const QRect&, bool, bool)>& key);
// A four-frame strip of round push switches with a lamp ring of the colour.
void drawSwitchStrip(QPainter& painter, const ImageSpec& spec, const QColor& ring);
// A two-frame strip of push keys: up, then pressed.
void drawTwoStateKey(QPainter& painter, const ImageSpec& spec, const QString& caption, const QColor& face);
// A lamp strip whose frames are the colours in order; an invalid colour is the dark lamp.
void drawLampStrip(QPainter& painter, const ImageSpec& spec, const std::vector<QColor>& frames);

} // namespace artwork
