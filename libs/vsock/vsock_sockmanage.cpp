// Slot bookkeeping of a socket table: reservation, configuration, predicates, request timers
// and event delivery.
#include "vsock/vsock_socket.h"

#include "vsock/vsock_wrap.h"

#include <cstring>

namespace {

// An unknown type becomes VSOCK_KIND_NONE, for which vsock_socketGetWaitEvent sets no flags and
// the dispatch runs no handler.
s32 kindOfType(s32 type)
{
    switch (type) {
    case VSOCK_TYPE_UDP:
        return VSOCK_KIND_UDP;
    case VSOCK_TYPE_TCP_CLIENT:
        return VSOCK_KIND_TCP_CLIENT;
    case VSOCK_TYPE_TCP_LISTEN:
        return VSOCK_KIND_TCP_LISTENER;
    default:
        return VSOCK_KIND_NONE;
    }
}

} // namespace

s32 vsock_sockManageInitialize(T_VSOCK_SOCKET_MANAGE* manager)
{
    // A repeated call changes nothing; running the loop again would mark used slots as free and
    // forget their descriptors.
    if (manager == nullptr || manager->initialised)
        return VSOCK_OK;
    for (int i = 0; i < manager->count; ++i) {
        manager->sockets[i].state = VSOCK_SLOT_FREE;
        manager->sockets[i].handle = -1;
    }
    manager->initialised = 1;
    return VSOCK_OK;
}

s32 vsock_sockManageLock(T_VSOCK_SOCKET_MANAGE* manager, u16 lockNumber, u16 acquire)
{
    if (manager == nullptr || manager->lock == nullptr)
        return VSOCK_OK;
    const s32 status = manager->lock(lockNumber, acquire);
    // A release is reported to the wrapper whatever the lock function answers, an acquire only
    // when it succeeded. Without a lock function neither is reported.
    if (acquire == 0)
        vsock_wrapTableLockReleased();
    else if (status == VSOCK_OK)
        vsock_wrapTableLockTaken();
    return status;
}

T_VSOCK_SOCKET* vsock_sockManageGetSocket(T_VSOCK_SOCKET_MANAGE* manager, int index)
{
    if (manager == nullptr || index < 0 || index >= manager->count)
        return nullptr;
    return &manager->sockets[index];
}

// Reserves the lowest free slot. RESERVED keeps it from being handed out twice while the caller
// opens a descriptor; vsock_sock_setConfig then fills it and vsock_sock_create puts it in use.
s32 vsock_sockManageGetFree(T_VSOCK_SOCKET_MANAGE* manager, int* out)
{
    if (manager == nullptr || out == nullptr)
        return VSOCK_E_PARAM;
    *out = -1;
    if (!manager->initialised)
        return VSOCK_E_OBJ;
    for (int i = 0; i < manager->count; ++i) {
        if (manager->sockets[i].state == VSOCK_SLOT_FREE) {
            manager->sockets[i].state = VSOCK_SLOT_RESERVED;
            *out = i;
            return VSOCK_OK;
        }
    }
    return VSOCK_E_NORES;
}

s32 vsock_sockManageGetFreeAccept(T_VSOCK_SOCKET_MANAGE* manager, int* out)
{
    if (manager == nullptr || out == nullptr)
        return VSOCK_E_PARAM;
    *out = -1;
    if (!manager->initialised)
        return VSOCK_E_OBJ;
    // Searches from the top, while vsock_sockManageGetFree searches from the bottom: with 8 free
    // slots an accepted connection gets 7 and a created socket gets 0.
    for (int i = manager->count - 1; i >= 0; --i) {
        T_VSOCK_SOCKET& slot = manager->sockets[i];
        if (slot.state == VSOCK_SLOT_FREE) {
            // Skips RESERVED, since the descriptor already exists. vsock_sock_createAccept insists
            // on exactly this state and kind, so it has to follow before the slot is used.
            slot.state = VSOCK_SLOT_IN_USE;
            slot.body.kind = VSOCK_KIND_TCP_ACCEPTED;
            *out = i;
            return VSOCK_OK;
        }
    }
    return VSOCK_E_NORES;
}

