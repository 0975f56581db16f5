#pragma once
// QThread::wait() synchronises inside Qt, where ThreadSanitizer cannot see it. Each workgroup
// thread marks the end of its run with an atomic that the joining thread reads after wait(), so
// everything the thread did is ordered before what the joiner does next (deleting it, above all).
#include <QThread>

#include <atomic>

class ThreadEnd {
public:
    // Set when run() returns, on every path.
    class Guard {
    public:
        explicit Guard(ThreadEnd& end) : m_end(end) {}
        ~Guard() { m_end.m_ended.store(true, std::memory_order_release); }
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;

    private:
        ThreadEnd& m_end;
    };

    // Waits for the thread to end (no time limit); returns at once for a thread never started.
    void join(QThread& thread)
    {
        if (!thread.isRunning() && !thread.isFinished())
            return;
        thread.wait();
        while (!m_ended.load(std::memory_order_acquire))
            QThread::yieldCurrentThread();
    }

private:
    std::atomic<bool> m_ended{false};
};

// A thread that runs an event loop and marks its end.
class EventLoopThread : public QThread {
    Q_OBJECT
public:
    using QThread::QThread;
    void join() { m_end.join(*this); }

protected:
    void run() override
    {
        ThreadEnd::Guard guard(m_end);
        exec();
    }

private:
    ThreadEnd m_end;
};
