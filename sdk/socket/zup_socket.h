#pragma once
// Datagram sockets (IPv4 UDP and unix-domain) held in zup_socket_t handles (-1: none).
//
// Every result is 0 or a zup_error_t: INVALIDPARAMETER for an invalid socket or a missing
// pointer (unless noted), the mapped system error of a failing call (EAGAIN: TIMEDOUT, so a
// non-blocking receive with nothing queued gives TIMEDOUT).
//
// Descriptors are kept below 1024 so they fit the select() sets of the event loop and the waits:
// a new socket numbered 1024 or more is closed again and gives MFILE, and the waits refuse such a
// descriptor with INVALIDPARAMETER.
#include "platform/zup_error.h"
#include "socket/zup_interface.h"
#include "socket/zup_sockaddr.h"
#include "socket/zup_time.h"

#include <cstddef>
#include <cstdint>

typedef int zup_socket_t;

#define ZUP_SOCKET_INVALID (-1)
// Descriptors a select() set holds (FD_SETSIZE on Linux).
#define ZUP_SOCKET_SET_SIZE 1024

inline int zup_socket_is_valid(zup_socket_t s)
{
    return s >= 0;
}

inline int zup_socket_fits_select(zup_socket_t s)
{
    return s >= 0 && s < ZUP_SOCKET_SET_SIZE;
}

// The handle must be invalid beforehand. AF_UNIX: a unix datagram socket; any other family a UDP one.
[[nodiscard]] zup_error_t zup_socket_init_datagram(zup_socket_t* s, int family);
// Removes the bound unix path, closes, sets the handle to -1. Never fails on a non-NULL pointer.
zup_error_t zup_socket_close(zup_socket_t* s);
[[nodiscard]] zup_error_t zup_socket_get_name(zup_socket_t s, zup_sockaddr* sa);
[[nodiscard]] zup_error_t zup_socket_get_peer_name(zup_socket_t s, zup_sockaddr* sa);
// A unix path is unlinked before the bind.
[[nodiscard]] zup_error_t zup_socket_bind(zup_socket_t s, const zup_sockaddr* sa);
[[nodiscard]] zup_error_t zup_socket_connect(zup_socket_t s, const zup_sockaddr* sa);
// Create, then bind or connect; a failure closes the new socket again.
[[nodiscard]] zup_error_t zup_socket_bind_datagram(zup_socket_t* s, const zup_sockaddr* sa);
[[nodiscard]] zup_error_t zup_socket_connect_datagram(zup_socket_t* s, const zup_sockaddr* sa);
// Binds to the interface's IPv4 address, pins the socket to the interface (SO_BINDTODEVICE by
// its index's name) and connects; any failure closes the socket.
[[nodiscard]] zup_error_t zup_socket_connect_datagram_on_interface(zup_socket_t* s, const zup_sockaddr* sa,
                                                                   const zup_interface* interface);
// AF_UNIX only (else NOTSUPPORTED): binds to a new unique path, given back in sa when not NULL.
[[nodiscard]] zup_error_t zup_socket_bind_auto_datagram(zup_socket_t* s, int family, zup_sockaddr* sa);

