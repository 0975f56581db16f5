/*
 * Couples a page to its detached worker, and each worker to the next of its kind. Here page and
 * finished change only under the link's mutex, while stop and updateWaiting are atomics. A
 * WorkerSlot is a busy flag with a condition variable, taken in acquire and given back in release.
 */
#include "Shared/WorkerLink.h"

#include "Shared/RawClientData.h"

#include <chrono>
#include <wx/event.h>

bool WorkerLink::waitFinished(int timeoutMs)
{
    std::unique_lock<std::mutex> lock(mutex);
    return ended.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return finished; });
}

void WorkerLink::markFinished()
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        finished = true;
    }
    ended.notify_all();
}

void WorkerLink::detach()
{
    std::lock_guard<std::mutex> lock(mutex);
    page = nullptr;
    stop = true;
}

bool WorkerLink::post(int id, const void* block, size_t size)
{
    std::lock_guard<std::mutex> lock(mutex);
    if (page == nullptr)
        return false;
    auto* event = new wxCommandEvent(wxEVT_TEXT, id);
    if (block != nullptr)
        event->SetClientObject(new RawClientData(block, size));
    // Queued with the mutex still held, so detach cannot clear the page between the test above and
    // this call.
    wxQueueEvent(page, event);
    return true;
}

bool WorkerLink::postUpdate(int id)
{
    // The exchange also tells whether the flag was set already: of two calls before updateTaken,
    // only the first posts.
    if (updateWaiting.exchange(true))
        return false;
    if (post(id))
        return true;
    // No event went out to bring an updateTaken, so a flag left set would hold back later updates.
    updateWaiting = false;
    return false;
}

bool WorkerSlot::acquire(const std::atomic<bool>& stop)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // The stop request is not tied to this mutex: look at it again every 100 ms.
    while (m_busy) {
        if (stop)
            return false;
        m_free.wait_for(lock, std::chrono::milliseconds(100));
    }
    if (stop)
        return false;
    m_busy = true;
    return true;
}

void WorkerSlot::release()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_busy = false;
    }
    m_free.notify_all();
}

bool WorkerSlot::waitIdle(int timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_free.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return !m_busy; });
}
