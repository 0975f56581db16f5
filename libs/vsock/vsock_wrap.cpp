/*
 * Gives the socket layer small handles for BSD sockets: a handle is an index into gEntries, whose
 * entry holds the system descriptor and the slot that owns it. Create and accept reserve an entry,
 * prepare a non-blocking IPv4 socket, and only then store the descriptor and hand out the index.
 * The transfer calls turn the handle back into a descriptor, make one system call and map errno to
 * a VSOCK status. The entry table is shared between threads and guarded by gEntryLock, which is
 * released before the socket call itself. Deleting frees the entry first, then closes the socket
 * and sees to the wait for the socket task.
 */
#include "vsock/vsock_wrap.h"

#include "vsock/vsock_wrap_errors.h"
#include "vsock/vsock_wrap_internal.h"
#include "vsock/vsock_wrap_syscalls.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <unistd.h>

namespace {

// An entry is free (inUse 0), reserved while its socket is still being set up (inUse 1, fd -1), or
// live (inUse 1, fd set).
struct DescriptorEntry {
    s32 inUse = 0;
    s32 fd = -1;
    // Kept when the entry is released: the task finds the slot of a ready descriptor through it.
    T_VSOCK_SOCKET_MANAGE* owner = nullptr;
    s32 ownerSlot = -1;
};

// Entries are reserved and released by creating threads and the socket task alike; this lock
// guards nothing but the entries and is never held across a system call that can wait.
std::mutex gEntryLock;
DescriptorEntry gEntries[VSOCK_DESCRIPTOR_COUNT];

// Marks the first free entry as taken under the lock, so two threads cannot get the same one; -1
// means all are taken. Owner fields still name the previous user until
// vsock_wrapSetOwnerSocketInfo runs, which is why the socket task's lockOwner compares the slot's
// handle with the entry.
int reserveEntry()
{
    std::lock_guard<std::mutex> guard(gEntryLock);
    for (int i = 0; i < VSOCK_DESCRIPTOR_COUNT; ++i) {
        if (!gEntries[i].inUse) {
            gEntries[i].inUse = 1;
            gEntries[i].fd = -1;
            return i;
        }
    }
    return -1;
}

void setEntryDescriptor(int handle, int fd)
{
    std::lock_guard<std::mutex> guard(gEntryLock);
    gEntries[handle].fd = fd;
}

// Frees the entry and hands back its descriptor (-1 when it had none).
int releaseEntry(int handle)
{
    std::lock_guard<std::mutex> guard(gEntryLock);
    int fd = gEntries[handle].fd;
    gEntries[handle].inUse = 0;
    gEntries[handle].fd = -1;
    return fd;
}

// Has to be called directly after the failing call, before anything else can overwrite errno.
s32 lastError(VsockSystemCall call)
{
    return vsock_mapSystemError(call, errno);
}

s32 setNonBlocking(int fd)
{
    // The present flags are read first so that F_SETFL adds O_NONBLOCK without clearing the
    // others.
    int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0)
        return lastError(VSOCK_CALL_FCNTL);
    return VSOCK_OK;
}

s32 setIntOption(int fd, int level, int name, int value)
{
    if (setsockopt(fd, level, name, &value, sizeof(value)) < 0)
        return lastError(VSOCK_CALL_SOCKOPT);
    return VSOCK_OK;
}

// A descriptor that select() could never watch is refused as a lack of resources.
s32 checkSelectable(int fd)
{
    // FD_SET with a number at or above FD_SETSIZE would write outside the fd_set. With a limit of
    // 1024, descriptor 1023 passes and 1024 is refused.
    return fd < FD_SETSIZE ? VSOCK_OK : VSOCK_E_NORES;
}

s32 bindIpv4(int fd, const VSOCK_ENDPOINT& local)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(local.port);
    std::memcpy(&address.sin_addr, local.addr.addr, 4);
    if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) < 0)
        return lastError(VSOCK_CALL_BIND);
    return VSOCK_OK;
}

