#include "MemThreadOnce.h"

#include "DeviceTestLoop.h"

#include "device/memory/MemThread.h"

#include <cstdlib>

namespace devtest {

namespace {

// The application is never destroyed, so the thread may be stopped at exit.
void stopMemThread()
{
    MemGlobalThread::unprepareMemGlobalThread();
}

} // namespace

void ensureMemThread()
{
    ensureApplication();
    static const bool prepared = [] {
        std::atexit(stopMemThread);
        return MemGlobalThread::prepareMemGlobalThread() == 0;
    }();
    (void)prepared;
}

} // namespace devtest
