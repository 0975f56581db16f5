#pragma once
// Task layer: numbered tasks, semaphores, event flags and mailboxes in the uITRON manner, mapped
// onto POSIX threads. A task is a thread, a semaphore a mutex, and every blocking wait is a poll
// on a pipe that the signalling side writes one byte into. All objects live in fixed tables
// under one module lock. The polled millisecond timers are in "KLIB/oswrap_timer.h".
#include "KLIB/ktypes.h"

#include <cstdint>

typedef u16 OSWRAP_ID; // 0 means none
typedef u32 OSWRAP_ER;

enum : OSWRAP_ER {
    OSWRAP_E_OK = 0,
    OSWRAP_E_WAKEUP = 0x80000000,    // a wake-up byte could not be written (task flags, mailboxes)
    OSWRAP_E_NOSPT = 0x80000002,     // service not supported on this platform
    OSWRAP_E_ID = 0x80000005,        // id out of range or NULL argument
    OSWRAP_E_MBXID = 0x80000006,     // mailbox id out of range (send and receive)
    OSWRAP_E_NOEXS = 0x80000007,     // task or mailbox not created, or the caller is no task
    OSWRAP_E_STATE = 0x80000008,     // object (not) created, task not dormant, layer state
    OSWRAP_E_NOTTASK = 0x80000009,   // the caller is no task (oswrap_CheckReqTerminate)
    OSWRAP_E_TMOUT = 0x8000000c,     // time-out, or a poll whose pattern is not met
    OSWRAP_E_NONAME = 0x8000000e,    // no object of that name
    OSWRAP_E_NOID = 0x80000010,      // no free id
    OSWRAP_E_TERMINATE = 0x80000011, // the wait ended because the task was asked to terminate
    OSWRAP_E_SYS = 0x80000013,       // an operating-system call failed
};

enum : u16 {
    OSWRAP_MAX_TASK_ID = 50,
    OSWRAP_MAX_OBJECT_ID = 100,    // semaphores, event flags, mailboxes
    OSWRAP_MAX_CRE_TASK_ID = 24,   // oswrap_CreTsk takes 1..24, oswrap_AcreTsk hands out 50..25
    OSWRAP_MAX_CRE_OBJECT_ID = 49, // Cre* takes 1..49, Acre* hands out 100..50
    OSWRAP_NAME_LENGTH = 9,        // names are kept and compared in their first 9 characters
};

enum : u32 {
    OSWRAP_TASK_STATE_RUNNING = 1,
    OSWRAP_TASK_STATE_DORMANT = 16,
    OSWRAP_TERMINATE_BIT = 0x10000, // in a task flag: termination was requested
    OSWRAP_FLAG_ATTR_CLEAR = 4,     // clear the whole pattern when a wait or poll is satisfied
    OSWRAP_WAIT_AND = 0,            // wait mode bit 0 clear: all pattern bits
    OSWRAP_WAIT_OR = 1,             // wait mode bit 0 set: any pattern bit
};

const s32 OSWRAP_TIMEOUT_FOREVER = -1;
const s32 OSWRAP_TIMEOUT_POLL = 0;

typedef void (*OSWRAP_TASK_ENTRY)(void* argument);

// Creation records: owned by the caller and read only during the create call.
struct T_OSWRAP_CTSK {
    uintptr_t extendedInfo; // reported back by oswrap_RefTsk
    uintptr_t attribute;
    OSWRAP_TASK_ENTRY entry;
    intptr_t priority;   // recorded and reported, not applied
    uintptr_t stackSize; // recorded, not applied: threads get the platform's default stack
    void* stackArea;     // ignored
    const char* name;
};

struct T_OSWRAP_CSEM {
    uintptr_t extendedInfo;
    uintptr_t attribute; // ignored
    u32 initialCount;    // not used: a semaphore is a lock that starts free
    const char* name;
};

struct T_OSWRAP_CFLG {
    uintptr_t extendedInfo;
    u32 attribute; // OSWRAP_FLAG_ATTR_CLEAR or 0
    u32 initialPattern;
    const char* name;
};