// A connection leaves from the local address when one is given (port 0: any port), so that it
// goes out of the host interface the user chose; an address this host does not hold fails here.
s32 bindTcpClient(int fd, const VSOCK_ENDPOINT& local)
{
    static const u8 kAny[4] = {};
    if (local.addr.family != NETC_AF_INET || std::memcmp(local.addr.addr, kAny, 4) == 0)
        return VSOCK_OK;
    VSOCK_ENDPOINT anyPort = local;
    anyPort.port = 0;
    return bindIpv4(fd, anyPort);
}

// Used for accepted connections as well as outgoing ones: on Linux accept4 does not pass on the
// listener's O_NONBLOCK, so it has to be set again.
s32 makeTcpClient(int fd)
{
    s32 status = setNonBlocking(fd);
    if (status == VSOCK_OK)
        status = setIntOption(fd, IPPROTO_TCP, TCP_NODELAY, 1);
    // No SIGPIPE option on Linux: every send passes MSG_NOSIGNAL instead.
    return status;
}

// SO_REUSEADDR has to be set before bind, which is where it takes effect; without it a restart
// could be refused while old connections on the port linger in TIME_WAIT.
s32 makeTcpListener(int fd, const VSOCK_ENDPOINT& local)
{
    s32 status = setNonBlocking(fd);
    if (status == VSOCK_OK)
        status = setIntOption(fd, SOL_SOCKET, SO_REUSEADDR, 1);
    if (status == VSOCK_OK)
        status = bindIpv4(fd, local);
    if (status == VSOCK_OK && listen(fd, 0) < 0)
        status = lastError(VSOCK_CALL_LISTEN);
    return status;
}

s32 makeUdp(int fd, const VSOCK_ENDPOINT& local)
{
    s32 status = setNonBlocking(fd);
    // With port 0 there is no bind at all, even if an address is given; the system then picks a
    // port at the first send.
    if (status == VSOCK_OK && local.port != 0)
        status = bindIpv4(fd, local);
    if (status == VSOCK_OK)
        status = setIntOption(fd, SOL_SOCKET, SO_BROADCAST, 1);
    return status;
}

// Returns -1 with the reason in *status, or an open descriptor with *status VSOCK_OK. On failure
// nothing stays open, so the caller has only its entry to give back.
int openSocket(int type, s32* status)
{
    int fd = socket(AF_INET, type | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        *status = lastError(VSOCK_CALL_SOCKET);
        return -1;
    }
    *status = checkSelectable(fd);
    if (*status != VSOCK_OK) {
        close(fd);
        return -1;
    }
    return fd;
}

} // namespace

namespace vsock_detail {

bool validHandle(int handle)
{
    return handle >= 0 && handle < VSOCK_DESCRIPTOR_COUNT;
}

// Gives -1 for a bad handle, a free entry and one still being set up. Callers pass that straight
// to the system call, which fails with EBADF, so they need no check of their own.
int descriptorOf(int handle)
{
    if (!validHandle(handle))
        return -1;
    std::lock_guard<std::mutex> guard(gEntryLock);
    return gEntries[handle].inUse ? gEntries[handle].fd : -1;
}

bool endpointToSystem(const VSOCK_ENDPOINT& endpoint, sockaddr_storage& out, socklen_t& length)
{
    // Clearing the whole storage also zeroes fields not set below, such as the IPv6 flow
    // information.
    std::memset(&out, 0, sizeof(out));
    if (endpoint.addr.family == NETC_AF_INET) {
        sockaddr_in& in = reinterpret_cast<sockaddr_in&>(out);
        in.sin_family = AF_INET;
        in.sin_port = htons(endpoint.port);
        std::memcpy(&in.sin_addr, endpoint.addr.addr, 4);
        length = sizeof(sockaddr_in);
        return true;
    }
    if (endpoint.addr.family == NETC_AF_INET6) {
        sockaddr_in6& in6 = reinterpret_cast<sockaddr_in6&>(out);
        in6.sin6_family = AF_INET6;
        in6.sin6_port = htons(endpoint.port);
        std::memcpy(&in6.sin6_addr, endpoint.addr.addr, 16);
        // The record holds the zone in network order while the system wants host order: zone 3 is
        // stored as bytes 0, 0, 0, 3. endpointFromSystem does the reverse.
        in6.sin6_scope_id = ntohl(endpoint.addr.scopeId);
        length = sizeof(sockaddr_in6);
        return true;
    }
    length = 0;
    return false;
}

// An address of neither family leaves the endpoint as it was.
void endpointFromSystem(const sockaddr_storage& address, VSOCK_ENDPOINT& endpoint)
{
    if (address.ss_family == AF_INET6) {
        const sockaddr_in6& in6 = reinterpret_cast<const sockaddr_in6&>(address);
        endpoint.addr.family = NETC_AF_INET6;
        std::memcpy(endpoint.addr.addr, &in6.sin6_addr, 16);
        endpoint.addr.scopeId = htonl(in6.sin6_scope_id);
        endpoint.port = ntohs(in6.sin6_port);
    } else if (address.ss_family == AF_INET) {
        const sockaddr_in& in = reinterpret_cast<const sockaddr_in&>(address);
        endpoint.addr.family = NETC_AF_INET;
        std::memcpy(endpoint.addr.addr, &in.sin_addr, 4);
        endpoint.port = ntohs(in.sin_port);
    }
}

} // namespace vsock_detail

