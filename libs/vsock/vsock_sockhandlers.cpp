// What the socket task does when a descriptor is ready, what each slot waits for, and the
// deletion of a slot with its pending requests.
//
// A "would block" answer right after select() reported readiness (the descriptor was replaced
// meanwhile, or the readiness went away) is not a completion: the request simply stays armed.
#include "vsock/vsock_scoped_lock.h"

#include "vsock/vsock_wrap.h"

#include <cstring>

namespace {

// Completes a TCP send: event 2 with its count or status, or latched without a callback.
void completeSend(T_VSOCK_SOCKET_MANAGE* manager, int index, T_VSOCK_SEND_REQUEST& send, s32 type, s32 result)
{
    // State 4 and the result are stored before the notify, so the outcome stays in the request
    // when no callback takes the event. Once a callback has taken it, nothing is left to fetch and
    // the request returns to idle, state 0.
    send.state = 4;
    send.count = result;
    if (vsock_sock_notify(manager, index, type, result))
        send.state = 0;
}

// Shared by clients and accepted connections; each call makes at most one send. With length 1000
// and 600 bytes taken, count becomes 600 and state stays 2, so the next call offers 400 bytes from
// offset 600. When those are taken, count reaches 1000 and state becomes 3, and the call after
// that reports 1000. Any other state is left alone and answers VSOCK_OK.
s32 writeTcp(T_VSOCK_SOCKET_MANAGE* manager, int index, T_VSOCK_SOCKET* slot)
{
    T_VSOCK_SEND_REQUEST& send = slot->body.tcp.send;
    if (send.state == 2) {
        u32 sent = 0;
        const u32 remaining = static_cast<u32>(send.length - send.count);
        const s32 status =
            vsock_wrapSendTcp(slot->handle, static_cast<const u8*>(send.data) + send.count, remaining, &sent);
        if (status == VSOCK_E_PENDING)
            return VSOCK_OK;
        // An error ends the request even after partial progress: completeSend overwrites count
        // with the status, so the bytes already sent are not reported.
        if (status != VSOCK_OK) {
            completeSend(manager, index, send, VSOCK_EVENT_SEND_TCP, status);
            return status;
        }
        // The test on remaining keeps a send of length 0 out of this branch; it falls through,
        // meets count >= length and completes normally with 0.
        if (sent == 0 && remaining > 0) {
            // The connection takes nothing more: report a completion of 0 bytes instead of
            // offering the same bytes forever.
            completeSend(manager, index, send, VSOCK_EVENT_SEND_TCP, 0);
            return VSOCK_OK;
        }
        send.count += static_cast<s32>(sent);
        if (send.count >= send.length)
            send.state = 3;
        return VSOCK_OK;
    }
    if (send.state == 3)
        completeSend(manager, index, send, VSOCK_EVENT_SEND_TCP, send.count);
    return VSOCK_OK;
}

// One successful receive completes the request, however little arrived: with a capacity of 1024
// and 100 bytes received, the result is 100. The buffer is not filled by further calls, and a
// successful receive of 0 bytes completes with 0.
s32 readTcp(T_VSOCK_SOCKET_MANAGE* manager, int index, T_VSOCK_SOCKET* slot)
{
    T_VSOCK_TCP_RECV_REQUEST& receive = slot->body.tcp.receive;
    if (receive.state != 2)
        return VSOCK_E_FAIL;
    int got = 0;
    const s32 status = vsock_wrapRecvTcp(slot->handle, receive.destination, static_cast<u32>(receive.capacity), &got);
    if (status == VSOCK_E_PENDING)
        return VSOCK_OK;
    // A single field carries both outcomes: a byte count on success, the status code otherwise.
    receive.result = status == VSOCK_OK ? got : status;
    receive.state = 3;
    if (vsock_sock_notify(manager, index, VSOCK_EVENT_RECV_TCP, receive.result))
        receive.state = 0;
    return VSOCK_OK;
}

// Ends a connect in progress with the backend's outcome.
void finishConnect(T_VSOCK_SOCKET_MANAGE* manager, int index, T_VSOCK_TCP_PART& tcp, s32 result)
{
    tcp.connectResult = result;
    // State 3 is more than a latched result: it marks the connection as established, and
    // _tcpActiveProcessWrite sends only in that state. That is why a delivered event resets the
    // state only after a failure, while a failure without a callback stays latched as 4.
    tcp.connectState = result == VSOCK_OK ? 3 : 4;
    if (vsock_sock_notify(manager, index, VSOCK_EVENT_CONNECT, result) && result != VSOCK_OK)
        tcp.connectState = 0;
}

// Completes a pending request of a socket being deleted.
void cutShort(T_VSOCK_SOCKET_MANAGE* manager, int index, s32* state, s32* latched, s32 type)
{
    *latched = VSOCK_E_NOTACTIVE;
    // The value left behind without a callback has to match the normal completion of the same
    // request: readTcp latches a receive in state 3, completeSend latches a send in state 4.
    if (vsock_sock_notify(manager, index, type, VSOCK_E_NOTACTIVE))
        *state = 0;
    else
        *state = type == VSOCK_EVENT_RECV_TCP ? 3 : 4;
}

void cutShortTcpRequests(T_VSOCK_SOCKET_MANAGE* manager, int index, T_VSOCK_TCP_PART& tcp)
{
    // State 3 still counts as pending for a send, because its bytes are out but the event has not
    // been delivered. For a receive, 3 is already the completed state, so only 1 and 2 are cut
    // short below.
    if (tcp.send.state >= 1 && tcp.send.state <= 3)
        cutShort(manager, index, &tcp.send.state, &tcp.send.count, VSOCK_EVENT_SEND_TCP);
    if (tcp.receive.state == 1 || tcp.receive.state == 2)
        cutShort(manager, index, &tcp.receive.state, &tcp.receive.result, VSOCK_EVENT_RECV_TCP);
}

} // namespace

