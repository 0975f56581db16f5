// Tasks: each a POSIX thread with its own task flag. Threads are created with default
// attributes (the recorded priority and stack size stay data) and are always joined or detached.
#include "OSWRAP/oswrap_table.h"

#include "KLIB/klib_cfg.h"
#include "KLIB/oswrap_timer.h"

#include <cstring>

using namespace oswrap_detail;

namespace oswrap_detail {

TaskRecord sTaskInfo[OSWRAP_MAX_TASK_ID + 1];

OSWRAP_ID currentTaskId()
{
    pthread_t self = pthread_self();
    for (OSWRAP_ID id = 1; id <= OSWRAP_MAX_TASK_ID; ++id) {
        const TaskRecord& task = sTaskInfo[id];
        if (task.created && task.threadState == ThreadState::Running && pthread_equal(task.thread, self)) {
            return id;
        }
    }
    return 0;
}

} // namespace oswrap_detail

namespace {

const u32 TERMINATE_WAIT_MS = 5000;
const u32 TERMINATE_POLL_MS = 10;

// Sets up a task record; createRecord marks it created.
auto taskSetUp(const T_OSWRAP_CTSK* create)
{
    return [create](TaskRecord& task) {
        OSWRAP_ER opened = openFlag(task.taskFlag, OSWRAP_FLAG_ATTR_CLEAR, 0, "");
        if (opened != OSWRAP_E_OK) {
            return opened;
        }
        task.create = *create;
        task.create.name = nullptr;
        copyName(task.name, create->name);
        task.state = OSWRAP_TASK_STATE_DORMANT;
        task.terminateRequested = 0;
        task.threadState = ThreadState::None;
        task.detached = false;
        return opened;
    };
}

// Joins the thread that last left this task. The join runs with the module lock released: the
// thread may still be unwinding and its destructors may call the layer.
void joinExitedThread(ModuleLock& lock, TaskRecord& task)
{
    while (task.threadState == ThreadState::Exited) {
        pthread_t thread = task.thread;
        task.threadState = ThreadState::None;
        lock.unlock();
        pthread_join(thread, nullptr);
        lock.lock();
    }
}

// The calling thread leaves its task: the task becomes dormant and its terminator is told.
void leaveTask(TaskRecord& task)
{
    task.state = OSWRAP_TASK_STATE_DORMANT;
    task.terminateRequested = 0;
    task.threadState = task.detached ? ThreadState::None : ThreadState::Exited;
    task.detached = false;
    notifyTaskEnded();
}

// Thread start. No catch(...) and no noexcept anywhere on this path: oswrap_ExtTsk ends the
// thread by a forced unwind, which must pass through unhindered.
void* taskThread(void* raw)
{
    OSWRAP_ID id = static_cast<OSWRAP_ID>(reinterpret_cast<uintptr_t>(raw));
    OSWRAP_TASK_ENTRY entry;
    void* argument;
    {
        ModuleLock lock;
        entry = sTaskInfo[id].create.entry;
        argument = const_cast<void*>(sTaskInfo[id].startArgument);
    }
    entry(argument);
    // The entry returned without oswrap_ExtTsk: the task is dormant all the same, so that it can
    // be started again or deleted.
    ModuleLock lock;
    if (currentTaskId() == id) {
        leaveTask(sTaskInfo[id]);
    }
    return nullptr;
}

// Marks the caller's task dormant; false when the caller is no running task.
bool leaveCallingTask()
{
    ModuleLock lock;
    OSWRAP_ID id = currentTaskId();
    if (id == 0) {
        return false;
    }
    leaveTask(sTaskInfo[id]);
    return true;
}

} // namespace

namespace oswrap_detail {

OSWRAP_ER terminateTask(ModuleLock& lock, OSWRAP_ID id)
{
    TaskRecord& task = sTaskInfo[id];
    task.terminateRequested = 1;
    task.taskFlag.pattern |= OSWRAP_TERMINATE_BIT;
    if (!task.taskFlag.pipe.signal()) {
        task.terminateRequested = 0;
        return OSWRAP_E_SYS;
    }
    T_OSWRAP_TIMER timer = {};
    oswrap_svcStartOneshotTimerMs(&timer, TERMINATE_WAIT_MS);
    for (;;) {
        if (!task.created || !task.terminateRequested) {
            return OSWRAP_E_OK;
        }
        if (oswrap_svcCheckOneshotTimerMs(&timer) == OSWRAP_TIMER_TIME_REACHED) {
            return OSWRAP_E_TMOUT;
        }
        lock.waitTaskEnded(TERMINATE_POLL_MS);
    }
}

OSWRAP_ER deleteTask(ModuleLock& lock, OSWRAP_ID id)
{
    TaskRecord& task = sTaskInfo[id];
    if (!task.created) {
        return OSWRAP_E_NOEXS;
    }
    // A running thread would go on using the task's flag and record after they are freed.
    if (task.state == OSWRAP_TASK_STATE_RUNNING) {
        return OSWRAP_E_STATE;
    }
    joinExitedThread(lock, task);
    if (!task.created) {
        return OSWRAP_E_NOEXS;
    }
    if (task.state == OSWRAP_TASK_STATE_RUNNING) {
        return OSWRAP_E_STATE;
    }
    bool closed = closeFlag(task.taskFlag);
    task = TaskRecord();
    return closed ? OSWRAP_E_OK : OSWRAP_E_SYS;
}

void abandonTask(OSWRAP_ID id)
{
    TaskRecord& task = sTaskInfo[id];
    if (task.threadState == ThreadState::Exited) {
        pthread_detach(task.thread);
        task.threadState = ThreadState::None;
    } else if (task.threadState == ThreadState::Running && !task.detached) {
        pthread_detach(task.thread);
        task.detached = true;
    }
}

bool taskStillRunning(OSWRAP_ID id)
{
    return sTaskInfo[id].created && sTaskInfo[id].state == OSWRAP_TASK_STATE_RUNNING;
}

void resetTask(OSWRAP_ID id)
{
    TaskRecord& task = sTaskInfo[id];
    if (task.threadState == ThreadState::Exited) {
        pthread_detach(task.thread);
    }
    closeFlag(task.taskFlag);
    task = TaskRecord();
}

} // namespace oswrap_detail

