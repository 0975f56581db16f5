#include "fwupdate/tftp/tftp_task.h"

#include "KLIB/klib_cfg.h"
#include "KLIB/oswrap_timer.h"
#include "OSWRAP/oswrap.h"
#include "KLIB/klib_status.h"

#include <atomic>
#include <cstring>

namespace {
const char* const SOURCE_PATH = "fwupdate/tftp/tftp_task";

u16 gl_TaskId = 0;
std::atomic<u16> gl_hMySemId(0);
s32 gl_terminateRequest = 0;                // guarded by "TFTPPARENT"
void (*glpf_terminateCallback)() = nullptr; // read by the task after it saw the request
std::atomic<s32> gl_startupFlag(0);
TFTPTaskIF* gp_TftpTaskInterface = &dummyIf; // guarded by "TFTPPARENT"

void tftp_TskMain(void*)
{
    gl_startupFlag.store(1);
    const u16 semaphore = gl_hMySemId.load();
    // Retransmissions are driven by this tick; it also runs while sockets keep the task busy, so
    // that a stalled transfer is served even while another one streams.
    T_OSWRAP_TIMER tick;
    std::memset(&tick, 0, sizeof tick);
    oswrap_svcStartOneshotTimerMs(&tick, TFTP_TASK_TICK_MS);
    // The transfers' own sockets, read on this task: a block goes out as its ACK is read, with no
    // other thread in between.
    int descriptors[TFTP_TASK_DESCRIPTOR_LIMIT];
    u32 descriptorCount = 0;
    for (;;) {
        u32 bits = 0;
        const OSWRAP_ER waited = oswrap_VtwaiTflOrReadable(&bits, TFTP_TASK_EVENT_PARENT | TFTP_TASK_EVENT_CHILD,
                                                           TFTP_TASK_TICK_MS, descriptors, descriptorCount);
        KLIB_CHECK_LOCK(oswrap_WaiSem(semaphore));
        if (gl_terminateRequest != 0 || waited == OSWRAP_E_TERMINATE)
            break;
        TFTPTaskIF* const task = gp_TftpTaskInterface;
        // The passes' results are only summaries: the server reports each failed transfer to
        // its owner and in the log itself, and the task serves the next pass either way.
        if (waited == OSWRAP_E_OK) {
            if (bits & TFTP_TASK_EVENT_PARENT)
                (void)task->runParentCallback();
            if ((bits & TFTP_TASK_EVENT_CHILD) || bits == 0)
                (void)task->runChildCallback();
        }
        if (waited == OSWRAP_E_TMOUT || oswrap_svcCheckOneshotTimerMs(&tick) == OSWRAP_TIMER_TIME_REACHED) {
            (void)task->runRegularCallback(TFTP_TASK_TICK_MS);
            oswrap_svcStartOneshotTimerMs(&tick, TFTP_TASK_TICK_MS);
        }
        descriptorCount = task->receiveDescriptors(descriptors, TFTP_TASK_DESCRIPTOR_LIMIT);
        KLIB_CHECK_LOCK(oswrap_SigSem(semaphore));
    }
    KLIB_CHECK_LOCK(oswrap_SigSem(semaphore));
    if (glpf_terminateCallback != nullptr)
        glpf_terminateCallback();
    KLIB_CHECK_LOCK(oswrap_WaiSem(semaphore));
    gl_terminateRequest = 0;
    KLIB_CHECK_LOCK(oswrap_SigSem(semaphore));
    oswrap_ExtTsk();
}
} // namespace

DummyTFTPTask dummyIf;

s32 DummyTFTPTask::runRegularCallback(unsigned int)
{
    return KLIB_E_FAIL_S32;
}

s32 DummyTFTPTask::runParentCallback()
{
    return KLIB_E_FAIL_S32;
}

s32 DummyTFTPTask::runChildCallback()
{
    return KLIB_E_FAIL_S32;
}

TFTPTaskLock::TFTPTaskLock() : OswrapSemaphoreHold(gl_hMySemId.load()) {}

s32 tftp_task_startup(TFTPTaskIF* owner, unsigned short* taskId)
{
    if (owner == nullptr || taskId == nullptr)
        return KLIB_E_FAIL_S32;
    if (gl_TaskId == 0) {
        if (gl_hMySemId.load() == 0) {
            T_OSWRAP_CSEM semaphore;
            std::memset(&semaphore, 0, sizeof semaphore);
            semaphore.initialCount = 1;
            semaphore.name = "TFTPPARENT";
            u16 id = 0;
            if (oswrap_AcreSem(&id, &semaphore) != OSWRAP_E_OK)
                return KLIB_E_FAIL_S32;
            gl_hMySemId.store(id);
        }
        T_OSWRAP_CTSK task;
        std::memset(&task, 0, sizeof task);
        task.entry = tftp_TskMain;
        task.priority = 13;
        task.stackSize = 16000;
        task.name = "TFTP";
        u16 id = 0;
        if (oswrap_AcreTsk(&id, &task) != OSWRAP_E_OK)
            return KLIB_E_FAIL_S32;
        gl_TaskId = id;
    }
    if (oswrap_StaTsk(gl_TaskId, nullptr) != OSWRAP_E_OK) {
        klib_cfg_dbgbrk(SOURCE_PATH, __LINE__);
        return KLIB_E_FAIL_S32;
    }
    *taskId = gl_TaskId;
    TFTPTaskLock lock;
    gp_TftpTaskInterface = owner;
    return 0;
}

s32 tftpTsk_terminate(void (*callback)())
{
    glpf_terminateCallback = callback;
    {
        TFTPTaskLock lock;
        gl_terminateRequest = 1;
        gp_TftpTaskInterface = &dummyIf;
    }
    if (gl_TaskId != 0) {
        // A task that ended on its own already is deleted all the same; nothing else to undo.
        (void)oswrap_TerTsk(gl_TaskId);
        (void)oswrap_DelTsk(gl_TaskId);
    }
    gl_TaskId = 0;
    // A request that found no task must not end the next server's task at its first pass.
    TFTPTaskLock lock;
    gl_terminateRequest = 0;
    return 0;
}
