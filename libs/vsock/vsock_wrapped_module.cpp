// Start and end of the local socket layer, its two locks and its socket table.
#include "vsock/vsock_wrapped.h"

#include "KLIB/klib_cfg.h"
#include "OSWRAP/oswrap.h"
#include "vsock/vsock_scoped_lock.h"
#include "vsock/vsock_wrapped_internal.h"

#include <atomic>
#include <mutex>

// Starts and ends the local socket layer and holds what its code shares: the static socket table,
// the record describing it, and two named semaphores, one for the status and one for the table.
// Start-up launches the socket task, sets up the table under its lock, waits for the task to be
// ready and only then reports running. The end asks the task to terminate, waits for its signal,
// deletes it and reports stopped. Both hold one mutex throughout, so neither sees the other half
// done.
T_VSOCK_SOCKET gl_wrappedSocketSocket[VSOCK_SOCKET_COUNT];

namespace {

T_VSOCK_SOCKET* _getSocket(int index)
{
    if (index < 0 || index >= VSOCK_SOCKET_COUNT)
        return nullptr;
    return &gl_wrappedSocketSocket[index];
}

} // namespace

const T_VSOCK_SOCKET_FUNCSET gl_funcSet = {
    _getSocket,
    _deleteSocket,
    _udpProcessRead,
    _udpProcessWrite,
    _tcpPassiveProcessRead,
    _tcpPassiveChildProcessRead,
    _tcpComSock_doWrite,
    _tcpActiveProcessRead,
    _tcpActiveProcessWrite,
    _tcpActiveProcessExcept,
};

// Carries the lock function and the function set along with the table, so code given only this
// record can lock the table and reach its operations.
T_VSOCK_SOCKET_MANAGE gl_wrappedSocketSocketManage = {
    0, VSOCK_SOCKET_COUNT, gl_wrappedSocketSocket, vsock_wrappedSocketLock, &gl_funcSet,
};

namespace {

enum : s32 { kStopped = 0, kStarting = 1, kRunning = 2 };

VsockNamedSemaphore gStatusLock("VSWSIF");
VsockNamedSemaphore gTableLock("VSWSINT");
std::atomic<s32> gStatus{kStopped};
std::atomic<s32> gTerminated{0};
std::atomic<VSOCK_STATE_CALLBACK> gStateCallback{nullptr};

// Start and end run one at a time.
std::mutex gSequenceLock;

s32 readStatus()
{
    OswrapSemaphoreHold hold(gStatusLock.id());
    return gStatus.load();
}

void writeStatus(s32 status)
{
    OswrapSemaphoreHold hold(gStatusLock.id());
    gStatus.store(status);
}

void markTerminated()
{
    gTerminated.store(1);
}

// The task's thread has ended once it can be deleted; a bounded wait keeps a stuck task from
// hanging the caller forever.
void deleteEndedTask(u16 id)
{
    // Only OSWRAP_E_STATE leads to another try; any other answer ends the loop, as does id 0
    // before the first try.
    for (int attempt = 0; id != 0 && attempt < 200; ++attempt) {
        if (oswrap_DelTsk(id) != OSWRAP_E_STATE)
            return;
        oswrap_WaiTsk(10);
    }
}

} // namespace

s32 vsock_wrappedSocketIsRunning()
{
    return readStatus() == kRunning ? VSOCK_OK : VSOCK_E_OBJ;
}

s32 vsock_wrappedSocketInitModule()
{
    std::lock_guard<std::mutex> sequence(gSequenceLock);
    if (readStatus() != kStopped)
        return VSOCK_OK;
    gStatusLock.ensure();
    T_VSOCK_SOCKET_MANAGE* manager = nullptr;
    (void)vsock_wrappedSocketGetSocketManage(&manager); // always VSOCK_OK: the table is static
    if (vsock_socketTsk_startup() != VSOCK_OK)
        return VSOCK_E_GENERIC;
    // Until the status reaches kRunning, vsock_wrappedSocketIsRunning still answers VSOCK_E_OBJ.
    writeStatus(kStarting);
    {
        VsockTableLock lock(manager);
        vsock_sockManageInitialize(manager);
    }
    while (!vsock_socketTsk_IsReady())
        oswrap_WaiTsk(10);
    writeStatus(kRunning);
    return VSOCK_OK;
}

s32 vsock_wrappedSocketEndModule()
{
    std::lock_guard<std::mutex> sequence(gSequenceLock);
    if (readStatus() != kRunning)
        return VSOCK_OK;
    // Cleared before the request, because markTerminated may run at once; clearing it afterwards
    // could wipe the signal and leave the loop below waiting forever.
    gTerminated.store(0);
    vsock_socketTsk_terminate(markTerminated);
    while (!gTerminated.load())
        oswrap_WaiTsk(10);
    deleteEndedTask(vsock_socketTsk_id());
    writeStatus(kStopped);
    return VSOCK_OK;
}

s32 vsock_wrappedSocketSetStateCallback(VSOCK_STATE_CALLBACK callback)
{
    gStateCallback.store(callback);
    return VSOCK_OK;
}

VSOCK_STATE_CALLBACK vsock_wrappedSocketGetStateCallback()
{
    return gStateCallback.load();
}

s32 vsock_wrappedSocketGetSocketManage(T_VSOCK_SOCKET_MANAGE** out)
{
    if (out == nullptr)
        return VSOCK_E_PARAM;
    gTableLock.ensure();
    *out = &gl_wrappedSocketSocketManage;
    return VSOCK_OK;
}

s32 vsock_wrappedSocketLock(u16 lockNumber, u16 acquire)
{
    // The table has a single lock, number 0.
    if (lockNumber != 0)
        return VSOCK_E_PARAM;
    if (gTableLock.ensure() != OSWRAP_E_OK)
        return VSOCK_E_OBJ;
    // Any non-zero value takes the semaphore and zero gives it back, so each taking call needs a
    // releasing one.
    if (acquire)
        KLIB_CHECK_LOCK(oswrap_WaiSem(gTableLock.id()));
    else
        KLIB_CHECK_LOCK(oswrap_SigSem(gTableLock.id()));
    return VSOCK_OK;
}
