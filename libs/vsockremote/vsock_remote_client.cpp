// Client module: start-up, the engine record and its locks, the mirror table and the task.
#include "vsockremote/vsock_remote_client_request.h"

#include "vsock/vsock_scoped_lock.h"
#include "KLIB/klib_status.h"

#include <cstring>
#include <memory>

namespace {

// Holds the client's side of the remote-socket protocol: the engine record, its locks, the mirror
// table and the task that serves the record. The link is stored first; start-up then creates the
// locks, clears the mirror, hands link, locks and tables to the engine, starts the task and sends
// the init request. A non-negative answer to that request sets the status bit which other calls
// test through remoteclient::initialised. The engine record is created on first use and lives as
// long as the process.
T_VSOCK_REMOTE_MANAGE& engineRecord()
{
    static std::unique_ptr<T_VSOCK_REMOTE_MANAGE> record(new T_VSOCK_REMOTE_MANAGE());
    return *record;
}

RemoteLockSet gLocks("VSRCINT");
RemoteTableLock gTableLock;
RemoteTask gTask("VSRCTSK", tskVsockRemoteClientMain);

// The size 64 appears again in mirrorSlot and in gl_remoteClientSocketManage, and retAccept
// accepts server indices up to 63; these must change together.
T_VSOCK_SOCKET gl_remoteClientSocket[64];

T_VSOCK_SOCKET* mirrorSlot(int index)
{
    return index >= 0 && index < 64 ? &gl_remoteClientSocket[index] : nullptr;
}

// Deleting a mirror entry frees it by its kind; a listener only once its accepted connections
// are gone. There is no descriptor behind a mirror entry.
s32 mirrorDelete(T_VSOCK_SOCKET_MANAGE* manager, int index)
{
    T_VSOCK_SOCKET* slot = vsock_sockManageGetSocket(manager, index);
    if (slot == nullptr)
        return VSOCK_E_PARAM;
    switch (slot->body.kind) {
    case VSOCK_KIND_UDP:
    case VSOCK_KIND_TCP_CLIENT:
        break;
    case VSOCK_KIND_TCP_ACCEPTED: {
        T_VSOCK_SOCKET* listener = slot->body.tcp.listener;
        // The count drops only while the pointer still names a listener, and never below zero.
        if (listener != nullptr && listener->body.kind == VSOCK_KIND_TCP_LISTENER &&
            listener->body.listener.liveCount > 0)
            --listener->body.listener.liveCount;
        break;
    }
    case VSOCK_KIND_TCP_LISTENER:
        // With two accepted connections the count is 2 and the listener is refused; deleting both
        // brings it to 0 and lets the listener go.
        if (slot->body.listener.liveCount != 0)
            return VSOCK_E_OBJ;
        break;
    default:
        return VSOCK_E_OBJ;
    }
    slot->state = VSOCK_SLOT_FREE;
    slot->handle = -1;
    slot->ownerContext = nullptr;
    // Zeroing the body also wipes the kind and the listener pointer, so the next user of the slot
    // inherits neither.
    std::memset(&slot->body, 0, sizeof(slot->body));
    return 0;
}

s32 mirrorNothing(T_VSOCK_SOCKET_MANAGE*, int, T_VSOCK_SOCKET*)
{
    return 0;
}

// Only look-up and deletion do work here; the read, write and exception steps are stubs because
// the mirror has no descriptors to serve.
const T_VSOCK_SOCKET_FUNCSET kMirrorFuncs{mirrorSlot,    mirrorDelete,  mirrorNothing, mirrorNothing, mirrorNothing,
                                          mirrorNothing, mirrorNothing, mirrorNothing, mirrorNothing, mirrorNothing};

T_VSOCK_SOCKET_MANAGE gl_remoteClientSocketManage{0, 64, gl_remoteClientSocket, vsock_remoteClientSocketLock,
                                                  &kMirrorFuncs};

// Module status: bit 0 once initModule was answered. Guarded by "VSRCIF".
u8 gl_remoteClientStatus = 0;
VsockNamedSemaphore gStatusLock("VSRCIF");
std::mutex gInitSerial; // one start-up at a time

struct LinkSetup {
    VSOCK_REMOTE_LINK_READ read = nullptr;
    VSOCK_REMOTE_LINK_WRITE write = nullptr;
    void* link = nullptr;
};
// The members stay null until vsock_remoteClientSetLink fills them, and start-up passes them on as
// they are.
LinkSetup gLink;

u8 readStatus()
{
    // When the semaphore cannot be had, the status reads as 0, which callers take as not
    // initialised.
    if (gStatusLock.ensure() != OSWRAP_E_OK)
        return 0;
    OswrapSemaphoreHold hold(gStatusLock.id());
    return gl_remoteClientStatus;
}

void setInitialised()
{
    OswrapSemaphoreHold hold(gStatusLock.id());
    gl_remoteClientStatus |= 1;
}

T_VSOCK_REMOTE_MANAGE* taskRecord()
{
    T_VSOCK_REMOTE_MANAGE* record = nullptr;
    (void)vsock_remoteClientGetRemoteManage(0, &record); // group 0 always exists
    return record;
}

} // namespace

