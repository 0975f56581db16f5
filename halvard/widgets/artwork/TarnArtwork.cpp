// The Tarn family's images: front panels, the channel edit window, switches, knobs, meters and the
// status units' captions and lamps (which every family's panel shows).
#include "ArtworkKit.h"
#include "TarnEditCaptions.h"

#include <QLinearGradient>

namespace artwork {
namespace {

// Draws one set of images with QPainter and registers each drawing routine in a table under its
// image's path. addTarnDrawers is the way in: it only fills the caller's DrawerTable, and a drawer
// does its work later, when it is called with a painter and the ImageSpec that gives the image's
// size and frames. Images with several states are strips, drawn frame by frame at spec.frame(i),
// so the order of the frames carries their meaning. Positions are fixed pixels, some of them
// measured from the spec's width or height. The drawers keep no state between calls.
const QString kTarn = QStringLiteral("tarn/images/");

// Front panel: one bay per channel unit (eight a row, 132 pixels apart), the status column on
// the right and the model's name.
void drawTarnFront(QPainter& painter, const ImageSpec& spec, const QString& model, int channels)
{
    const QRect all(0, 0, spec.width, spec.height);
    drawPanelFace(painter, all);
    for (int i = 0; i < channels; ++i) {
        // Units fill each row from the left. For i = 9, i % 8 and i / 8 are both 1, which puts the
        // unit at (125, 146); with 32 channels the last one starts at (533, 410).
        const QRect unit(57 + (i % 8) * 68, 14 + (i / 8) * 132, 58, 120);
        // The bay is 3 pixels larger than its unit on each side, 64 by 126, which leaves 4 pixels
        // between columns and 6 between rows. The eighth column's bay ends at x = 594, just left
        // of the status line at 600.
        drawBay(painter, unit.adjusted(-3, -3, 3, 3));
    }
    if (channels == 0) {
        // A front without inputs: the grille of the unit's fan stands where the channels would be.
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0x18, 0x19, 0x1b));
        // The hole centres run from x = 90 to 558 and from y = 90 to 222, so with a radius of 3
        // the grille stays left of the status line.
        for (int row = 0; row < 12; ++row)
            for (int col = 0; col < 40; ++col)
                painter.drawEllipse(QPointF(90 + col * 12.0, 90 + row * 12.0), 3.0, 3.0);
        painter.restore();
    }
    // The status column.
    painter.save();
    painter.setPen(QPen(colours::kLine, 1));
    painter.drawLine(600, 10, 600, spec.height - 10);
    painter.restore();
    drawText(painter, QRect(606, 94, 140, 14), QStringLiteral("INPUT LEVEL"), 10, colours::kCaption);
    // The last two texts are placed from the bottom edge and so move down with a taller panel,
    // while INPUT LEVEL keeps its distance from the top.
    drawText(painter, QRect(606, spec.height - 52, 140, 26), model.toUpper(), 20, colours::kHeading);
    drawText(painter, QRect(606, spec.height - 28, 140, 14), QStringLiteral("STAGE BOX"), 10, colours::kCaption);
}

// Channel edit window: the tabs' shelf and eight strip bays with the captions between controls
// (TarnEditCaptions.h).
void drawEditWindow(QPainter& painter, const ImageSpec& spec)
{
    const QRect all(0, 0, spec.width, spec.height);
    drawPanelFace(painter, all);
    drawText(painter, QRect(17, 8, 300, 20), QStringLiteral("CHANNEL EDIT"), 14, colours::kHeading,
             Qt::AlignLeft | Qt::AlignVCenter);
    painter.save();
    painter.setPen(QPen(colours::kLine, 1));
    painter.drawLine(17, 64, spec.width - 17, 64);
    painter.restore();
    for (int i = 0; i < 8; ++i) {
        // Strip 3 starts at 17 + 72 * 3 = 233. Its bay reaches 2 pixels beyond the 64-pixel
        // captions on both sides, and 4 pixels remain before the next bay.
        const int x = 17 + kTarnEditStripPitch * i;
        drawBay(painter, QRect(x - 2, 69, 68, 309));
        // The rectangles are those of strip 0, so they move by the same pitch as the bays; a
        // change of the shared constant keeps both together.
        for (const EditCaption& caption : kTarnEditCaptions)
            drawText(painter, caption.rect.translated(kTarnEditStripPitch * i, 0), QString::fromLatin1(caption.text),
                     kTarnEditCaptionPixels, colours::kCaption);
    }
}

void drawTitleBand(QPainter& painter, const ImageSpec& spec)
{
    QLinearGradient band(0, 0, 0, spec.height);
    band.setColorAt(0.0, QColor(0x48, 0x4b, 0x52));
    band.setColorAt(1.0, QColor(0x1c, 0x1d, 0x20));
    painter.fillRect(QRect(0, 0, spec.width, spec.height), band);
    painter.setPen(QPen(colours::kLine, 1));
    // The last pixel row is height - 1; a line at height would fall outside the image.
    painter.drawLine(0, spec.height - 1, spec.width, spec.height - 1);
}