OSWRAP_ER oswrap_CreTsk(OSWRAP_ID id, const T_OSWRAP_CTSK* create)
{
    if (!create || !create->entry) {
        return OSWRAP_E_ID;
    }
    return createAtId(sTaskInfo, OSWRAP_MAX_CRE_TASK_ID, id, taskSetUp(create));
}

OSWRAP_ER oswrap_AcreTsk(OSWRAP_ID* id, const T_OSWRAP_CTSK* create)
{
    if (!id || !create || !create->entry) {
        return OSWRAP_E_ID;
    }
    OSWRAP_ER result = createAtFreeId(sTaskInfo, OSWRAP_MAX_CRE_TASK_ID, id, taskSetUp(create));
    if (result == OSWRAP_E_NOID) {
        klib_cfg_dbgbrk("OSWRAP/oswrap_api_base", 1808);
    }
    return result;
}

OSWRAP_ER oswrap_StaTsk(OSWRAP_ID id, const void* argument)
{
    if (!isTableId(sTaskInfo, id)) {
        return OSWRAP_E_ID;
    }
    ModuleLock lock;
    TaskRecord& task = sTaskInfo[id];
    if (!task.created) {
        return OSWRAP_E_NOEXS;
    }
    if (task.state != OSWRAP_TASK_STATE_DORMANT) {
        return OSWRAP_E_STATE;
    }
    joinExitedThread(lock, task);
    if (!task.created) {
        return OSWRAP_E_NOEXS;
    }
    if (task.state != OSWRAP_TASK_STATE_DORMANT) {
        return OSWRAP_E_STATE;
    }
    task.startArgument = argument;
    pthread_t thread;
    // The new thread first takes the module lock, so it finds its record complete.
    if (pthread_create(&thread, nullptr, taskThread, reinterpret_cast<void*>(static_cast<uintptr_t>(id))) != 0) {
        return OSWRAP_E_SYS;
    }
    task.thread = thread;
    task.threadState = ThreadState::Running;
    task.detached = false;
    task.state = OSWRAP_TASK_STATE_RUNNING;
    return OSWRAP_E_OK;
}

OSWRAP_ER oswrap_ExtTsk()
{
    // No lock of any kind may be held here: pthread_exit unwinds the task's frames.
    if (!leaveCallingTask()) {
        return OSWRAP_E_NOEXS;
    }
    pthread_exit(nullptr);
}

OSWRAP_ER oswrap_TerTsk(OSWRAP_ID id)
{
    if (!isTableId(sTaskInfo, id)) {
        return OSWRAP_E_ID;
    }
    ModuleLock lock;
    if (!sTaskInfo[id].created) {
        return OSWRAP_E_NOEXS;
    }
    return terminateTask(lock, id);
}

OSWRAP_ER oswrap_endTask(OSWRAP_ID id)
{
    if (!isTableId(sTaskInfo, id)) {
        return OSWRAP_E_ID;
    }
    // The state is read under the same lock that sets the request: a task that leaves after the
    // look clears the request it was given, one that left before is never asked (it would never
    // answer).
    ModuleLock lock;
    for (;;) {
        if (!sTaskInfo[id].created) {
            return OSWRAP_E_NOEXS;
        }
        if (sTaskInfo[id].state != OSWRAP_TASK_STATE_RUNNING) {
            return OSWRAP_E_OK;
        }
        const OSWRAP_ER ended = terminateTask(lock, id);
        if (ended != OSWRAP_E_TMOUT) {
            return ended;
        }
    }
}

OSWRAP_ER oswrap_DelTsk(OSWRAP_ID id)
{
    if (!isTableId(sTaskInfo, id)) {
        return OSWRAP_E_ID;
    }
    ModuleLock lock;
    return deleteTask(lock, id);
}

OSWRAP_ER oswrap_GetTskId(OSWRAP_ID* id)
{
    if (!id) {
        return OSWRAP_E_ID;
    }
    ModuleLock lock;
    *id = currentTaskId();
    return OSWRAP_E_OK;
}

