/*
 * Creates datagram sockets, binds and connects them, sets their options and multicast memberships,
 * and moves data through them. System failures come back as SDK error codes, and a transfer
 * replaces the caller's length with the byte count. The handle passed to an opening function must
 * be invalid beforehand, and zup_socket_close makes it invalid again. Binding or closing a
 * unix-domain socket also removes the file at its path. The functions that open and then bind or
 * connect close the new socket when a later step fails.
 */
#include "socket/zup_socket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <net/if.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

zup_error_t setOption(zup_socket_t s, int level, int name, const void* value, socklen_t size)
{
    if (setsockopt(s, level, name, value, size) != 0)
        return zup_error_get_last();
    return ZUP_ERR_SUCCESS;
}

// The handle is not checked here: an invalid one gives the system's error, while checkedIntOption
// gives INVALIDPARAMETER.
zup_error_t setIntOption(zup_socket_t s, int level, int name, int value)
{
    return setOption(s, level, name, &value, sizeof value);
}

zup_error_t getIntOption(zup_socket_t s, int level, int name, int* value)
{
    if (!zup_socket_is_valid(s) || !value)
        return ZUP_ERR_INVALIDPARAMETER;
    // Read into a local first, so the caller's value is unchanged on failure.
    int read = 0;
    socklen_t size = sizeof read;
    if (getsockopt(s, level, name, &read, &size) != 0)
        return zup_error_get_last();
    *value = read;
    return ZUP_ERR_SUCCESS;
}

zup_error_t checkedIntOption(zup_socket_t s, int level, int name, int value)
{
    if (!zup_socket_is_valid(s))
        return ZUP_ERR_INVALIDPARAMETER;
    return setIntOption(s, level, name, value);
}

uint32_t interfaceAddress(const zup_interface* interface)
{
    if (interface && zup_sockaddr_family(&interface->address) == AF_INET)
        return zup_sockaddr_host_inet(&interface->address);
    return htonl(INADDR_ANY);
}

// Group is in network order. A membership belongs to a group and an interface together, so a drop
// should name the interface that the add was given.
zup_error_t changeMembership(zup_socket_t s, int option, uint32_t group, const zup_interface* interface)
{
    if (!zup_socket_is_valid(s) || !zup_inaddr_is_multicast(group))
        return ZUP_ERR_INVALIDPARAMETER;
    ip_mreq request{};
    request.imr_multiaddr.s_addr = group;
    request.imr_interface.s_addr = interfaceAddress(interface);
    return setOption(s, IPPROTO_IP, option, &request, sizeof request);
}

zup_error_t addressOf(int (*query)(int, sockaddr*, socklen_t*), zup_socket_t s, zup_sockaddr* sa)
{
    if (!zup_socket_is_valid(s) || !sa)
        return ZUP_ERR_INVALIDPARAMETER;
    // Large enough for an address of any family. The size the system writes back then limits how
    // far a unix path is read.
    sockaddr_storage system{};
    socklen_t size = sizeof system;
    if (query(s, reinterpret_cast<sockaddr*>(&system), &size) != 0)
        return zup_error_get_last();
    return zup_sockaddr_init_struct_sockaddr(sa, reinterpret_cast<const sockaddr*>(&system), size);
}

zup_error_t receive(zup_socket_t s, void* buffer, size_t* length, int flags)
{
    if (!zup_socket_is_valid(s) || !buffer || !length)
        return ZUP_ERR_INVALIDPARAMETER;
    // The length is the buffer's room on entry and the bytes stored on return. A 300-byte datagram
    // read into 100 bytes gives 100, and unless it was only peeked at, the rest is lost. An empty
    // datagram is a success with length 0.
    const ssize_t received = recv(s, buffer, *length, flags);
    if (received < 0)
        return zup_error_get_last();
    *length = static_cast<size_t>(received);
    return ZUP_ERR_SUCCESS;
}

zup_error_t sendWith(zup_socket_t s, const void* buffer, size_t* length, int flags)
{
    if (!zup_socket_is_valid(s) || !buffer || !length)
        return ZUP_ERR_INVALIDPARAMETER;
    // MSG_NOSIGNAL turns a broken connection into an error code; without it SIGPIPE could end the
    // process.
    const ssize_t sent = send(s, buffer, *length, flags | MSG_NOSIGNAL);
    if (sent < 0)
        return zup_error_get_last();
    *length = static_cast<size_t>(sent);
    return ZUP_ERR_SUCCESS;
}

} // namespace

