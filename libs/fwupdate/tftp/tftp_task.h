#pragma once
// The one "TFTP" task of the process. It waits for task event bits 1 (server socket) and 2
// (a sender socket), or for a transfer's socket that it reads itself, and calls its TFTPTaskIF on
// each pass, under the semaphore "TFTPPARENT": bit 1 runParentCallback, bit 2 or a readable
// socket runChildCallback, and runRegularCallback every 100 ms.
#include "OSWRAP/oswrap_semaphore_hold.h"
#include "fwupdate/tftp/TFTPTypes.h"

const u32 TFTP_TASK_EVENT_PARENT = 1;
const u32 TFTP_TASK_EVENT_CHILD = 2;
const u32 TFTP_TASK_TICK_MS = 100;
// Sockets the task waits on itself (one per transfer).
const u32 TFTP_TASK_DESCRIPTOR_LIMIT = 32;

// Creates the task on first use and starts it with owner as its interface. 0 with the task id,
// or KLIB_E_FAIL_S32 (null argument, or the task cannot be created or started: a second server gets
// no working task while the first one's runs).
[[nodiscard]] s32 tftp_task_startup(TFTPTaskIF* owner, unsigned short* taskId);

// Ends the task (waiting up to 5000 ms for it), deletes it and detaches its interface; callback,
// when given, runs on the task as it leaves. 0.
s32 tftpTsk_terminate(void (*callback)());

// Holds "TFTPPARENT" for a scope, so that owner-thread work is ordered with the task's passes.
// Does nothing while the semaphore has not been created.
class TFTPTaskLock : public OswrapSemaphoreHold {
public:
    TFTPTaskLock();
};
