// Client socket operations: each becomes one request to the server.
#include "vsockremote/vsock_remote_client_request.h"

#include "vsock/vsock_scoped_lock.h"

#include <cstring>

using remoteclient::negativeOrZero;
using remoteclient::Request;
using remoteclient::requester;

namespace {

const u32 kNumberParam = 8; // header and value of a 4-byte number
// Bounds the scan for the terminator, so no more than 512 bytes of a host name are read from the
// caller and put into the request.
const u32 kNameLimit = 512;

// The null test comes first because the other two read through the pointer. Both the flag and the
// address are required: a set flag with a null callback is refused, and so is a callback without
// the flag.
bool validOption(const VSOCK_SOCK_OPT* option)
{
    return option != nullptr && (option->flags & VSOCK_OPT_CALLBACK) != 0 && option->callback != nullptr;
}

// The option as the server sees it: our callback address stays on this side.
void optionToWire(const VSOCK_SOCK_OPT* option, u8* wire)
{
    // The caller's option is const and its callback is still needed for the mirror socket, so the
    // address is cleared in a copy.
    VSOCK_SOCK_OPT copy = *option;
    copy.callback = nullptr;
    vsock_hton_VSOCK_SOCK_OPT(&copy, wire);
}

// Running check, then the arguments, then the socket must be in use: the index the server
// knows it by.
s32 socketRequest(int index, bool argumentsPresent, s32* serverIndex)
{
    // Callers work out their argument test before the call, yet an engine that is not running
    // still wins: VSOCK_E_OBJ is returned even when an argument is also bad. The value in
    // serverIndex may be used only when the result is 0.
    if (!remoteclient::initialised())
        return VSOCK_E_OBJ;
    if (!argumentsPresent)
        return VSOCK_E_PARAM;
    return remoteclient::serverIndexOf(index, serverIndex);
}

// A waiting request on socket `index` whose only parameter is its server index.
s32 simpleSocketRequest(int command, int index, bool argumentsPresent = true)
{
    s32 serverIndex = -1;
    const s32 status = socketRequest(index, argumentsPresent, &serverIndex);
    if (status != 0)
        return status;
    // Two indices are in play. The client's own goes into the context, which stays on this side
    // for the return and time-out handlers; the server's goes over the link as the parameter.
    Request request(command, true, requester(index));
    request.number(serverIndex);
    return negativeOrZero(request.wait());
}

// Puts one address into a waiting request. A non-null `first` is written ahead of the address as a
// number, a null one leaves the address as the only parameter. No socket is involved, so the
// context keeps its default socket index of -1.
s32 sendAddress(int command, const s32* first, const netc_addr* address)
{
    if (!remoteclient::initialised())
        return VSOCK_E_OBJ;
    if (address == nullptr)
        return VSOCK_E_PARAM;
    u8 wire[VSOCK_WIRE_ADDR];
    vsock_hton_VSOCK_ADDR(address, wire);
    Request request(command, true);
    if (first != nullptr)
        request.number(*first);
    request.bytes(wire, sizeof wire);
    return negativeOrZero(request.wait());
}

// A request of numbers only that waits.
s32 numbersRequest(int command, std::initializer_list<s32> numbers)
{
    if (!remoteclient::initialised())
        return VSOCK_E_OBJ;
    Request request(command, true);
    // No status is checked per number: the request remembers its first failure, ignores what
    // follows, and wait() returns that failure without queuing anything.
    for (s32 n : numbers)
        request.number(n);
    return negativeOrZero(request.wait());
}

} // namespace

