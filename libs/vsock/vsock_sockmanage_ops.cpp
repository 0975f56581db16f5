// Table-wide operations of a socket manager: closing a slot, queued datagrams and multicast
// membership of every UDP socket.
#include "vsock/vsock_scoped_lock.h"

#include "vsock/vsock_wrap.h"

namespace {

// Runs a backend membership change on every UDP socket in use; the status of the last one, or
// `none` when there is no UDP socket.
s32 forEachUdpSocket(T_VSOCK_SOCKET_MANAGE* manager, const netc_addr* group, s32 none,
                     s32 (*change)(int, const netc_addr*, const netc_addr*))
{
    VsockTableLock lock(manager);
    s32 status = none;
    for (int i = 0; i < manager->count; ++i) {
        const T_VSOCK_SOCKET& slot = manager->sockets[i];
        if (slot.state == VSOCK_SLOT_IN_USE && slot.body.kind == VSOCK_KIND_UDP)
            status = change(slot.handle, &slot.create.local.addr, group);
    }
    return status;
}

// The UDP ring of a slot in use: VSOCK_E_PARAM without slot, VSOCK_E_NOTACTIVE when not in use or
// without descriptor, VSOCK_E_OBJ for another kind.
s32 udpRing(T_VSOCK_SOCKET_MANAGE* manager, int index, T_VSOCK_UDP_RING** ring)
{
    T_VSOCK_SOCKET* slot = vsock_sockManageGetSocket(manager, index);
    if (slot == nullptr)
        return VSOCK_E_PARAM;
    if (slot->state != VSOCK_SLOT_IN_USE || slot->handle < 0)
        return VSOCK_E_NOTACTIVE;
    if (slot->body.kind != VSOCK_KIND_UDP)
        return VSOCK_E_OBJ;
    *ring = &slot->body.udp.ring;
    return VSOCK_OK;
}

} // namespace

s32 vsock_sock_host_recvUdp(T_VSOCK_SOCKET_MANAGE* manager, int index, const void* data, int length,
                            const VSOCK_ENDPOINT* from)
{
    VsockTableLock lock(manager);
    s32 status = _isActive(manager, index);
    T_VSOCK_SOCKET* slot = vsock_sockManageGetSocket(manager, index);
    // An active index always has its slot; the null check keeps that visible to the compiler.
    if (status == VSOCK_OK && (slot == nullptr || slot->body.kind != VSOCK_KIND_UDP))
        status = VSOCK_E_OBJ;
    if (status == VSOCK_OK)
        status = vsock_rxUdpConditionSetRxPacket(&slot->body.udp.ring, data, length, from);
    const bool queued = status == VSOCK_OK || status == VSOCK_E_NORES;
    lock.unlock();
    if (queued)
        vsock_sock_notify(manager, index, VSOCK_EVENT_RECV_UDP, status == VSOCK_OK ? length : status);
    return status;
}

s32 vsock_socketManageGetUdpRxPacket(T_VSOCK_SOCKET_MANAGE* manager, int index, void* buffer, u32 capacity,
                                     VSOCK_ENDPOINT* from)
{
    T_VSOCK_UDP_RING* ring = nullptr;
    const s32 status = udpRing(manager, index, &ring);
    return status != VSOCK_OK ? status : vsock_rxUdpConditionGetRxPacket(ring, buffer, capacity, from);
}

s32 vsock_socketManageSetUdpRxStorage(T_VSOCK_SOCKET_MANAGE* manager, int index, u32* words, u32 wordCount)
{
    T_VSOCK_UDP_RING* ring = nullptr;
    const s32 status = udpRing(manager, index, &ring);
    return status != VSOCK_OK ? status : vsock_rxUdpConditionSetStorage(ring, words, wordCount);
}

s32 vsock_socketManageSocketClose(T_VSOCK_SOCKET_MANAGE* manager, int index)
{
    if (manager == nullptr || manager->funcs == nullptr || manager->funcs->deleteSocket == nullptr)
        return VSOCK_E_PARAM;
    VsockTableLock lock(manager);
    return manager->funcs->deleteSocket(manager, index);
}

s32 vsock_sockMng_addMulticast(T_VSOCK_SOCKET_MANAGE* manager, u32, const netc_addr* group)
{
    if (manager == nullptr)
        return VSOCK_E_PARAM;
    return forEachUdpSocket(manager, group, VSOCK_OK, vsock_wrapAddMulticast);
}

s32 vsock_sockMng_delMulticast(T_VSOCK_SOCKET_MANAGE* manager, u32, const netc_addr* group)
{
    if (manager == nullptr)
        return VSOCK_E_PARAM;
    return forEachUdpSocket(manager, group, VSOCK_E_OBJ, vsock_wrapDelMulticast);
}
