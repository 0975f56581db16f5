// widgets_gallery <output folder>
//
// A test tool for looking at the widget kit by eye: writes every panel image strip frame by frame
// (strips/<name>/NNN.png, and all frames side by side in strips/<name>.png) and each widget in its
// states as grab() renders it (widgets/<widget>_<state>.png).
#include "QtTestLoop.h"
#include "QtWidgetEvents.h"
#include "QtWidgetTestLoop.h"
#include "TestPaths.h"
#include "widgets/HButton.h"
#include "widgets/HDial.h"
#include "widgets/HLabelDisplay.h"
#include "widgets/HMeter.h"
#include "widgets/HSelectionDisplay.h"
#include "device/notify/BlinkTimer.h"
#include "device/notify/GlobalTimer.h"
#include "widgets/HStateDisplay.h"
#include "widgets/HStateDisplayBlink.h"
#include "widgets/ImagePanel.h"
#include "widgets/WidgetKit.h"
#include "widgets/grid/GridPainter.h"
#include "widgets/grid/HGridView.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPainter>
#include <QTextStream>
#include <cstdio>
#include <vector>

namespace {

// Turns the widget kit and its image strips into PNG files under one output folder. main points
// g_out at that folder before it calls the write functions, which pass each picture through
// save(). Widget pictures go through saveWidget(), which also remembers them in g_widgets, so the
// contact sheet has to be written after all the widgets.
QDir g_out;
// Counts successful saves. The exit status of main depends on it.
int g_written = 0;
// writeWidgetSheet() keeps pointers to these entries while it paints, so nothing may be added
// until it has finished.
std::vector<std::pair<QString, QImage>> g_widgets; // for the contact sheet

// A failed write is reported on stderr and not counted, and the run goes on with the next picture.
void save(const QImage& image, const QString& relative)
{
    const QString path = g_out.filePath(relative);
    // QImage::save() does not create folders, so the folder part of the path is made first.
    // mkpath() also succeeds when it already exists.
    QDir().mkpath(QFileInfo(path).path());
    if (image.save(path, "PNG"))
        ++g_written;
    else
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
}

// The caller puts the widget into the wanted state first. The picture is taken at once, so one
// widget can be changed and saved again under another name.
void saveWidget(QWidget& widget, const QString& name)
{
    const QImage image = qttest::grabbed(widget);
    save(image, QStringLiteral("widgets/%1.png").arg(name));
    // The image holds its own pixels, so the entry outlives the widget, which is a local of the
    // write function.
    g_widgets.emplace_back(name, image);
}

// Every small widget picture three times enlarged with its name, in one sheet for the eye.
void writeWidgetSheet()
{
    const int scale = 3;
    const int width = 900;
    // x and y are the top left of the next free place, and rowHeight is the tallest entry of the
    // current row.
    int x = 0, y = 0, rowHeight = 0;
    // The places are worked out before painting, because the height of the sheet is known only
    // after the last row.
    std::vector<std::pair<QPoint, const std::pair<QString, QImage>*>> places;
    const QFontMetrics metrics(QApplication::font());
    for (const auto& entry : g_widgets) {
        // Wide enough for the caption too, so that captions never run into each other.
        QSize size = entry.second.size() * scale + QSize(0, 14);
        size.setWidth(std::max(size.width(), metrics.horizontalAdvance(entry.first)));
        // Pictures wider than the sheet are left out and have just their own file: the selection
        // display of 1940 pixels would need 5820.
        if (size.width() > width)
            continue;
        // Wider entries are already skipped, so an entry at x = 0 always fits and no row stays
        // empty.
        if (x + size.width() > width) {
            x = 0;
            y += rowHeight + 8;
            rowHeight = 0;
        }
        places.emplace_back(QPoint(x, y), &entry);
        x += size.width() + 8;
        rowHeight = std::max(rowHeight, size.height());
    }
    // The last row is not closed by a wrap, so its height is added here.
    QImage sheet(width, y + rowHeight, QImage::Format_ARGB32_Premultiplied);
    sheet.fill(QColor(90, 90, 90));
    QPainter painter(&sheet);
    painter.setPen(Qt::white);
    for (const auto& place : places) {
        const QImage& image = place.second->second;
        // The text's baseline lies 11 pixels down, inside the 14 pixels kept free above the
        // picture.
        painter.drawText(place.first + QPoint(0, 11), place.second->first);
        // The larger target rectangle does the scaling. Without a smoothing hint the pixels stay
        // sharp blocks.
        painter.drawImage(QRect(place.first + QPoint(0, 14), image.size() * scale), image);
    }
    painter.end();
    // Goes through save() and not saveWidget(), so the sheet does not become an entry of its own
    // list.
    save(sheet, QStringLiteral("widgets.png"));
}

// Every strip of the image table, each frame alone and all frames in rows of up to 20.
void writeStrips()
{
    // In each line of four fields, the first is the image path and the last the frame count. The
    // two between are not used here.
    QFile table(QString::fromStdString(testsupport::sourcePath("halvard/widgets/artwork/panel_images.txt")));
    // Without the table no strips are written, and main still goes on to the widgets.
    if (!table.open(QIODevice::ReadOnly | QIODevice::Text))
        return;
    QTextStream in(&table);
    while (!in.atEnd()) {
        const QStringList fields = in.readLine().split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (fields.size() != 4 || fields[0].startsWith(QLatin1Char('#')))
            continue;
        // toInt() gives 0 for text that is no number. The check below drops such a line before the
        // count is used as a divisor.
        const int frames = fields[3].toInt();
        const QImage strip(QStringLiteral(":") + fields[0]);
        if (strip.isNull() || frames <= 0)
            continue;
        const QString name = QFileInfo(fields[0]).completeBaseName();
        // The first folder of the path goes into the file name, so that images of the same name
        // stay apart: strom/images/btn_SW.png and kovar/images/btn_SW.png become strom_btn_SW and
        // kovar_btn_SW.
        const QString prefix = fields[0].section(QLatin1Char('/'), 0, 0);
        const int height = strip.height() / frames;
        const int columns = std::min(frames, 20);
        // Rounds up: 101 frames in 20 columns give (101 + 19) / 20 = 6 rows, the last with one
        // frame.
        const int rows = (frames + columns - 1) / columns;
        // Each frame gets 4 extra pixels both ways, which leaves a grey border of 2 around it.
        QImage sheet((strip.width() + 4) * columns, (height + 4) * rows, QImage::Format_ARGB32_Premultiplied);
        sheet.fill(QColor(128, 128, 128));
        QPainter painter(&sheet);
        for (int i = 0; i < frames; ++i) {
            const QImage frame = strip.copy(0, i * height, strip.width(), height);
            // A strip of one frame has just its sheet. The number is padded to three digits so
            // that the files sort in frame order, 7 as 007.
            if (frames > 1)
                save(frame, QStringLiteral("strips/%1_%2/%3.png").arg(prefix, name).arg(i, 3, 10, QLatin1Char('0')));
            // Frame 25 of a strip 42 pixels wide with frames 42 high falls in column 5, row 1, so
            // it is drawn at x = 5 * 46 + 2 = 232 and y = 46 + 2 = 48.
            painter.drawImage((i % columns) * (strip.width() + 4) + 2, (i / columns) * (height + 4) + 2, frame);
        }
        painter.end();
        save(sheet, QStringLiteral("strips/%1_%2.png").arg(prefix, name));
    }
}

void writeDials()
{
    HDial dial;
    dial.setGeometry(0, 0, 42, 42);
    dial.setCombinedImage(QPixmap(QStringLiteral(":tarn/images/knob_white.png")));
    // The strip is 4242 pixels high, so each of the 101 frames is 42 high, as is the dial.
    dial.setnSubImages(101);
    dial.setRange(-60, 18);
    // Both ends of the range and two values between.
    for (int value : {-60, -6, 0, 18}) {
        dial.setValue(value);
        saveWidget(dial, QStringLiteral("dial_gain_%1").arg(value));
    }
}

void writeButtons()
{
    HButton button;
    button.setCombinedImage(QPixmap(QStringLiteral(":tarn/images/tbtn_HPF.png")));
    button.setnSubImages(4);
    button.setCheckable(true);
    // In the order of the loop below: the upper half of the indices is checked and the odd ones
    // are pressed, so index 2 is checked and not down, "on".
    const char* states[] = {"off", "off_pressed", "on", "on_pressed"};
    for (int i = 0; i < 4; ++i) {
        button.setChecked(i >= 2);
        // The pressed look is set directly, with no mouse event that could also toggle the button.
        button.setDown(i % 2 == 1);
        saveWidget(button, QStringLiteral("button_hpf_%1").arg(QLatin1String(states[i])));
    }
    HButton tab;
    tab.setCombinedImage(QPixmap(QStringLiteral(":tarn/images/tab_edit.png")));
    tab.setnSubImages(3);
    tab.setCheckable(true);
    tab.setText(QStringLiteral("9-16"));
    tab.setTextEnable(true);
    QFont font(QStringLiteral("Arial"));
    // A size in pixels does not depend on the screen's resolution, so the text keeps its size in
    // the picture.
    font.setPixelSize(14);
    font.setBold(true);
    tab.setFont(font);
    tab.setReleasedTextColor(QColor(200, 200, 200));
    tab.setPressedTextColor(QColor(100, 100, 100));
    for (int checked = 0; checked < 2; ++checked) {
        tab.setChecked(checked == 1);
        saveWidget(tab, QStringLiteral("tab_%1").arg(checked ? "on" : "off"));
    }
}

void writeDisplays()
{
    HLabelDisplay label;
    label.setGeometry(0, 0, 52, 16);
    label.setBackgroundImage(QPixmap(QStringLiteral(":tarn/images/bg_textbox.png")));
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(11);
    font.setBold(true);
    label.setFont(font);
    QPalette palette = label.palette();
    palette.setColor(QPalette::Text, Qt::white);
    palette.setColor(QPalette::Base, Qt::black);
    label.setPalette(palette);
    for (const char* text : {"-6dB", "+12dB", "23.6kHz"}) {
        label.setText(QString::fromLatin1(text));
        // The plus sign is dropped from the file name only: "+12dB" is saved as label_12dB.
        saveWidget(label, QStringLiteral("label_%1").arg(QString::fromLatin1(text).remove(QLatin1Char('+'))));
    }
    // Being edited, after a double click: the line edit's own look, all text selected.
    label.setText(QStringLiteral("-6"));
    // The point is the middle of the 52 x 16 label.
    qttest::sendMouse(label, QEvent::MouseButtonDblClick, QPoint(26, 8), Qt::LeftButton, Qt::LeftButton);
    saveWidget(label, QStringLiteral("label_editing"));

    ImagePanel frame;
    frame.setGeometry(0, 0, 9, 45);
    frame.setBackgroud(QPixmap(QStringLiteral(":tarn/images/meter_base.png")));
    // The meter is a child of the frame, so a grab of the frame shows both. It must be declared
    // after its parent: it is then destroyed first and leaves the parent's child list, where the
    // other order would delete it twice.
    HMeter meter(&frame);
    // The meter image is 5 x 41 and the base 9 x 45, which leaves 2 pixels on each side.
    meter.move(2, 2);
    meter.setMeterImage(QPixmap(QStringLiteral(":tarn/images/meter_value.png")));
    for (int value : {0, 20, 41}) {
        meter.setValue(value);
        // The peak mark stands 8 above the value but not past the top: for 41 it is min(49, 41) =
        // 41.
        meter.setPeakHoldData(std::min(value + 8, 41), 1);
        saveWidget(frame, QStringLiteral("meter_%1").arg(value));
    }

    ImagePanel note;
    note.setGeometry(0, 0, 120, 40);
    note.setBackgroud(QColor(225, 225, 210)); // the text keeps the default (black) pen
    note.setText(QStringLiteral("An image panel with a colour and wrapped text"));
    saveWidget(note, QStringLiteral("panel_text"));

    HStateDisplay lamp;
    lamp.setGeometry(0, 0, 16, 16);
    lamp.setCombinedImage(QPixmap(QStringLiteral(":strom/images/ind_dev_led_circle_green_red_x2.png")));
    lamp.setnSubImages(5);
    for (int i = 0; i < 5; ++i) {
        lamp.setCurrentImageIndex(i);
        saveWidget(lamp, QStringLiteral("lamp_slot_%1").arg(i));
    }

    // A lamp blinking on the blink timer: lit (its frame) and dark (frame 0).
    HStateDisplayBlink blinking;
    blinking.setGeometry(0, 0, 16, 16);
    blinking.setCombinedImage(QPixmap(QStringLiteral(":tarn/images/ind_dev_led_circle_yellow.png")));
    blinking.setnSubImages(2);
    blinking.setCurrentImageIndex(1);
    blinking.doBlink(true);
    BlinkTimer* beat = GlobalTimer::blinkTimer();
    // The timer is stepped by hand, so no real time passes. The loop ends only when the counter
    // equals the tick, so both ticks must be values it reaches.
    for (u32 tick : {0u, 10u}) {
        while (beat != nullptr && beat->counter() != tick)
            beat->onTimeout();
        // The name comes from the timer's own state. The two ticks must differ in it, or the
        // second picture would overwrite the first.
        saveWidget(blinking, QStringLiteral("lamp_blink_%1").arg(GlobalTimer::isBlinkOnState(2) ? "lit" : "dark"));
    }

    HSelectionDisplay numbers;
    numbers.setGeometry(0, 0, 1940, 14);
    numbers.setImage(QPixmap(QStringLiteral(":strom/images/bg_InputPatchNo_default.png")),
                     QPixmap(QStringLiteral(":strom/images/bg_InputPatchNo_Sel.png")));
    // Cells of 14 pixels every 15, with 3 more after each block of 16. The last, 127, starts at 15
    // * 127 + 3 * 7 = 1926 and ends at 1940, the full width.
    for (int n = 0; n < 128; ++n)
        numbers.setRect(n, QRect(15 * n + 3 * (n / 16), 0, 14, 14));
    numbers.setIndex(70);
    saveWidget(numbers, QStringLiteral("selection_input_70"));
}

void writeGrid()
{
    HGridView grid;
    grid.resize(400, 300);
    // Not deleted here, because the grid takes over the painter given to setup() and deletes it.
    auto* painter = new GridPainter;
    const QPixmap ball(QStringLiteral(":strom/images/bg_patch_ball.png"));
    painter->setOnMarkImage(ball);
    painter->setOnDisableMarkImage(ball);
    painter->setSpacingColor(QColor(59, 59, 59));
    painter->setCrosshairColor(QColor(200, 237, 247));
    painter->setCellColor(QColor(255, 255, 255));
    painter->setDisabledCellColor(QColor(200, 200, 200));
    painter->setNoneCellColor(QColor(117, 117, 117));
    grid.setup(Utility::MatrixSize(32, 32), QSize(14, 14), 1, 1, painter);
    // Widens the gap at index 15 from 1 to 4, so the 32 rows and, below, the columns fall into two
    // blocks of 16.
    grid.setRowSpacing(15, 4);
    grid.setColSpacing(15, 4);
    // A MatrixRect is first row, first column, rows, columns: this is the right half, columns 16
    // to 31.
    grid.setDisabledArea({Utility::MatrixRect(0, 16, 32, 16)});
    // Lies inside the disabled area, so the picture also shows how cells that are in both are
    // drawn.
    grid.setNoneArea({Utility::MatrixRect(20, 20, 12, 12)});
    // Spreads the marks over the areas: row 3 gets column 21, a disabled cell, and row 6 gets 42 %
    // 32 = 10, an enabled one.
    for (int i = 0; i < 32; i += 3)
        grid.setOnOff(Utility::MatrixPos(i, (i * 7) % 32), true);
    grid.setCurrentMatrixPos(Utility::MatrixPos(5, 9));
    grid.show();
    // Lets the events of showing the grid run before the picture is taken.
    qttest::drainEvents();
    saveWidget(grid, QStringLiteral("grid_patch"));

    // The built-in look: blue gaps, red on, green crosshair, grey disabled.
    HGridView plain;
    plain.resize(120, 90);
    plain.setup(Utility::MatrixSize(6, 8), QSize(12, 12), 2, 2, nullptr);
    plain.setDisabledArea({Utility::MatrixRect(4, 0, 2, 8)});
    plain.setOnOff(Utility::MatrixPos(1, 1), true);
    // Rows 4 and 5 are disabled, so this mark shows the look of a cell that is on and disabled.
    plain.setOnOff(Utility::MatrixPos(4, 6), true);
    plain.setCurrentMatrixPos(Utility::MatrixPos(2, 3));
    plain.show();
    qttest::drainEvents();
    saveWidget(plain, QStringLiteral("grid_default"));
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: widgets_gallery <output folder>\n");
        return 2;
    }
    // Qt reads this when the application is made, so it has to be set before that. A platform
    // chosen by the caller is kept; otherwise offscreen lets the tool run without a display.
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    qttest::ensureWidgetApplication();
    HlvdWidgets::initWidgetKit();
    g_out = QDir(QString::fromLocal8Bit(argv[1]));
    writeStrips();
    writeDials();
    writeButtons();
    writeDisplays();
    writeGrid();
    // Last, since it draws what the calls above have collected.
    writeWidgetSheet();
    std::printf("%d images in %s\n", g_written, argv[1]);
    // One written picture is enough for success. Single failures show on stderr.
    return g_written > 0 ? 0 : 1;
}
