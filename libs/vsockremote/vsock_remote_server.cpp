// Server module: its engine record and locks, its socket table and handlers, and its task.
#include "vsockremote/vsock_remote_server.h"

#include "vsock/vsock_scoped_lock.h"
#include "vsock/vsock_wrap.h"
#include "vsock/vsock_wrapped.h"
#include "vsockremote/vsock_remote_common.h"
#include "vsockremote/vsock_remote_records.h"

#include <memory>

namespace {

// Runs the server end of the link with one engine record, one 64-slot socket table and one task.
// vsock_remoteServerStart stores the link functions before it starts the task;
// tskVsockRemoteServerMain then creates the engine's locks, sets up the engine record and the
// socket table, and enters the serve loop. Requests work on the table through the handler table
// given to the engine. In the other direction serverUdpRead turns a datagram from a server socket
// into a command on the same engine record. The socket table has its own lock, apart from the
// engine's lock set.
T_VSOCK_REMOTE_MANAGE& engineRecord()
{
    static std::unique_ptr<T_VSOCK_REMOTE_MANAGE> record(new T_VSOCK_REMOTE_MANAGE());
    return *record;
}

RemoteLockSet gLocks("VSRSINT");
RemoteTableLock gTableLock;
RemoteTask gTask("VSRSTSK", tskVsockRemoteServerMain);
// One endpoint per receive buffer, because an accept can stay pending over many passes and its
// result has to outlive each single handler call.
VSOCK_ENDPOINT gAcceptPeers[VSOCK_REMOTE_BUFFER_COUNT];

struct LinkSetup {
    VSOCK_REMOTE_LINK_READ read = nullptr;
    VSOCK_REMOTE_LINK_WRITE write = nullptr;
    void* link = nullptr;
};
LinkSetup gLink;

T_VSOCK_SOCKET gl_remoteServerSocket[64];

// Gives null outside 0..63, so -1 or 64 never reaches the array. The bound has to stay equal to
// the array size and to the count in gl_remoteServerSocketManage.
T_VSOCK_SOCKET* serverSlot(int index)
{
    return index >= 0 && index < 64 ? &gl_remoteServerSocket[index] : nullptr;
}

// A datagram arriving at a server UDP socket goes to the client as an arrivedUdp notice; it is
// dropped when no command buffer is free. Runs in the socket task under the table lock.
s32 serverUdpRead(T_VSOCK_SOCKET_MANAGE*, int index, T_VSOCK_SOCKET* slot)
{
    T_VSOCK_UDP_PART& udp = slot->body.udp;
    if (udp.ring.receiveState != 2)
        return VSOCK_E_FAIL;
    VSOCK_ENDPOINT from{};
    int got = 0;
    const s32 status = vsock_wrapRecvUdp(slot->handle, udp.staging, sizeof udp.staging, &from, &got);
    // Pending counts as 0 because having nothing to read is no failure; an empty datagram also
    // gives 0 and is not forwarded.
    if (status == VSOCK_E_PENDING || status != 0 || got <= 0)
        return status == VSOCK_E_PENDING ? 0 : status; // nothing to pass on
    T_VSOCK_REMOTE_CMD* cmd = vsock_getTxCmdData(&engineRecord(), VSOCK_CMD_ARRIVED_UDP, nullptr, nullptr);
    if (cmd == nullptr)
        return 0;
    u8 wire[VSOCK_WIRE_ENDPOINT];
    vsock_hton_VSOCK_ENDPOINT(&from, wire);
    cmd->context.socketIndex = index;
    const s32 serverIndex = index;
    const bool composed = vsock_cmd_addParam(cmd, &serverIndex, 4, true) == 0 &&
                          vsock_cmd_addParam(cmd, udp.staging, static_cast<u32>(got), false) == 0 &&
                          vsock_cmd_addParam(cmd, wire, sizeof wire, false) == 0;
    // The buffer was taken from the engine above, so a command that could not be filled or queued
    // has to be given back, or the engine would run short of buffers.
    if (!composed || vsock_remoteManageSetTxCmdData(&engineRecord(), cmd) != 0)
        vsock_remoteReleaseCmd(&engineRecord(), cmd); // dropped like a datagram no buffer can take
    return 0;
}

const T_VSOCK_SOCKET_FUNCSET kServerFuncs{serverSlot,
                                          _deleteSocket,
                                          serverUdpRead,
                                          _udpProcessWrite,
                                          _tcpPassiveProcessRead,
                                          _tcpPassiveChildProcessRead,
                                          _tcpComSock_doWrite,
                                          _tcpActiveProcessRead,
                                          _tcpActiveProcessWrite,
                                          _tcpActiveProcessExcept};

T_VSOCK_SOCKET_MANAGE gl_remoteServerSocketManage{0, 64, gl_remoteServerSocket, vsock_remoteServerSocketLock,
                                                  &kServerFuncs};

T_VSOCK_REMOTE_MANAGE* taskRecord()
{
    return &engineRecord();
}

} // namespace

