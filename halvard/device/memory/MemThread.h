#pragma once
// The one memory thread of the program. Archives' update() reaches its wakeup() (queued, so on
// the thread that made it); each wake makes the thread emit signalMemChanged() once to the
// observers, whatever number of updates arrived before it ran.
#include "KLIB/ktypes.h"

#include <QThread>
#include <condition_variable>
#include <mutex>

class MemThread : public QThread {
    Q_OBJECT
public:
    // Starts the thread at once with the creator's priority.
    explicit MemThread(QObject* parent = nullptr);
    // Ends the thread: at once while it waits, after the emission while it emits.
    ~MemThread() override;

    [[nodiscard]] s32 registerObserver(QObject* observer);
    [[nodiscard]] s32 unregisterObserver(QObject* observer);
    [[nodiscard]] s32 registerMem(QObject* archive);
    [[nodiscard]] s32 unregisterMem(QObject* archive);
    // Always 0.
    s32 notifyMemChange();

signals:
    void signalMemChanged();

public slots:
    // Always 0.
    s32 wakeup();

protected:
    void run() override;

private:
    // Standard locks rather than Qt's, so that thread checkers see the hand-over.
    bool m_stop = false;
    std::condition_variable m_condition;
    std::mutex m_mutex;
    bool m_wake = false;
};

class MemGlobalThread {
public:
    // Creates and starts the memory thread; KLIB_E_FAIL when it exists or cannot be made.
    [[nodiscard]] static s32 prepareMemGlobalThread();
    // Always 0.
    static s32 unprepareMemGlobalThread();
    [[nodiscard]] static s32 registerObserver(QObject* observer);
    [[nodiscard]] static s32 unregisterObserver(QObject* observer);
    [[nodiscard]] static s32 registerMem(QObject* archive);
    [[nodiscard]] static s32 unregisterMem(QObject* archive);

    static MemThread* m_memThread;
};