s32 vsock_sockManageSocketIsActive(T_VSOCK_SOCKET_MANAGE* manager, int index)
{
    const T_VSOCK_SOCKET* slot = vsock_sockManageGetSocket(manager, index);
    if (slot == nullptr)
        return VSOCK_E_PARAM;
    return _sock_isActive(slot);
}

// Frees the whole table without going through _deleteSocket: pending requests get no event and
// listener counts are not adjusted.
s32 vsock_sockManageReset(T_VSOCK_SOCKET_MANAGE* manager)
{
    if (manager == nullptr)
        return VSOCK_E_PARAM;
    for (int i = manager->count - 1; i >= 0; --i) {
        T_VSOCK_SOCKET& slot = manager->sockets[i];
        slot.state = VSOCK_SLOT_FREE;
        if (slot.handle >= 0)
            (void)_sock_core_close(&slot); // reset closes what it can; the slot is free either way
        slot.handle = -1;
        slot.body.kind = VSOCK_KIND_NONE;
    }
    return VSOCK_OK;
}

s32 vsock_sock_setConfig(T_VSOCK_SOCKET* slot, const VSOCK_SOCK_CREATE* create, const VSOCK_SOCK_OPT* option)
{
    if (slot == nullptr || create == nullptr || option == nullptr)
        return VSOCK_E_PARAM;
    // The slot has to be reserved or in use already; a free one could be handed to someone else.
    if (slot->state == VSOCK_SLOT_FREE)
        return VSOCK_E_OBJ;
    slot->create = *create;
    slot->option = *option;
    slot->body.kind = kindOfType(create->type);
    return VSOCK_OK;
}

s32 vsock_sock_setOption(T_VSOCK_SOCKET_MANAGE* manager, int index, const VSOCK_SOCK_OPT* option)
{
    T_VSOCK_SOCKET* slot = vsock_sockManageGetSocket(manager, index);
    if (slot == nullptr || option == nullptr)
        return VSOCK_E_PARAM;
    if (slot->state != VSOCK_SLOT_IN_USE)
        return VSOCK_E_NOTACTIVE;
    // Takes effect with the next event, because vsock_sock_getCallback reads the option each time.
    slot->option = *option;
    return VSOCK_OK;
}

VSOCK_CALLBACK vsock_sock_getCallback(T_VSOCK_SOCKET_MANAGE* manager, int index)
{
    const T_VSOCK_SOCKET* slot = vsock_sockManageGetSocket(manager, index);
    // The flag decides between events and polling: a callback pointer stored without
    // VSOCK_OPT_CALLBACK is ignored.
    if (slot == nullptr || slot->state != VSOCK_SLOT_IN_USE || (slot->option.flags & VSOCK_OPT_CALLBACK) == 0)
        return nullptr;
    return slot->option.callback;
}

s32 vsock_sock_create(T_VSOCK_SOCKET_MANAGE* manager, int index, int handle)
{
    T_VSOCK_SOCKET* slot = vsock_sockManageGetSocket(manager, index);
    if (slot == nullptr)
        return VSOCK_E_PARAM;
    if (slot->state == VSOCK_SLOT_FREE)
        return VSOCK_E_OBJ;
    slot->handle = handle;
    slot->state = VSOCK_SLOT_IN_USE;
    return VSOCK_OK;
}

s32 vsock_sock_createAccept(T_VSOCK_SOCKET_MANAGE* manager, int index, const VSOCK_ENDPOINT* peer, int handle,
                            int listenerIndex)
{
    T_VSOCK_SOCKET* slot = vsock_sockManageGetSocket(manager, index);
    T_VSOCK_SOCKET* listener = vsock_sockManageGetSocket(manager, listenerIndex);
    if (slot == nullptr || listener == nullptr)
        return VSOCK_E_PARAM;
    if (slot->state != VSOCK_SLOT_IN_USE || slot->body.kind != VSOCK_KIND_TCP_ACCEPTED)
        return VSOCK_E_OBJ;
    std::memset(&slot->create, 0, sizeof(slot->create));
    // The type says client, but body.kind stays VSOCK_KIND_TCP_ACCEPTED, and the kind is what
    // selects handlers and deletion. The local field holds the peer's address here.
    slot->create.type = VSOCK_TYPE_TCP_CLIENT;
    if (peer != nullptr)
        slot->create.local = *peer;
    // The connection inherits the listener's callback and flags, so its events go to the same
    // function under its own index.
    slot->option = listener->option;
    slot->handle = handle;
    slot->ownerContext = nullptr;
    // Clears request states left by an earlier user of the slot; the back pointer has to be set
    // after this.
    std::memset(&slot->body.tcp, 0, sizeof(slot->body.tcp));
    slot->body.tcp.listener = listener;
    return VSOCK_OK;
}

