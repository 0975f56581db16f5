// Requests made by the table's users (under the manager lock): each completes at once or goes
// on in the socket task, which reports it through the slot's callback or latches it for a
// requester that polls.
#include "vsock/vsock_socket.h"

#include "vsock/vsock_wrap.h"

#include <cstring>

namespace {

// Follows a change that gives the socket task something to do; without it the task might not look
// at the slot until another event woke it.
void wakeTask()
{
    vsock_socketApiWrapperSetEvent(0);
}

// The slot of a request: it exists, is in use and has a descriptor.
s32 requestSlot(T_VSOCK_SOCKET_MANAGE* manager, int index, T_VSOCK_SOCKET** out)
{
    T_VSOCK_SOCKET* slot = vsock_sockManageGetSocket(manager, index);
    if (slot == nullptr)
        return VSOCK_E_PARAM;
    // A slot that is only reserved fails here as well. On either failure out is left untouched.
    if (slot->state != VSOCK_SLOT_IN_USE || slot->handle < 0)
        return VSOCK_E_NOTACTIVE;
    *out = slot;
    return VSOCK_OK;
}

// The kind tells which member of the body's union is in use. Both kinds tested here use body.tcp,
// so the TCP requests may be touched only when this is true.
bool isTcpConnection(const T_VSOCK_SOCKET* slot)
{
    return slot->body.kind == VSOCK_KIND_TCP_CLIENT || slot->body.kind == VSOCK_KIND_TCP_ACCEPTED;
}

// A request slot that carries a TCP connection (client or accepted).
s32 connectionSlot(T_VSOCK_SOCKET_MANAGE* manager, int index, T_VSOCK_SOCKET** out)
{
    const s32 status = requestSlot(manager, index, out);
    if (status != VSOCK_OK)
        return status;
    // With VSOCK_E_OBJ the slot has already been stored in out, so callers must go by the status
    // and not by the pointer.
    return isTcpConnection(*out) ? VSOCK_OK : VSOCK_E_OBJ;
}

// A send request that is sending or handed over: times out for its own requester only.
s32 pollRunningSend(T_VSOCK_SEND_REQUEST& send, int timeout, const void* tag)
{
    // A poll by another requester gets VSOCK_E_PENDING and cannot end the send. The owner's poll
    // with time-out 0 gives up at once. State 0 then lets a new send start, but bytes already
    // handed to the system are not taken back.
    if (send.tag == tag && _sock_chkTimerMs(&send.timerRunning, &send.timer, timeout)) {
        send.timerRunning = 0;
        send.state = 0;
        return VSOCK_E_TIMEOUT;
    }
    return VSOCK_E_PENDING;
}

// Hands out the result once: going back to state 0 means the requester's next call starts a new
// send. Another requester gets VSOCK_E_PENDING and the result stays latched for its owner.
s32 takeLatchedSend(T_VSOCK_SEND_REQUEST& send, const void* tag)
{
    if (send.tag != tag)
        return VSOCK_E_PENDING;
    send.timerRunning = 0;
    send.state = 0;
    return send.count;
}

} // namespace