struct T_OSWRAP_CMBX {
    uintptr_t extendedInfo; // ignored
    uintptr_t attribute;    // ignored
    const char* name;
};

// Task report of oswrap_RefTsk. The name goes into the caller's buffer of at least 10 bytes that
// `name` points to; a pointer of all ones (or NULL) means "do not copy the name".
struct T_OSWRAP_RTSK {
    uintptr_t extendedInfo;
    u32 state;            // OSWRAP_TASK_STATE_*
    u32 terminateRequest; // 1 when termination was requested
    u32 taskFlagPattern;
    OSWRAP_TASK_ENTRY entry;
    intptr_t priority;
    void* stackArea;
    char* name;
};

// A mailbox message: any caller record whose first member is this link.
struct T_OSWRAP_MSG {
    T_OSWRAP_MSG* next;
};

// Module
[[nodiscard]] OSWRAP_ER oswrap_init();
[[nodiscard]] OSWRAP_ER oswrap_exit();
[[nodiscard]] OSWRAP_ER oswrap_os_start();
[[nodiscard]] OSWRAP_ER oswrap_VsysClk();
[[nodiscard]] OSWRAP_ER oswrap_RefSys();
[[nodiscard]] OSWRAP_ER oswrap_RotRdq();
// Both always return OSWRAP_E_OK.
OSWRAP_ER oswrap_yield();
OSWRAP_ER oswrap_WaiTsk(u32 ms);
u32 oswrap_CnvSysClk(u32 ms);
u32 oswrap_CnvSysClkToMsec(u32 ticks);

// Tasks (ids 1..50)
[[nodiscard]] OSWRAP_ER oswrap_CreTsk(OSWRAP_ID id, const T_OSWRAP_CTSK* create);
[[nodiscard]] OSWRAP_ER oswrap_AcreTsk(OSWRAP_ID* id, const T_OSWRAP_CTSK* create);
[[nodiscard]] OSWRAP_ER oswrap_StaTsk(OSWRAP_ID id, const void* argument);
// Ends the calling task's thread (a forced unwind: destructors of the task's frames run). Returns
// only when the caller is no running task (then OSWRAP_E_NOEXS), so callers need not look at it.
OSWRAP_ER oswrap_ExtTsk();
[[nodiscard]] OSWRAP_ER oswrap_TerTsk(OSWRAP_ID id);
// Ends a task however long its current pass takes. A running task is asked to end as by
// oswrap_TerTsk, again after each of its time-outs, until it has left; a dormant task (never
// started, or already left by itself) is not asked, so no request stays behind for its next
// start. 0 once the task is dormant; otherwise the codes of oswrap_TerTsk other than 0x8000000C.
[[nodiscard]] OSWRAP_ER oswrap_endTask(OSWRAP_ID id);
[[nodiscard]] OSWRAP_ER oswrap_DelTsk(OSWRAP_ID id);
[[nodiscard]] OSWRAP_ER oswrap_GetTskId(OSWRAP_ID* id);
[[nodiscard]] OSWRAP_ER oswrap_VsetTfl(OSWRAP_ID id, u32 bits);
[[nodiscard]] OSWRAP_ER oswrap_VclrTfl(OSWRAP_ID id, u32 mask);
[[nodiscard]] OSWRAP_ER oswrap_VtwaiTfl(u32* bits, u32 pattern, s32 timeoutMs);
// As oswrap_VtwaiTfl, and also ended when one of count descriptors is readable: then
// OSWRAP_E_OK with bits 0 (bits set meanwhile are handed out as usual). For a task that reads
// some of its sockets itself.
[[nodiscard]] OSWRAP_ER oswrap_VtwaiTflOrReadable(u32* bits, u32 pattern, s32 timeoutMs, const int* descriptors,
                                                  u32 count);
[[nodiscard]] OSWRAP_ER oswrap_CheckReqTerminate();
[[nodiscard]] OSWRAP_ER oswrap_RefTsk(T_OSWRAP_RTSK* report, OSWRAP_ID id);
[[nodiscard]] OSWRAP_ER oswrap_SusTsk(OSWRAP_ID id);
[[nodiscard]] OSWRAP_ER oswrap_RsmTsk(OSWRAP_ID id);
[[nodiscard]] OSWRAP_ER oswrap_RsmTskFromISR(OSWRAP_ID id);
[[nodiscard]] OSWRAP_ER oswrap_VinqTsk(OSWRAP_ID* id, const char* name);

