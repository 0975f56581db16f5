// The multi-socket wait and the receive that reports where a datagram came in.
#include "socket/zup_socket.h"

#include <cstring>
#include <net/if.h>
#include <sys/select.h>
#include <sys/socket.h>

namespace {

// Room for the control messages of one datagram; when they do not fit, the kernel sets MSG_CTRUNC
// and the receive skips the reports.
constexpr size_t kControlSize = 1024;

// Needs interface_name_size of at least 1, which zup_socket_recv_destination checks: with 0, room
// - 1 would wrap to a huge length. An index that no longer has a name leaves the buffer and the
// flag alone.
void copyInterfaceName(uint32_t index, zup_recv_destination* info)
{
    char name[IF_NAMESIZE] = {};
    if (!if_indextoname(index, name))
        return;
    const size_t room = static_cast<size_t>(info->interface_name_size);
    const size_t length = std::strlen(name);
    // Cuts a long name so that the terminator still fits: "eth0" goes whole into 8 bytes, but into
    // 3 bytes as "et".
    const size_t copied = length + 1 < room ? length : room - 1;
    std::memcpy(info->interface_name, name, copied);
    info->interface_name[copied] = '\0';
    info->flags |= ZUP_RECV_DESTINATION_INTERFACE_NAME;
}

void readControl(msghdr* message, uint32_t request, zup_recv_destination* info)
{
    for (cmsghdr* header = CMSG_FIRSTHDR(message); header; header = CMSG_NXTHDR(message, header)) {
        if (header->cmsg_level != IPPROTO_IP)
            continue;
        // cmsg_len counts the padded header too, so taking off CMSG_LEN(0) leaves the payload size
        // that the branches below check before copying.
        const size_t data_length = header->cmsg_len - CMSG_LEN(0);
        if (header->cmsg_type == IP_PKTINFO && data_length >= sizeof(in_pktinfo)) {
            in_pktinfo packet{};
            // Copied out because CMSG_DATA need not be aligned for the structure.
            std::memcpy(&packet, CMSG_DATA(header), sizeof packet);
            if (request & ZUP_RECV_DESTINATION_DESTINATION) {
                zup_sockaddr_init_inet(&info->destination, packet.ipi_addr.s_addr, 0);
                info->flags |= ZUP_RECV_DESTINATION_DESTINATION;
            }
            if (request & ZUP_RECV_DESTINATION_INTERFACE_INDEX) {
                info->interface_index = static_cast<uint32_t>(packet.ipi_ifindex);
                info->flags |= ZUP_RECV_DESTINATION_INTERFACE_INDEX;
            }
            if (request & ZUP_RECV_DESTINATION_INTERFACE_NAME)
                copyInterfaceName(static_cast<uint32_t>(packet.ipi_ifindex), info);
        } else if (header->cmsg_type == IP_TTL && data_length >= sizeof(int)) {
            // Linux reports the TTL as an int.
            int ttl = 0;
            std::memcpy(&ttl, CMSG_DATA(header), sizeof ttl);
            // A TTL is one byte in the IP header, so the cast loses nothing. It is stored whenever
            // it arrives, without consulting request.
            info->ttl = static_cast<uint8_t>(ttl);
            info->flags |= ZUP_RECV_DESTINATION_TTL;
        }
    }
}

} // namespace

zup_error_t zup_socket_wait_for_read(zup_socket_t s, const zup_utime* timeout)
{
    return zup_sockets_wait_for_read(&s, 1, timeout);
}

