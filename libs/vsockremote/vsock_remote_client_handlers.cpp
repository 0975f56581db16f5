// Client handlers: answers to the client's requests, their time-outs, and datagrams the server
// passes on. They run in the client task; socket callbacks are called without the mirror lock.
#include "vsockremote/vsock_remote_client_request.h"

#include "vsock/vsock_scoped_lock.h"

#include <cstring>

namespace {

// Turns what the server sends into changes of the mirror table, results for the requester and
// socket events. The engine reaches a handler through the command table at the end: a function set
// has one entry for incoming commands, one for answers and one for time-outs. An answer handler
// reads the result from the first parameter, updates the mirror under its lock where needed, and
// reports through remoteclient::notify once the lock is released. The functions in remoteclient
// translate between mirror and server indices and free slots or server sockets that ended up
// without an owner.
T_VSOCK_SOCKET_MANAGE* mirror()
{
    return remoteclient::mirror();
}

// The answer's result: its first parameter, a 4-byte number.
s32 resultOf(const T_VSOCK_REMOTE_PARAM* params, u32 count)
{
    // A missing or unreadable first parameter becomes VSOCK_E_PARAM, so the handlers treat a
    // malformed answer just like a refusal.
    s32 result = VSOCK_E_PARAM;
    if (count == 0 || !vsock_remoteParamS32(params[0], &result))
        return VSOCK_E_PARAM;
    return result;
}

// Serves commands whose answer changes nothing in the mirror and raises no event; the number is
// simply passed back.
s32 retResult(T_VSOCK_REMOTE_CMD*, const T_VSOCK_REMOTE_PARAM* params, u32 count, u32*, T_VSOCK_REMOTE_CONTEXT*, void*)
{
    return resultOf(params, count);
}

void closeMirror(int index)
{
    (void)vsock_socketManageSocketClose(mirror(), index); // close-down: a slot gone already is no fault
}

// The context names the mirror slot reserved for this socket, and the answer carries a result
// followed by the server's index. With slot 5 reserved and an answer of 0 and 5, slot 5 becomes a
// socket with server index 5 and the requester gets 5. The value returned is the client's own
// index, not the server's result.
s32 retCreateSock(T_VSOCK_REMOTE_CMD*, const T_VSOCK_REMOTE_PARAM* params, u32 count, u32*,
                  T_VSOCK_REMOTE_CONTEXT* context, void*)
{
    const s32 result = resultOf(params, count);
    s32 serverIndex = -1;
    // A refusal keeps its own code, while a good result with a missing or bad index becomes
    // VSOCK_E_PARAM. Either way the reservation is given back, or the slot would stay taken.
    if (result < 0 || count < 2 || !vsock_remoteParamIndex(params[1], &serverIndex)) {
        remoteclient::releaseSlot(context->socketIndex);
        return result < 0 ? result : VSOCK_E_PARAM;
    }
    VsockTableLock lock(mirror());
    const s32 status = vsock_sock_create(mirror(), context->socketIndex, serverIndex);
    return status == 0 ? context->socketIndex : status;
}

s32 retDeleteSock(T_VSOCK_REMOTE_CMD*, const T_VSOCK_REMOTE_PARAM* params, u32 count, u32*,
                  T_VSOCK_REMOTE_CONTEXT* context, void*)
{
    // Closes the mirror entry before looking at the result, so it goes even when the server
    // refuses.
    closeMirror(context->socketIndex);
    return resultOf(params, count);
}

// getSockOption, getSockStatus, setSockOption: a refusal means the server has no such socket.
s32 retSocketQuery(T_VSOCK_REMOTE_CMD*, const T_VSOCK_REMOTE_PARAM* params, u32 count, u32*,
                   T_VSOCK_REMOTE_CONTEXT* context, void*)
{
    const s32 result = resultOf(params, count);
    // The mirror entry is closed so that it does not outlive the server's socket.
    if (result < 0)
        closeMirror(context->socketIndex);
    return result;
}

// The result is the server's index of the new connection and the third parameter is the peer's
// address. If the server answers 40 and mirror slot 17 is free, slot 17 is tied to server index 40
// and to the listener, and the callback receives 17.
s32 retAccept(T_VSOCK_REMOTE_CMD*, const T_VSOCK_REMOTE_PARAM* params, u32 count, u32*, T_VSOCK_REMOTE_CONTEXT* context,
              void*)
{
    s32 result = resultOf(params, count);
    if (result >= 0) {
        const s32 serverIndex = result;
        // Checked before anything is read: the index must fit the table of 64, and the address
        // must have exactly its wire length for the conversion below.
        if (count < 3 || serverIndex > 63 || params[2].length != VSOCK_WIRE_ENDPOINT) {
            result = VSOCK_E_PARAM;
        } else {
            VSOCK_ENDPOINT peer;
            vsock_ntoh_VSOCK_ENDPOINT(params[2].value, &peer);
            int index = -1;
            // Held from choosing the slot to filling it, so that no other thread can take the same
            // slot or delete the listener in between.
            VsockTableLock lock(mirror());
            result = vsock_sockManageGetFreeAccept(mirror(), &index);
            T_VSOCK_SOCKET* listener = vsock_sockManageGetSocket(mirror(), context->socketIndex);
            // The listener may have been closed, or its slot reused for another kind, while the
            // request was under way.
            if (result == 0 && listener != nullptr && listener->state == VSOCK_SLOT_IN_USE &&
                listener->body.kind == VSOCK_KIND_TCP_LISTENER) {
                // The slot was just given and the listener checked.
                (void)vsock_sock_createAccept(mirror(), index, &peer, serverIndex, context->socketIndex);
                // Matches the decrement in mirrorDelete, which refuses to delete the listener
                // while this count is above zero.
                ++listener->body.listener.liveCount;
                // The requester's address buffer is optional; null means the peer is not reported.
                if (context->endpoint != nullptr)
                    *static_cast<VSOCK_ENDPOINT*>(context->endpoint) = peer;
                // From here on the result is the client's index, the only one the application
                // knows.
                result = index;
            } else if (result == 0) {
                // The listener went meanwhile: give the slot back.
                T_VSOCK_SOCKET* slot = vsock_sockManageGetSocket(mirror(), index);
                slot->state = VSOCK_SLOT_FREE;
                std::memset(&slot->body, 0, sizeof(slot->body));
                result = VSOCK_E_NOTACTIVE;
            }
            // Released early because notify below takes this lock itself and then runs the
            // application's callback.
            lock.unlock();
            // Without a mirror slot nobody here could ever close the accepted connection, so the
            // server is told to delete it.
            if (result < 0)
                remoteclient::dropServerSocket(serverIndex);
        }
    }
    // Failures are reported as well, so a pending accept gets its event however it ends.
    remoteclient::notify(context->socketIndex, VSOCK_EVENT_ACCEPT, result);
    return result;
}

// Each event type has its own instance; the same result goes to the socket's callback and back to
// the engine.
template <s32 Event>
s32 retCompletion(T_VSOCK_REMOTE_CMD*, const T_VSOCK_REMOTE_PARAM* params, u32 count, u32*,
                  T_VSOCK_REMOTE_CONTEXT* context, void*)
{
    const s32 result = resultOf(params, count);
    remoteclient::notify(context->socketIndex, Event, result);
    return result;
}

// The data is the third parameter. The result becomes the number of bytes copied into the
// requester's buffer, replacing the number the server sent.
s32 retRecvTcp(T_VSOCK_REMOTE_CMD*, const T_VSOCK_REMOTE_PARAM* params, u32 count, u32*,
               T_VSOCK_REMOTE_CONTEXT* context, void*)
{
    s32 result = resultOf(params, count);
    if (result >= 0) {
        if (count < 3) {
            result = VSOCK_E_PARAM;
        } else {
            // Never more than the requester's buffer holds, whatever the count says.
            u32 length = params[2].length;
            // With a capacity of 100 and 150 bytes in the answer, 100 are copied and 100 is
            // reported.
            if (length > static_cast<u32>(context->capacity))
                length = static_cast<u32>(context->capacity);
            // An empty answer leaves the buffer untouched and reports 0.
            if (length > 0)
                std::memcpy(context->buffer, params[2].value, length);
            result = static_cast<s32>(length);
        }
    }
    remoteclient::notify(context->socketIndex, VSOCK_EVENT_RECV_TCP, result);
    return result;
}

// No answer came, so the socket index is taken from the context stored with the command, and the
// callback gets VSOCK_E_TIMEOUT in place of a result.
template <s32 Event>
void timeoutCompletion(T_VSOCK_REMOTE_CMD* command, void*)
{
    remoteclient::notify(vsock_getParamUnion(command)->socketIndex, Event, VSOCK_E_TIMEOUT);
}

// Handles a command the server starts on its own. It names the socket by the server's index, so
// mirrorIndexOfServer goes along to find the mirror entry.
s32 execArrivedUdp(T_VSOCK_REMOTE_CMD*, const T_VSOCK_REMOTE_PARAM* params, u32 count, T_VSOCK_REMOTE_CMD* response,
                   u32* frameState, T_VSOCK_REMOTE_MANAGE*, T_VSOCK_REMOTE_LIST* sendQueue)
{
    return vsock_remoteExecArrivedUdp(mirror(), remoteclient::mirrorIndexOfServer, params, count, response, frameState,
                                      sendQueue);
}

const T_VSOCK_REMOTE_FUNCSET gl_initModule_funcSet{nullptr, retResult, nullptr};
const T_VSOCK_REMOTE_FUNCSET gl_endModule_funcSet{nullptr, retResult, nullptr};
const T_VSOCK_REMOTE_FUNCSET gl_setStateCallback_funcSet{nullptr, retResult, nullptr};
const T_VSOCK_REMOTE_FUNCSET gl_createSock_funcSet{nullptr, retCreateSock, nullptr};
const T_VSOCK_REMOTE_FUNCSET gl_deleteSock_funcSet{nullptr, retDeleteSock, nullptr};
const T_VSOCK_REMOTE_FUNCSET gl_getSockOption_funcSet{nullptr, retSocketQuery, nullptr};
const T_VSOCK_REMOTE_FUNCSET gl_setSockOption_funcSet{nullptr, retSocketQuery, nullptr};
const T_VSOCK_REMOTE_FUNCSET gl_getSockStatus_funcSet{nullptr, retSocketQuery, nullptr};
// Accept, connect and the TCP and UDP transfers have a time-out entry, because a pending caller
// learns the outcome only from its callback. The sets with null there raise no event on a
// time-out.
const T_VSOCK_REMOTE_FUNCSET gl_accept_funcSet{nullptr, retAccept, timeoutCompletion<VSOCK_EVENT_ACCEPT>};
const T_VSOCK_REMOTE_FUNCSET gl_connect_funcSet{nullptr, retCompletion<VSOCK_EVENT_CONNECT>,
                                                timeoutCompletion<VSOCK_EVENT_CONNECT>};
const T_VSOCK_REMOTE_FUNCSET gl_shutdown_funcSet{nullptr, retResult, nullptr};
const T_VSOCK_REMOTE_FUNCSET gl_abort_funcSet{nullptr, retResult, nullptr};
const T_VSOCK_REMOTE_FUNCSET gl_recvTcp_funcSet{nullptr, retRecvTcp, timeoutCompletion<VSOCK_EVENT_RECV_TCP>};
const T_VSOCK_REMOTE_FUNCSET gl_sendTcp_funcSet{nullptr, retCompletion<VSOCK_EVENT_SEND_TCP>,
                                                timeoutCompletion<VSOCK_EVENT_SEND_TCP>};
// A normal answer raises no event; datagrams come in through gl_arrivedUdp_funcSet instead.
const T_VSOCK_REMOTE_FUNCSET gl_recvUdp_funcSet{nullptr, retResult, timeoutCompletion<VSOCK_EVENT_RECV_UDP>};
const T_VSOCK_REMOTE_FUNCSET gl_arrivedUdp_funcSet{execArrivedUdp, nullptr, nullptr};
const T_VSOCK_REMOTE_FUNCSET gl_sendUdp_funcSet{nullptr, retCompletion<VSOCK_EVENT_SEND_UDP>,
                                                timeoutCompletion<VSOCK_EVENT_SEND_UDP>};
const T_VSOCK_REMOTE_FUNCSET gl_getLocalAddr_funcSet{nullptr, retResult, nullptr};
const T_VSOCK_REMOTE_FUNCSET gl_setLocalAddr_funcSet{nullptr, retResult, nullptr};
const T_VSOCK_REMOTE_FUNCSET gl_getDnsServAddr_funcSet{nullptr, retResult, nullptr};
const T_VSOCK_REMOTE_FUNCSET gl_setDnsServAddr_funcSet{nullptr, retResult, nullptr};
// Used for both setting and getting the gateway, as command 16 treats the two answers alike.
const T_VSOCK_REMOTE_FUNCSET gl_setDefaultGwAddr_funcSet{nullptr, retResult, nullptr};
const T_VSOCK_REMOTE_FUNCSET gl_addMulticastAddr_funcSet{nullptr, retResult, nullptr};
const T_VSOCK_REMOTE_FUNCSET gl_delMulticastAddr_funcSet{nullptr, retResult, nullptr};
const T_VSOCK_REMOTE_FUNCSET gl_rslvHostAddr_funcSet{nullptr, retResult, nullptr};

// Function sets by command number, for categories 1, 2 and 4.
const T_VSOCK_REMOTE_BASICFUNC gl_basicFuncTable[VSOCK_REMOTE_COMMANDS_PER_GROUP] = {
    {0, {&gl_initModule_funcSet, nullptr, nullptr}},
    {1, {&gl_endModule_funcSet, nullptr, nullptr}},
    {2, {&gl_setStateCallback_funcSet, nullptr, nullptr}},
    {3, {&gl_createSock_funcSet, nullptr, nullptr}},
    {4, {&gl_deleteSock_funcSet, nullptr, nullptr}},
    {5, {&gl_setSockOption_funcSet, &gl_getSockOption_funcSet, nullptr}},
    {6, {nullptr, &gl_getSockStatus_funcSet, nullptr}},
    {7, {&gl_accept_funcSet, nullptr, nullptr}},
    {8, {&gl_connect_funcSet, nullptr, nullptr}},
    {9, {&gl_shutdown_funcSet, nullptr, nullptr}},
    {10, {&gl_abort_funcSet, nullptr, nullptr}},
    {11, {&gl_sendTcp_funcSet, &gl_recvTcp_funcSet, nullptr}},
    {12, {&gl_sendUdp_funcSet, &gl_recvUdp_funcSet, &gl_arrivedUdp_funcSet}},
    {13, {nullptr, nullptr, nullptr}},
    {14, {&gl_setLocalAddr_funcSet, &gl_getLocalAddr_funcSet, nullptr}},
    {15, {&gl_setDnsServAddr_funcSet, &gl_getDnsServAddr_funcSet, nullptr}},
    {16, {&gl_setDefaultGwAddr_funcSet, &gl_setDefaultGwAddr_funcSet, nullptr}},
    {17, {&gl_addMulticastAddr_funcSet, nullptr, nullptr}},
    {18, {&gl_delMulticastAddr_funcSet, nullptr, nullptr}},
    {19, {&gl_rslvHostAddr_funcSet, nullptr, nullptr}},
};

// In the table above, each entry's place equals its command number, an order to keep when adding
// one. Number 13 has no handlers.
const T_VSOCK_REMOTE_CATTABLE gl_catTable[1] = {{gl_basicFuncTable, VSOCK_REMOTE_COMMANDS_PER_GROUP}};

} // namespace

