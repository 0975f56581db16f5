#pragma once
// The kernel's routing messages (NETLINK_ROUTE), read through the SDK's bounded reader: the
// messages of one datagram, the attributes of one message, and a request answered by an
// acknowledgement. Used for the interface list's link kinds, alias addresses and the change
// watcher.
#include "platform/zup_error.h"
#include "platform/zup_reader.h"

#include <cstddef>
#include <cstdint>

struct zup_netlink_message {
    uint16_t type;
    uint16_t flags;
    uint32_t sequence;
    zup_reader body; // what follows the 16-byte header
};

// The next whole message of a datagram; false at its end or at a header that does not fit.
bool zup_netlink_next_message(zup_reader* datagram, zup_netlink_message* message);
// The next attribute of a message body (or of a nested attribute); false at the end or at an
// attribute that does not fit.
bool zup_netlink_next_attribute(zup_reader* attributes, uint16_t* type, zup_reader* payload);

// A NETLINK_ROUTE socket (close-on-exec) joined to the given multicast groups (0: none), with
// answers awaited at most 5 s. The mapped error when it cannot be made.
[[nodiscard]] zup_error_t zup_netlink_open(int* socket, uint32_t groups);

// Sends a request (its header's sequence is set here) with an acknowledgement asked for, and
// returns 0 or the kernel's refusal as its mapped error (errno is left holding the refusal).
[[nodiscard]] zup_error_t zup_netlink_request(int socket, void* request, size_t length);

// Sends a dump request and hands each message of the answer to fn until the dump is done.
typedef void (*zup_netlink_message_fn)(const zup_netlink_message* message, void* context);
[[nodiscard]] zup_error_t zup_netlink_dump(int socket, void* request, size_t length, zup_netlink_message_fn fn,
                                           void* context);