// A status unit's caption: the word over a bracket that spans the unit's two lamps.
void drawUnitCaption(QPainter& painter, const ImageSpec& spec, const QString& word, int leftLampX)
{
    drawText(painter, QRect(0, 0, spec.width, 14), word, 10, colours::kHeading);
    painter.save();
    painter.setPen(QPen(colours::kCaption, 1));
    // With the left lamp at 7 the bracket runs from x = 11 to 38 and its stem stands at (11 + 38)
    // / 2 = 24. The stem starts at y = 15, just under the 14-pixel text box.
    const int left = leftLampX + 4;
    const int right = leftLampX + 19 + 12;
    painter.drawLine(left, 18, right, 18);
    painter.drawLine(left, 18, left, 24);
    painter.drawLine(right, 18, right, 24);
    painter.drawLine((left + right) / 2, 15, (left + right) / 2, 18);
    painter.restore();
}

void drawKnobStrip(QPainter& painter, const ImageSpec& spec, const QColor& cap, const QColor& pointer)
{
    // Frame i points at -135 + 270 * i / (frames - 1) degrees: the first frame at the minimum
    // (lower left), the last at the maximum (lower right).
    const int last = spec.frames - 1;
    // Needs at least two frames, because the step divides by last. The 270.0 keeps the division in
    // floating point: in a strip of 101 frames, frame 50 gets -135 + 135 = 0 degrees, the middle
    // of the sweep.
    for (int i = 0; i < spec.frames; ++i)
        drawKnob(painter, spec.frame(i), -135.0 + 270.0 * i / last, cap, pointer);
}

void drawMeterFrame(QPainter& painter, const ImageSpec& spec)
{
    painter.fillRect(QRect(0, 0, spec.width, spec.height), QColor(0x05, 0x05, 0x06));
    painter.setPen(QColor(0x58, 0x5b, 0x61));
    // With a one-pixel pen drawRect covers one pixel more than the width and height it is given,
    // so both are reduced by 1 to keep the right and bottom edges inside the image.
    painter.drawRect(0, 0, spec.width - 1, spec.height - 1);
}

// The lit bar: green at the bottom, yellow above, red at the top, in rows of two lit pixels and
// one dark one.
void drawMeterBar(QPainter& painter, const ImageSpec& spec)
{
    for (int y = 0; y < spec.height; ++y) {
        // Zones and gaps are counted from the bottom, so the pattern starts with two lit rows at
        // the foot whatever the height.
        const int fromBottom = spec.height - 1 - y;
        QColor colour = colours::kGreen;
        // In a bar of 90 rows, fromBottom 85 to 89 is red, 60 to 84 yellow and 0 to 59 green. Red
        // has to be tested first, since its rows would pass the yellow test too.
        if (fromBottom >= spec.height - 5)
            colour = colours::kRed;
        else if (fromBottom >= spec.height * 2 / 3)
            colour = colours::kYellow;
        // Rows 2, 5, 8 and so on are the gaps. darker(250) divides the brightness by 2.5, so a gap
        // keeps the hue of its zone.
        if (fromBottom % 3 == 2)
            colour = colour.darker(250);
        painter.fillRect(QRect(0, y, spec.width, 1), colour);
    }
}

void drawTextBox(QPainter& painter, const ImageSpec& spec)
{
    drawField(painter, QRect(0, 0, spec.width, spec.height));
}

// The +48 V master indicator: a pill that reads +48V, dark or lit red.
void drawPhantomIndicator(QPainter& painter, const ImageSpec& spec)
{
    for (int frame = 0; frame < 2; ++frame) {
        const QRect rect = spec.frame(frame);
        const bool lit = frame == 1;
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setPen(QPen(QColor(0x0c, 0x0c, 0x0e), 1));
        painter.setBrush(lit ? colours::kRed : colours::kRed.darker(600));
        // The half-pixel inset puts the one-pixel outline on pixel centres; otherwise antialiasing
        // would spread it over two pixels.
        painter.drawRoundedRect(QRectF(rect).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
        painter.restore();
        drawText(painter, rect, QStringLiteral("+48V"), 9, lit ? QColor(Qt::white) : colours::kCaption.darker(200));
    }
}

void drawTabStrip(QPainter& painter, const ImageSpec& spec)
{
    // Three frames: off, pressed, on (the tab of the page shown).
    const QColor faces[] = {QColor(0x2a, 0x2b, 0x2f), QColor(0x3c, 0x3e, 0x43), QColor(0x5a, 0x5d, 0x64)};
    for (int frame = 0; frame < 3; ++frame) {
        const QRectF rect = QRectF(spec.frame(frame)).adjusted(0.5, 0.5, -0.5, 0.5);
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing, true);
        QLinearGradient face(rect.topLeft(), rect.bottomLeft());
        face.setColorAt(0.0, faces[frame].lighter(125));
        face.setColorAt(1.0, faces[frame]);
        painter.setPen(QPen(colours::kLine, 1));
        painter.setBrush(face);
        // The shape is 6 pixels taller than the tab, so with a radius of 6 its rounded bottom
        // corners and bottom outline fall below the frame's edge. Inside the frame the sides run
        // straight down.
        painter.drawRoundedRect(rect.adjusted(0, 0, 0, 6), 6, 6);
        if (frame == 2) {
            // No pen here, as an outline would make the 2-pixel bar thicker.
            painter.setPen(Qt::NoPen);
            painter.setBrush(colours::kAmber);
            painter.drawRect(QRectF(rect.left() + 10, rect.top() + 2, rect.width() - 20, 2));
        }
        painter.restore();
    }
}

