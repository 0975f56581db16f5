/*
 * Runs one device search away from the GUI thread. Entry blocks in the find call, whose callback
 * gets the thread object as its context and posts a copy of each status to the page. When the find
 * returns, the shared end object is signalled, and a waiter needs only that object. A stop request
 * names no particular thread, so a finder should have ended before the next is built.
 */
#include "FrameUpgrade/ThreadFind.h"

#include "Shared/RawClientData.h"

#include <chrono>

namespace {

void cb_FindUpdateStatus(void* context, const find_status_detail_t* status)
{
    static_cast<ThreadFind*>(context)->SendEventFindUpdateStatus(*status);
}

} // namespace

void FindThreadEnd::signal()
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        ended = true;
    }
    cv.notify_all();
}

bool FindThreadEnd::wait(int timeoutMs)
{
    std::unique_lock<std::mutex> lock(mutex);
    // The flag is tested before sleeping, so a signal that came before the wait is not missed, and
    // a spurious wake-up does not count as the end.
    return cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return ended; });
}

ThreadFind::ThreadFind(wxEvtHandler* frame, std::shared_ptr<FindThreadEnd> end, device_set_s* set, tftp_env_t* tftp,
                       int browseMode, uint32_t interfaceIndex)
    : wxThread(wxTHREAD_DETACHED), m_frame(frame), m_end(std::move(end)), m_set(set), m_tftp(tftp),
      m_browseMode(browseMode), m_interfaceIndex(interfaceIndex)
{
    // Cleared at construction and not in Entry, so that a stop requested before the thread gets to
    // run is kept.
    upgrade_be_find_clear_stop();
}

void ThreadFind::StopFind()
{
    upgrade_be_find_stop();
}

void ThreadFind::SendEventFindUpdateStatus(const find_status_detail_t& status)
{
    // Each event its own copy: this thread and its memory are gone soon after the last one.
    auto* event = new wxCommandEvent(wxEVT_TEXT, RFL_ID_FIND_STATUS);
    event->SetClientObject(new RawClientData(&status, sizeof(status)));
    wxQueueEvent(m_frame, event);
}

wxThread::ExitCode ThreadFind::Entry()
{
    upgrade_be_find_devices(this, cb_FindUpdateStatus, m_set, m_tftp, m_browseMode, m_interfaceIndex);
    std::shared_ptr<FindThreadEnd> end = m_end;
    end->signal();
    return nullptr;
}