// Works in two stages: a slot is reserved and configured in the mirror, then the server is asked
// to make its socket under the same index. Any negative result undoes the first stage. Unlike most
// waiting operations here, the result is returned as it came, so a positive value reaches the
// caller.
s32 vsock_remoteClientCreateSock(const VSOCK_SOCK_CREATE* create, const VSOCK_SOCK_OPT* option)
{
    if (!remoteclient::initialised())
        return VSOCK_E_OBJ;
    // The address family is checked here as well as the type, because the result of configuring
    // the mirror socket below is ignored on the strength of these checks.
    if (create == nullptr || create->type > VSOCK_TYPE_TCP_CLIENT || create->type < 0 ||
        (create->local.addr.family != NETC_AF_INET && create->local.addr.family != NETC_AF_INET6) ||
        !validOption(option))
        return VSOCK_E_PARAM;
    T_VSOCK_SOCKET_MANAGE* mirror = remoteclient::mirror();
    int index = -1;
    {
        // Reserving and configuring share one hold of the table lock, so no other holder of it
        // meets a slot that is taken but not yet configured. The block ends before the request,
        // which keeps the table usable while this call waits for the answer.
        VsockTableLock lock(mirror);
        const s32 status = vsock_sockManageGetFree(mirror, &index);
        if (status != 0)
            return status;
        // The slot was just reserved and the arguments checked above.
        (void)vsock_sock_setConfig(vsock_sockManageGetSocket(mirror, index), create, option);
    }

    u8 createWire[VSOCK_WIRE_SOCK_CREATE];
    u8 optionWire[VSOCK_WIRE_SOCK_OPT];
    vsock_hton_VSOCK_SOCK_CREATE(create, createWire);
    optionToWire(option, optionWire);
    s32 result;
    bool queued = false;
    {
        // The block destroys the request before the clean-up below, so a command buffer that was
        // never queued is back in the pool by then.
        Request request(VSOCK_CMD_CREATE_SOCK, true, requester(index));
        // No server index exists yet, so this sends the slot number just reserved in the mirror.
        request.number(index);
        request.bytes(createWire, sizeof createWire);
        request.bytes(optionWire, sizeof optionWire);
        // Records that a buffer was found and that each parameter fitted. With no free buffer the
        // result is VSOCK_E_NORES and only the slot is released; after a time-out of a complete
        // request the server is told to drop the socket too.
        queued = request.ok();
        result = request.wait();
    }
    if (result < 0) {
        // Refused, or no answer: the reservation goes; a socket the server may still make
        // under this index is deleted there.
        if (queued && result == VSOCK_E_TIMEOUT)
            remoteclient::dropServerSocket(index);
        // Comes after the drop, so the index cannot be given to another new socket while the drop
        // is still being issued.
        remoteclient::releaseSlot(index);
    }
    return result;
}

s32 vsock_remoteClientDeleteSock(int index)
{
    return simpleSocketRequest(VSOCK_CMD_DELETE_SOCK, index);
}

s32 vsock_remoteClientGetSockOption(int index, void* out)
{
    return simpleSocketRequest(VSOCK_CMD_GET_SOCK_OPTION, index, out != nullptr);
}

s32 vsock_remoteClientSetSockOption(int index, const VSOCK_SOCK_OPT* option)
{
    s32 serverIndex = -1;
    // The option is tested before the call but reported after the running check, and a socket that
    // is not in use is refused before the mirror is touched.
    s32 status = socketRequest(index, validOption(option), &serverIndex);
    if (status != 0)
        return status;
    T_VSOCK_SOCKET_MANAGE* mirror = remoteclient::mirror();
    {
        // The mirror keeps the option with its real callback, while the server gets the stripped
        // copy. If the mirror refuses, nothing is sent. The lock is dropped before the wait.
        VsockTableLock lock(mirror);
        status = vsock_sock_setOption(mirror, index, option);
    }
    if (status != 0)
        return status;
    u8 wire[VSOCK_WIRE_SOCK_OPT];
    optionToWire(option, wire);
    Request request(VSOCK_CMD_SET_SOCK_OPTION, true, requester(index));
    request.number(serverIndex);
    request.bytes(wire, sizeof wire);
    return negativeOrZero(request.wait());
}

s32 vsock_remoteClientGetSockStatus(int index, void*)
{
    return simpleSocketRequest(VSOCK_CMD_GET_SOCK_STATUS, index);
}

