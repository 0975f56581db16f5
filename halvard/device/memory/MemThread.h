#pragma once
// The one memory thread of the program. Archives' update() reaches its wakeup() (queued, so on
// the thread that made it); each wake makes the thread emit signalMemChanged() once to the
// observers, whatever number of updates arrived before it ran.
#include "KLIB/klib_status.h"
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
    // The same for observers and archives of a known type: the compiler checks the observer's
    // slotMemChanged() and the archive's update().
    template <typename Observer>
    [[nodiscard]] s32 registerObserver(Observer* observer)
    {
        return change(observer,
                      [&] { return connect(this, &MemThread::signalMemChanged, observer, &Observer::slotMemChanged); });
    }
    template <typename Observer>
    [[nodiscard]] s32 unregisterObserver(Observer* observer)
    {
        return change(observer, [&] {
            return disconnect(this, &MemThread::signalMemChanged, observer, &Observer::slotMemChanged);
        });
    }
    template <typename Archive>
    [[nodiscard]] s32 registerMem(Archive* archive)
    {
        return change(archive, [&] {
            return connect(archive, &Archive::update, this, &MemThread::wakeup, Qt::QueuedConnection);
        });
    }
    template <typename Archive>
    [[nodiscard]] s32 unregisterMem(Archive* archive)
    {
        return change(archive, [&] { return disconnect(archive, &Archive::update, this, &MemThread::wakeup); });
    }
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
    // One connection made or undone under the thread's mutex: KLIB_E_FAIL for a null object or
    // when Qt refuses.
    template <typename Object, typename Change>
    s32 change(const Object* object, Change connection)
    {
        if (!object)
            return KLIB_E_FAIL_S32;
        std::lock_guard<std::mutex> hold(m_mutex);
        return connection() ? 0 : KLIB_E_FAIL_S32;
    }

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
    // The typed forms of MemThread's.
    template <typename Observer>
    [[nodiscard]] static s32 registerObserver(Observer* observer)
    {
        return m_memThread ? m_memThread->registerObserver(observer) : KLIB_E_FAIL_S32;
    }
    template <typename Observer>
    [[nodiscard]] static s32 unregisterObserver(Observer* observer)
    {
        return m_memThread ? m_memThread->unregisterObserver(observer) : KLIB_E_FAIL_S32;
    }
    template <typename Archive>
    [[nodiscard]] static s32 registerMem(Archive* archive)
    {
        return m_memThread ? m_memThread->registerMem(archive) : KLIB_E_FAIL_S32;
    }
    template <typename Archive>
    [[nodiscard]] static s32 unregisterMem(Archive* archive)
    {
        return m_memThread ? m_memThread->unregisterMem(archive) : KLIB_E_FAIL_S32;
    }

    static MemThread* m_memThread;
};
