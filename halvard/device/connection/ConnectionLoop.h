#pragma once
// The loop of a connection thread: wake flags raised from any thread (socket events, memory
// changes, requests), waited for at most 50 ms, and the device lock, which the thread holds for
// one pass at a time. Between passes it lets any caller that waits for the lock in first, also
// while events keep coming, so calls from the GUI thread never starve. Standard locks rather than
// Qt's, so that the thread checker sees every hand-over.
#include "KLIB/ktypes.h"

#include <atomic>
#include <condition_variable>
#include <mutex>

class ConnectionLoop {
public:
    // The device lock as a caller (not the loop's thread) takes it.
    class CallerLock {
    public:
        explicit CallerLock(ConnectionLoop& loop);
        ~CallerLock();
        CallerLock(const CallerLock&) = delete;
        CallerLock& operator=(const CallerLock&) = delete;

    private:
        ConnectionLoop& m_loop;
    };

    // The device lock for one pass of the loop's thread.
    class PassLock {
    public:
        explicit PassLock(ConnectionLoop& loop) : m_guard(loop.m_deviceLock) {}

    private:
        std::lock_guard<std::mutex> m_guard;
    };

    // ORs the flags in and wakes the thread. Any thread.
    void raise(u32 flags);
    // Ends the loop: nextPass answers false from now on.
    void stop();
    // On the loop's thread: lets waiting callers in, then waits until flags are raised or 50 ms
    // have passed; the flags raised since the last pass (cleared), false once stopped.
    bool nextPass(u32& flags);

private:
    std::mutex m_flagLock;
    std::condition_variable m_condition;
    bool m_stop = false; // guarded by m_flagLock
    u32 m_flags = 0;     // guarded by m_flagLock
    std::mutex m_deviceLock;
    std::atomic<int> m_callersWaiting{0};
};