// Semaphores (ids 1..100): binary locks, taken and released by the same thread.
[[nodiscard]] OSWRAP_ER oswrap_CreSem(OSWRAP_ID id, const T_OSWRAP_CSEM* create);
[[nodiscard]] OSWRAP_ER oswrap_AcreSem(OSWRAP_ID* id, const T_OSWRAP_CSEM* create);
[[nodiscard]] OSWRAP_ER oswrap_DelSem(OSWRAP_ID id);
[[nodiscard]] OSWRAP_ER oswrap_WaiSem(OSWRAP_ID id);
[[nodiscard]] OSWRAP_ER oswrap_SigSem(OSWRAP_ID id);
[[nodiscard]] OSWRAP_ER oswrap_TwaiSem(OSWRAP_ID id);
[[nodiscard]] OSWRAP_ER oswrap_SigSemFromISR(OSWRAP_ID id);
[[nodiscard]] OSWRAP_ER oswrap_VinqSem(OSWRAP_ID* id, const char* name);

// Event flags (ids 1..100)
[[nodiscard]] OSWRAP_ER oswrap_CreFlg(OSWRAP_ID id, const T_OSWRAP_CFLG* create);
[[nodiscard]] OSWRAP_ER oswrap_AcreFlg(OSWRAP_ID* id, const T_OSWRAP_CFLG* create);
[[nodiscard]] OSWRAP_ER oswrap_DelFlg(OSWRAP_ID id);
[[nodiscard]] OSWRAP_ER oswrap_SetFlg(OSWRAP_ID id, u32 bits);
[[nodiscard]] OSWRAP_ER oswrap_ClrFlg(OSWRAP_ID id, u32 mask);
[[nodiscard]] OSWRAP_ER oswrap_PolFlg(u32* bits, OSWRAP_ID id, u32 pattern, u32 mode);
[[nodiscard]] OSWRAP_ER oswrap_WaiFlg(u32* bits, OSWRAP_ID id, u32 pattern, u32 mode);
[[nodiscard]] OSWRAP_ER oswrap_TwaiFlg(u32* bits, OSWRAP_ID id, u32 pattern, u32 mode, s32 timeoutMs);
[[nodiscard]] OSWRAP_ER oswrap_SetFlgFromISR(OSWRAP_ID id, u32 bits);
[[nodiscard]] OSWRAP_ER oswrap_ClrFlgFromISR(OSWRAP_ID id, u32 mask);
[[nodiscard]] OSWRAP_ER oswrap_VinqFlg(OSWRAP_ID* id, const char* name);

// Mailboxes (ids 1..100)
[[nodiscard]] OSWRAP_ER oswrap_CreMbx(OSWRAP_ID id, const T_OSWRAP_CMBX* create);
[[nodiscard]] OSWRAP_ER oswrap_AcreMbx(OSWRAP_ID* id, const T_OSWRAP_CMBX* create);
[[nodiscard]] OSWRAP_ER oswrap_DelMbx(OSWRAP_ID id);
[[nodiscard]] OSWRAP_ER oswrap_SndMsg(OSWRAP_ID id, T_OSWRAP_MSG* message);
[[nodiscard]] OSWRAP_ER oswrap_RcvMsg(T_OSWRAP_MSG** message, OSWRAP_ID id);
[[nodiscard]] OSWRAP_ER oswrap_TrcvMsg(T_OSWRAP_MSG** message, OSWRAP_ID id, s32 timeoutMs);
[[nodiscard]] OSWRAP_ER oswrap_SndMsgFromISR(OSWRAP_ID id);
[[nodiscard]] OSWRAP_ER oswrap_IsMsgBoxEmpty(OSWRAP_ID id);
[[nodiscard]] OSWRAP_ER oswrap_VinqMbx(OSWRAP_ID* id, const char* name);
