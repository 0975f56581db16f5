// Two rack rows on a real X display (run under xvfb-run): row 0 "Analyzing", row 1 "Waiting" and
// then "Erasing", in a container grown from height 0, shown at the screen's top-left corner.
// Prints the container's size, each row's y, and the times at which the text over row 1's bar
// appeared or went; photographs the screen (import -window root) once with that text shown
// and once hidden, into the folder given as the only argument.
// Each photograph is taken on a change of the text, once the X server shows it; two photographs
// whose text cells look the same (a change the server had not drawn yet) are both taken again.
#include "ui/fwupdate_ui/DeviceObject.h"

#include "QtTestLoop.h"
#include "TestProcess.h"
#include "WaitUntil.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QScreen>
#include <QTimer>
#include <cstdio>
#include <string>

namespace {

QLabel* labelWithText(QWidget& root, const QString& text)
{
    for (QLabel* label : root.findChildren<QLabel*>()) {
        if (label->text() == text)
            return label;
    }
    return nullptr;
}

// Row 1's progress cell, where the text comes and goes.
const QRect kTextCell(563 + 5, 42 + 2, 114, 18);

// Paints the window now and reads the cell back through the same X connection: the server
// handles one client's requests in order, so once the pixels come back it has drawn the paint.
void drawnOnServer(QWidget& window)
{
    window.repaint();
    (void)QGuiApplication::primaryScreen()->grabWindow(0, kTextCell.x(), kTextCell.y(), kTextCell.width(),
                                                       kTextCell.height());
}

bool sameTextCell(const std::string& a, const std::string& b)
{
    const QImage first(QString::fromStdString(a));
    const QImage second(QString::fromStdString(b));
    return !first.isNull() && !second.isNull() && first.copy(kTextCell) == second.copy(kTextCell);
}

bool photograph(const std::string& path)
{
    const testsupport::ProcessResult shot = testsupport::runProcess({"import", "-window", "root", path}, {}, 20000);
    std::printf("SHOT %s %d\n", path.c_str(), shot.exitCode);
    return shot.exitCode == 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: rows_on_screen <folder>\n");
        return 2;
    }
    const std::string folder = argv[1];
    QApplication application(argc, argv);
    QFrame container;
    container.setWindowFlags(Qt::FramelessWindowHint);
    container.move(0, 0);
    container.resize(0, 0);
    std::printf("CONTAINER %dx%d\n", container.width(), container.height());

    DeviceObject first(0, 1);
    DeviceObject second(1, 1);
    const kerr_t steps[] = {
        first.constructDeviceInfoWidgets(&container),
        second.constructDeviceInfoWidgets(&container),
        first.setDeviceState_model(DeviceObject::DEVICESTATE_ANALYZING),
        first.setDeviceState_orvik(DeviceObject::DEVICESTATE_ANALYZING),
        second.dispVersionInfo_model("V1.02a", 1),
        second.finishedAnalyzing_model(true),
        second.startGlobalUpdate_model(),
    };
    for (const kerr_t step : steps) {
        if (klib_failed(step)) {
            std::printf("ROW STEP FAILED %d\n", static_cast<int>(step));
            return 1;
        }
    }
    second.dispTransferProgress_model(20);
    std::printf("CONTAINER %dx%d\n", container.width(), container.height());
    for (QFrame* row : container.findChildren<QFrame*>(QString(), Qt::FindDirectChildrenOnly))
        std::printf("ROW %d %dx%d\n", row->y(), row->width(), row->height());
    container.show();
    qttest::spinFor(300);

    QLabel* erasing = labelWithText(container, QStringLiteral("Erasing"));
    if (erasing == nullptr) {
        std::printf("NO ERASING TEXT\n");
        return 1;
    }
    // The text's changes, photographed once shown and once hidden, until five changes are seen:
    // for about three seconds on a quiet machine. A busy one (each photograph runs a program)
    // may take longer, up to a limit far beyond that.
    QElapsedTimer clock;
    clock.start();
    const std::string shownFile = folder + "/rows-shown.png";
    const std::string hiddenFile = folder + "/rows-hidden.png";
    bool shown = !erasing->isHidden();
    bool shotShown = false;
    bool shotHidden = false;
    int toggles = 0;
    const auto seenEnough = [&] {
        if (!erasing->isHidden() != shown) {
            shown = !shown;
            ++toggles;
            std::printf("TOGGLE %lld %s\n", static_cast<long long>(clock.elapsed()), shown ? "shown" : "hidden");
            if ((shown && !shotShown) || (!shown && !shotHidden)) {
                drawnOnServer(container);
                const bool taken = photograph(shown ? shownFile : hiddenFile);
                (shown ? shotShown : shotHidden) = taken;
                if (shotShown && shotHidden && sameTextCell(shownFile, hiddenFile)) {
                    std::printf("SAME TEXT CELL: both taken again\n");
                    shotShown = false;
                    shotHidden = false;
                }
            }
        }
        return toggles >= 5 && shotShown && shotHidden;
    };
    (void)testsupport::waitUntil(seenEnough, 45000, [] { QApplication::processEvents(QEventLoop::AllEvents, 5); });
    std::fflush(stdout);
    return shotShown && shotHidden ? 0 : 1;
}