// Moves one datagram per call from the descriptor through the staging buffer into the ring,
// together with its sender. Unlike a TCP receive, this one is not used up by a completion: it
// stays armed until something else changes receiveState.
s32 _udpProcessRead(T_VSOCK_SOCKET_MANAGE* manager, int index, T_VSOCK_SOCKET* slot)
{
    T_VSOCK_UDP_PART& udp = slot->body.udp;
    if (udp.ring.receiveState != 2)
        return VSOCK_E_FAIL;
    VSOCK_ENDPOINT from{};
    int got = 0;
    const s32 status = vsock_wrapRecvUdp(slot->handle, udp.staging, sizeof(udp.staging), &from, &got);
    if (status == VSOCK_E_PENDING)
        return VSOCK_OK;
    s32 result;
    if (status != VSOCK_OK) {
        result = status;
    } else if (got == 0) {
        return VSOCK_OK; // an empty datagram is not queued
    } else {
        // If the ring does not accept the datagram, the event carries that failure instead of the
        // byte count.
        const s32 stored = vsock_rxUdpConditionSetRxPacket(&udp.ring, udp.staging, got, &from);
        result = stored == VSOCK_OK ? got : stored;
    }
    udp.ring.lastResult = result;
    // State 3 lasts only while the callback runs. Going back to 2 afterwards makes
    // vsock_socketGetWaitEvent ask for read readiness again, after errors as well.
    udp.ring.receiveState = 3;
    vsock_sock_notify(manager, index, VSOCK_EVENT_RECV_UDP, result);
    udp.ring.receiveState = 2;
    return VSOCK_OK;
}

// Sends in two steps like writeTcp: the call that hands over the data moves to state 3, and the
// next write readiness delivers the event.
s32 _udpProcessWrite(T_VSOCK_SOCKET_MANAGE* manager, int index, T_VSOCK_SOCKET* slot)
{
    T_VSOCK_UDP_PART& udp = slot->body.udp;
    T_VSOCK_SEND_REQUEST& send = udp.send;
    if (send.state == 2) {
        u32 sent = 0;
        const s32 status = vsock_wrapSendUdp(slot->handle, static_cast<const u8*>(send.data) + send.count,
                                             static_cast<u32>(send.length - send.count), &udp.destination, &sent);
        if (status == VSOCK_E_PENDING)
            return VSOCK_OK;
        if (status != VSOCK_OK) {
            completeSend(manager, index, send, VSOCK_EVENT_SEND_UDP, status);
            return status;
        }
        // A datagram goes out in one send, so any successful answer ends the transfer; sent is not
        // compared with length and no rest is offered again.
        send.count += static_cast<s32>(sent);
        send.state = 3;
        return VSOCK_OK;
    }
    if (send.state == 3)
        completeSend(manager, index, send, VSOCK_EVENT_SEND_UDP, send.count);
    return VSOCK_OK;
}