void addToggle(DrawerTable& table, const QString& name, const QString& caption, const QColor& colour)
{
    // The stored drawer outlives this call, so it copies the caption and the colour; references to
    // the callers' temporaries would dangle by the time it runs.
    table[kTarn + name] = [caption, colour](QPainter& painter, const ImageSpec& spec) {
        drawToggleStrip(spec, [&](const QRect& frame, bool on, bool pressed) {
            drawToggleKey(painter, frame, caption, colour, on, pressed);
        });
    };
}

} // namespace

void addTarnDrawers(DrawerTable& table)
{
    // The fronts differ only in name and channel count: 32, 16 and 8 channels give four, two and
    // one rows of bays, and 0 gives the grille.
    const struct {
        const char* file;
        const char* model;
        int channels;
    } fronts[] = {{"bg_dev_TarnA.png", "Tarn-A", 32},
                  {"bg_dev_TarnB.png", "Tarn-B", 16},
                  {"bg_dev_TarnC.png", "Tarn-C", 8},
                  {"bg_dev_TarnE.png", "Tarn-E", 0}};
    for (const auto& front : fronts) {
        const QString model = QString::fromLatin1(front.model);
        const int channels = front.channels;
        // Captured by value, because the table of fronts is local and gone when the drawer runs.
        table[kTarn + QString::fromLatin1(front.file)] = [model, channels](QPainter& painter, const ImageSpec& spec) {
            drawTarnFront(painter, spec, model, channels);
        };
    }
    table[kTarn + "bg_dev_Tarn_txt_+48V.png"] = [](QPainter& painter, const ImageSpec& spec) {
        drawText(painter, QRect(0, 0, spec.width, spec.height), QStringLiteral("+48V MASTER"), 9, colours::kCaption);
    };
    // The last argument is the x of the left lamp within the caption image, from which the bracket
    // is measured.
    table[kTarn + "bg_dev_Tarn_txt_SYNC.png"] = [](QPainter& painter, const ImageSpec& spec) {
        drawUnitCaption(painter, spec, QStringLiteral("SYNC"), 7);
    };
    table[kTarn + "bg_dev_Tarn_txt_SYSTEM.png"] = [](QPainter& painter, const ImageSpec& spec) {
        drawUnitCaption(painter, spec, QStringLiteral("SYSTEM"), 6);
    };
    // These functions already take just a painter and a spec, so they go in as they are; the
    // lambdas supply the extra arguments of the others.
    table[kTarn + "bg_edit_device.png"] = drawEditWindow;
    table[kTarn + "bg_edit_device_top.png"] = drawTitleBand;
    table[kTarn + "bg_textbox.png"] = drawTextBox;
    table[kTarn + "ind_+48V.png"] = drawPhantomIndicator;
    // The three lamp images share one drawer and differ in the second colour. The first is a
    // default QColor, which is invalid and so names no colour.
    table[kTarn + "ind_dev_circle_green.png"] = [](QPainter& painter, const ImageSpec& spec) {
        drawLampStrip(painter, spec, {QColor(), colours::kGreen});
    };
    table[kTarn + "ind_dev_led_circle_red.png"] = [](QPainter& painter, const ImageSpec& spec) {
        drawLampStrip(painter, spec, {QColor(), colours::kRed});
    };
    table[kTarn + "ind_dev_led_circle_yellow.png"] = [](QPainter& painter, const ImageSpec& spec) {
        drawLampStrip(painter, spec, {QColor(), colours::kYellow});
    };
    table[kTarn + "knob_green.png"] = [](QPainter& painter, const ImageSpec& spec) {
        drawKnobStrip(painter, spec, QColor(0x3f, 0xa8, 0x4c), QColor(0xf4, 0xf4, 0xf4));
    };
    table[kTarn + "knob_white.png"] = [](QPainter& painter, const ImageSpec& spec) {
        drawKnobStrip(painter, spec, QColor(0xe6, 0xe7, 0xea), QColor(0x1a, 0x1a, 0x1c));
    };
    table[kTarn + "meter_base.png"] = drawMeterFrame;
    table[kTarn + "meter_value.png"] = drawMeterBar;
    table[kTarn + "tab_edit.png"] = drawTabStrip;
    addToggle(table, QStringLiteral("tbtn_+48V.png"), QStringLiteral("+48V"), colours::kRed);
    addToggle(table, QStringLiteral("tbtn_GC.png"), QStringLiteral("GC"), colours::kYellow);
    addToggle(table, QStringLiteral("tbtn_HPF.png"), QStringLiteral("HPF"), colours::kGreen);
    addToggle(table, QStringLiteral("tbtn_PEAKHOLD.png"), QStringLiteral("PEAK HOLD"), colours::kAmber);
}

} // namespace artwork
