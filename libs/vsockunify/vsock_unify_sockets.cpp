// Unified sockets: creation in the local layer or else the remote one, forwarding of every
// operation to the layer that holds the socket, and the relays that hand completions on with
// the unified socket id.
#include "vsockunify/vsock_unify.h"

#include "vsockremote/vsock_remote_client.h"
#include "vsockunify/vsock_unify_table.h"
#include "KLIB/klib_status.h"

namespace {

bool validOption(const VSOCK_SOCK_OPT* option)
{
    // Requires the option block, its VSOCK_OPT_CALLBACK flag and a callback, because relay drops
    // completions of an entry whose callback is null.
    return option != nullptr && (option->flags & VSOCK_OPT_CALLBACK) != 0 && option->callback != nullptr;
}

// Works on a copy, so the caller's const option keeps its own callback while the layer gets the
// relay; every other field passes through as given. The option is dereferenced at once, so
// validOption must have accepted it first.
VSOCK_SOCK_OPT relayed(const VSOCK_SOCK_OPT* option, VSOCK_CALLBACK relay)
{
    VSOCK_SOCK_OPT copy = *option;
    copy.callback = relay;
    return copy;
}

// A snapshot taken under the table lock and used after it is released, so that a layer can be
// called with no lock held. The layer id means something only when status is 0.
struct Route {
    s32 status; // 0, or why there is no layer
    bool local;
    s32 layerId;
};

// Which layer holds unified socket `id`, under its id there.
Route route(int id)
{
    // Tested before the id, so a module that is not started answers VSOCK_E_OBJ even for an id out
    // of range. Once started, -1 and 200 both give VSOCK_E_PARAM, while 0 to 199 go on to the
    // table.
    if (!vsock_unifyStarted())
        return Route{VSOCK_E_OBJ, false, -1};
    if (id < 0 || id >= VSOCK_UNIFY_SOCKETS)
        return Route{VSOCK_E_PARAM, false, -1};
    std::lock_guard<std::mutex> guard(gl_unifyTableLock);
    const T_VSOCK_UNIFY_SOCKET& entry = gl_unifySocket[id];
    // An entry gets the id of one layer only, so the order of the two tests does not matter for a
    // live socket. A free or still reserved entry has both at -1 and ends as VSOCK_E_NOTACTIVE.
    if (entry.localId != -1)
        return Route{0, true, entry.localId};
    if (entry.remoteId != -1)
        return Route{0, false, entry.remoteId};
    return Route{VSOCK_E_NOTACTIVE, false, -1};
}

// Calls exactly one of the two callables, with the layer's own id, or neither when route finds no
// layer. Both must return something convertible to s32.
template <class Local, class Remote>
s32 forward(int id, Local local, Remote remote)
{
    // The table lock is already released when route returns, so a layer call that waits for its
    // timeout does not hold up the other sockets.
    const Route r = route(id);
    if (r.status != 0)
        return r.status;
    return r.local ? local(r.layerId) : remote(r.layerId);
}

// Hands a completion of a layer's socket on to the owner of its unified socket. An accepted
// connection first gets an entry of its own, holding the listener's callback.
void relay(int layerId, netc_sock_cb_prm* record, s32 T_VSOCK_UNIFY_SOCKET::*idField)
{
    if (record == nullptr)
        return;
    // The lock covers both the search and the entry for an accepted connection. A completion of
    // the new connection that arrives on another thread waits here until its id is recorded.
    std::unique_lock<std::mutex> guard(gl_unifyTableLock);
    int found = -1;
    for (int i = 0; i < VSOCK_UNIFY_SOCKETS && found < 0; ++i)
        if (gl_unifySocket[i].*idField == layerId)
            found = i;
    if (found < 0 || gl_unifySocket[found].callback == nullptr)
        return;
    // Copied while the lock is held, since the entry may be changed or freed as soon as it is
    // released.
    const VSOCK_CALLBACK callback = gl_unifySocket[found].callback;
    // Here the result is the layer's id of the new connection and must become a unified one. Say
    // listener 3 accepts layer id 7 and entry 12 is free: entry 12 stores 7, the result becomes
    // 12, and the callback is called with 3. A negative result is an error and passes unchanged.
    if (record->type == VSOCK_EVENT_ACCEPT && record->result >= 0) {
        const int accepted = vsock_unifyTakeEntryLocked(callback);
        if (accepted < 0) {
            record->result = VSOCK_E_NORES; // the connection stays open in its layer
        } else {
            gl_unifySocket[accepted].*idField = record->result;
            // The layer id stored just before now keeps the entry taken, so the reservation can
            // go. In the opposite order the lock would still hide the gap.
            gl_unifySocket[accepted].reserved = false;
            record->result = accepted;
        }
    }
    // The owner may call any vsock_unify function from its callback, and those take this same
    // non-recursive mutex; calling it with the lock held would deadlock.
    guard.unlock();
    callback(found, record);
}

} // namespace

