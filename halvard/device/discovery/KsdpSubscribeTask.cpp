#include "device/discovery/KsdpSubscribeTask.h"

#include "device/discovery/ScpRecorder.h"

namespace {

const u32 kWaitPattern = 0xE0000;
const s32 kRetryMs = 100;

} // namespace

OSWRAP_ID KsdpSubscribeTask::m_hTaskId = 0;

s32 KsdpSubscribeTask::startup()
{
    T_OSWRAP_CTSK create = {};
    create.entry = &KsdpSubscribeTask::taskMain;
    create.priority = 12;
    create.stackSize = 4096;
    create.name = "KSDPSUBSCRIBE";
    OSWRAP_ID id = 0;
    if (oswrap_AcreTsk(&id, &create) == OSWRAP_E_OK) {
        m_hTaskId = id;
        // A task that did not start holds no subscription; cleanup deletes it all the same.
        (void)oswrap_StaTsk(id, nullptr);
    }
    return 0;
}

s32 KsdpSubscribeTask::cleanup()
{
    if (m_hTaskId != 0) {
        // A task that ended on its own already is deleted all the same; nothing else to undo.
        (void)oswrap_TerTsk(m_hTaskId);
        (void)oswrap_DelTsk(m_hTaskId);
    }
    m_hTaskId = 0;
    return 0;
}

void KsdpSubscribeTask::taskMain(void*)
{
    u32 bits = 0;
    while (ksdp_subscribe(&KsdpSubscribeTask::callback_KsdpEvent) != KSDP_OK) {
        if (oswrap_VtwaiTfl(&bits, kWaitPattern, kRetryMs) == OSWRAP_E_TERMINATE) {
            oswrap_ExtTsk();
            return;
        }
    }
    while (oswrap_VtwaiTfl(&bits, kWaitPattern, OSWRAP_TIMEOUT_FOREVER) != OSWRAP_E_TERMINATE) {
    }
    oswrap_ExtTsk();
}

void KsdpSubscribeTask::callback_KsdpEvent(const _KSDP_HOST_INFO* host, unsigned char event)
{
    getStaticScpRecorder()->reportConnection(host, event);
}