zup_error_t zup_sockets_wait_for_read(zup_socket_t* sockets, size_t count, const zup_utime* timeout)
{
    if (!sockets && count > 0)
        return ZUP_ERR_INVALIDPARAMETER;
    fd_set readable;
    FD_ZERO(&readable);
    int bound = 0;
    // All descriptors are checked before the first FD_SET, which would write outside the set for
    // 1024 or more.
    for (size_t i = 0; i < count; ++i) {
        if (sockets[i] < 0)
            continue; // left by an earlier wait
        if (!zup_socket_fits_select(sockets[i]))
            return ZUP_ERR_INVALIDPARAMETER;
    }
    for (size_t i = 0; i < count; ++i) {
        if (sockets[i] < 0)
            continue;
        FD_SET(sockets[i], &readable);
        // select wants the highest descriptor plus one: sockets 5, -1 and 9 give 10.
        if (sockets[i] >= bound)
            bound = sockets[i] + 1;
    }
    // Linux select writes the remaining time into its timeout, so it gets a copy and the caller's
    // value stays as it was.
    zup_utime limit{};
    if (timeout)
        limit = *timeout;
    const int ready = select(bound, &readable, nullptr, nullptr, timeout ? &limit : nullptr);
    if (ready < 0)
        return zup_error_get_last();
    if (ready == 0)
        return ZUP_ERR_TIMEDOUT;
    // Reached only when something is readable; after a timeout or an error the array is unchanged.
    // Callers that wait again must refill it from their own copy of the handles, since entries set
    // to -1 here are skipped next time.
    for (size_t i = 0; i < count; ++i) {
        if (sockets[i] >= 0 && !FD_ISSET(sockets[i], &readable))
            sockets[i] = ZUP_SOCKET_INVALID;
    }
    return ZUP_ERR_SUCCESS;
}

zup_error_t zup_socket_set_recv_destination(zup_socket_t s, int on)
{
    const int value = on ? 1 : 0;
    if (setsockopt(s, IPPROTO_IP, IP_RECVTTL, &value, sizeof value) != 0 ||
        setsockopt(s, IPPROTO_IP, IP_PKTINFO, &value, sizeof value) != 0)
        return zup_error_get_last();
    return ZUP_ERR_SUCCESS;
}

zup_error_t zup_socket_recv_destination(zup_socket_t s, void* buffer, size_t* length, zup_recv_destination* info)
{
    if (!info)
        return ZUP_ERR_INVALIDPARAMETER;
    // flags is both request and answer, so the request is saved before the field is cleared. From
    // here on a failure leaves flags at 0.
    const uint32_t request = info->flags & 0xFFu;
    info->flags = 0;
    if (!zup_socket_is_valid(s) || !buffer || !length)
        return ZUP_ERR_INVALIDPARAMETER;
    if ((request & ZUP_RECV_DESTINATION_INTERFACE_NAME) && (!info->interface_name || info->interface_name_size < 1))
        return ZUP_ERR_INVALIDPARAMETER;

    iovec part{buffer, *length};
    // The CMSG macros read cmsghdr structures in place, so the byte buffer needs their alignment.
    alignas(cmsghdr) unsigned char control[kControlSize];
    sockaddr_storage sender{};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    if (request & ZUP_RECV_DESTINATION_SOURCE) {
        message.msg_name = &sender;
        message.msg_namelen = sizeof sender;
    }
    const ssize_t received = recvmsg(s, &message, 0);
    if (received < 0)
        return zup_error_get_last();
    *length = static_cast<size_t>(received);
    // A sender without an address (an unbound unix socket) or with one that cannot be converted
    // yields the null address; the source flag is set all the same.
    if (request & ZUP_RECV_DESTINATION_SOURCE) {
        if (message.msg_namelen == 0 ||
            zup_sockaddr_init_struct_sockaddr(&info->source, reinterpret_cast<const sockaddr*>(&sender),
                                              message.msg_namelen) != ZUP_ERR_SUCCESS)
            zup_sockaddr_init_null(&info->source);
        info->flags |= ZUP_RECV_DESTINATION_SOURCE;
    }
    // Cut-off control data is dropped whole rather than read in part. The datagram still counts as
    // received, and the missing flags tell the caller that the reports are absent.
    if (message.msg_controllen >= sizeof(cmsghdr) && !(message.msg_flags & MSG_CTRUNC))
        readControl(&message, request, info);
    return ZUP_ERR_SUCCESS;
}