// A layer reports only its own id, so each layer gets its own relay function, which fixes the
// column that is searched.
void vsock_unifyDmyLocalCallback(int localId, netc_sock_cb_prm* record)
{
    relay(localId, record, &T_VSOCK_UNIFY_SOCKET::localId);
}

void vsock_unifyDmyRemoteCallback(int remoteId, netc_sock_cb_prm* record)
{
    relay(remoteId, record, &T_VSOCK_UNIFY_SOCKET::remoteId);
}

// Reserves an entry, asks the local layer, asks the remote one only if the local one failed, then
// records the id that was obtained. The return value is the index of the entry, or a negative
// status.
s32 vsock_unifyCreateSock(const VSOCK_SOCK_CREATE* create, const VSOCK_SOCK_OPT* option)
{
    if (create == nullptr || create->type < 0 || create->type > VSOCK_TYPE_TCP_CLIENT ||
        (create->local.addr.family != NETC_AF_INET && create->local.addr.family != NETC_AF_INET6) ||
        !validOption(option))
        return VSOCK_E_PARAM;
    if (!vsock_unifyStarted())
        return VSOCK_E_OBJ;
    // The lock is held just long enough to reserve the entry. The reservation keeps other
    // creations off it while the layers are called without the lock.
    std::unique_lock<std::mutex> guard(gl_unifyTableLock);
    const int id = vsock_unifyTakeEntryLocked(option->callback);
    guard.unlock();
    if (id < 0)
        return VSOCK_E_NORES;

    // The entry is reserved while the layers are asked: a completion that arrives before the
    // id is recorded finds no entry and is not delivered (nothing is pending yet).
    const VSOCK_SOCK_OPT local = relayed(option, vsock_unifyDmyLocalCallback);
    const s32 localId = vsock_wrappedSocketCreateSock(create, &local);
    s32 remoteId = -1;
    if (localId < 0) {
        const VSOCK_SOCK_OPT remote = relayed(option, vsock_unifyDmyRemoteCallback);
        remoteId = vsock_remoteClientCreateSock(create, &remote);
    }
    guard.lock();
    T_VSOCK_UNIFY_SOCKET& entry = gl_unifySocket[id];
    // When both layers failed, clearing this flag is what frees the entry, as both ids are still
    // -1. The layers' own error codes are then replaced by KLIB_E_FAIL_S32.
    entry.reserved = false;
    if (localId >= 0)
        entry.localId = localId;
    else if (remoteId >= 0)
        entry.remoteId = remoteId;
    else
        return KLIB_E_FAIL_S32;
    return id;
}

// The layer deletes its socket first, with no lock held, and the entry is cleared afterwards
// whatever the layer answered. The caller gets the layer's status.
s32 vsock_unifyDeleteSock(int id)
{
    const Route r = route(id);
    if (r.status != 0)
        return r.status;
    const s32 status = r.local ? vsock_wrappedSocketDeleteSock(r.layerId) : vsock_remoteClientDeleteSock(r.layerId);
    std::lock_guard<std::mutex> guard(gl_unifyTableLock);
    T_VSOCK_UNIFY_SOCKET& entry = gl_unifySocket[id];
    if (r.local)
        entry.localId = -1;
    else
        entry.remoteId = -1;
    if (entry.localId == -1 && entry.remoteId == -1)
        entry.callback = nullptr;
    return status;
}