// Builds a socket in a free slot in steps: reserve, configure, make the descriptor, set up the
// part for its kind, and only then mark it in use.
s32 vsock_sock_core_create(T_VSOCK_SOCKET_MANAGE* manager, int index, const VSOCK_SOCK_CREATE* create,
                           const VSOCK_SOCK_OPT* option, void* owner)
{
    T_VSOCK_SOCKET* slot = vsock_sockManageGetSocket(manager, index);
    if (slot == nullptr || create == nullptr || option == nullptr)
        return VSOCK_E_PARAM;
    if (_sock_isFreeForCreate(slot) != VSOCK_OK)
        return VSOCK_E_OBJ;
    // A reserved slot is refused by requestSlot, so no request can reach it before its descriptor
    // and body are ready.
    slot->state = VSOCK_SLOT_RESERVED;
    // Must come before the configuration is written, or it would wipe out what that puts in the
    // body.
    std::memset(&slot->body, 0, sizeof(slot->body));
    (void)vsock_sock_setConfig(slot, create, option); // slot and arguments checked above, slot reserved

    int handle = -1;
    const s32 status = vsock_wrapCreateSock(&handle, create, option);
    if (status != VSOCK_OK) {
        // Undoes the reservation, so the slot can be used for another create.
        slot->state = VSOCK_SLOT_FREE;
        slot->body.kind = VSOCK_KIND_NONE;
        return status;
    }
    (void)vsock_wrapSetOwnerSocketInfo(handle, manager, index); // handle just made, manager and slot valid
    slot->handle = handle;
    switch (slot->body.kind) {
    case VSOCK_KIND_TCP_CLIENT:
        slot->body.tcp.connectState = 0;
        break;
    case VSOCK_KIND_TCP_LISTENER:
        slot->body.listener.accept.state = 0;
        slot->body.listener.accept.timerRunning = 0;
        // The memset left 0 here, which counts as a valid handle because only negative ones mean
        // none. Without -1, accept could take handle 0 for a new connection.
        slot->body.listener.accept.acceptedHandle = -1;
        break;
    case VSOCK_KIND_UDP:
        // Receiving is armed from the start, so datagrams can be queued before the owner asks for
        // one. That is why this kind wakes the task already, while the TCP kinds wait for a
        // connect or accept request.
        slot->body.udp.ring.receiveState = 2;
        slot->body.udp.ring.lastResult = 0;
        std::memset(&slot->body.udp.send, 0, sizeof(slot->body.udp.send));
        wakeTask();
        break;
    default:
        break;
    }
    slot->ownerContext = owner;
    slot->state = VSOCK_SLOT_IN_USE;
    return status;
}

// Made to be called repeatedly: the first call starts the connect, and later calls report how it
// stands without starting another while it is running.
s32 vsock_sock_core_connect(T_VSOCK_SOCKET_MANAGE* manager, int index, const VSOCK_ENDPOINT* remote, int timeout,
                            const void* tag)
{
    T_VSOCK_SOCKET* slot = nullptr;
    s32 status = requestSlot(manager, index, &slot);
    if (status != VSOCK_OK)
        return status;
    if (slot->create.type != VSOCK_TYPE_TCP_CLIENT || slot->body.kind != VSOCK_KIND_TCP_CLIENT)
        return VSOCK_E_OBJ;
    T_VSOCK_TCP_PART& tcp = slot->body.tcp;
    switch (tcp.connectState) {
    case 0:
        // A connect has no tag or timer of its own and borrows those of the send request.
        tcp.send.tag = tag;
        status = vsock_wrapConnect(slot->handle, remote);
        // Connected during the call: the task is not woken and no timer is started, as there is
        // nothing to wait for.
        if (status == VSOCK_OK) {
            tcp.connectState = 3;
            tcp.connectResult = VSOCK_OK;
            return VSOCK_OK;
        }
        if (status == VSOCK_E_PENDING) {
            tcp.connectState = 2;
            wakeTask();
            _sock_setTimerMs(&tcp.send.timerRunning, &tcp.send.timer, timeout);
            return VSOCK_E_PENDING;
        }
        tcp.connectState = 0;
        return status;
    case 2:
        if (_sock_chkTimerMs(&tcp.send.timerRunning, &tcp.send.timer, timeout)) {
            // Back to idle, so the next call tries to connect again on the same descriptor.
            tcp.connectState = 0;
            return VSOCK_E_TIMEOUT;
        }
        return VSOCK_E_PENDING;
    case 3:
        // Success stays latched: each further call gives the same answer. A failure, state 4, is
        // reported once and then clears the way for a new attempt.
        return tcp.connectResult;
    case 4:
        tcp.connectState = 0;
        return tcp.connectResult;
    default:
        return VSOCK_E_OBJ;
    }
}

