// Halvard's process entry: the platform layers, the memory thread, the document and the main
// window, the global timers and the log come up in this order, and go down in reverse.
#include "window/DebugTool.h"
#include "window/HVApp.h"
#include "window/Startup.h"

#include "device/notify/GlobalTimer.h"
#include "widgets/WidgetKit.h"

#include <QApplication>
#include <QStandardPaths>

int main(int argc, char** argv)
{
    disableInertialScroll();
    QApplication application(argc, argv);
    HlvdWidgets::initWidgetKit();
    VSockObject sockets;
    int exitCode = -1;
    {
        Hlvd::HVApp app;
        // unprepareDebugWindow always answers 0.
        if (klib_failed(app.init())) {
            (void)DebugTool::unprepareDebugWindow();
        } else {
            // Both are best effort: without the timers (no memory for them) lamps stay steady and
            // meters still; a home path the logger cut leaves an earlier log in place.
            (void)GlobalTimer::initialize();
            (void)Hlvd::prepareLogFile(QStandardPaths::writableLocation(QStandardPaths::HomeLocation));
            exitCode = QApplication::exec();
            (void)DebugTool::unprepareDebugWindow();
        }
    }
    return exitCode;
}
