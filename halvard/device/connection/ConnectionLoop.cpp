/*
 * Keeps flags and device work under separate mutexes, so raising a flag never waits for a running
 * pass.
 */
#include "device/connection/ConnectionLoop.h"

#include <chrono>
#include <thread>

namespace {

const std::chrono::milliseconds kWait(50);
// A caller waiting for the device lock gets it within these many yields of the thread.
const int kMaxYields = 1000;

} // namespace

ConnectionLoop::CallerLock::CallerLock(ConnectionLoop& loop) : m_loop(loop)
{
    m_loop.m_callersWaiting.fetch_add(1);
    m_loop.m_deviceLock.lock();
    m_loop.m_callersWaiting.fetch_sub(1);
}

ConnectionLoop::CallerLock::~CallerLock()
{
    m_loop.m_deviceLock.unlock();
}

void ConnectionLoop::raise(u32 flags)
{
    {
        std::lock_guard<std::mutex> guard(m_flagLock);
        m_flags |= flags;
    }
    m_condition.notify_all();
}

void ConnectionLoop::stop()
{
    {
        std::lock_guard<std::mutex> guard(m_flagLock);
        m_stop = true;
    }
    m_condition.notify_all();
}

bool ConnectionLoop::nextPass(u32& flags)
{
    // A mutex promises no turn order, so the thread holds back while callers are counted; the
    // bound keeps passes coming under constant calls.
    for (int i = 0; i < kMaxYields && m_callersWaiting.load() > 0; ++i)
        std::this_thread::yield();
    std::unique_lock<std::mutex> lock(m_flagLock);
    // A flag raised during a pass found nobody waiting, so it is looked for before sleeping: 0x02
    // and 0x04 arrive together as 0x06.
    if (!m_stop && m_flags == 0)
        m_condition.wait_for(lock, kWait);
    if (m_stop)
        return false;
    flags = m_flags;
    m_flags = 0;
    return true;
}
