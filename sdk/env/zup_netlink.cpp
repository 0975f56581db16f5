/*
 * Carries out blocking exchanges with the kernel over a route netlink socket. The caller opens a
 * socket, hands over a request that begins with an nlmsghdr, and closes the socket itself. Sending
 * stamps the request with a fresh sequence number, and the receive loops use that number to pick
 * their answers out of the incoming datagrams. Two walkers split a datagram into messages and a
 * message body into attributes, moving the caller's reader only on success. The sequence counter
 * is the only state shared between calls.
 */
#include "env/zup_netlink.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <linux/netlink.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr size_t kHeaderSize = sizeof(nlmsghdr);
constexpr size_t kAttributeHeaderSize = 4;
constexpr size_t kReceiveSize = 65536; // a dump datagram is at most 32 KiB
// Limits each single receive, not the whole exchange; a dump that keeps delivering may take
// longer.
constexpr time_t kAnswerSeconds = 5;

// Atomic, so that requests from several threads still get different numbers.
std::atomic<uint32_t> g_sequence{1};

// Rounds up to the 4-byte boundary netlink items start on: 5 becomes 8, and 8 stays 8.
size_t aligned(size_t length)
{
    return (length + 3) & ~static_cast<size_t>(3);
}

// Skips the padding after an item of `length` bytes (the last item may come without it).
void skipPadding(zup_reader* reader, size_t length)
{
    const size_t padding = aligned(length) - length;
    // Moves to the end when less than the padding is left, so the last item still counts and the
    // next read finds nothing.
    if (!zup_reader_skip(reader, padding))
        zup_reader_skip(reader, zup_reader_left(reader));
}

zup_error_t sendRequest(int socket, void* request, size_t length, uint16_t flags, uint32_t* sequence)
{
    nlmsghdr header{};
    if (length < kHeaderSize)
        return ZUP_ERR_INVALIDPARAMETER;
    // The header is copied out and back because the caller's bytes need not be aligned for an
    // nlmsghdr. Its type and the flags already set are kept; length and sequence are overwritten.
    std::memcpy(&header, request, kHeaderSize);
    header.nlmsg_len = static_cast<uint32_t>(length);
    header.nlmsg_flags = static_cast<uint16_t>(header.nlmsg_flags | NLM_F_REQUEST | flags);
    header.nlmsg_seq = *sequence = g_sequence.fetch_add(1);
    std::memcpy(request, &header, kHeaderSize);
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (sendto(socket, request, length, 0, reinterpret_cast<const sockaddr*>(&kernel), sizeof kernel) < 0)
        return zup_error_get_last();
    return ZUP_ERR_SUCCESS;
}

// One datagram from the kernel (others are dropped); the mapped error of the receive.
zup_error_t receiveFromKernel(int socket, uint8_t* buffer, size_t* length)
{
    for (;;) {
        sockaddr_nl sender{};
        socklen_t size = sizeof sender;
        const ssize_t received = recvfrom(socket, buffer, kReceiveSize, 0, reinterpret_cast<sockaddr*>(&sender), &size);
        if (received < 0) {
            // A signal interrupted the wait, which is no failure of the exchange.
            if (errno == EINTR)
                continue;
            return zup_error_get_last();
        }
        // Port 0 is the kernel; another process may send to this socket too.
        if (sender.nl_pid != 0)
            continue;
        *length = static_cast<size_t>(received);
        return ZUP_ERR_SUCCESS;
    }
}

// The errno of an error message's body (0 for an acknowledgement); false when it is too short.
bool errorOf(const zup_netlink_message& message, int* error)
{
    // Reads through a copy so that the message's own reader stays at the start. The kernel sends
    // the error negated: -19 becomes 19, ENODEV.
    zup_reader body = message.body;
    int32_t code = 0;
    if (!zup_reader_copy(&body, &code, sizeof code))
        return false;
    *error = -code;
    return true;
}

// Leaves the system's reason in errno beside the mapped error, as a failed system call would.
zup_error_t refusal(int error)
{
    errno = error;
    return zup_error_from_system_error(error);
}

// Owns the receive memory so that every return path frees it; copying is barred because two owners
// would free it twice. bytes is NULL when the allocation failed, which users must check.
struct ReceiveBuffer {
    ReceiveBuffer() : bytes(static_cast<uint8_t*>(std::malloc(kReceiveSize))) {}
    ~ReceiveBuffer() { std::free(bytes); }
    ReceiveBuffer(const ReceiveBuffer&) = delete;
    ReceiveBuffer& operator=(const ReceiveBuffer&) = delete;
    uint8_t* bytes;
};

} // namespace