// The first call arms the request, and later calls with the same tag poll it. On success the
// answer is the index of the new connection's slot, for example 5, and not VSOCK_OK.
s32 vsock_sock_core_accept(T_VSOCK_SOCKET_MANAGE* manager, int index, VSOCK_ENDPOINT* peer, int timeout,
                           const void* tag)
{
    T_VSOCK_SOCKET* slot = nullptr;
    s32 status = requestSlot(manager, index, &slot);
    if (status != VSOCK_OK)
        return status;
    if (slot->create.type != VSOCK_TYPE_TCP_LISTEN || slot->body.kind != VSOCK_KIND_TCP_LISTENER)
        return VSOCK_E_OBJ;
    T_VSOCK_LISTENER_PART& listener = slot->body.listener;
    T_VSOCK_ACCEPT_REQUEST& accept = listener.accept;
    switch (accept.state) {
    case 0:
        accept.tag = tag;
        // The pointer of this first call is the one written when the connection is taken, whatever
        // peer a later poll passes. It must stay valid until then.
        accept.output = peer;
        _sock_setTimerMs(&accept.timerRunning, &accept.timer, timeout);
        accept.state = 1;
        wakeTask();
        return VSOCK_E_PENDING;
    case 1:
        if (accept.tag == tag && _sock_chkTimerMs(&accept.timerRunning, &accept.timer, timeout)) {
            accept.state = 0;
            return VSOCK_E_TIMEOUT;
        }
        return VSOCK_E_PENDING;
    case 2: {
        // Only the requester that armed the accept may collect the connection; to others it still
        // looks pending.
        if (accept.tag != tag)
            return VSOCK_E_PENDING;
        // Stays the answer when the request completed without a descriptor.
        s32 result = VSOCK_E_FAIL;
        if (accept.acceptedHandle >= 0) {
            int newIndex = -1;
            result = vsock_sockManageGetFreeAccept(manager, &newIndex);
            if (result != VSOCK_OK) {
                // No slot can take the connection: it is closed, whatever the close answers.
                (void)vsock_wrapDeleteSock(accept.acceptedHandle);
                // This connection never gets a slot whose deletion could lower the count, so it is
                // lowered here.
                --listener.liveCount;
            } else {
                // The slot was just given for an accepted connection; handle and index are valid.
                (void)vsock_sock_createAccept(manager, newIndex, &accept.peer, accept.acceptedHandle, index);
                (void)vsock_wrapSetOwnerSocketInfo(accept.acceptedHandle, manager, newIndex);
                if (accept.output != nullptr)
                    *accept.output = accept.peer;
                result = newIndex;
            }
            // The descriptor now belongs to the new slot or has been closed; the listener must
            // forget it so that it is not handed out twice.
            accept.acceptedHandle = -1;
        }
        accept.state = 0;
        return result;
    }
    default:
        return VSOCK_E_OBJ;
    }
}

// Tries to send at once and leaves the rest to the task. Later calls with the same tag poll, and
// their data and length are ignored until the request is idle again.
s32 vsock_sock_core_sendTcp(T_VSOCK_SOCKET_MANAGE* manager, int index, const void* data, int length, int timeout,
                            const void* tag)
{
    T_VSOCK_SOCKET* slot = nullptr;
    s32 status = connectionSlot(manager, index, &slot);
    if (status != VSOCK_OK)
        return status;
    T_VSOCK_SEND_REQUEST& send = slot->body.tcp.send;
    switch (send.state) {
    case 0: {
        if (data == nullptr || length < 0)
            return VSOCK_E_PARAM;
        send.tag = tag;
        // Only the pointer is kept, so the caller's bytes must stay in place until the send has
        // ended.
        send.data = data;
        send.length = length;
        send.count = 0;
        u32 sent = 0;
        status = vsock_wrapSendTcp(slot->handle, data, static_cast<u32>(length), &sent);
        if (status == VSOCK_OK) {
            send.count = static_cast<s32>(sent);
            // With length 3000, a count of 1000 gives state 2, as the task still has 2000 bytes to
            // send; a count of 3000 gives state 3. The answer is pending both times, and the final
            // count is collected in state 4.
            send.state = send.count < send.length ? 2 : 3;
            wakeTask();
            status = VSOCK_E_PENDING;
        } else if (status == VSOCK_E_PENDING) {
            send.state = 2;
            wakeTask();
        } else {
            // Latched like a failure in the task, so the requester's next call sees it too.
            send.state = 4;
            // The count doubles as the final status, which is what takeLatchedSend returns.
            send.count = status;
        }
        _sock_setTimerMs(&send.timerRunning, &send.timer, timeout);
        return status;
    }
    case 4:
        return takeLatchedSend(send, tag);
    case 2:
    case 3:
        return pollRunningSend(send, timeout, tag);
    default:
        return VSOCK_E_OBJ;
    }
}