zup_error_t zup_socket_init_datagram(zup_socket_t* s, int family)
{
    // An open handle is refused because overwriting it would leak its descriptor.
    if (!s || zup_socket_is_valid(*s))
        return ZUP_ERR_INVALIDPARAMETER;
    // Setting close-on-exec in the same call leaves no moment in which another thread's fork and
    // exec could inherit the socket. Unix-domain sockets take protocol 0, as UDP does not apply to
    // them.
    const int made = family == AF_UNIX ? socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0)
                                       : socket(family, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    if (made < 0)
        return zup_error_get_last();
    if (!zup_socket_fits_select(made)) {
        // Past 1023 a descriptor cannot enter a select() set without overwriting memory.
        close(made);
        return ZUP_ERR_MFILE;
    }
    *s = made;
    return ZUP_ERR_SUCCESS;
}

zup_error_t zup_socket_close(zup_socket_t* s)
{
    if (!s)
        return ZUP_ERR_INVALIDPARAMETER;
    // Closing an already closed handle succeeds, so cleanup paths need not track whether the
    // socket was opened.
    if (!zup_socket_is_valid(*s))
        return ZUP_ERR_SUCCESS;
    // The path is known only through the open descriptor, so it must be read before the close. A
    // socket that was never bound has an empty path and removes nothing.
    zup_sockaddr own{};
    if (zup_socket_get_name(*s, &own) == ZUP_ERR_SUCCESS && zup_sockaddr_family(&own) == AF_UNIX &&
        own.addr.un.sun_path[0] != '\0')
        unlink(own.addr.un.sun_path);
    // The result is not looked at: Linux releases the descriptor even when close reports an error,
    // so the handle must not be used again.
    close(*s);
    *s = ZUP_SOCKET_INVALID;
    return ZUP_ERR_SUCCESS;
}

zup_error_t zup_socket_get_name(zup_socket_t s, zup_sockaddr* sa)
{
    return addressOf(getsockname, s, sa);
}

zup_error_t zup_socket_get_peer_name(zup_socket_t s, zup_sockaddr* sa)
{
    return addressOf(getpeername, s, sa);
}

zup_error_t zup_socket_bind(zup_socket_t s, const zup_sockaddr* sa)
{
    if (!zup_socket_is_valid(s) || !zup_sockaddr_valid(sa))
        return ZUP_ERR_INVALIDPARAMETER;
    // A socket file left by an earlier run would make bind fail with "address in use". Whatever
    // file has this path is removed, so the path must belong to the caller; a missing file is the
    // normal case and its error is ignored.
    if (zup_sockaddr_family(sa) == AF_UNIX && sa->addr.un.sun_path[0] != '\0')
        unlink(sa->addr.un.sun_path);
    if (bind(s, zup_sockaddr_system(sa), zup_sockaddr_length(sa)) != 0)
        return zup_error_get_last();
    return ZUP_ERR_SUCCESS;
}

zup_error_t zup_socket_connect(zup_socket_t s, const zup_sockaddr* sa)
{
    if (!zup_socket_is_valid(s) || !zup_sockaddr_valid(sa))
        return ZUP_ERR_INVALIDPARAMETER;
    // Connecting a datagram socket sends nothing. It fixes the destination for zup_socket_send and
    // limits what is received to that peer.
    if (connect(s, zup_sockaddr_system(sa), zup_sockaddr_length(sa)) != 0)
        return zup_error_get_last();
    return ZUP_ERR_SUCCESS;
}

zup_error_t zup_socket_bind_datagram(zup_socket_t* s, const zup_sockaddr* sa)
{
    if (!s || !zup_sockaddr_valid(sa))
        return ZUP_ERR_INVALIDPARAMETER;
    zup_error_t result = zup_socket_init_datagram(s, zup_sockaddr_family(sa));
    // Returns without closing: the handle may be refused because it is already open, and a close
    // here would shut the caller's own socket.
    if (result != ZUP_ERR_SUCCESS)
        return result;
    result = zup_socket_bind(*s, sa);
    if (result != ZUP_ERR_SUCCESS)
        zup_socket_close(s);
    return result;
}

zup_error_t zup_socket_connect_datagram(zup_socket_t* s, const zup_sockaddr* sa)
{
    if (!s || !zup_sockaddr_valid(sa))
        return ZUP_ERR_INVALIDPARAMETER;
    zup_error_t result = zup_socket_init_datagram(s, zup_sockaddr_family(sa));
    if (result != ZUP_ERR_SUCCESS)
        return result;
    result = zup_socket_connect(*s, sa);
    // The system's error is already held in result, so the close cannot replace it.
    if (result != ZUP_ERR_SUCCESS)
        zup_socket_close(s);
    return result;
}