s32 vsock_remoteClientAccept(int index, VSOCK_ENDPOINT* peer, int timeout)
{
    s32 serverIndex = -1;
    const s32 status = socketRequest(index, true, &serverIndex);
    if (status != 0)
        return status;
    // Pending operations pass false for `waits`, so no done or result address is registered; the
    // Request dies on return and a late answer must not write into it. `peer` is stored in the
    // context as a plain pointer, so it has to stay valid after this call.
    Request request(VSOCK_CMD_ACCEPT, false, requester(index, timeout, nullptr, 0, peer));
    request.number(serverIndex);
    request.number(timeout);
    // Success shows as VSOCK_E_PENDING, not 0; any other value means that nothing was queued.
    return request.queue();
}

s32 vsock_remoteClientConnect(int index, const VSOCK_ENDPOINT* remote, int timeout)
{
    s32 serverIndex = -1;
    const s32 status = socketRequest(index, remote != nullptr, &serverIndex);
    if (status != 0)
        return status;
    u8 wire[VSOCK_WIRE_ENDPOINT];
    vsock_hton_VSOCK_ENDPOINT(remote, wire);
    Request request(VSOCK_CMD_CONNECT, false, requester(index, timeout));
    request.number(serverIndex);
    // The converted endpoint is written into the command buffer here, so the array on the stack
    // may go when the function returns.
    request.bytes(wire, sizeof wire);
    request.number(timeout);
    return request.queue();
}

s32 vsock_remoteClientShutdown(int index, int how)
{
    s32 serverIndex = -1;
    const s32 status = socketRequest(index, true, &serverIndex);
    if (status != 0)
        return status;
    return numbersRequest(VSOCK_CMD_SHUTDOWN, {serverIndex, how});
}

s32 vsock_remoteClientAbort(int index)
{
    return simpleSocketRequest(VSOCK_CMD_ABORT, index);
}

s32 vsock_remoteClientRecvTcp(int index, void* buffer, int capacity, int timeout)
{
    s32 serverIndex = -1;
    const s32 status = socketRequest(index, buffer != nullptr && capacity >= 0, &serverIndex);
    if (status != 0)
        return status;
    // The buffer address stays in the context and only its capacity is sent. The caller must keep
    // the buffer alive while the operation is pending; a capacity of 0 is accepted.
    Request request(VSOCK_CMD_RECV_TCP, false, requester(index, timeout, buffer, capacity));
    request.number(serverIndex);
    request.number(capacity);
    request.number(timeout);
    return request.queue();
}

s32 vsock_remoteClientSendTcp(int index, const void* data, int length, int timeout)
{
    s32 serverIndex = -1;
    const s32 status = socketRequest(index, data != nullptr && length >= 0, &serverIndex);
    if (status != 0)
        return status;
    Request request(VSOCK_CMD_SEND_TCP, false, requester(index, timeout));
    request.number(serverIndex);
    // A stream may be cut at any byte, so data that does not fit is trimmed instead of failing the
    // request. The reserved 8 bytes keep room for the timeout added next.
    request.bytesUpTo(data, static_cast<u32>(length), kNumberParam);
    request.number(timeout);
    return request.queue();
}

s32 vsock_remoteClientRecvUdpWithBuf(int index, void*, u32, VSOCK_ENDPOINT*)
{
    s32 serverIndex = -1;
    const s32 status = socketRequest(index, true, &serverIndex);
    if (status != 0)
        return status;
    Request request(VSOCK_CMD_RECV_UDP_WITH_BUF, false);
    request.number(serverIndex);
    const s32 queued = request.queue();
    // This call has no later completion to report, so a request that was queued counts as success
    // and VSOCK_E_PENDING becomes 0.
    return queued == VSOCK_E_PENDING ? 0 : queued;
}

s32 vsock_remoteClientSendUdp(int index, const void* data, int length, const VSOCK_ENDPOINT* to, int timeout)
{
    s32 serverIndex = -1;
    const s32 status = socketRequest(index, data != nullptr && to != nullptr && length >= 0, &serverIndex);
    if (status != 0)
        return status;
    u8 wire[VSOCK_WIRE_ENDPOINT];
    vsock_hton_VSOCK_ENDPOINT(to, wire);
    Request request(VSOCK_CMD_SEND_UDP, false, requester(index, timeout));
    request.number(serverIndex);
    // A datagram too large for the parameter area makes this step fail. The two steps after it
    // then do nothing, and queue() returns the failure with nothing sent.
    request.bytes(data, static_cast<u32>(length)); // a datagram is never split
    request.bytes(wire, sizeof wire);
    request.number(timeout);
    return request.queue();
}

