/*
 * Runs one browse on a detached thread and passes its reports to the page. Entry hands
 * browse_start a plain callback with this object as its user pointer, and each report travels from
 * there through the shared link.
 */
#include "FrameBrowse/ThreadBrowse.h"

#include <utility>

ThreadBrowse::ThreadBrowse(std::shared_ptr<WorkerLink> link, uint16_t* type1Count, uint16_t* type2Count,
                           safe_mode_handler_set_s* set, uint32_t interfaceIndex)
    : wxThread(wxTHREAD_DETACHED), m_link(std::move(link)), m_type1Count(type1Count), m_type2Count(type2Count),
      m_set(set), m_interfaceIndex(interfaceIndex)
{
}

void ThreadBrowse::StopBrowse()
{
    m_link->stop = true;
}

void ThreadBrowse::SendEventBrowseUpdateStatus(const browse_status_detail_t* detail)
{
    (void)m_link->post(RFL_ID_BROWSE_STATUS, detail, sizeof(*detail));
}

void ThreadBrowse::cb_BrowseUpdateStatus(void* worker, const browse_status_detail_t* detail)
{
    static_cast<ThreadBrowse*>(worker)->SendEventBrowseUpdateStatus(detail);
}

wxThread::ExitCode ThreadBrowse::Entry()
{
    const browse_client client{this, cb_BrowseUpdateStatus, &m_link->stop};
    (void)browse_start(&client, m_type1Count, m_type2Count, m_set, m_interfaceIndex);
    // Comes after browse_start has returned, so whoever waits on the link finds the counts and the
    // set no longer being written.
    m_link->markFinished();
    return nullptr;
}
