#include "FrameRecovery/ThreadStartBootp.h"

#include "Shared/UpgradeEnv.h"

#include <cstring>
#include <utility>

namespace {

WorkerSlot& bootpSlot()
{
    static WorkerSlot slot;
    return slot;
}

} // namespace

ThreadStartBootp::ThreadStartBootp(std::shared_ptr<WorkerLink> link, UpgradeEnv* env, std::string interfaceName)
    : wxThread(wxTHREAD_DETACHED), m_link(std::move(link)), m_env(env), m_interfaceName(std::move(interfaceName))
{
}

void ThreadStartBootp::StopBootp()
{
    m_link->stop = true;
    (void)bootp_server_stop();
}

int32_t ThreadStartBootp::GetBootpServerState() const
{
    return bootp_server_get_state();
}

void ThreadStartBootp::SendEventBootpUpdateStatus(const bootp_status_detail* detail)
{
    bootp_status_detail& copy = m_ring[m_ringIndex];
    std::memcpy(&copy, detail, sizeof copy);
    m_ringIndex = (m_ringIndex + 1) % RFL_BOOTP_RING_SIZE;
    (void)m_link->post(RFL_ID_BOOTP_STATUS, &copy, sizeof copy);
}

void ThreadStartBootp::cb_BootpUpdateStatus(void* worker, const bootp_status_detail* detail)
{
    static_cast<ThreadStartBootp*>(worker)->SendEventBootpUpdateStatus(detail);
}

wxThread::ExitCode ThreadStartBootp::Entry()
{
    {
        WorkerSlotHold hold(bootpSlot(), m_link->stop);
        if (!hold.held()) {
            // Stopped before the previous run let go: nothing was added, nothing to remove.
        } else if (m_interfaceName.empty()) {
            bootp_status_detail detail{};
            detail.kind = BOOTP_STATUS_KIND_ERROR;
            std::strcpy(detail.text, "ERROR: No primary interface configured.\n");
            bootp_server_update_status(nullptr, detail.kind, "%s", detail.text);
            SendEventBootpUpdateStatus(&detail);
        } else {
            // A stop asked for while this run waited for the slot applies to this run; one that
            // came when no run was active does not.
            bootp_server_reset();
            if (m_link->stop)
                (void)bootp_server_stop();
            (void)bootp_server_main(cb_BootpUpdateStatus, this, &m_env->m_bootp, &m_env->m_devices,
                                    m_interfaceName.c_str());
        }
    }
    m_link->markFinished();
    return nullptr;
}