// Sends no request: it takes a packet already held in the mirror. The active check and the read
// share one hold of the table lock, so the socket cannot change between them.
s32 vsock_remoteClientRecvUdp(int index, void* buffer, u32 capacity, VSOCK_ENDPOINT* from)
{
    if (!remoteclient::initialised())
        return VSOCK_E_OBJ;
    T_VSOCK_SOCKET_MANAGE* mirror = remoteclient::mirror();
    VsockTableLock lock(mirror);
    s32 status = _isActive(mirror, index);
    if (status == 0)
        status = vsock_socketManageGetUdpRxPacket(mirror, index, buffer, capacity, from);
    return status;
}

s32 vsock_remoteClientGetLocalAddr(int interfaceIndex, int family, VSOCK_ADDRUNIT*, int count)
{
    return numbersRequest(VSOCK_CMD_GET_LOCAL_ADDR, {interfaceIndex, family, count});
}

s32 vsock_remoteClientSetLocalAddr(int interfaceIndex, const VSOCK_ADDRUNIT* unit)
{
    if (!remoteclient::initialised())
        return VSOCK_E_OBJ;
    if (unit == nullptr)
        return VSOCK_E_PARAM;
    u8 wire[VSOCK_WIRE_ADDRUNIT];
    vsock_hton_VSOCK_ADDRUNIT(unit, wire);
    Request request(VSOCK_CMD_SET_LOCAL_ADDR, true);
    request.number(interfaceIndex);
    request.bytes(wire, sizeof wire);
    return negativeOrZero(request.wait());
}

s32 vsock_remoteClientGetDnsServAddr(u32 first, netc_addr*, u32 last)
{
    // The casts keep the bit pattern, so 0xFFFFFFFF travels as -1 in the same 32 bits.
    return numbersRequest(VSOCK_CMD_GET_DNS_SERV_ADDR, {static_cast<s32>(first), static_cast<s32>(last)});
}

s32 vsock_remoteClientSetDnsServAddr(const netc_addr*, u32 value)
{
    return numbersRequest(VSOCK_CMD_SET_DNS_SERV_ADDR, {static_cast<s32>(value)});
}

s32 vsock_remoteClientGetDefaultGwAddr(u32 first, netc_addr*)
{
    return numbersRequest(VSOCK_CMD_GET_DEFAULT_GW_ADDR, {static_cast<s32>(first)});
}

s32 vsock_remoteClientSetDefaultGwAddr(const netc_addr* address)
{
    return sendAddress(VSOCK_CMD_SET_DEFAULT_GW_ADDR, nullptr, address);
}

s32 vsock_remoteClientAddMulticastAddr(u32 index, const netc_addr* group)
{
    // sendAddress takes the number by address so that null can mean "none"; this local gives it
    // one to point at.
    const s32 first = static_cast<s32>(index);
    return sendAddress(VSOCK_CMD_ADD_MULTICAST_ADDR, &first, group);
}

s32 vsock_remoteClientDelMulticastAddr(u32 index, const netc_addr* group)
{
    const s32 first = static_cast<s32>(index);
    return sendAddress(VSOCK_CMD_DEL_MULTICAST_ADDR, &first, group);
}

s32 vsock_remoteClientRslvHostAddr(u32 first, const char* name, netc_addr*, u32 last)
{
    if (!remoteclient::initialised())
        return VSOCK_E_OBJ;
    if (name == nullptr)
        return VSOCK_E_PARAM;
    const u32 length = static_cast<u32>(strnlen(name, kNameLimit));
    Request request(VSOCK_CMD_RSLV_HOST_ADDR, true);
    request.number(static_cast<s32>(first));
    // The name goes without its terminating zero; the parameter's length marks its end.
    request.bytes(name, length);
    request.number(static_cast<s32>(last));
    return negativeOrZero(request.wait());
}