bool zup_netlink_next_message(zup_reader* datagram, zup_netlink_message* message)
{
    zup_reader at = *datagram;
    uint32_t length = 0;
    uint32_t process = 0;
    if (!zup_reader_u32_host(&at, &length) || !zup_reader_u16_host(&at, &message->type) ||
        !zup_reader_u16_host(&at, &message->flags) || !zup_reader_u32_host(&at, &message->sequence) ||
        !zup_reader_u32_host(&at, &process))
        return false;
    // The length field includes the 16-byte header: 20 means a body of 4. A smaller value than 16
    // is refused first, as the subtraction would wrap.
    if (length < kHeaderSize || !zup_reader_split(&at, length - kHeaderSize, &message->body))
        return false;
    skipPadding(&at, length);
    *datagram = at;
    return true;
}

bool zup_netlink_next_attribute(zup_reader* attributes, uint16_t* type, zup_reader* payload)
{
    zup_reader at = *attributes;
    uint16_t length = 0;
    if (!zup_reader_u16_host(&at, &length) || !zup_reader_u16_host(&at, type))
        return false;
    // The length includes the 4 header bytes: 7 means 3 bytes of payload, followed by 1 of
    // padding. The type is handed on as read, flag bits included.
    if (length < kAttributeHeaderSize || !zup_reader_split(&at, length - kAttributeHeaderSize, payload))
        return false;
    skipPadding(&at, length);
    *attributes = at;
    return true;
}

zup_error_t zup_netlink_open(int* socket, uint32_t groups)
{
    const int made = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (made < 0)
        return zup_error_get_last();
    sockaddr_nl local{};
    local.nl_family = AF_NETLINK;
    local.nl_groups = groups;
    const timeval limit{kAnswerSeconds, 0};
    if (bind(made, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0 ||
        setsockopt(made, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit) != 0) {
        // Taken before close, which may change errno.
        const zup_error_t failure = zup_error_get_last();
        close(made);
        return failure;
    }
    *socket = made;
    return ZUP_ERR_SUCCESS;
}

zup_error_t zup_netlink_request(int socket, void* request, size_t length)
{
    uint32_t sequence = 0;
    // With NLM_F_ACK the kernel also answers a success, as an error message with code 0. Without
    // it the loop below would wait until the receive times out.
    zup_error_t result = sendRequest(socket, request, length, NLM_F_ACK, &sequence);
    if (result != ZUP_ERR_SUCCESS)
        return result;
    ReceiveBuffer buffer;
    if (!buffer.bytes)
        return ZUP_ERR_NOMEMORY;
    for (;;) {
        size_t received = 0;
        result = receiveFromKernel(socket, buffer.bytes, &received);
        if (result != ZUP_ERR_SUCCESS)
            return result;
        zup_reader datagram = zup_reader_make(buffer.bytes, received);
        zup_netlink_message message{};
        while (zup_netlink_next_message(&datagram, &message)) {
            int error = 0;
            // Other sequence numbers are passed over, such as a late answer to an earlier request
            // that timed out.
            if (message.sequence == sequence && message.type == NLMSG_ERROR && errorOf(message, &error))
                return error == 0 ? ZUP_ERR_SUCCESS : refusal(error);
        }
    }
}

// Calls fn for each message of the answer, which may span many datagrams, until the kernel marks
// the end. The buffer is reused for the next datagram and freed on return, so fn must copy what it
// keeps. On an error fn may already have seen part of the dump.
zup_error_t zup_netlink_dump(int socket, void* request, size_t length, zup_netlink_message_fn fn, void* context)
{
    uint32_t sequence = 0;
    zup_error_t result = sendRequest(socket, request, length, NLM_F_DUMP, &sequence);
    if (result != ZUP_ERR_SUCCESS)
        return result;
    ReceiveBuffer buffer;
    if (!buffer.bytes)
        return ZUP_ERR_NOMEMORY;
    for (;;) {
        size_t received = 0;
        result = receiveFromKernel(socket, buffer.bytes, &received);
        if (result != ZUP_ERR_SUCCESS)
            return result;
        zup_reader datagram = zup_reader_make(buffer.bytes, received);
        zup_netlink_message message{};
        while (zup_netlink_next_message(&datagram, &message)) {
            if (message.sequence != sequence)
                continue;
            int error = 0;
            if (message.type == NLMSG_DONE)
                return ZUP_ERR_SUCCESS;
            if (message.type == NLMSG_ERROR)
                return errorOf(message, &error) && error != 0 ? refusal(error) : ZUP_ERR_SUCCESS;
            fn(&message, context);
        }
    }
}