// Unlike a send, nothing is tried during the call: the request is armed for the task, and polls
// with the same tag collect the result.
s32 vsock_sock_core_recvTcp(T_VSOCK_SOCKET_MANAGE* manager, int index, void* buffer, int capacity, int timeout,
                            const void* tag)
{
    T_VSOCK_SOCKET* slot = nullptr;
    s32 status = connectionSlot(manager, index, &slot);
    if (status != VSOCK_OK)
        return status;
    T_VSOCK_TCP_RECV_REQUEST& receive = slot->body.tcp.receive;
    switch (receive.state) {
    case 0:
        if (buffer == nullptr || capacity < 0)
            return VSOCK_E_PARAM;
        receive.tag = tag;
        // Kept for later use, so the buffer must outlive the request, not just this call.
        receive.destination = buffer;
        receive.capacity = capacity;
        receive.state = 2;
        wakeTask();
        _sock_setTimerMs(&receive.timerRunning, &receive.timer, timeout);
        return VSOCK_E_PENDING;
    case 2:
        if (receive.tag == tag && _sock_chkTimerMs(&receive.timerRunning, &receive.timer, timeout)) {
            receive.timerRunning = 0;
            receive.state = 0;
            return VSOCK_E_TIMEOUT;
        }
        return VSOCK_E_PENDING;
    case 3:
        // The result can be collected once, and only by its requester; the call after that arms a
        // new receive.
        if (receive.tag != tag)
            return VSOCK_E_PENDING;
        receive.timerRunning = 0;
        receive.state = 0;
        return receive.result;
    default:
        return VSOCK_E_OBJ;
    }
}

// Lends out the slot's own 2048-byte buffer. The pointer leads into the slot, so it must not be
// used after the socket is deleted, when the body is zeroed. size may be null.
void* vsock_sock_core_getRxBuf(T_VSOCK_SOCKET_MANAGE* manager, int index, int* size)
{
    T_VSOCK_SOCKET* slot = nullptr;
    if (connectionSlot(manager, index, &slot) != VSOCK_OK) {
        if (size != nullptr)
            *size = 0;
        return nullptr;
    }
    if (size != nullptr)
        *size = static_cast<int>(sizeof(slot->body.tcp.receive.buffer));
    return slot->body.tcp.receive.buffer;
}

// The task does the sending: this call only records the request and then answers polls, even when
// the system could take the datagram now.
s32 vsock_sock_core_sendUdp(T_VSOCK_SOCKET_MANAGE* manager, int index, const void* data, int length,
                            const VSOCK_ENDPOINT* to, int timeout, const void* tag)
{
    T_VSOCK_SOCKET* slot = nullptr;
    s32 status = requestSlot(manager, index, &slot);
    if (status != VSOCK_OK)
        return status;
    if (slot->create.type != VSOCK_TYPE_UDP || slot->body.kind != VSOCK_KIND_UDP)
        return VSOCK_E_OBJ;
    T_VSOCK_UDP_PART& udp = slot->body.udp;
    switch (udp.send.state) {
    case 0:
        if (data == nullptr || to == nullptr || length < 0)
            return VSOCK_E_PARAM;
        // The endpoint is copied, so the caller's may be a local variable. The data is kept as a
        // pointer and must stay unchanged until the send ends.
        udp.destination = *to;
        udp.send.data = data;
        udp.send.length = length;
        udp.send.count = 0;
        udp.send.tag = tag;
        udp.send.state = 2;
        wakeTask();
        _sock_setTimerMs(&udp.send.timerRunning, &udp.send.timer, timeout);
        return VSOCK_E_PENDING;
    case 4:
        return takeLatchedSend(udp.send, tag);
    // Covers sending and handed over alike: only the requester's own time-out ends the wait.
    default:
        return pollRunningSend(udp.send, timeout, tag);
    }
}
