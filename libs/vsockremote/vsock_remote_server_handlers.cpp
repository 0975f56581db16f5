// Server exec handlers: each runs one request on the server's socket table and answers it.
// Operations the table reports as pending are not answered yet: the engine runs the handler
// again at every pass with the same frame, which is the request's identity in the table.
#include "vsockremote/vsock_remote_server.h"

#include "vsock/vsock_scoped_lock.h"

#include "vsockremote/vsock_remote_common.h"
#include "vsockremote/vsock_remote_records.h"

#include <cstring>

namespace {

// Carries out the client's requests on the server's socket table. A handler checks the parameter
// count and lengths first, decodes the wire records into local copies, calls the socket core and
// answers through vsock_remoteRespond; a malformed request is answered by refuse before the table
// is touched. Accept, connect, send and receive pass their frame to the core as a tag and hand
// VSOCK_E_PENDING back to the engine without answering, so each of their runs must decode the
// request in the same way. The tables at the end tie command numbers to these handlers.
const u32 kReceiveLimit = 2048;

T_VSOCK_SOCKET_MANAGE* table()
{
    T_VSOCK_SOCKET_MANAGE* manager = nullptr;
    (void)vsock_remoteServerGetSocketManage(&manager); // fails only for a null out
    return manager;
}

// Runs `operation` under the table lock.
template <class Operation>
s32 locked(Operation operation)
{
    // The lock is released as soon as the operation returns, so handlers build and queue their
    // answers without holding up the socket task.
    VsockTableLock lock(table());
    return operation();
}

// Handlers start with a checked socket index in the first parameter; anything else is
// answered with VSOCK_E_PARAM.
#define EXEC_ARGS                                                                                                      \
    T_VSOCK_REMOTE_CMD *frame, const T_VSOCK_REMOTE_PARAM *params, u32 count, T_VSOCK_REMOTE_CMD *response,            \
        u32 *frameState, T_VSOCK_REMOTE_MANAGE *, T_VSOCK_REMOTE_LIST *sendQueue

// The answer names no socket, because the parameter that would give the index may be the very one
// that failed the check.
s32 refuse(T_VSOCK_REMOTE_CMD* response, u32* frameState, T_VSOCK_REMOTE_LIST* sendQueue)
{
    return vsock_remoteRespond(response, frameState, sendQueue, VSOCK_E_PARAM, nullptr);
}

bool indexFirst(const T_VSOCK_REMOTE_PARAM* params, u32 count, u32 expected, s32* index)
{
    // The count is compared first, so params[0] is read only when it exists; callers pass an
    // expected count of at least 1. On success the index is ready for use with the table.
    return count == expected && vsock_remoteParamIndex(params[0], index);
}

s32 execInitModule(EXEC_ARGS)
{
    (void)frame;
    (void)params;
    if (count != 0)
        return refuse(response, frameState, sendQueue);
    // A client that starts again gets an empty table: sockets left from its earlier session are
    // closed here, under the lock that the socket task also takes.
    const s32 result = locked([] { return vsock_sockManageReset(table()); });
    return vsock_remoteRespond(response, frameState, sendQueue, result, nullptr);
}

// Accepts the request whatever its parameters are and changes nothing. Sockets still open after
// endModule therefore stay in the table until they are deleted, the table is reset or the server
// stops.
s32 execAnswerZero(EXEC_ARGS)
{
    (void)frame;
    (void)params;
    (void)count;
    return vsock_remoteRespond(response, frameState, sendQueue, 0, nullptr);
}

s32 execCreateSock(EXEC_ARGS)
{
    (void)frame;
    s32 index = -1;
    // Both record lengths must match exactly, because the decoders below take no length and read a
    // fixed number of bytes.
    if (!indexFirst(params, count, 3, &index) || params[1].length != VSOCK_WIRE_SOCK_CREATE ||
        params[2].length != VSOCK_WIRE_SOCK_OPT)
        return refuse(response, frameState, sendQueue);
    VSOCK_SOCK_CREATE create;
    VSOCK_SOCK_OPT option;
    vsock_ntoh_VSOCK_SOCK_CREATE(params[1].value, &create);
    vsock_ntoh_VSOCK_SOCK_OPT(params[2].value, &option);
    // A function address from the link is never called: the socket is served by polling.
    option.callback = nullptr;
    option.flags &= ~VSOCK_OPT_CALLBACK;
    T_VSOCK_REMOTE_MANAGE* owner = nullptr;
    (void)vsock_remoteServerGetRemoteManage(0, &owner); // group 0 always exists
    const s32 status = locked([&] { return vsock_sock_core_create(table(), index, &create, &option, owner); });
    // The client chooses the index and success returns that same number, not 0: a request for slot
    // 5 is answered with 5. A failure returns the negative status instead.
    return vsock_remoteRespond(response, frameState, sendQueue, status == 0 ? index : status, &index);
}

s32 execDeleteSock(EXEC_ARGS)
{
    (void)frame;
    s32 index = -1;
    if (!indexFirst(params, count, 1, &index))
        return refuse(response, frameState, sendQueue);
    const s32 result = vsock_socketManageSocketClose(table(), index);
    return vsock_remoteRespond(response, frameState, sendQueue, result, &index);
}

// getSockOption, getSockStatus, setSockOption: nothing changes on the server.
s32 execSocketQuery(EXEC_ARGS)
{
    (void)frame;
    s32 index = -1;
    // Extra parameters are allowed and ignored, so one handler can serve several commands; only a
    // usable socket index is required.
    if (count < 1 || !vsock_remoteParamIndex(params[0], &index))
        return refuse(response, frameState, sendQueue);
    return vsock_remoteRespond(response, frameState, sendQueue, 0, &index);
}

s32 execAccept(EXEC_ARGS)
{
    s32 index = -1;
    s32 timeout = -1;
    if (!indexFirst(params, count, 2, &index) || !vsock_remoteParamS32(params[1], &timeout))
        return refuse(response, frameState, sendQueue);
    // The endpoint goes to storage tied to the receive buffer, not to a local variable, because
    // the core may fill it long after this call has returned pending.
    VSOCK_ENDPOINT* peer = vsock_remoteServerAcceptPeer(frame);
    const s32 result = locked([&] { return vsock_sock_core_accept(table(), index, peer, timeout, frame); });
    if (result == VSOCK_E_PENDING)
        return result;
    // The endpoint is sent in every final answer to keep its layout the same. It stays all zero
    // when the accept failed, so an old value in the peer slot is not passed on.
    VSOCK_ENDPOINT answer{};
    if (result >= 0 && peer != nullptr)
        answer = *peer;
    u8 wire[VSOCK_WIRE_ENDPOINT];
    vsock_hton_VSOCK_ENDPOINT(&answer, wire);
    return vsock_remoteRespond(response, frameState, sendQueue, result, &index, wire, sizeof wire);
}

s32 execConnect(EXEC_ARGS)
{
    s32 index = -1;
    s32 timeout = -1;
    if (!indexFirst(params, count, 3, &index) || params[1].length != VSOCK_WIRE_ENDPOINT ||
        !vsock_remoteParamS32(params[2], &timeout))
        return refuse(response, frameState, sendQueue);
    VSOCK_ENDPOINT remote;
    vsock_ntoh_VSOCK_ENDPOINT(params[1].value, &remote);
    const s32 result = locked([&] { return vsock_sock_core_connect(table(), index, &remote, timeout, frame); });
    // Nothing is sent yet; the remote endpoint is decoded afresh from the frame at the next pass,
    // so no local state has to be kept.
    if (result == VSOCK_E_PENDING)
        return result;
    return vsock_remoteRespond(response, frameState, sendQueue, result, &index);
}

s32 execRecvTcp(EXEC_ARGS)
{
    s32 index = -1;
    s32 size = 0;
    s32 timeout = -1;
    // A negative size must be refused before the cast below: -1 would turn into 0xFFFFFFFF and be
    // cut to 2048 as if it were a large request.
    if (!indexFirst(params, count, 3, &index) || !vsock_remoteParamS32(params[1], &size) ||
        !vsock_remoteParamS32(params[2], &timeout) || size < 0)
        return refuse(response, frameState, sendQueue);
    // A request for 5000 bytes receives at most 2048, and the client has to ask again for the
    // rest. The limit matches the size of `data`, and with its 4-byte parameter header such a
    // block fits the 4096-byte parameter area.
    if (static_cast<u32>(size) > kReceiveLimit)
        size = kReceiveLimit;
    u8 data[kReceiveLimit];
    const s32 result = locked([&] {
        int bufferSize = 0;
        // The receive goes into the socket's own buffer, because a pending one may complete after
        // this stack frame is gone. The bytes are copied out while the lock is still held, before
        // another receive can overwrite them.
        void* buffer = vsock_sock_core_getRxBuf(table(), index, &bufferSize);
        const s32 status = vsock_sock_core_recvTcp(table(), index, buffer, size, timeout, frame);
        if (status > 0 && buffer != nullptr)
            std::memcpy(data, buffer, static_cast<size_t>(status));
        return status;
    });
    if (result == VSOCK_E_PENDING)
        return result;
    // A failed receive is answered without a data parameter; a result of 0 or more also sets the
    // number of bytes attached.
    if (result < 0)
        return vsock_remoteRespond(response, frameState, sendQueue, result, &index);
    return vsock_remoteRespond(response, frameState, sendQueue, result, &index, data, static_cast<u32>(result));
}

s32 execSendTcp(EXEC_ARGS)
{
    s32 index = -1;
    s32 timeout = -1;
    if (!indexFirst(params, count, 3, &index) || !vsock_remoteParamS32(params[2], &timeout))
        return refuse(response, frameState, sendQueue);
    const s32 result = locked([&] {
        // The data is sent straight from the received frame, which stays in place while the
        // request is pending, so no copy is made.
        const s32 status = vsock_sock_core_sendTcp(table(), index, params[1].value, params[1].length, timeout, frame);
        T_VSOCK_SOCKET* slot = vsock_sockManageGetSocket(table(), index);
        // State and tag together show that a completion of this very request is still stored in
        // the slot. It is taken out before the lock is released, because receive buffers are used
        // again and a later request in the same buffer would carry the same tag.
        if (status != VSOCK_E_PENDING && slot != nullptr && slot->body.tcp.send.state == 4 &&
            slot->body.tcp.send.tag == frame)
            // Takes the latched completion, whose result the answer already carries.
            (void)vsock_sock_core_sendTcp(table(), index, params[1].value, params[1].length, timeout, frame);
        return status;
    });
    if (result == VSOCK_E_PENDING)
        return result;
    return vsock_remoteRespond(response, frameState, sendQueue, result, &index);
}

s32 execSendUdp(EXEC_ARGS)
{
    s32 index = -1;
    s32 timeout = -1;
    // The datagram in params[1] may have any length that fits a frame; only the destination record
    // has a fixed size to check.
    if (!indexFirst(params, count, 4, &index) || params[2].length != VSOCK_WIRE_ENDPOINT ||
        !vsock_remoteParamS32(params[3], &timeout))
        return refuse(response, frameState, sendQueue);
    VSOCK_ENDPOINT to;
    vsock_ntoh_VSOCK_ENDPOINT(params[2].value, &to);
    const s32 result = locked([&] {
        return vsock_sock_core_sendUdp(table(), index, params[1].value, params[1].length, &to, timeout, frame);
    });
    if (result == VSOCK_E_PENDING)
        return result;
    return vsock_remoteRespond(response, frameState, sendQueue, result, &index);
}

template <bool Join>
s32 execMulticast(EXEC_ARGS)
{
    (void)frame;
    // The first parameter is read as a plain number and not through indexFirst, since it goes to
    // the multicast calls as an unsigned value and does not select a slot. Join picks between
    // adding and removing at compile time.
    s32 first = 0;
    if (count != 2 || !vsock_remoteParamS32(params[0], &first) || params[1].length != VSOCK_WIRE_ADDR)
        return refuse(response, frameState, sendQueue);
    netc_addr group;
    vsock_ntoh_VSOCK_ADDR(params[1].value, &group);
    const s32 result = Join ? vsock_sockMng_addMulticast(table(), static_cast<u32>(first), &group)
                            : vsock_sockMng_delMulticast(table(), static_cast<u32>(first), &group);
    return vsock_remoteRespond(response, frameState, sendQueue, result, &first);
}

// The server does not take datagrams on request: they go to the client as they arrive.
s32 execRecvUdp(EXEC_ARGS)
{
    (void)frame;
    (void)params;
    (void)count;
    return vsock_remoteRespond(response, frameState, sendQueue, VSOCK_E_OBJ, nullptr);
}

// The shared arrivedUdp routine takes a function that maps the received index to a table index.
// Here both are the same number, so 7 stays 7.
int sameIndex(int index)
{
    return index;
}

s32 execArrivedUdp(EXEC_ARGS)
{
    (void)frame;
    return vsock_remoteExecArrivedUdp(table(), sameIndex, params, count, response, frameState, sendQueue);
}

s32 retArrivedUdp(T_VSOCK_REMOTE_CMD*, const T_VSOCK_REMOTE_PARAM* params, u32 count, u32*, T_VSOCK_REMOTE_CONTEXT*,
                  void*)
{
    // Handles the client's answer to a notice sent by serverUdpRead. The error is set beforehand,
    // so an answer without parameters or with a malformed number counts as failed.
    s32 result = VSOCK_E_PARAM;
    if (count > 0)
        (void)vsock_remoteParamS32(params[0], &result); // not a number: VSOCK_E_PARAM stays
    return result;
}

void timeoutArrivedUdp(T_VSOCK_REMOTE_CMD* command, void*)
{
    // A notice that gets no answer in time is reported on the socket it belongs to as a receive
    // event with a timeout status.
    vsock_sock_notify(table(), vsock_getParamUnion(command)->socketIndex, VSOCK_EVENT_RECV_UDP, VSOCK_E_TIMEOUT);
}

// Commands the server does not carry out (shutdown, abort, the address commands, name
// resolution, recvUdpWithBuf) have no exec handler: the engine answers them with an error.
const T_VSOCK_REMOTE_FUNCSET gl_initModule_funcSet{execInitModule, nullptr, nullptr};
const T_VSOCK_REMOTE_FUNCSET gl_endModule_funcSet{execAnswerZero, nullptr, nullptr};
const T_VSOCK_REMOTE_FUNCSET gl_setStateCallback_funcSet{execAnswerZero, nullptr, nullptr};
const T_VSOCK_REMOTE_FUNCSET gl_createSock_funcSet{execCreateSock, nullptr, nullptr};
const T_VSOCK_REMOTE_FUNCSET gl_deleteSock_funcSet{execDeleteSock, nullptr, nullptr};
const T_VSOCK_REMOTE_FUNCSET gl_socketQuery_funcSet{execSocketQuery, nullptr, nullptr};
const T_VSOCK_REMOTE_FUNCSET gl_accept_funcSet{execAccept, nullptr, nullptr};
const T_VSOCK_REMOTE_FUNCSET gl_connect_funcSet{execConnect, nullptr, nullptr};
const T_VSOCK_REMOTE_FUNCSET gl_recvTcp_funcSet{execRecvTcp, nullptr, nullptr};
const T_VSOCK_REMOTE_FUNCSET gl_sendTcp_funcSet{execSendTcp, nullptr, nullptr};
const T_VSOCK_REMOTE_FUNCSET gl_recvUdp_funcSet{execRecvUdp, nullptr, nullptr};
// This is the one set with all three functions, because arrivedUdp is the one request the server
// sends itself and so has to handle an answer or a timeout for.
const T_VSOCK_REMOTE_FUNCSET gl_arrivedUdp_funcSet{execArrivedUdp, retArrivedUdp, timeoutArrivedUdp};
const T_VSOCK_REMOTE_FUNCSET gl_sendUdp_funcSet{execSendUdp, nullptr, nullptr};
const T_VSOCK_REMOTE_FUNCSET gl_addMulticastAddr_funcSet{execMulticast<true>, nullptr, nullptr};
const T_VSOCK_REMOTE_FUNCSET gl_delMulticastAddr_funcSet{execMulticast<false>, nullptr, nullptr};

// Each row stands at the position of its own command number, and that has to stay so when rows are
// added. The three slots separate requests that share a number: 12 covers sendUdp, recvUdp and
// arrivedUdp, while 11 covers sendTcp and recvTcp and leaves the third slot empty.
const T_VSOCK_REMOTE_BASICFUNC gl_basicFuncTable[VSOCK_REMOTE_COMMANDS_PER_GROUP] = {
    {0, {&gl_initModule_funcSet, nullptr, nullptr}},
    {1, {&gl_endModule_funcSet, nullptr, nullptr}},
    {2, {&gl_setStateCallback_funcSet, nullptr, nullptr}},
    {3, {&gl_createSock_funcSet, nullptr, nullptr}},
    {4, {&gl_deleteSock_funcSet, nullptr, nullptr}},
    {5, {&gl_socketQuery_funcSet, &gl_socketQuery_funcSet, nullptr}},
    {6, {nullptr, &gl_socketQuery_funcSet, nullptr}},
    {7, {&gl_accept_funcSet, nullptr, nullptr}},
    {8, {&gl_connect_funcSet, nullptr, nullptr}},
    {9, {nullptr, nullptr, nullptr}},
    {10, {nullptr, nullptr, nullptr}},
    {11, {&gl_sendTcp_funcSet, &gl_recvTcp_funcSet, nullptr}},
    {12, {&gl_sendUdp_funcSet, &gl_recvUdp_funcSet, &gl_arrivedUdp_funcSet}},
    {13, {nullptr, nullptr, nullptr}},
    {14, {nullptr, nullptr, nullptr}},
    {15, {nullptr, nullptr, nullptr}},
    {16, {nullptr, nullptr, nullptr}},
    {17, {&gl_addMulticastAddr_funcSet, nullptr, nullptr}},
    {18, {&gl_delMulticastAddr_funcSet, nullptr, nullptr}},
    {19, {nullptr, nullptr, nullptr}},
};

const T_VSOCK_REMOTE_CATTABLE gl_catTable[1] = {{gl_basicFuncTable, VSOCK_REMOTE_COMMANDS_PER_GROUP}};

} // namespace

const T_VSOCK_REMOTE_CATTABLE* vsock_remoteServerCatTable()
{
    return gl_catTable;
}