// Takes one connection per armed accept. With a callback on the listener, the connection gets its
// own slot at once and the event carries that slot's index; without one, only the descriptor and
// the peer are kept in the listener.
s32 _tcpPassiveProcessRead(T_VSOCK_SOCKET_MANAGE* manager, int index, T_VSOCK_SOCKET* slot)
{
    T_VSOCK_LISTENER_PART& listener = slot->body.listener;
    T_VSOCK_ACCEPT_REQUEST& accept = listener.accept;
    if (accept.state != 1)
        return VSOCK_E_FAIL;
    int handle = -1;
    VSOCK_ENDPOINT peer{};
    const s32 status = vsock_wrapAccept(slot->handle, &peer, &handle);
    if (status == VSOCK_E_PENDING)
        return VSOCK_OK;
    if (status != VSOCK_OK) {
        if (vsock_sock_notify(manager, index, VSOCK_EVENT_ACCEPT, status))
            accept.state = 0;
        else
            accept.state = 2; // the poll finds no accepted descriptor and answers a failure
        return status;
    }
    accept.state = 2;
    accept.peer = peer;
    // The connection counts from here on, even while it is only a descriptor waiting for a poll.
    // _deleteSocket refuses to delete the listener while the count is not 0, so a path that drops
    // the connection has to take this back.
    ++listener.liveCount;
    if (vsock_sock_getCallback(manager, index) == nullptr) {
        // A polling requester takes the connection with its next accept call.
        accept.acceptedHandle = handle;
        return VSOCK_OK;
    }
    int newIndex = -1;
    s32 result = vsock_sockManageGetFreeAccept(manager, &newIndex);
    if (result != VSOCK_OK) {
        // No slot can take the connection: it is closed, whatever the close answers.
        (void)vsock_wrapDeleteSock(handle);
        --listener.liveCount;
    } else {
        // The slot was just given for an accepted connection; handle and index are valid.
        (void)vsock_sock_createAccept(manager, newIndex, &peer, handle, index);
        (void)vsock_wrapSetOwnerSocketInfo(handle, manager, newIndex);
        if (accept.output != nullptr)
            *accept.output = peer;
        result = newIndex;
    }
    vsock_sock_notify(manager, index, VSOCK_EVENT_ACCEPT, result);
    // The accept is used up whether or not a slot was found; another connection is taken only
    // after the request is armed again.
    accept.state = 0;
    return VSOCK_OK;
}

s32 _tcpPassiveChildProcessRead(T_VSOCK_SOCKET_MANAGE* manager, int index, T_VSOCK_SOCKET* slot)
{
    return readTcp(manager, index, slot);
}

s32 _tcpComSock_doWrite(T_VSOCK_SOCKET_MANAGE* manager, int index, T_VSOCK_SOCKET* slot)
{
    return writeTcp(manager, index, slot);
}

s32 _tcpActiveProcessRead(T_VSOCK_SOCKET_MANAGE* manager, int index, T_VSOCK_SOCKET* slot)
{
    return readTcp(manager, index, slot);
}

// Write readiness has two meanings for a client: in connectState 2 it says the connect has ended,
// in 3 that data can be sent. The call that finishes the connect sends nothing yet.
s32 _tcpActiveProcessWrite(T_VSOCK_SOCKET_MANAGE* manager, int index, T_VSOCK_SOCKET* slot)
{
    T_VSOCK_TCP_PART& tcp = slot->body.tcp;
    if (tcp.connectState == 2) {
        finishConnect(manager, index, tcp, vsock_wrapGetConnectResult(slot->handle));
        return VSOCK_OK;
    }
    if (tcp.connectState == 3)
        return writeTcp(manager, index, slot);
    return VSOCK_E_FAIL;
}

