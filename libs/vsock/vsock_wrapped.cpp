// The local socket API: argument checks, the running check, then the table's core operations
// under the table lock.
#include "vsock/vsock_wrapped.h"

#include "vsock/vsock_scoped_lock.h"
#include "vsock/vsock_wrap.h"
#include "vsock/vsock_wrap_internal.h"
#include "vsock/vsock_wrapped_internal.h"

namespace {

// All functions below work on this one table, and the lock they take is the lock of this table.
T_VSOCK_SOCKET_MANAGE* const gManager = &gl_wrappedSocketSocketManage;

// The slot exists (else VSOCK_E_PARAM) and is in use (else VSOCK_E_NOTACTIVE).
s32 activeCheck(int id)
{
    // Call with the table lock held, as onActiveSocket does. Otherwise the slot could be released
    // between this check and the work that relies on it.
    const T_VSOCK_SOCKET* slot = vsock_sockManageGetSocket(gManager, id);
    if (slot == nullptr)
        return VSOCK_E_PARAM;
    return _sock_isActive(slot);
}

// The running check, then under the table lock the active check and the request itself.
template <class Request>
s32 onActiveSocket(int id, Request request)
{
    // The running check comes before the lock, so a stopped layer is reported without waiting for
    // the table. The request then runs with the lock still held, which keeps the slot that
    // activeCheck approved in use until the request returns.
    s32 status = vsock_wrappedSocketIsRunning();
    if (status != VSOCK_OK)
        return status;
    VsockTableLock lock(gManager);
    status = activeCheck(id);
    if (status != VSOCK_OK)
        return status;
    return request();
}

// Running and active checks only, for the operations that do nothing more.
s32 checkRunningAndActive(int id)
{
    return onActiveSocket(id, [] { return VSOCK_OK; });
}

bool validOption(const VSOCK_SOCK_OPT* option)
{
    // An option is accepted only when it both sets the VSOCK_OPT_CALLBACK flag and supplies a
    // callback, so neither one alone is enough.
    return option != nullptr && (option->flags & VSOCK_OPT_CALLBACK) != 0 && option->callback != nullptr;
}

} // namespace

s32 vsock_wrappedSocketCreateSock(const VSOCK_SOCK_CREATE* create, const VSOCK_SOCK_OPT* option)
{
    // Arguments are judged before the running state, so a bad request gives VSOCK_E_PARAM even
    // when the layer is stopped. The types allowed are 0 to 2, and the local address has to name a
    // family even if it is otherwise empty.
    if (create == nullptr || option == nullptr || create->type < 0 || create->type > 2 ||
        (create->local.addr.family != NETC_AF_INET && create->local.addr.family != NETC_AF_INET6) ||
        !validOption(option))
        return VSOCK_E_PARAM;
    s32 status = vsock_wrappedSocketIsRunning();
    if (status != VSOCK_OK)
        return status;
    // Slot and descriptor entry are both taken under the table lock, so two creating threads
    // can never end up with the same slot.
    VsockTableLock lock(gManager);
    int index = -1;
    status = vsock_sockManageGetFree(gManager, &index);
    if (status != VSOCK_OK)
        return status;
    status = vsock_sock_core_create(gManager, index, create, option, nullptr);
    if (status != VSOCK_OK)
        return status;
    // The slot index is the id that the other functions take.
    return index;
}

s32 vsock_wrappedSocketDeleteSock(int id)
{
    // Goes through the manager's function table, not a direct call, so whatever deleteSocket is
    // installed there decides how the slot is released.
    return onActiveSocket(id, [&] { return gManager->funcs->deleteSocket(gManager, id); });
}

s32 vsock_wrappedSocketSetSockOption(int id, const VSOCK_SOCK_OPT* option)
{
    if (!validOption(option))
        return VSOCK_E_PARAM;
    s32 status = vsock_wrappedSocketIsRunning();
    if (status != VSOCK_OK)
        return status;
    VsockTableLock lock(gManager);
    // No active check happens here; the id goes straight to vsock_sock_setOption, whose status is
    // returned unchanged.
    return vsock_sock_setOption(gManager, id, option);
}

s32 vsock_wrappedSocketGetSockOption(int id, void* out)
{
    if (out == nullptr)
        return VSOCK_E_PARAM;
    return checkRunningAndActive(id);
}

s32 vsock_wrappedSocketGetSockStatus(int id)
{
    return checkRunningAndActive(id);
}

s32 vsock_wrappedSocketShutdown(int id, int)
{
    return checkRunningAndActive(id);
}

s32 vsock_wrappedSocketAbort(int id)
{
    return checkRunningAndActive(id);
}

s32 vsock_wrappedSocketRecvUdpWithBuf(int id)
{
    return checkRunningAndActive(id);
}

s32 vsock_wrappedSocketAccept(int id, VSOCK_ENDPOINT* peer, int timeout)
{
    // The lock is held for as long as the core call runs. The same goes for connect and the TCP
    // calls below, and each returns the core's status as it is.
    return onActiveSocket(id, [&] { return vsock_sock_core_accept(gManager, id, peer, timeout, peer); });
}

