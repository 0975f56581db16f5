// Arbitrary link bytes as the server's side of a conversation with the remote-socket client:
// the client has one request of each answered command waiting (sequence numbers 0 to 13 in the
// order of kWaiting) over a mirror table with a UDP socket, a reserved slot, a TCP connection and
// a listener, so answers reach the client's real return handlers and record decoders, and
// notices its arrivedUdp handler. The mirror is rebuilt for every input; every buffer must be
// back in its pool or still waiting.
#include "../vsok_frame/FuzzLink.h"

#include "vsock/vsock_scoped_lock.h"
#include "vsockremote/vsock_remote_client_request.h"

#include <cstdint>
#include <cstring>

namespace {

using namespace vsokfuzz;

struct Waiting {
    int command;
    int socketIndex;
};

const Waiting kWaiting[] = {
    {VSOCK_CMD_CREATE_SOCK, 1},        {VSOCK_CMD_DELETE_SOCK, 0},     {VSOCK_CMD_GET_SOCK_OPTION, 0},
    {VSOCK_CMD_GET_SOCK_STATUS, 2},    {VSOCK_CMD_ACCEPT, 3},          {VSOCK_CMD_CONNECT, 2},
    {VSOCK_CMD_SHUTDOWN, 2},           {VSOCK_CMD_RECV_TCP, 2},        {VSOCK_CMD_SEND_TCP, 2},
    {VSOCK_CMD_RECV_UDP, 0},           {VSOCK_CMD_SEND_UDP, 0},        {VSOCK_CMD_GET_LOCAL_ADDR, -1},
    {VSOCK_CMD_ADD_MULTICAST_ADDR, 0}, {VSOCK_CMD_RSLV_HOST_ADDR, -1},
};

u8 gReceived[256];
VSOCK_ENDPOINT gPeer;

void useSlot(int index, s32 state, s32 kind)
{
    T_VSOCK_SOCKET* slot = vsock_sockManageGetSocket(remoteclient::mirror(), index);
    require(slot != nullptr);
    slot->state = state;
    slot->handle = state == VSOCK_SLOT_IN_USE ? index : -1;
    slot->body.kind = kind;
}

void rebuildMirror()
{
    T_VSOCK_SOCKET_MANAGE* mirror = remoteclient::mirror();
    VsockTableLock lock(mirror);
    for (int i = 0; i < mirror->count; ++i)
        std::memset(static_cast<void*>(vsock_sockManageGetSocket(mirror, i)), 0, sizeof(T_VSOCK_SOCKET));
    mirror->initialised = 0;
    require(vsock_sockManageInitialize(mirror) == 0);
    useSlot(0, VSOCK_SLOT_IN_USE, VSOCK_KIND_UDP);
    useSlot(1, VSOCK_SLOT_RESERVED, VSOCK_KIND_NONE);
    useSlot(2, VSOCK_SLOT_IN_USE, VSOCK_KIND_TCP_CLIENT);
    useSlot(3, VSOCK_SLOT_IN_USE, VSOCK_KIND_TCP_LISTENER);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 3 * VSOCK_REMOTE_RAW_BYTES)
        return 0;
    rebuildMirror();
    T_VSOCK_REMOTE_MANAGE* manage = remoteclient::engine();
    std::memset(static_cast<void*>(manage), 0, sizeof(T_VSOCK_REMOTE_MANAGE));
    FuzzLink link{data + 1, static_cast<u32>(size - 1), 0, 1u + data[0] * 37u};
    const T_VSOCK_REMOTE_INIT init{
        nullptr, fuzzRead, discardWrite, &link, remoteclient::mirror(), remoteclient::catTable(), 1};
    require(vsock_remoteManageInitialize(manage, &init) == 0);
    for (const Waiting& waiting : kWaiting) {
        T_VSOCK_REMOTE_CMD* request = vsock_getTxCmdData(manage, waiting.command, nullptr, nullptr);
        require(request != nullptr);
        request->context = remoteclient::requester(waiting.socketIndex, 1000, gReceived, sizeof gReceived, &gPeer);
        require(vsock_remoteManageSetTxCmdData(manage, request) == 0);
    }
    // The passes answer 0 here (a record, a link that never fails): nothing to check.
    (void)vsock_remoteManageProcessTx(manage);
    for (int pass = 0; pass < 64 && (link.position < link.size || manage->received.head != nullptr); ++pass) {
        (void)vsock_remoteManageProcessRx(manage, true);
        (void)vsock_remoteManageProcessTx(manage);
    }
    (void)vsock_remoteManageProcessRx(manage, false);
    (void)vsock_remoteManageProcessTx(manage);
    requireBuffersAccounted(*manage);
    return 0;
}