using vsock_detail::descriptorOf;
using vsock_detail::validHandle;

// Except for a null handle pointer, every failure leaves *handle at -1. The option argument is not
// used here.
s32 vsock_wrapCreateSock(int* handle, const VSOCK_SOCK_CREATE* create, const VSOCK_SOCK_OPT*)
{
    if (handle == nullptr)
        return VSOCK_E_PARAM;
    *handle = -1;
    if (create == nullptr)
        return VSOCK_E_PARAM;
    // Reserving before opening means a full table is refused without creating a socket.
    const int entry = reserveEntry();
    if (entry < 0)
        return VSOCK_E_NORES;

    s32 status = VSOCK_OK;
    int fd = -1;
    switch (create->type) {
    case VSOCK_TYPE_TCP_CLIENT:
        fd = openSocket(SOCK_STREAM, &status);
        if (fd >= 0)
            status = makeTcpClient(fd);
        // Unlike the two cases below, a client may come with any local family: bindTcpClient binds
        // only a non-zero IPv4 address and otherwise leaves the choice to the system.
        if (fd >= 0 && status == VSOCK_OK)
            status = bindTcpClient(fd, create->local);
        break;
    case VSOCK_TYPE_TCP_LISTEN:
        if (create->local.addr.family != NETC_AF_INET) {
            status = VSOCK_E_PARAM;
            break;
        }
        fd = openSocket(SOCK_STREAM, &status);
        if (fd >= 0)
            status = makeTcpListener(fd, create->local);
        break;
    case VSOCK_TYPE_UDP:
        if (create->local.addr.family != NETC_AF_INET) {
            status = VSOCK_E_PARAM;
            break;
        }
        fd = openSocket(SOCK_DGRAM, &status);
        if (fd >= 0)
            status = makeUdp(fd, create->local);
        break;
    default:
        status = VSOCK_E_PARAM;
        break;
    }
    // Common exit for all types. The status was mapped from errno when the step failed, so close()
    // cannot disturb it; fd is still -1 if no socket was opened.
    if (status != VSOCK_OK) {
        if (fd >= 0)
            close(fd);
        releaseEntry(entry);
        return status;
    }
    // Until this point descriptorOf gives -1 for the entry, so a half-prepared socket cannot be
    // reached through its handle.
    setEntryDescriptor(entry, fd);
    *handle = entry;
    return VSOCK_OK;
}

s32 vsock_wrapDeleteSock(int handle)
{
    if (!validHandle(handle))
        return VSOCK_E_PARAM;
    // The entry lets go of the descriptor before close(), because the system may reuse the number
    // at once and a later lookup would then reach a different socket.
    const int fd = releaseEntry(handle);
    const int closed = close(fd);
    // errno is mapped before the wait below, which may make system calls of its own.
    const s32 status = closed < 0 ? lastError(VSOCK_CALL_CLOSE) : VSOCK_OK;
    // Closed means closed for the caller: no more connections taken, the port free again (once
    // the caller holds no table lock any more).
    if (fd >= 0)
        vsock_detail::awaitTaskWaitOverOutsideTableLocks();
    return status;
}