zup_error_t zup_socket_connect_datagram_on_interface(zup_socket_t* s, const zup_sockaddr* sa,
                                                     const zup_interface* interface)
{
    if (!s || !sa || !interface)
        return ZUP_ERR_INVALIDPARAMETER;
    zup_error_t result = zup_socket_init_datagram(s, AF_INET);
    if (result != ZUP_ERR_SUCCESS)
        return result;
    zup_sockaddr local{};
    // The interface's address becomes the source address, and port 0 lets the system pick a free
    // port.
    zup_sockaddr_init_inet(&local, interfaceAddress(interface), 0);
    result = zup_socket_bind(*s, &local);
    if (result == ZUP_ERR_SUCCESS) {
        // Linux pins a socket to an interface by the interface's name; an index that names no
        // interface is NODEV, as the pinning itself reports it.
        char name[IF_NAMESIZE] = {};
        if (!if_indextoname(interface->index, name))
            result = ZUP_ERR_NODEV;
        else
            result = setOption(*s, SOL_SOCKET, SO_BINDTODEVICE, name, static_cast<socklen_t>(std::strlen(name) + 1));
    }
    // Connected last, so that the route to the peer is chosen with the source address and the
    // pinned interface in effect.
    if (result == ZUP_ERR_SUCCESS)
        result = zup_socket_connect(*s, sa);
    if (result != ZUP_ERR_SUCCESS)
        zup_socket_close(s);
    return result;
}

zup_error_t zup_socket_bind_auto_datagram(zup_socket_t* s, int family, zup_sockaddr* sa)
{
    if (!s)
        return ZUP_ERR_INVALIDPARAMETER;
    if (family != AF_UNIX)
        return ZUP_ERR_NOTSUPPORTED;
    // Built in a local record, so sa is written only when the bind succeeded. Without sa,
    // zup_socket_get_name still gives the address.
    zup_sockaddr address{};
    zup_error_t result = zup_sockaddr_init_unix(&address, nullptr);
    if (result == ZUP_ERR_SUCCESS)
        result = zup_socket_bind_datagram(s, &address);
    if (result == ZUP_ERR_SUCCESS && sa)
        *sa = address;
    return result;
}

zup_error_t zup_socket_set_blocking(zup_socket_t s, int blocking)
{
    if (!zup_socket_is_valid(s))
        return ZUP_ERR_INVALIDPARAMETER;
    // F_SETFL replaces the whole set of status flags, so the current ones are read first and only
    // O_NONBLOCK is changed.
    const int flags = fcntl(s, F_GETFL);
    if (flags < 0)
        return zup_error_get_last();
    const int wanted = blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK);
    if (fcntl(s, F_SETFL, wanted) != 0)
        return zup_error_get_last();
    return ZUP_ERR_SUCCESS;
}

zup_error_t zup_socket_set_recv_timeout(zup_socket_t s, const zup_utime* timeout)
{
    if (!zup_socket_is_valid(s) || !timeout)
        return ZUP_ERR_INVALIDPARAMETER;
    // The record goes to the kernel as it is, so it must have the layout of a timeval. A zero time
    // means no timeout: receives wait without limit.
    return setOption(s, SOL_SOCKET, SO_RCVTIMEO, timeout, sizeof *timeout);
}

zup_error_t zup_socket_set_reuse_address(zup_socket_t s, int value)
{
    // Only the value 1 switches the option on; 2 or -1 switches it off. The port, broadcast and
    // multicast loopback setters follow the same rule. Set it before binding, since bind is what
    // checks it.
    return checkedIntOption(s, SOL_SOCKET, SO_REUSEADDR, value == 1);
}

zup_error_t zup_socket_set_reuse_port(zup_socket_t s, int value)
{
    // Sockets that share a port must each have this set before they bind.
    return checkedIntOption(s, SOL_SOCKET, SO_REUSEPORT, value == 1);
}

zup_error_t zup_socket_set_broadcast(zup_socket_t s, int value)
{
    return setIntOption(s, SOL_SOCKET, SO_BROADCAST, value == 1);
}

zup_error_t zup_socket_set_tos(zup_socket_t s, int tos)
{
    // This is the whole byte, not the DSCP alone: DSCP 46 has to be passed as 46 * 4 = 184. Higher
    // bits are dropped.
    return setIntOption(s, IPPROTO_IP, IP_TOS, tos & 0xFF);
}

zup_error_t zup_socket_set_bind_to_interface(zup_socket_t, const zup_interface*)
{
    return ZUP_ERR_NOTSUPPORTED;
}

zup_error_t zup_socket_get_recv_buffer_size(zup_socket_t s, int* size)
{
    return getIntOption(s, SOL_SOCKET, SO_RCVBUF, size);
}

zup_error_t zup_socket_set_recv_buffer_size(zup_socket_t s, int size)
{
    // Linux doubles the value for its own bookkeeping and caps the request at a system limit, so
    // 65536, if allowed, reads back as 131072.
    return checkedIntOption(s, SOL_SOCKET, SO_RCVBUF, size);
}