[[nodiscard]] zup_error_t zup_socket_set_blocking(zup_socket_t s, int blocking);
[[nodiscard]] zup_error_t zup_socket_set_recv_timeout(zup_socket_t s, const zup_utime* timeout);
[[nodiscard]] zup_error_t zup_socket_set_reuse_address(zup_socket_t s, int value);
[[nodiscard]] zup_error_t zup_socket_set_reuse_port(zup_socket_t s, int value);
[[nodiscard]] zup_error_t zup_socket_set_broadcast(zup_socket_t s, int value);
[[nodiscard]] zup_error_t zup_socket_set_tos(zup_socket_t s, int tos);
// Always NOTSUPPORTED.
[[nodiscard]] zup_error_t zup_socket_set_bind_to_interface(zup_socket_t s, const zup_interface* interface);
// Linux reads back twice the size set (its own bookkeeping included).
[[nodiscard]] zup_error_t zup_socket_get_recv_buffer_size(zup_socket_t s, int* size);
[[nodiscard]] zup_error_t zup_socket_set_recv_buffer_size(zup_socket_t s, int size);
[[nodiscard]] zup_error_t zup_socket_get_send_buffer_size(zup_socket_t s, int* size);
[[nodiscard]] zup_error_t zup_socket_set_send_buffer_size(zup_socket_t s, int size);
[[nodiscard]] zup_error_t zup_socket_set_multicast_ttl(zup_socket_t s, int ttl);
// NULL: the system's default interface.
[[nodiscard]] zup_error_t zup_socket_set_multicast_interface(zup_socket_t s, const zup_interface* interface);
// INVALIDPARAMETER for a group (network order) outside 224.0.0.0/4. NULL interface: any.
[[nodiscard]] zup_error_t zup_socket_add_membership(zup_socket_t s, uint32_t group, const zup_interface* interface);
[[nodiscard]] zup_error_t zup_socket_drop_membership(zup_socket_t s, uint32_t group, const zup_interface* interface);
[[nodiscard]] zup_error_t zup_socket_set_multicast_loopback(zup_socket_t s, int value);

// *length: in the buffer's capacity, out the datagram's size (or the bytes sent).
[[nodiscard]] zup_error_t zup_socket_recv(zup_socket_t s, void* buffer, size_t* length);
[[nodiscard]] zup_error_t zup_socket_recv_peek_no_wait(zup_socket_t s, void* buffer, size_t* length);
[[nodiscard]] zup_error_t zup_socket_recvfrom(zup_socket_t s, void* buffer, size_t* length, zup_sockaddr* sa);
[[nodiscard]] zup_error_t zup_socket_send(zup_socket_t s, const void* buffer, size_t* length);
[[nodiscard]] zup_error_t zup_socket_send_non_blocking(zup_socket_t s, const void* buffer, size_t* length);
[[nodiscard]] zup_error_t zup_socket_sendto(zup_socket_t s, const void* buffer, size_t* length,
                                            const zup_sockaddr* destination);

// Waits until one socket is readable (timeout NULL: no limit): TIMEDOUT when none became
// readable; otherwise 0 with every entry that is not readable overwritten by -1. Entries of -1
// (or any negative value) are skipped; a descriptor of 1024 or more gives INVALIDPARAMETER.
[[nodiscard]] zup_error_t zup_socket_wait_for_read(zup_socket_t s, const zup_utime* timeout);
[[nodiscard]] zup_error_t zup_sockets_wait_for_read(zup_socket_t* sockets, size_t count, const zup_utime* timeout);

// What zup_socket_recv_destination is asked for and what it found.
enum : uint32_t {
    ZUP_RECV_DESTINATION_SOURCE = 1,
    ZUP_RECV_DESTINATION_DESTINATION = 2,
    ZUP_RECV_DESTINATION_INTERFACE_NAME = 4,
    ZUP_RECV_DESTINATION_INTERFACE_INDEX = 8,
    ZUP_RECV_DESTINATION_TTL = 16,
};

struct zup_recv_destination {
    uint32_t flags;
    zup_sockaddr source;
    zup_sockaddr destination; // the address the datagram was sent to (the group of a multicast), port 0
    char* interface_name;
    int32_t interface_name_size;
    uint32_t interface_index; // the whole index: indexes above 255 are common on Linux
    uint8_t ttl;
};

// Turns the TTL and packet-information reports on or off (IP_RECVTTL, IP_PKTINFO).
[[nodiscard]] zup_error_t zup_socket_set_recv_destination(zup_socket_t s, int on);
// One datagram with the reports asked for in info->flags; info->flags then tells what was found.
// INVALIDPARAMETER when the interface name is asked for without a buffer of at least one byte.
[[nodiscard]] zup_error_t zup_socket_recv_destination(zup_socket_t s, void* buffer, size_t* length,
                                                      zup_recv_destination* info);
