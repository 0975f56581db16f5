#pragma once
// The one "MFU" task of the process, which runs the rack update engine. It waits at most 10 ms
// for its task flag, then, under the semaphore "MFUTASK", calls tskRunCallback(row) for every
// row whose bit was set (in row order) and tskRegularKick() every 100 ms.
//
// Row r wakes the task with bit mfu_rowBit(r): rows 0 to 15 take bits 0 to 15, rows 16 to 30
// bits 17 to 31, because bit 16 of a task flag is the task layer's terminate request.
#include "OSWRAP/oswrap_semaphore_hold.h"
#include "fwupdate/mfu/MfuInterfaces.h"

const u32 MFU_TASK_KICK_MS = 100;
const s32 MFU_TASK_WAIT_MS = 10;

// The callback interface of the task while no engine is attached.
class DummyMfuCallbackIF : public MfuCallbackIF {
public:
    // 0x80000000 plus the row.
    [[nodiscard]] s32 tskRunCallback(u8 row) override;
    [[nodiscard]] s32 tskRegularKick() override;
};

// The task-flag bit of a row (0 above row 30); the row of a bit (0xFF for bit 16 and none).
u32 mfu_rowBit(u8 row);
u8 mfu_bitRow(u32 bitIndex);

// Creates the semaphore (once per process) and the task (when none exists) and starts it with
// callback as its interface. 0 or more with the task id written out; 0x80000000 for a null
// argument or when the semaphore or task cannot be made or the task not started.
[[nodiscard]] s32 mfu_task_startup(MfuCallbackIF* callback, u16* taskId);

// Asks the task to end (after the cycle under way), puts the dummy interface in place, ends and
// deletes the task. onTerminated, when given, runs on the task as it leaves. 0.
// Always 0.
s32 mfuTsk_terminate(void (*onTerminated)());

// The task's body.
void mfu_TskMain(void*);

// Holds "MFUTASK" for a scope: a GUI-thread call into the engine is then never run at the same
// time as a task cycle. Does nothing while the semaphore has not been created. Never nest it on
// one thread (the second take fails instead of waiting).
class MfuTaskLock : public OswrapSemaphoreHold {
public:
    MfuTaskLock();
};