zup_error_t zup_socket_get_send_buffer_size(zup_socket_t s, int* size)
{
    return getIntOption(s, SOL_SOCKET, SO_SNDBUF, size);
}

zup_error_t zup_socket_set_send_buffer_size(zup_socket_t s, int size)
{
    return checkedIntOption(s, SOL_SOCKET, SO_SNDBUF, size);
}

zup_error_t zup_socket_set_multicast_ttl(zup_socket_t s, int ttl)
{
    // Only the low byte is kept: -1 becomes 255, and 256 becomes 0, which keeps packets on this
    // host. A value of 1 keeps them on the local network.
    return checkedIntOption(s, IPPROTO_IP, IP_MULTICAST_TTL, ttl & 0xFF);
}

zup_error_t zup_socket_set_multicast_interface(zup_socket_t s, const zup_interface* interface)
{
    if (!zup_socket_is_valid(s))
        return ZUP_ERR_INVALIDPARAMETER;
    in_addr address{};
    // This chooses where multicast is sent from, not where it is received, which memberships
    // decide. A NULL interface restores the system's choice.
    address.s_addr = interfaceAddress(interface);
    return setOption(s, IPPROTO_IP, IP_MULTICAST_IF, &address, sizeof address);
}

zup_error_t zup_socket_add_membership(zup_socket_t s, uint32_t group, const zup_interface* interface)
{
    return changeMembership(s, IP_ADD_MEMBERSHIP, group, interface);
}

zup_error_t zup_socket_drop_membership(zup_socket_t s, uint32_t group, const zup_interface* interface)
{
    return changeMembership(s, IP_DROP_MEMBERSHIP, group, interface);
}

zup_error_t zup_socket_set_multicast_loopback(zup_socket_t s, int value)
{
    if (!zup_socket_is_valid(s))
        return ZUP_ERR_INVALIDPARAMETER;
    // The option is passed as a single byte, its traditional type. On Linux it acts on the sender:
    // whether groups joined on this host also get what this socket sends.
    const unsigned char on = value == 1 ? 1 : 0;
    return setOption(s, IPPROTO_IP, IP_MULTICAST_LOOP, &on, sizeof on);
}

zup_error_t zup_socket_recv(zup_socket_t s, void* buffer, size_t* length)
{
    return receive(s, buffer, length, 0);
}

zup_error_t zup_socket_recv_peek_no_wait(zup_socket_t s, void* buffer, size_t* length)
{
    // The datagram stays queued, so the next receive returns it again. MSG_DONTWAIT covers this
    // call alone: an empty queue is an error even on a blocking socket.
    return receive(s, buffer, length, MSG_PEEK | MSG_DONTWAIT);
}

zup_error_t zup_socket_recvfrom(zup_socket_t s, void* buffer, size_t* length, zup_sockaddr* sa)
{
    if (!zup_socket_is_valid(s) || !buffer || !length)
        return ZUP_ERR_INVALIDPARAMETER;
    sockaddr_storage sender{};
    socklen_t size = sizeof sender;
    const ssize_t received = recvfrom(s, buffer, *length, 0, reinterpret_cast<sockaddr*>(&sender), &size);
    if (received < 0)
        return zup_error_get_last();
    *length = static_cast<size_t>(received);
    if (sa) {
        // The datagram has already left the queue, so a sender without an address, such as an
        // unbound unix socket, or of another family gives a null address and not a failure that
        // would lose the data.
        if (size == 0 ||
            zup_sockaddr_init_struct_sockaddr(sa, reinterpret_cast<const sockaddr*>(&sender), size) != ZUP_ERR_SUCCESS)
            zup_sockaddr_init_null(sa);
    }
    return ZUP_ERR_SUCCESS;
}

zup_error_t zup_socket_send(zup_socket_t s, const void* buffer, size_t* length)
{
    return sendWith(s, buffer, length, 0);
}

zup_error_t zup_socket_send_non_blocking(zup_socket_t s, const void* buffer, size_t* length)
{
    // When the send buffer is full this returns an error at once, whatever the socket's blocking
    // mode.
    return sendWith(s, buffer, length, MSG_DONTWAIT);
}

zup_error_t zup_socket_sendto(zup_socket_t s, const void* buffer, size_t* length, const zup_sockaddr* destination)
{
    if (!zup_socket_is_valid(s) || !buffer || !length || !zup_sockaddr_valid(destination))
        return ZUP_ERR_INVALIDPARAMETER;
    // The destination applies to this datagram only, so one unconnected socket can serve many
    // peers.
    const ssize_t sent =
        sendto(s, buffer, *length, MSG_NOSIGNAL, zup_sockaddr_system(destination), zup_sockaddr_length(destination));
    if (sent < 0)
        return zup_error_get_last();
    *length = static_cast<size_t>(sent);
    return ZUP_ERR_SUCCESS;
}