namespace remoteclient {

T_VSOCK_REMOTE_MANAGE* engine()
{
    return &engineRecord();
}

T_VSOCK_SOCKET_MANAGE* mirror()
{
    return &gl_remoteClientSocketManage;
}

bool initialised()
{
    return (readStatus() & 1) != 0;
}

} // namespace remoteclient

s32 vsock_remoteClientSetLink(VSOCK_REMOTE_LINK_READ read, VSOCK_REMOTE_LINK_WRITE write, void* link)
{
    std::lock_guard<std::mutex> serial(gInitSerial);
    // gLink is read only when start-up builds the engine's set-up, so a link stored later would
    // have no effect; hence the refusal.
    if (engineRecord().initialised)
        return VSOCK_E_OBJ;
    gLink.read = read;
    gLink.write = write;
    gLink.link = link;
    return 0;
}

s32 vsock_remoteClientInitModule()
{
    std::lock_guard<std::mutex> serial(gInitSerial);
    if (gStatusLock.ensure() != OSWRAP_E_OK)
        return KLIB_E_FAIL_S32;
    // A caller that waited on the mutex while another finished start-up leaves here with 0 and
    // sends no second request.
    if (readStatus() & 1)
        return 0;
    if (gLocks.create() != 0)
        return KLIB_E_FAIL_S32;
    vsock_sockManageInitialize(&gl_remoteClientSocketManage);
    const T_VSOCK_REMOTE_INIT init{
        vsock_remoteClientLockFunc, gLink.read, gLink.write, gLink.link, &gl_remoteClientSocketManage,
        remoteclient::catTable(),   1};
    (void)vsock_remoteManageInitialize(&engineRecord(), &init); // fails only for a null record or set-up
    // The task must run before the request below, since answers are handled in it and wait() would
    // otherwise end without one.
    if (gTask.start() != 0)
        return KLIB_E_FAIL_S32;
    const s32 result = remoteclient::Request(VSOCK_CMD_INIT_MODULE, true).wait();
    // A negative answer leaves the bit clear, so the next call goes through start-up again.
    if (result >= 0)
        setInitialised();
    return result;
}

s32 vsock_remoteClientEndModule()
{
    if (!remoteclient::initialised())
        return VSOCK_E_OBJ;
    return remoteclient::negativeOrZero(remoteclient::Request(VSOCK_CMD_END_MODULE, true).wait());
}

// Accepts the callback without keeping it.
s32 vsock_remoteClientSetStateCallback(VSOCK_STATE_CALLBACK)
{
    return 0;
}

s32 vsock_remoteClientStopTask()
{
    // The status bit stays set, so a later vsock_remoteClientInitModule returns 0 before it
    // reaches the task's start.
    return gTask.stop();
}

s32 vsock_remoteClientGetRemoteManage(u32 group, T_VSOCK_REMOTE_MANAGE** out)
{
    return vsock_remoteGroupRecord(&engineRecord(), group, out);
}

s32 vsock_remoteClientGetCatTable(u32 group, const T_VSOCK_REMOTE_CATTABLE** table, u32* count)
{
    return vsock_remoteGroupTable(remoteclient::catTable(), group, table, count);
}

s32 vsock_remoteClientGetSocketManage(T_VSOCK_SOCKET_MANAGE** out)
{
    return vsock_remoteSocketTable(&gl_remoteClientSocketManage, out);
}

// Locks the engine's own data by index; the mirror table has a separate lock, taken through
// vsock_remoteClientSocketLock.
s32 vsock_remoteClientLockFunc(int index, bool take)
{
    return gLocks.lock(index, take);
}

s32 vsock_remoteClientSocketLock(u16 lockNumber, u16 acquire)
{
    return gTableLock.lock(lockNumber, acquire);
}

void tskVsockRemoteClientMain(void*)
{
    vsock_remoteServeLoop(taskRecord, 0x80000003u);
}