s32 vsock_remoteServerStart(VSOCK_REMOTE_LINK_READ read, VSOCK_REMOTE_LINK_WRITE write, void* link)
{
    const s32 status = vsock_wrappedSocketInitModule();
    if (status != 0)
        return status;
    // The link has to be stored before gTask.start(), because the new task reads gLink while it
    // sets up the engine record.
    if (!engineRecord().initialised) {
        gLink.read = read;
        gLink.write = write;
        gLink.link = link;
    }
    return gTask.start();
}

s32 vsock_remoteServerStop()
{
    const s32 status = gTask.stop();
    // The reset follows the end of the server task, and the lock keeps the socket task out
    // meanwhile. A table that was never set up is left alone.
    VsockTableLock lock(&gl_remoteServerSocketManage);
    if (gl_remoteServerSocketManage.initialised)
        (void)vsock_sockManageReset(&gl_remoteServerSocketManage); // fails only for a null table
    return status;
}

void tskVsockRemoteServerMain(void*)
{
    if (gLocks.create() == 0) {
        const T_VSOCK_REMOTE_INIT init{
            vsock_remoteServerLockFunc,   gLink.read, gLink.write, gLink.link, &gl_remoteServerSocketManage,
            vsock_remoteServerCatTable(), 1};
        (void)vsock_remoteManageInitialize(&engineRecord(), &init); // fails only for a null record or set-up
        VsockTableLock lock(&gl_remoteServerSocketManage);
        vsock_sockManageInitialize(&gl_remoteServerSocketManage);
    }
    vsock_remoteServeLoop(taskRecord, 0x80000000u);
}

s32 vsock_remoteServerGetRemoteManage(u32 group, T_VSOCK_REMOTE_MANAGE** out)
{
    return vsock_remoteGroupRecord(&engineRecord(), group, out);
}

s32 vsock_remoteServerGetCatTable(u32 group, const T_VSOCK_REMOTE_CATTABLE** table, u32* count)
{
    return vsock_remoteGroupTable(vsock_remoteServerCatTable(), group, table, count);
}

s32 vsock_remoteServerGetSocketManage(T_VSOCK_SOCKET_MANAGE** out)
{
    return vsock_remoteSocketTable(&gl_remoteServerSocketManage, out);
}

s32 vsock_remoteServerLockFunc(int index, bool take)
{
    return gLocks.lock(index, take);
}

s32 vsock_remoteServerSocketLock(u16 lockNumber, u16 acquire)
{
    return gTableLock.lock(lockNumber, acquire);
}

VSOCK_ENDPOINT* vsock_remoteServerAcceptPeer(const T_VSOCK_REMOTE_CMD* frame)
{
    const T_VSOCK_REMOTE_CMD* first = engineRecord().rxBuffers;
    // Pointer subtraction counts whole frames: a frame at rxBuffers + 3 gets gAcceptPeers[3]. A
    // frame outside the receive buffers gets null, which execAccept allows for.
    const ptrdiff_t position = frame - first;
    if (position < 0 || position >= VSOCK_REMOTE_BUFFER_COUNT)
        return nullptr;
    return &gAcceptPeers[position];
}