s32 _tcpActiveProcessExcept(T_VSOCK_SOCKET_MANAGE* manager, int index, T_VSOCK_SOCKET* slot)
{
    T_VSOCK_TCP_PART& tcp = slot->body.tcp;
    // Write and except can both be flagged for one connect, and the write handler is dispatched
    // first. It has then already moved connectState away from 2, so this check prevents a second
    // connect event.
    if (tcp.connectState != 2)
        return VSOCK_E_FAIL;
    const s32 result = vsock_wrapGetConnectResult(slot->handle);
    // An exception without an error says nothing about the connect: it stays in progress.
    if (result == VSOCK_OK)
        return VSOCK_E_FAIL;
    finishConnect(manager, index, tcp, result);
    return VSOCK_OK;
}

// Closes the descriptor, ends pending requests with VSOCK_E_NOTACTIVE and only then frees the
// slot. The order matters: vsock_sock_getCallback answers only for a slot in use, so freeing it
// earlier would lose those events.
s32 _deleteSocket(T_VSOCK_SOCKET_MANAGE* manager, int index)
{
    T_VSOCK_SOCKET* slot = vsock_sockManageGetSocket(manager, index);
    if (slot == nullptr)
        return VSOCK_E_PARAM;
    s32 status;
    switch (slot->body.kind) {
    case VSOCK_KIND_UDP: {
        status = _sock_core_close(slot);
        T_VSOCK_UDP_PART& udp = slot->body.udp;
        if (udp.send.state >= 1 && udp.send.state <= 3)
            cutShort(manager, index, &udp.send.state, &udp.send.count, VSOCK_EVENT_SEND_UDP);
        else
            udp.send.state = 0;
        if (udp.ring.receiveState == 1 || udp.ring.receiveState == 2) {
            udp.ring.lastResult = VSOCK_E_NOTACTIVE;
            vsock_sock_notify(manager, index, VSOCK_EVENT_RECV_UDP, VSOCK_E_NOTACTIVE);
        }
        udp.ring.receiveState = 0;
        break;
    }
    case VSOCK_KIND_TCP_CLIENT: {
        status = _sock_core_close(slot);
        T_VSOCK_TCP_PART& tcp = slot->body.tcp;
        if (tcp.connectState == 2) {
            tcp.connectResult = VSOCK_E_NOTACTIVE;
            vsock_sock_notify(manager, index, VSOCK_EVENT_CONNECT, VSOCK_E_NOTACTIVE);
        } else if (tcp.connectState == 3) {
            cutShortTcpRequests(manager, index, tcp);
        }
        tcp.connectState = 0;
        break;
    }
    case VSOCK_KIND_TCP_LISTENER:
        // Accepted slots point back to their listener and lower its count when they are deleted,
        // so they have to go first. The refusal comes before the close and leaves the listener
        // untouched.
        if (slot->body.listener.liveCount != 0)
            return VSOCK_E_OBJ;
        status = _sock_core_close(slot);
        break;
    case VSOCK_KIND_TCP_ACCEPTED: {
        status = _sock_core_close(slot);
        T_VSOCK_TCP_PART& tcp = slot->body.tcp;
        // A connection whose close failed keeps its slot and therefore stays counted. The kind
        // check skips a listener slot that no longer holds a listener, as after
        // vsock_sockManageReset.
        if (status >= 0 && tcp.listener != nullptr && tcp.listener->body.kind == VSOCK_KIND_TCP_LISTENER)
            --tcp.listener->body.listener.liveCount;
        cutShortTcpRequests(manager, index, tcp);
        break;
    }
    default:
        return VSOCK_E_OBJ;
    }
    // After a failed close the slot stays in use and keeps its handle, though its requests have
    // been ended above.
    if (status < 0)
        return status;
    slot->state = VSOCK_SLOT_FREE;
    slot->handle = -1;
    slot->ownerContext = nullptr;
    std::memset(&slot->body, 0, sizeof(slot->body));
    return status;
}

