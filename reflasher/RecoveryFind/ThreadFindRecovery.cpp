/*
 * Runs one recovery finder on a worker thread and turns its plain function callbacks into events
 * posted through the shared link. The finder gets this object as its user pointer, and the static
 * callbacks cast it back.
 */
#include "RecoveryFind/ThreadFindRecovery.h"

#include <utility>

ThreadFindRecovery::ThreadFindRecovery(std::shared_ptr<WorkerLink> link, device_set_s* table, uint32_t interfaceIndex)
    : wxThread(wxTHREAD_DETACHED), m_link(std::move(link)), m_table(table), m_interfaceIndex(interfaceIndex)
{
}

void ThreadFindRecovery::StopFind()
{
    m_link->stop = true;
}

void ThreadFindRecovery::SendEventRecoveryFindUpdateStatus(const recovery_find_status_detail_t* detail)
{
    (void)m_link->post(RFL_ID_RECOVERY_FIND_STATUS, detail, sizeof(*detail));
}

void ThreadFindRecovery::SendEventRecoveryFindUpdate()
{
    (void)m_link->postUpdate(RFL_ID_RECOVERY_FIND_UPDATE);
}

void ThreadFindRecovery::cb_RecoveryFindUpdateStatus(void* worker, const recovery_find_status_detail_t* detail)
{
    static_cast<ThreadFindRecovery*>(worker)->SendEventRecoveryFindUpdateStatus(detail);
}

void ThreadFindRecovery::cb_RecoveryFindUpdate(void* worker)
{
    static_cast<ThreadFindRecovery*>(worker)->SendEventRecoveryFindUpdate();
}

wxThread::ExitCode ThreadFindRecovery::Entry()
{
    // The stop flag lives in the link, which this thread's shared_ptr keeps alive for the whole
    // run even if the page drops its own.
    const recovery_find_client client{this, cb_RecoveryFindUpdateStatus, cb_RecoveryFindUpdate, &m_link->stop};
    (void)recovery_find_start(&client, m_table, m_interfaceIndex);
    // Marked only once the finder has returned, so this thread no longer touches the table.
    m_link->markFinished();
    return nullptr;
}
