#pragma once
// What a page and its detached worker share: the page the worker reports to (cleared by the page
// when it stops the worker or goes, so nothing is posted to a page that no longer exists), the
// stop request, and whether the worker has let go of everything it used. The page never touches
// the worker object itself, which deletes itself when its thread ends.
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <mutex>

class wxEvtHandler;

struct WorkerLink {
    std::mutex mutex;
    std::condition_variable ended;
    wxEvtHandler* page = nullptr; // cleared by the page when it stops the worker
    std::atomic<bool> stop{false};
    bool finished = false;                  // the worker has let go of its sockets, environment and records
    std::atomic<bool> updateWaiting{false}; // an event of postUpdate not yet taken by the page

    // Waits up to timeoutMs for the worker to finish; true when it has.
    [[nodiscard]] bool waitFinished(int timeoutMs);
    // Called by the worker last.
    void markFinished();
    // Clears the page and asks the worker to stop.
    void detach();
    // Posts a text-updated command event with the id to the page, carrying a RawClientData copy
    // of the block when one is given; false when the page has gone.
    [[nodiscard]] bool post(int id, const void* block = nullptr, size_t size = 0);
    // Posts an event without data that says "look again" (a table changed), unless one is still
    // waiting for the page: a worker that changes what the page shows faster than the page draws
    // it leaves one event in the queue, not one per change. False when none was posted.
    [[nodiscard]] bool postUpdate(int id);
    // The page took the waiting event; it calls this before it looks, so that a change made
    // after the look brings a new event.
    void updateTaken() { updateWaiting = false; }
};

// One worker of a kind at a time: their state words and contexts are process-wide. A new worker
// waits here until the previous one of its kind has ended.
class WorkerSlot {
public:
    // Waits until no other worker holds the slot and takes it; false (not taken) when stop is set
    // while waiting.
    [[nodiscard]] bool acquire(const std::atomic<bool>& stop);
    void release();
    // Waits up to timeoutMs until no worker holds the slot; true when none does.
    [[nodiscard]] bool waitIdle(int timeoutMs);

private:
    std::mutex m_mutex;
    std::condition_variable m_free;
    bool m_busy = false;
};

// Holds a slot for one scope.
class WorkerSlotHold {
public:
    WorkerSlotHold(WorkerSlot& slot, const std::atomic<bool>& stop) : m_slot(slot), m_held(slot.acquire(stop)) {}
    ~WorkerSlotHold()
    {
        if (m_held)
            m_slot.release();
    }
    WorkerSlotHold(const WorkerSlotHold&) = delete;
    WorkerSlotHold& operator=(const WorkerSlotHold&) = delete;
    bool held() const { return m_held; }

private:
    WorkerSlot& m_slot;
    bool m_held;
};