namespace {

// Changes a task flag and wakes the task; on a failed wake-up the old pattern comes back.
OSWRAP_ER changeTaskFlag(OSWRAP_ID id, u32 orBits, u32 andMask)
{
    return onCreatedRecord(sTaskInfo, id, OSWRAP_E_NOEXS, [orBits, andMask](TaskRecord& task) {
        u32 old = task.taskFlag.pattern;
        task.taskFlag.pattern = (old | orBits) & andMask;
        if (!task.taskFlag.pipe.signal()) {
            task.taskFlag.pattern = old;
            return OSWRAP_E_WAKEUP;
        }
        return OSWRAP_E_OK;
    });
}

} // namespace

OSWRAP_ER oswrap_VsetTfl(OSWRAP_ID id, u32 bits)
{
    return changeTaskFlag(id, bits, 0xFFFFFFFFu);
}

OSWRAP_ER oswrap_VclrTfl(OSWRAP_ID id, u32 mask)
{
    return changeTaskFlag(id, 0, mask);
}

OSWRAP_ER oswrap_VtwaiTfl(u32* bits, u32 pattern, s32 timeoutMs)
{
    return oswrap_VtwaiTflOrReadable(bits, pattern, timeoutMs, nullptr, 0);
}

OSWRAP_ER oswrap_VtwaiTflOrReadable(u32* bits, u32 pattern, s32 timeoutMs, const int* descriptors, u32 count)
{
    if (!bits || (count > 0 && !descriptors)) {
        return OSWRAP_E_ID;
    }
    Deadline deadline(timeoutMs);
    ModuleLock lock;
    OSWRAP_ID id = currentTaskId();
    if (id == 0) {
        return OSWRAP_E_NOEXS;
    }
    EventFlagRecord& flag = sTaskInfo[id].taskFlag;
    bool readable = false;
    for (;;) {
        // Bits already set satisfy the wait before any wake-up byte is waited for.
        if (flagSatisfied(flag.pattern, pattern, OSWRAP_WAIT_OR, true)) {
            u32 value = flag.pattern;
            flag.pattern = 0;
            flag.pipe.consume();
            if (value & OSWRAP_TERMINATE_BIT) {
                *bits = value & ~OSWRAP_TERMINATE_BIT;
                return OSWRAP_E_TERMINATE;
            }
            *bits = value;
            return OSWRAP_E_OK;
        }
        *bits = 0;
        if (readable) {
            return OSWRAP_E_OK;
        }
        OSWRAP_ER waited = waitOnPipe(lock, flag.pipe, deadline, true, descriptors, count, readable);
        if (waited != OSWRAP_E_OK) {
            return waited;
        }
    }
}

OSWRAP_ER oswrap_CheckReqTerminate()
{
    ModuleLock lock;
    OSWRAP_ID id = currentTaskId();
    if (id == 0) {
        return OSWRAP_E_NOTTASK;
    }
    return sTaskInfo[id].terminateRequested ? OSWRAP_E_OK : OSWRAP_E_STATE;
}

OSWRAP_ER oswrap_RefTsk(T_OSWRAP_RTSK* report, OSWRAP_ID id)
{
    if (!report) {
        return OSWRAP_E_ID;
    }
    char* nameBuffer = report->name;
    *report = T_OSWRAP_RTSK();
    if (!isTableId(sTaskInfo, id)) {
        return OSWRAP_E_ID;
    }
    ModuleLock lock;
    const TaskRecord& task = sTaskInfo[id];
    if (!task.created) {
        return OSWRAP_E_NOEXS;
    }
    report->extendedInfo = task.create.extendedInfo;
    report->state = task.state;
    report->terminateRequest = task.terminateRequested;
    report->taskFlagPattern = task.taskFlag.pattern;
    report->entry = task.create.entry;
    report->priority = task.create.priority;
    report->stackArea = task.create.stackArea;
    report->name = nameBuffer;
    if (nameBuffer && nameBuffer != reinterpret_cast<char*>(~uintptr_t(0))) {
        std::memcpy(nameBuffer, task.name, sizeof task.name);
    }
    return OSWRAP_E_OK;
}

namespace {

OSWRAP_ER unsupportedOnTask(OSWRAP_ID id)
{
    return onCreatedRecord(sTaskInfo, id, OSWRAP_E_NOEXS, [](TaskRecord&) { return OSWRAP_E_NOSPT; });
}

} // namespace

OSWRAP_ER oswrap_SusTsk(OSWRAP_ID id)
{
    return unsupportedOnTask(id);
}

OSWRAP_ER oswrap_RsmTsk(OSWRAP_ID id)
{
    return unsupportedOnTask(id);
}

OSWRAP_ER oswrap_RsmTskFromISR(OSWRAP_ID id)
{
    return unsupportedOnTask(id);
}

OSWRAP_ER oswrap_VinqTsk(OSWRAP_ID* id, const char* name)
{
    return findByName(sTaskInfo, id, name, OSWRAP_E_NOEXS);
}
