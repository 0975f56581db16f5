// Start and end of the task layer, and the calls that touch no table.
#include "OSWRAP/oswrap_internal.h"

#include "KLIB/klib_text.h"

#include <cerrno>
#include <cstring>
#include <sched.h>
#include <time.h>

using namespace oswrap_detail;

namespace oswrap_detail {

bool gl_isReady = false;

void copyName(char (&stored)[OSWRAP_NAME_LENGTH + 1], const char* name)
{
    std::memset(stored, 0, sizeof stored);
    if (name) {
        (void)klib_strncpy(stored, name, OSWRAP_NAME_LENGTH); // longer names are cut by design
    }
}

bool nameMatches(const char* stored, const char* sought)
{
    return klib_strncmp(stored, sought, OSWRAP_NAME_LENGTH) == 0;
}

} // namespace oswrap_detail

namespace {

bool anyTaskStillRunning()
{
    for (OSWRAP_ID id = 1; id <= OSWRAP_MAX_TASK_ID; ++id) {
        if (taskStillRunning(id)) {
            return true;
        }
    }
    return false;
}

// Terminates and deletes one task; false when its thread would not end and had to be left.
bool endTask(ModuleLock& lock, OSWRAP_ID id)
{
    if (!sTaskInfo[id].created) {
        return true;
    }
    terminateTask(lock, id);
    if (deleteTask(lock, id) != OSWRAP_E_OK && taskStillRunning(id)) {
        abandonTask(id);
        return false;
    }
    return true;
}

} // namespace

OSWRAP_ER oswrap_init()
{
    ModuleLock lock;
    // A thread left running by an earlier oswrap_exit still owns its task record.
    if (gl_isReady || anyTaskStillRunning()) {
        return OSWRAP_E_STATE;
    }
    resetSemaphores(false);
    resetEventFlags();
    resetMailboxes();
    for (OSWRAP_ID id = 0; id <= OSWRAP_MAX_TASK_ID; ++id) {
        resetTask(id);
    }
    gl_isReady = true;
    return OSWRAP_E_OK;
}

OSWRAP_ER oswrap_exit()
{
    ModuleLock lock;
    if (!gl_isReady) {
        return OSWRAP_E_STATE;
    }
    bool allEnded = true;
    for (OSWRAP_ID id = OSWRAP_MAX_CRE_TASK_ID + 1; id <= OSWRAP_MAX_TASK_ID; ++id) {
        allEnded = endTask(lock, id) && allEnded;
    }
    for (OSWRAP_ID id = OSWRAP_MAX_CRE_TASK_ID; id >= 1; --id) {
        allEnded = endTask(lock, id) && allEnded;
    }
    resetEventFlags();
    resetMailboxes();
    resetSemaphores(true);
    // The record of a task whose thread would not end stays, so that the thread still finds its
    // flag and can leave through oswrap_ExtTsk.
    for (OSWRAP_ID id = 0; id <= OSWRAP_MAX_TASK_ID; ++id) {
        if (!taskStillRunning(id)) {
            resetTask(id);
        }
    }
    gl_isReady = false;
    return allEnded ? OSWRAP_E_OK : OSWRAP_E_TMOUT;
}

OSWRAP_ER oswrap_os_start()
{
    return OSWRAP_E_NOSPT;
}

OSWRAP_ER oswrap_VsysClk()
{
    return OSWRAP_E_NOSPT;
}

OSWRAP_ER oswrap_RefSys()
{
    return OSWRAP_E_NOSPT;
}

OSWRAP_ER oswrap_RotRdq()
{
    return OSWRAP_E_OK;
}

OSWRAP_ER oswrap_yield()
{
    sched_yield();
    return OSWRAP_E_OK;
}

OSWRAP_ER oswrap_WaiTsk(u32 ms)
{
    timespec left{};
    left.tv_sec = static_cast<time_t>(ms / 1000);
    left.tv_nsec = static_cast<long>(ms % 1000) * 1000000L;
    while (clock_nanosleep(CLOCK_MONOTONIC, 0, &left, &left) == EINTR) {
    }
    return OSWRAP_E_OK;
}

u32 oswrap_CnvSysClk(u32 ms)
{
    return ms;
}

u32 oswrap_CnvSysClkToMsec(u32 ticks)
{
    return ticks;
}
