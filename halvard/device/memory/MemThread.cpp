/*
 * Turns bursts of memory changes into single notifications from a thread of its own. An archive's
 * update() is queued to wakeup(), which sets a flag and wakes run(), and run() emits
 * signalMemChanged(). One mutex guards the flags and the registrations and is held during
 * emission; it is not recursive, so a slot called directly by the signal must not call back into
 * this object. MemGlobalThread forwards to a single shared instance.
 */
#include "device/memory/MemThread.h"
#include "KLIB/klib_status.h"

#include <new>

namespace {
}

MemThread::MemThread(QObject* parent) : QThread(parent)
{
    // Started in the constructor body, when the mutex, condition and flags that run() uses already
    // exist.
    start(QThread::InheritPriority);
}

MemThread::~MemThread()
{
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        m_stop = true;
        m_condition.notify_all();
    }
    // The lock is released before this wait, since run() needs it to see the stop flag and return.
    wait();
    // Taking the lock once more orders the thread's last touch of these members before their
    // destruction also for thread checkers, which do not see inside QThread::wait.
    std::lock_guard<std::mutex> ended(m_mutex);
}

void MemThread::run()
{
    std::unique_lock<std::mutex> hold(m_mutex);
    for (;;) {
        // Stop is tested before wake, so a wake still pending at shutdown is dropped without a
        // signal.
        if (m_stop) {
            m_wake = false;
            return;
        }
        if (m_wake) {
            // Cleared before emitting: five wakeups before this point give one signal, and one
            // that arrives during the emission waits for the mutex and causes another round.
            m_wake = false;
            emit signalMemChanged();
        } else {
            // Flag test and wait start happen under one hold, so no wake is lost between them.
            m_condition.wait(hold);
        }
    }
}

s32 MemThread::wakeup()
{
    std::lock_guard<std::mutex> hold(m_mutex);
    m_wake = true;
    m_condition.notify_all();
    return 0;
}

s32 MemThread::notifyMemChange()
{
    std::lock_guard<std::mutex> hold(m_mutex);
    // Emits on the caller's thread at once, without the wake flag, so these calls are not merged.
    emit signalMemChanged();
    return 0;
}

s32 MemThread::registerObserver(QObject* observer)
{
    if (!observer)
        return KLIB_E_FAIL_S32;
    std::lock_guard<std::mutex> hold(m_mutex);
    return connect(this, SIGNAL(signalMemChanged()), observer, SLOT(slotMemChanged())) ? 0 : KLIB_E_FAIL_S32;
}

s32 MemThread::unregisterObserver(QObject* observer)
{
    if (!observer)
        return KLIB_E_FAIL_S32;
    std::lock_guard<std::mutex> hold(m_mutex);
    return disconnect(this, SIGNAL(signalMemChanged()), observer, SLOT(slotMemChanged())) ? 0 : KLIB_E_FAIL_S32;
}

s32 MemThread::registerMem(QObject* archive)
{
    if (!archive)
        return KLIB_E_FAIL_S32;
    std::lock_guard<std::mutex> hold(m_mutex);
    // Queued, so the thread that emits update() only posts an event and never waits for the mutex
    // here.
    return connect(archive, SIGNAL(update()), this, SLOT(wakeup()), Qt::QueuedConnection) ? 0 : KLIB_E_FAIL_S32;
}

s32 MemThread::unregisterMem(QObject* archive)
{
    if (!archive)
        return KLIB_E_FAIL_S32;
    std::lock_guard<std::mutex> hold(m_mutex);
    return disconnect(archive, SIGNAL(update()), this, SLOT(wakeup())) ? 0 : KLIB_E_FAIL_S32;
}

MemThread* MemGlobalThread::m_memThread = nullptr;

s32 MemGlobalThread::prepareMemGlobalThread()
{
    if (m_memThread)
        return KLIB_E_FAIL_S32;
    m_memThread = new (std::nothrow) MemThread(nullptr);
    return m_memThread ? 0 : KLIB_E_FAIL_S32;
}

s32 MemGlobalThread::unprepareMemGlobalThread()
{
    // The shared pointer is cleared before the delete, so later static calls answer KLIB_E_FAIL
    // and a new thread can be prepared. Without a thread the delete does nothing.
    MemThread* thread = m_memThread;
    m_memThread = nullptr;
    delete thread;
    return 0;
}

s32 MemGlobalThread::registerObserver(QObject* observer)
{
    return m_memThread ? m_memThread->registerObserver(observer) : KLIB_E_FAIL_S32;
}

s32 MemGlobalThread::unregisterObserver(QObject* observer)
{
    return m_memThread ? m_memThread->unregisterObserver(observer) : KLIB_E_FAIL_S32;
}

s32 MemGlobalThread::registerMem(QObject* archive)
{
    return m_memThread ? m_memThread->registerMem(archive) : KLIB_E_FAIL_S32;
}

s32 MemGlobalThread::unregisterMem(QObject* archive)
{
    return m_memThread ? m_memThread->unregisterMem(archive) : KLIB_E_FAIL_S32;
}