// A null peer is allowed and just drops the address.
s32 vsock_wrapAccept(int listener, VSOCK_ENDPOINT* peer, int* handle)
{
    if (handle == nullptr)
        return VSOCK_E_PARAM;
    *handle = -1;
    const int listenFd = descriptorOf(listener);
    sockaddr_storage address{};
    socklen_t length = sizeof(address);
    int fd;
    do {
        fd = accept4(listenFd, reinterpret_cast<sockaddr*>(&address), &length, SOCK_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return lastError(VSOCK_CALL_ACCEPT);
    s32 status = checkSelectable(fd);
    if (status != VSOCK_OK) {
        close(fd);
        return status;
    }
    const int entry = reserveEntry();
    // The connection is already accepted, so with a full table the peer sees it closed. Left in
    // the queue, it would keep the listener readable and select() would return again and again.
    if (entry < 0) {
        close(fd);
        return VSOCK_E_NORES;
    }
    status = makeTcpClient(fd);
    if (status != VSOCK_OK) {
        close(fd);
        releaseEntry(entry);
        return status;
    }
    setEntryDescriptor(entry, fd);
    if (peer != nullptr)
        vsock_detail::endpointFromSystem(address, *peer);
    *handle = entry;
    return VSOCK_OK;
}

// The socket is non-blocking, so a connect usually comes back as EINPROGRESS through lastError;
// its outcome is fetched later with vsock_wrapGetConnectResult.
s32 vsock_wrapConnect(int handle, const VSOCK_ENDPOINT* remote)
{
    if (remote == nullptr)
        return VSOCK_E_PARAM;
    sockaddr_storage address;
    socklen_t length;
    if (!vsock_detail::endpointToSystem(*remote, address, length))
        return vsock_mapSystemError(VSOCK_CALL_CONNECT, EAFNOSUPPORT);
    const int fd = descriptorOf(handle);
    if (vsock_systemCalls().connect(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0)
        return VSOCK_OK;
    // There is no retry on EINTR as in the transfer calls: an interrupted connect goes on in the
    // background, and a second call would only report EALREADY.
    return lastError(VSOCK_CALL_CONNECT);
}

// Call this once the socket has become writable: SO_ERROR is also 0 while the connect is still
// under way. Reading it clears it, so a second call no longer shows the failure.
s32 vsock_wrapGetConnectResult(int handle)
{
    int error = 0;
    socklen_t length = sizeof(error);
    if (vsock_systemCalls().getsockopt(descriptorOf(handle), SOL_SOCKET, SO_ERROR, &error, &length) < 0)
        return lastError(VSOCK_CALL_SOCKOPT);
    // Mapped as a connect error, so a late failure gives the same status as an immediate one.
    return error == 0 ? VSOCK_OK : vsock_mapSystemError(VSOCK_CALL_CONNECT, error);
}

s32 vsock_wrapSendTcp(int handle, const void* data, u32 length, u32* sent)
{
    if (sent != nullptr)
        *sent = 0;
    const int fd = descriptorOf(handle);
    ssize_t n;
    do {
        n = vsock_systemCalls().send(fd, data, length, MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    if (n < 0)
        return lastError(VSOCK_CALL_SEND);
    // May be less than length when the send buffer is nearly full; the caller has to send the rest
    // from this offset.
    if (sent != nullptr)
        *sent = static_cast<u32>(n);
    return VSOCK_OK;
}

// *sent is cleared before the arguments are checked, so it reads 0 after every failure.
s32 vsock_wrapSendUdp(int handle, const void* data, u32 length, const VSOCK_ENDPOINT* to, u32* sent)
{
    if (sent != nullptr)
        *sent = 0;
    if (to == nullptr)
        return VSOCK_E_PARAM;
    sockaddr_storage address;
    socklen_t addressLength;
    if (!vsock_detail::endpointToSystem(*to, address, addressLength))
        return vsock_mapSystemError(VSOCK_CALL_SEND, EAFNOSUPPORT);
    const int fd = descriptorOf(handle);
    ssize_t n;
    do {
        n = sendto(fd, data, length, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&address), addressLength);
    } while (n < 0 && errno == EINTR);
    if (n < 0)
        return lastError(VSOCK_CALL_SEND);
    if (sent != nullptr)
        *sent = static_cast<u32>(n);
    return VSOCK_OK;
}

s32 vsock_wrapRecvTcp(int handle, void* buffer, u32 capacity, int* got)
{
    if (got != nullptr)
        *got = 0;
    const int fd = descriptorOf(handle);
    ssize_t n;
    do {
        n = recv(fd, buffer, capacity, 0);
    } while (n < 0 && errno == EINTR);
    if (n < 0)
        return lastError(VSOCK_CALL_RECV);
    // VSOCK_OK with 0 bytes for a non-zero capacity means the peer has ended its sending side;
    // having no data yet is an error from recv instead.
    if (got != nullptr)
        *got = static_cast<int>(n);
    return VSOCK_OK;
}

// A datagram longer than capacity is cut to it and the rest is lost, still with VSOCK_OK, so the
// buffer has to hold the largest one expected.
s32 vsock_wrapRecvUdp(int handle, void* buffer, u32 capacity, VSOCK_ENDPOINT* from, int* got)
{
    if (got != nullptr)
        *got = 0;
    const int fd = descriptorOf(handle);
    sockaddr_storage address{};
    socklen_t length = sizeof(address);
    ssize_t n;
    do {
        n = recvfrom(fd, buffer, capacity, 0, reinterpret_cast<sockaddr*>(&address), &length);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        const s32 status = lastError(VSOCK_CALL_RECV);
        // Clears the source on failure so that the caller does not take an earlier sender for this
        // one; errno has already been mapped.
        if (from != nullptr) {
            from->addr = netc_addr_any;
            from->port = 0;
        }
        return status;
    }
    if (from != nullptr)
        vsock_detail::endpointFromSystem(address, *from);
    if (got != nullptr)
        *got = static_cast<int>(n);
    return VSOCK_OK;
}

// Takes 1 to end sending and 2 to end both directions; ending only the receiving side is refused.
// The entry and descriptor stay until vsock_wrapDeleteSock.
s32 vsock_wrap_shutdown(int handle, int how)
{
    int systemHow;
    if (how == 1)
        systemHow = SHUT_WR;
    else if (how == 2)
        systemHow = SHUT_RDWR;
    else
        return VSOCK_E_PARAM;
    if (shutdown(descriptorOf(handle), systemHow) < 0)
        return lastError(VSOCK_CALL_SHUTDOWN);
    return VSOCK_OK;
}

s32 vsock_wrapSetOwnerSocketInfo(int handle, T_VSOCK_SOCKET_MANAGE* manager, int slotIndex)
{
    if (!validHandle(handle) || manager == nullptr || slotIndex == -1)
        return VSOCK_E_PARAM;
    std::lock_guard<std::mutex> guard(gEntryLock);
    gEntries[handle].owner = manager;
    gEntries[handle].ownerSlot = slotIndex;
    return VSOCK_OK;
}

// VSOCK_OK does not mean there is an owner: an entry never given one yields null and -1, and a
// released entry still yields its last owner. Both values are read under one lock, so they belong
// together.
s32 vsock_wrapGetOwnerSocketInfo(int handle, T_VSOCK_SOCKET_MANAGE** manager, int* slotIndex)
{
    if (!validHandle(handle) || manager == nullptr || slotIndex == nullptr)
        return VSOCK_E_PARAM;
    std::lock_guard<std::mutex> guard(gEntryLock);
    *manager = gEntries[handle].owner;
    *slotIndex = gEntries[handle].ownerSlot;
    return VSOCK_OK;
}

namespace vsock_detail {

// Empties every entry; owners stay (the task ignores entries without a descriptor).
void resetEntries()
{
    // Only the table is cleared; no descriptor is closed here.
    std::lock_guard<std::mutex> guard(gEntryLock);
    for (DescriptorEntry& entry : gEntries) {
        entry.inUse = 0;
        entry.fd = -1;
    }
}

} // namespace vsock_detail