// Answers a status, not a truth value: VSOCK_OK means active. A null slot counts as not active
// here, whereas _isActive reports it as VSOCK_E_PARAM.
s32 _sock_isActive(const T_VSOCK_SOCKET* slot)
{
    return slot != nullptr && slot->state == VSOCK_SLOT_IN_USE ? VSOCK_OK : VSOCK_E_NOTACTIVE;
}

s32 _isActive(T_VSOCK_SOCKET_MANAGE* manager, int index)
{
    if (manager == nullptr)
        return VSOCK_E_PARAM;
    if (!manager->initialised)
        return VSOCK_E_OBJ;
    const T_VSOCK_SOCKET* slot = vsock_sockManageGetSocket(manager, index);
    if (slot == nullptr)
        return VSOCK_E_PARAM;
    return _sock_isActive(slot);
}

s32 _sock_isFree(const T_VSOCK_SOCKET* slot)
{
    if (slot == nullptr)
        return VSOCK_E_PARAM;
    return slot->state == VSOCK_SLOT_FREE ? VSOCK_OK : VSOCK_E_OBJ;
}

s32 vsock_sock_isFree(T_VSOCK_SOCKET_MANAGE* manager, int index)
{
    return _sock_isFree(vsock_sockManageGetSocket(manager, index));
}

s32 _sock_isFreeForCreate(const T_VSOCK_SOCKET* slot)
{
    if (slot == nullptr)
        return VSOCK_E_PARAM;
    // A reserved slot qualifies too, as it is waiting for its descriptor.
    return slot->state == VSOCK_SLOT_FREE || slot->state == VSOCK_SLOT_RESERVED ? VSOCK_OK : VSOCK_E_OBJ;
}

s32 _sock_core_close(T_VSOCK_SOCKET* slot)
{
    if (slot == nullptr)
        return VSOCK_E_PARAM;
    return vsock_wrapDeleteSock(slot->handle);
}

// Starts the timer once per request; later calls find the flag set and do not extend the deadline.
// Timeouts 0 and -1 (0xFFFFFFFF as u32) start nothing.
void _sock_setTimerMs(s32* timerRunning, T_OSWRAP_TIMER* timer, int timeout)
{
    const u32 ms = static_cast<u32>(timeout);
    if (*timerRunning || ms == 0 || ms == 0xFFFFFFFFu)
        return;
    *timerRunning = 1;
    oswrap_svcStartOneshotTimerMs(timer, ms);
}

// True means the time is up. Without a running timer, 0 expires at once and -1 never does. Neither
// function clears the flag, so that is up to the caller before the timer is used again.
bool _sock_chkTimerMs(const s32* timerRunning, T_OSWRAP_TIMER* timer, int timeout)
{
    if (*timerRunning)
        return oswrap_svcCheckOneshotTimerMs(timer) != OSWRAP_TIMER_OK;
    return timeout == 0;
}

// The return value tells whether a callback took the event; on false the caller keeps the result
// latched for polling.
bool vsock_sock_notify(T_VSOCK_SOCKET_MANAGE* manager, int index, s32 type, s32 result)
{
    VSOCK_CALLBACK callback = vsock_sock_getCallback(manager, index);
    if (callback == nullptr)
        return false;
    // The record lives on this stack frame, so a callback must copy what it needs before it
    // returns.
    netc_sock_cb_prm record = {type, result};
    callback(index, &record);
    return true;
}