namespace remoteclient {

const T_VSOCK_REMOTE_CATTABLE* catTable()
{
    return gl_catTable;
}

// For a connection accepted into slot 17 with server index 40, asking for 40 gives 17. The lock
// ends with the call, so the slot may change before the caller uses the answer.
int mirrorIndexOfServer(int serverIndex)
{
    VsockTableLock lock(mirror());
    for (int i = 0; i < mirror()->count; ++i) {
        const T_VSOCK_SOCKET& slot = mirror()->sockets[i];
        if (slot.state == VSOCK_SLOT_IN_USE && slot.handle == serverIndex)
            return i;
    }
    return -1;
}

s32 serverIndexOf(int index, s32* serverIndex)
{
    VsockTableLock lock(mirror());
    // The table is indexed only after this check passes; on failure the caller's variable is left
    // as it was.
    const s32 status = _isActive(mirror(), index);
    if (status == 0)
        *serverIndex = mirror()->sockets[index].handle;
    return status;
}

void notify(int index, s32 type, s32 result)
{
    VsockTableLock lock(mirror());
    VSOCK_CALLBACK callback = vsock_sock_getCallback(mirror(), index);
    // The callback runs without the lock, so it may use client functions that take it, such as
    // serverIndexOf.
    lock.unlock();
    if (callback == nullptr)
        return;
    // The record lives on this stack frame, so a callback must copy what it wants to keep.
    netc_sock_cb_prm record{type, result};
    callback(index, &record);
}

// Unlike mirrorDelete, this ignores the kind and leaves a listener's count alone, so it suits only
// slots that have not become sockets. An index without a slot is ignored.
void releaseSlot(int index)
{
    T_VSOCK_SOCKET* slot = vsock_sockManageGetSocket(mirror(), index);
    if (slot == nullptr)
        return;
    VsockTableLock lock(mirror());
    slot->state = VSOCK_SLOT_FREE;
    slot->handle = -1;
    std::memset(&slot->body, 0, sizeof(slot->body));
}

void dropServerSocket(s32 serverIndex)
{
    // retAccept calls this in the client task, which also handles the answers; waiting here would
    // block the very task that has to deliver one.
    Request request(VSOCK_CMD_DELETE_SOCK, false);
    request.number(serverIndex);
    // Nobody waits for the answer; a delete that does not go out leaves the socket to the server's stop.
    (void)request.queue();
}

} // namespace remoteclient