// Translates request states into the readiness to wait for. Sends are watched in state 2 and also
// in 3, because the completion event is delivered by the next write readiness.
s32 vsock_socketGetWaitEvent(const T_VSOCK_SOCKET* slot, u8 flags[3])
{
    if (slot == nullptr || flags == nullptr)
        return VSOCK_E_PARAM;
    // Cleared before the state check, so a slot that is not in use leaves no old flags behind.
    flags[0] = flags[1] = flags[2] = 0;
    if (slot->state != VSOCK_SLOT_IN_USE)
        return VSOCK_E_NOTACTIVE;
    const T_VSOCK_SOCKET_BODY& body = slot->body;
    switch (body.kind) {
    case VSOCK_KIND_UDP:
        flags[VSOCK_WAIT_READ] = body.udp.ring.receiveState == 2;
        flags[VSOCK_WAIT_WRITE] = body.udp.send.state == 2 || body.udp.send.state == 3;
        break;
    case VSOCK_KIND_TCP_CLIENT:
        flags[VSOCK_WAIT_READ] = body.tcp.receive.state == 2;
        // While connecting, both outcomes are awaited: write leads to _tcpActiveProcessWrite,
        // except to _tcpActiveProcessExcept. Send states play no part until the connect has ended.
        if (body.tcp.connectState == 2) {
            flags[VSOCK_WAIT_WRITE] = 1;
            flags[VSOCK_WAIT_EXCEPT] = 1;
        } else {
            flags[VSOCK_WAIT_WRITE] = body.tcp.send.state == 2 || body.tcp.send.state == 3;
        }
        break;
    case VSOCK_KIND_TCP_LISTENER:
        flags[VSOCK_WAIT_READ] = body.listener.accept.state == 1;
        break;
    case VSOCK_KIND_TCP_ACCEPTED:
        flags[VSOCK_WAIT_READ] = body.tcp.receive.state == 2;
        flags[VSOCK_WAIT_WRITE] = body.tcp.send.state == 2 || body.tcp.send.state == 3;
        break;
    default:
        break;
    }
    return VSOCK_OK;
}

// The caller holds the table lock. Handlers come from the manager's function table by slot kind,
// and their return values are dropped, since results reach the requester through events or latched
// states.
s32 vsock_socketManageSocketProcessLocked(T_VSOCK_SOCKET_MANAGE* manager, int index, const u8 flags[3])
{
    T_VSOCK_SOCKET* slot = vsock_sockManageGetSocket(manager, index);
    // The slot test has to come first: a null manager yields a null slot, which stops the
    // evaluation before manager->funcs is read.
    if (slot == nullptr || flags == nullptr || manager->funcs == nullptr)
        return VSOCK_E_PARAM;
    if (slot->state != VSOCK_SLOT_IN_USE)
        return VSOCK_E_OBJ;
    const T_VSOCK_SOCKET_FUNCSET& f = *manager->funcs;
    VSOCK_SOCKET_HANDLER handlers[3] = {nullptr, nullptr, nullptr};
    switch (slot->body.kind) {
    case VSOCK_KIND_UDP:
        handlers[0] = f.udpRead;
        handlers[1] = f.udpWrite;
        break;
    case VSOCK_KIND_TCP_CLIENT:
        handlers[0] = f.clientRead;
        handlers[1] = f.clientWrite;
        handlers[2] = f.clientExcept;
        break;
    case VSOCK_KIND_TCP_LISTENER:
        handlers[0] = f.listenerRead;
        break;
    case VSOCK_KIND_TCP_ACCEPTED:
        handlers[0] = f.acceptedRead;
        handlers[1] = f.acceptedWrite;
        break;
    default:
        return VSOCK_OK;
    }
    // The flags were gathered before the first handler ran; a handler that freed the slot
    // ends the dispatch.
    for (int i = 0; i < 3; ++i) {
        if (flags[i] && handlers[i] != nullptr && slot->state == VSOCK_SLOT_IN_USE)
            handlers[i](manager, index, slot);
    }
    return VSOCK_OK;
}

// Takes the table lock around the dispatch, so callbacks raised by the handlers run while it is
// held.
s32 vsock_socketManageSocketProcess(T_VSOCK_SOCKET_MANAGE* manager, int index, const u8 flags[3])
{
    if (manager == nullptr || flags == nullptr || index < 0 || index >= manager->count)
        return VSOCK_E_PARAM;
    VsockTableLock lock(manager);
    return vsock_socketManageSocketProcessLocked(manager, index, flags);
}