s32 vsock_wrappedSocketConnect(int id, const VSOCK_ENDPOINT* remote, int timeout)
{
    return onActiveSocket(id, [&] { return vsock_sock_core_connect(gManager, id, remote, timeout, remote); });
}

s32 vsock_wrappedSocketSendTcp(int id, const void* data, int length, int timeout)
{
    return onActiveSocket(id, [&] { return vsock_sock_core_sendTcp(gManager, id, data, length, timeout, data); });
}

s32 vsock_wrappedSocketRecvTcp(int id, void* buffer, int capacity, int timeout)
{
    return onActiveSocket(id, [&] { return vsock_sock_core_recvTcp(gManager, id, buffer, capacity, timeout, buffer); });
}

s32 vsock_wrappedSocketSendUdp(int id, const void* data, int length, const VSOCK_ENDPOINT* to, int timeout)
{
    if (data == nullptr || to == nullptr)
        return VSOCK_E_PARAM;
    s32 status = vsock_wrappedSocketIsRunning();
    if (status != VSOCK_OK)
        return status;
    // The function called next takes no lock of its own, so it has to be taken here.
    VsockTableLock lock(gManager);
    return vsock_wrappedSocketSocketSendUdp(id, data, length, to, timeout);
}

// Queues one datagram for the socket task and returns at once. The caller must hold the table
// lock, as both callers in this file do, because the slot is checked and then changed without
// taking it here.
s32 vsock_wrappedSocketSocketSendUdp(int id, const void* data, int length, const VSOCK_ENDPOINT* to, int timeout)
{
    T_VSOCK_SOCKET* slot = vsock_sockManageGetSocket(gManager, id);
    if (slot == nullptr)
        return VSOCK_E_PARAM;
    if (slot->state != VSOCK_SLOT_IN_USE || slot->handle < 0)
        return VSOCK_E_NOTACTIVE;
    // A slot has room for one pending send. While send.state is not 0, another send is refused
    // with VSOCK_E_OBJ and the queued one is left alone.
    if (slot->body.kind != VSOCK_KIND_UDP || slot->body.udp.send.state != 0)
        return VSOCK_E_OBJ;
    if (data == nullptr || to == nullptr || length < 0)
        return VSOCK_E_PARAM;
    T_VSOCK_UDP_PART& udp = slot->body.udp;
    udp.destination = *to;
    // Only the pointer is kept, while the destination is copied. The caller's data therefore has
    // to stay valid and unchanged until the pending send has finished.
    udp.send.data = data;
    udp.send.length = length;
    udp.send.tag = data;
    udp.send.count = 0;
    // Set after the other send fields, and from then on the slot counts as busy for both UDP send
    // functions.
    udp.send.state = 2;
    // Writes to the wake-up pair so that a task sitting in select() returns and can take up the
    // new send. Without this the datagram could wait until some other event ended the wait.
    vsock_socketApiWrapperSetEvent(0);
    _sock_setTimerMs(&udp.send.timerRunning, &udp.send.timer, timeout);
    // The normal result of a successful call: the send has been queued, not completed.
    return VSOCK_E_PENDING;
}

// Tries the system call directly on the caller's thread and uses the task only when the system
// can't take the datagram now. The result is the number of bytes sent, VSOCK_E_PENDING when the
// send was queued, or an error. In the pending case the data has to outlive this call.
s32 vsock_wrappedSocketSendUdpAtOnce(int id, const void* data, int length, const VSOCK_ENDPOINT* to)
{
    if (data == nullptr || to == nullptr || length < 0)
        return VSOCK_E_PARAM;
    s32 status = vsock_wrappedSocketIsRunning();
    if (status != VSOCK_OK)
        return status;
    VsockTableLock lock(gManager);
    T_VSOCK_SOCKET* slot = vsock_sockManageGetSocket(gManager, id);
    if (slot == nullptr)
        return VSOCK_E_PARAM;
    if (slot->state != VSOCK_SLOT_IN_USE || slot->handle < 0)
        return VSOCK_E_NOTACTIVE;
    // A send already queued blocks the direct path too, so a later datagram can't overtake it.
    if (slot->body.kind != VSOCK_KIND_UDP || slot->body.udp.send.state != 0)
        return VSOCK_E_OBJ;
    u32 sent = 0;
    // The cast keeps the value because negative lengths were turned away above.
    status = vsock_wrapSendUdp(slot->handle, data, static_cast<u32>(length), to, &sent);
    if (status == VSOCK_OK)
        return static_cast<s32>(sent);
    // Real errors go back to the caller; only a send that would block goes on to the queue.
    if (status != VSOCK_E_PENDING)
        return status;
    // The system's send buffer is full: the task waits until it takes the datagram.
    return vsock_wrappedSocketSocketSendUdp(id, data, length, to, -1);
}

s32 vsock_wrappedSocketRecvUdp(int id, void* buffer, u32 capacity, VSOCK_ENDPOINT* from)
{
    return onActiveSocket(id, [&] { return vsock_socketManageGetUdpRxPacket(gManager, id, buffer, capacity, from); });
}