s32 vsock_unifySetSockOption(int id, const VSOCK_SOCK_OPT* option)
{
    // Keeps the order of route: a module that is not started is reported before a bad argument.
    if (!validOption(option))
        return vsock_unifyStarted() ? VSOCK_E_PARAM : VSOCK_E_OBJ;
    const Route r = route(id);
    if (r.status != 0)
        return r.status;
    {
        // The owner's callback goes into the table, where relay reads it for later completions;
        // the layer is given the relay again, never the owner's callback.
        std::lock_guard<std::mutex> guard(gl_unifyTableLock);
        gl_unifySocket[id].callback = option->callback;
    }
    if (r.local) {
        const VSOCK_SOCK_OPT local = relayed(option, vsock_unifyDmyLocalCallback);
        return vsock_wrappedSocketSetSockOption(r.layerId, &local);
    }
    const VSOCK_SOCK_OPT remote = relayed(option, vsock_unifyDmyRemoteCallback);
    return vsock_remoteClientSetSockOption(r.layerId, &remote);
}

s32 vsock_unifyGetSockOption(int id, void* out)
{
    if (out == nullptr)
        return vsock_unifyStarted() ? VSOCK_E_PARAM : VSOCK_E_OBJ;
    return forward(
        id, [&](int local) { return vsock_wrappedSocketGetSockOption(local, out); },
        [&](int remote) { return vsock_remoteClientGetSockOption(remote, out); });
}

s32 vsock_unifyGetSockStatus(int id, void* out)
{
    return forward(
        id, [&](int local) { return vsock_wrappedSocketGetSockStatus(local); },
        [&](int remote) { return vsock_remoteClientGetSockStatus(remote, out); });
}

s32 vsock_unifyAccept(int id, VSOCK_ENDPOINT* peer, int timeout)
{
    return forward(
        id, [&](int local) { return vsock_wrappedSocketAccept(local, peer, timeout); },
        [&](int remote) { return vsock_remoteClientAccept(remote, peer, timeout); });
}

s32 vsock_unifyConnect(int id, const VSOCK_ENDPOINT* remoteEndpoint, int timeout)
{
    return forward(
        id, [&](int local) { return vsock_wrappedSocketConnect(local, remoteEndpoint, timeout); },
        [&](int remote) { return vsock_remoteClientConnect(remote, remoteEndpoint, timeout); });
}

s32 vsock_unifyShutdown(int id, int how)
{
    return forward(
        id, [&](int local) { return vsock_wrappedSocketShutdown(local, how); },
        [&](int remote) { return vsock_remoteClientShutdown(remote, how); });
}

// The entry stays in the table after an abort, so the id remains taken until
// vsock_unifyDeleteSock.
s32 vsock_unifyAbort(int id)
{
    return forward(
        id, [&](int local) { return vsock_wrappedSocketAbort(local); },
        [&](int remote) { return vsock_remoteClientAbort(remote); });
}

// The arguments reach the layer as given and its result comes back unchanged. The statuses added
// on the way are those of route.
s32 vsock_unifySendTcp(int id, const void* data, int length, int timeout)
{
    return forward(
        id, [&](int local) { return vsock_wrappedSocketSendTcp(local, data, length, timeout); },
        [&](int remote) { return vsock_remoteClientSendTcp(remote, data, length, timeout); });
}

s32 vsock_unifyRecvTcp(int id, void* buffer, int capacity, int timeout)
{
    return forward(
        id, [&](int local) { return vsock_wrappedSocketRecvTcp(local, buffer, capacity, timeout); },
        [&](int remote) { return vsock_remoteClientRecvTcp(remote, buffer, capacity, timeout); });
}

s32 vsock_unifySendUdp(int id, const void* data, int length, const VSOCK_ENDPOINT* to, int timeout)
{
    return forward(
        id, [&](int local) { return vsock_wrappedSocketSendUdp(local, data, length, to, timeout); },
        [&](int remote) { return vsock_remoteClientSendUdp(remote, data, length, to, timeout); });
}

s32 vsock_unifyRecvUdp(int id, void* buffer, u32 capacity, VSOCK_ENDPOINT* from)
{
    return forward(
        id, [&](int local) { return vsock_wrappedSocketRecvUdp(local, buffer, capacity, from); },
        [&](int remote) { return vsock_remoteClientRecvUdp(remote, buffer, capacity, from); });
}

s32 vsock_unifyRecvUdpWithBuf(int id, void* buffer, u32 capacity, VSOCK_ENDPOINT* from)
{
    return forward(
        id, [&](int local) { return vsock_wrappedSocketRecvUdpWithBuf(local); },
        [&](int remote) { return vsock_remoteClientRecvUdpWithBuf(remote, buffer, capacity, from); });
}
