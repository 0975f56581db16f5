#include "DeviceTestLoop.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QTimer>

// Qt is not built with the thread checker: the events it posts between threads are allocated on
// one thread and freed on another under Qt's own locks, which the checker cannot see. Reports
// about memory that Qt itself allocates and frees are left out; our code stays checked.
extern "C" const char* __tsan_default_suppressions()
{
    return "called_from_lib:libQt5Core.so\n";
}

namespace devtest {


void ensureApplication()
{
    static int argc = 1;
    static char name[] = "device_tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* application = new QCoreApplication(argc, argv);
    (void)application;
}

bool spinUntil(const std::function<bool()>& done, int timeoutMs)
{
    ensureApplication();
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        QEventLoop loop;
        QTimer::singleShot(2, &loop, &QEventLoop::quit);
        loop.exec();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (done())
            return true;
        if (clock.elapsed() >= timeoutMs)
            return false;
    }
}

void spinFor(int ms)
{
    spinUntil([] { return false; }, ms);
}

void drainEvents()
{
    ensureApplication();
    for (int round = 0; round < 5; ++round) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}

} // namespace devtest