s32 vsock_wrappedSocketSetUdpReceiveAtOnce(int id)
{
    // The lookup inside the request needs no null test, because activeCheck has just found the
    // same id under the same lock.
    return onActiveSocket(id, [&] {
        T_VSOCK_SOCKET* slot = vsock_sockManageGetSocket(gManager, id);
        if (slot->body.kind != VSOCK_KIND_UDP)
            return VSOCK_E_OBJ;
        slot->body.udp.ring.receiveState = 0;
        return VSOCK_OK;
    });
}

// Takes a datagram from the slot's queue if there is one, else asks the system without waiting for
// the task. The order matters: queued datagrams were read from the system earlier, so reading the
// system first would deliver newer data before older.
s32 vsock_wrappedSocketRecvUdpAtOnce(int id, void* buffer, u32 capacity, VSOCK_ENDPOINT* from)
{
    if (buffer == nullptr || from == nullptr)
        return VSOCK_E_PARAM;
    return onActiveSocket(id, [&] {
        T_VSOCK_SOCKET* slot = vsock_sockManageGetSocket(gManager, id);
        if (slot->body.kind != VSOCK_KIND_UDP)
            return VSOCK_E_OBJ;
        const s32 queued = vsock_socketManageGetUdpRxPacket(gManager, id, buffer, capacity, from);
        // Only an empty queue leads on to the system call. A received length and any other error
        // are both returned from here.
        if (queued != VSOCK_E_NODATA)
            return queued;
        int got = 0;
        const s32 status = vsock_wrapRecvUdp(slot->handle, buffer, capacity, from, &got);
        // Nothing waiting in the system is reported with the same code as an empty queue, so a
        // polling caller has one case to handle.
        if (status == VSOCK_E_PENDING)
            return VSOCK_E_NODATA;
        return status == VSOCK_OK ? got : status;
    });
}

// Gives -1 for a stopped layer, an unknown or inactive id and a socket that is not UDP, without
// telling them apart. The lock is released before the caller uses the number, so the caller has to
// make sure that the socket is not deleted meanwhile.
int vsock_wrappedSocketUdpDescriptor(int id)
{
    int descriptor = -1;
    const s32 status = onActiveSocket(id, [&] {
        const T_VSOCK_SOCKET* slot = vsock_sockManageGetSocket(gManager, id);
        if (slot->body.kind == VSOCK_KIND_UDP)
            descriptor = vsock_detail::descriptorOf(slot->handle);
        return VSOCK_OK;
    });
    return status == VSOCK_OK ? descriptor : -1;
}

// The queue's storage is the caller's array, counted in 32-bit words and not in bytes. It is
// handed over under the table lock.
s32 vsock_wrappedSocketSetUdpReceiveQueue(int id, u32* words, u32 wordCount)
{
    return onActiveSocket(id, [&] { return vsock_socketManageSetUdpRxStorage(gManager, id, words, wordCount); });
}

s32 vsock_wrappedSocketAddMulticastAddr(u32 ignored, const netc_addr* group)
{
    s32 status = vsock_wrappedSocketIsRunning();
    if (status != VSOCK_OK)
        return status;
    // Applies to the manager as a whole, so there is no socket id to check, and this function
    // takes no table lock itself.
    return vsock_sockMng_addMulticast(gManager, ignored, group);
}

s32 vsock_wrappedSocketDelMulticastAddr(u32 ignored, const netc_addr* group)
{
    s32 status = vsock_wrappedSocketIsRunning();
    if (status != VSOCK_OK)
        return status;
    return vsock_sockMng_delMulticast(gManager, ignored, group);
}

s32 vsock_wrappedSocketGetLocalAddr(int interfaceIndex, int family, VSOCK_ADDRUNIT* out, int count)
{
    s32 status = vsock_wrappedSocketIsRunning();
    if (status != VSOCK_OK)
        return status;
    // Reads the system's interface list and not the socket table, so no lock is taken. On success
    // the result is a record count, not VSOCK_OK.
    return vsock_wrapGetLocalAddr(interfaceIndex, family, out, count);
}

// This function and those below it answer with the running status alone. Their parameters are
// unnamed and untouched, so VSOCK_OK does not tell the caller that an address was stored or filled
// in.
s32 vsock_wrappedSocketSetLocalAddr(int, const VSOCK_ADDRUNIT*)
{
    return vsock_wrappedSocketIsRunning();
}

s32 vsock_wrappedSocketGetDnsServAddr(netc_addr*)
{
    return vsock_wrappedSocketIsRunning();
}

s32 vsock_wrappedSocketSetDnsServAddr(const netc_addr*)
{
    return vsock_wrappedSocketIsRunning();
}

s32 vsock_wrappedSocketGetDefaultGwAddr(netc_addr*)
{
    return vsock_wrappedSocketIsRunning();
}

s32 vsock_wrappedSocketSetDefaultGwAddr(const netc_addr*)
{
    return vsock_wrappedSocketIsRunning();
}

s32 vsock_wrappedSocketRslvHostAddr(const char*, netc_addr*)
{
    return vsock_wrappedSocketIsRunning();
}
