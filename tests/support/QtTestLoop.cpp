#include "QtTestLoop.h"
#include "WaitUntil.h"

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QTimer>
#include <chrono>
#include <future>

// Qt is not built with the thread checker: the events it posts between threads are allocated on
// one thread and freed on another under Qt's own locks, which the checker cannot see. Reports
// about memory that Qt itself allocates and frees are left out; our code stays checked.
extern "C" const char* __tsan_default_suppressions()
{
    return "called_from_lib:libQt5Core.so\n";
}

namespace qttest {

void ensureApplication()
{
    // A widget test makes its QApplication first; that one is kept.
    if (QCoreApplication::instance() != nullptr)
        return;
    static int argc = 1;
    static char name[] = "halvard_tests";
    static char* argv[] = {name, nullptr};
    // Never destroyed: objects of the test program may outlive every test.
    new QCoreApplication(argc, argv);
}

bool spinUntil(const std::function<bool()>& done, int timeoutMs)
{
    ensureApplication();
    // A short nested loop waits for socket and timer events instead of polling. One turn comes
    // first, so what is posted already runs even when done() holds from the start.
    const auto turn = [] {
        QEventLoop loop;
        QTimer::singleShot(2, &loop, &QEventLoop::quit);
        loop.exec();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    };
    turn();
    return testsupport::waitUntil(done, timeoutMs, turn);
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

testsupport::ProcessResult runWhileSpinning(const std::vector<std::string>& argv, int timeoutMs)
{
    auto running =
        std::async(std::launch::async, [argv, timeoutMs] { return testsupport::runProcess(argv, {}, timeoutMs); });
    spinUntil([&] { return running.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, timeoutMs + 5000);
    return running.get();
}

} // namespace qttest
