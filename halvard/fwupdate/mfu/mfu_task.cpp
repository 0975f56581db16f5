/*
 * Runs one task that hands row wakeups and a regular kick to the attached callback interface. The
 * semaphore guards the interface pointer and the terminate flag, and is held for a whole cycle of
 * calls, so a swap of the interface falls between cycles. Startup makes the semaphore once and
 * keeps it, while the task is deleted by each terminate and made anew by the next startup.
 */
#include "fwupdate/mfu/mfu_task.h"

#include "AppLog/hlvdLogger.h"
#include "KLIB/klib_cfg.h"
#include "KLIB/klib_status.h"
#include "KLIB/oswrap_timer.h"

#include <atomic>
#include <cstring>

namespace {

const u32 kTerminateBitIndex = 16;
// The terminate bit is left out of the wait pattern; that request arrives as the result
// OSWRAP_E_TERMINATE instead.
const u32 kAllRowBits = ~OSWRAP_TERMINATE_BIT;

DummyMfuCallbackIF gl_dummy;
u16 gl_taskId = 0; // GUI thread (startup and terminate) only
std::atomic<u16> gl_semaphore(0);
MfuCallbackIF* gl_callback = &gl_dummy; // guarded by "MFUTASK"
bool gl_terminateRequest = false;       // guarded by "MFUTASK"
void (*gl_onTerminated)() = nullptr;    // read by the task after it saw the request

} // namespace

s32 DummyMfuCallbackIF::tskRunCallback(u8 row)
{
    return static_cast<s32>(KLIB_E_FAIL + row);
}

s32 DummyMfuCallbackIF::tskRegularKick()
{
    return KLIB_E_FAIL_S32;
}

u32 mfu_rowBit(u8 row)
{
    if (row > MFU_ROW_MAX) {
        return 0;
    }
    // Rows from 16 up skip the reserved bit: row 15 gives 0x8000, row 16 gives 0x20000 and row 30
    // gives 0x80000000.
    return row < kTerminateBitIndex ? 1u << row : 1u << (row + 1);
}

u8 mfu_bitRow(u32 bitIndex)
{
    if (bitIndex < kTerminateBitIndex) {
        return static_cast<u8>(bitIndex);
    }
    if (bitIndex > kTerminateBitIndex && bitIndex < 32) {
        return static_cast<u8>(bitIndex - 1);
    }
    // Above MFU_ROW_MAX, so the task's loop passes over such a bit.
    return 0xFF;
}

MfuTaskLock::MfuTaskLock() : OswrapSemaphoreHold(gl_semaphore.load()) {}

void mfu_TskMain(void*)
{
    const u16 semaphore = gl_semaphore.load();
    T_OSWRAP_TIMER kick = {};
    (void)oswrap_svcStartOneshotTimerMs(&kick, MFU_TASK_KICK_MS);
    for (;;) {
        u32 bits = 0;
        const OSWRAP_ER waited = oswrap_VtwaiTfl(&bits, kAllRowBits, MFU_TASK_WAIT_MS);
        KLIB_CHECK_LOCK(oswrap_WaiSem(semaphore));
        // The loop is left with the semaphore held; the release after the loop belongs to this
        // take.
        if (gl_terminateRequest || waited == OSWRAP_E_TERMINATE) {
            break;
        }
        bool kickDue = false;
        // Restarted from now, so missed kicks are not made up: a cycle of 350 ms is followed by
        // one kick, not three.
        if (oswrap_svcCheckOneshotTimerMs(&kick) == OSWRAP_TIMER_TIME_REACHED) {
            (void)oswrap_svcStartOneshotTimerMs(&kick, MFU_TASK_KICK_MS);
            kickDue = true;
        }
        MfuCallbackIF* const callback = gl_callback;
        if (waited == OSWRAP_E_OK) {
            for (u32 bit = 0; bit < 32; ++bit) {
                const u8 row = mfu_bitRow(bit);
                if ((bits & (1u << bit)) != 0 && row <= MFU_ROW_MAX) {
                    (void)callback->tskRunCallback(row);
                }
            }
        }
        if (kickDue) {
            (void)callback->tskRegularKick();
        }
        KLIB_CHECK_LOCK(oswrap_SigSem(semaphore));
    }
    // Released before onTerminated runs, so that function can take MfuTaskLock itself without
    // nesting it.
    KLIB_CHECK_LOCK(oswrap_SigSem(semaphore));
    if (gl_onTerminated != nullptr) {
        gl_onTerminated();
    }
    KLIB_CHECK_LOCK(oswrap_WaiSem(semaphore));
    gl_terminateRequest = false;
    KLIB_CHECK_LOCK(oswrap_SigSem(semaphore));
    oswrap_ExtTsk();
}

s32 mfu_task_startup(MfuCallbackIF* callback, u16* taskId)
{
    if (callback == nullptr || taskId == nullptr) {
        return KLIB_E_FAIL_S32;
    }
    if (gl_semaphore.load() == 0) {
        T_OSWRAP_CSEM semaphore;
        std::memset(&semaphore, 0, sizeof semaphore);
        semaphore.initialCount = 1;
        semaphore.name = "MFUTASK";
        u16 id = 0;
        if (oswrap_AcreSem(&id, &semaphore) != OSWRAP_E_OK) {
            hlvdLogger_addLog("[ERROR] Failed to create semaphore.  mfu_task_startup()");
            return KLIB_E_FAIL_S32;
        }
        gl_semaphore.store(id);
    }
    // An id left by a startup whose task was created but not started is used again here.
    if (gl_taskId == 0) {
        T_OSWRAP_CTSK task;
        std::memset(&task, 0, sizeof task);
        task.entry = mfu_TskMain;
        task.priority = 13;
        task.stackSize = 16000;
        task.name = "MFU";
        u16 id = 0;
        if (oswrap_AcreTsk(&id, &task) != OSWRAP_E_OK) {
            hlvdLogger_addLog("[ERROR] Failed to create task.  mfu_task_startup()");
            return KLIB_E_FAIL_S32;
        }
        gl_taskId = id;
    }
    const OSWRAP_ER started = oswrap_StaTsk(gl_taskId, nullptr);
    if (started != OSWRAP_E_OK) {
        return KLIB_E_FAIL_S32;
    }
    *taskId = gl_taskId;
    // The task is already running and calls the dummy until this lock is granted and the pointer
    // swapped.
    MfuTaskLock lock;
    gl_callback = callback;
    return static_cast<s32>(started);
}

s32 mfuTsk_terminate(void (*onTerminated)())
{
    gl_onTerminated = onTerminated;
    {
        // Taking the lock waits for the cycle under way, so after this block no call reaches the
        // old interface. The block must close before oswrap_endTask: the task needs the semaphore
        // to see the request, and waiting for its end while holding it would block both.
        MfuTaskLock lock;
        gl_terminateRequest = true;
        gl_callback = &gl_dummy;
    }
    if (gl_taskId != 0) {
        // The task may already have seen the request and left: asking a dormant task to end
        // would wait for an answer that never comes. A running one ends after its cycle, however
        // long that takes.
        (void)oswrap_endTask(gl_taskId);
        (void)oswrap_DelTsk(gl_taskId);
    }
    gl_taskId = 0;
    // A request that found no task must not end the next engine's task at its first pass.
    MfuTaskLock lock;
    gl_terminateRequest = false;
    return 0;
}
