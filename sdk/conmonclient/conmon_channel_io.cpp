// A channel's traffic: sending by mode or to given addresses, and the two receive paths (polled and
// event loop) with the checks every datagram passes before it reaches the message callback.
#include "conmon_channel_private.h"

#include "conmon/conmon_text.h"
#include "socket/zup_clock.h"

#include <cstring>

namespace {

// Moves messages between a channel's sockets and its message callback. A send walks the networks
// and, as the mode table says, uses the owner set's transmit sockets for the multicast group, the
// tx subscribers' addresses, or both; a directed send takes explicit addresses instead. On receipt
// the polled loop and the event-loop handler both read into the channel's one receive_buffer and
// then run conmon_channel_accept, which drops malformed, misdirected and repeated datagrams before
// the callback. Since the buffer is shared, one datagram must be dealt with before the next is
// read.
const char* const DASHES = "-------------------------------------------------------\n";

zup_error_t send_to(zup_socket_t s, const conmon_message* message, const zup_sockaddr* destination)
{
    // The number of bytes to send comes from the message's own head, so the head must be filled in
    // first. A size above the largest message would make the send read past the caller's
    // structure.
    size_t length = conmon_message_head_get_size(&message->head);
    if (length > sizeof(conmon_message))
        return ZUP_ERR_INVALIDPARAMETER;
    return zup_socket_sendto(s, message, &length, destination);
}

// Sends to every tx subscriber with an address on network i; the first error, or 0.
zup_error_t send_to_subscribers(conmon_channel* channel, const conmon_message* message, uint16_t i, uint16_t seqnum)
{
    zup_log_t* log = conmon_channel_log(channel);
    const char* name = conmon_channel_name(channel);
    // Subscribers are reached from the alternate socket when the channel has one, otherwise from
    // the normal socket. The choice is made once and holds for the whole walk.
    const zup_socket_t s =
        zup_socket_is_valid(channel->alternate_socket) ? channel->alternate_socket : channel->normal_socket;
    zup_log(log, ZUP_LOGLEVEL_DEBUG, "%s(%s/%d): Sending message %d to subscribers\n", "conmon_channel_send_message",
            name, i, seqnum);
    // A channel without a subscription list has nobody to send to, which counts as success.
    if (!channel->tx_subscriptions)
        return ZUP_ERR_SUCCESS;
    zup_error_t first = ZUP_ERR_SUCCESS;
    const uint16_t size = conmon_client_subscriptions_size(channel->tx_subscriptions);
    for (uint16_t index = 0; index < size; ++index) {
        const conmon_client_subscription* record =
            conmon_client_subscriptions_subscription_at_index_const(channel->tx_subscriptions, index);
        // The list may have empty or invalid slots, so each one is tested. Bit i of
        // addresses.valid stands for network i: with a mask of 2, the subscriber is skipped in the
        // call for network 0 and served in the call for network 1.
        if (!record || record->valid == 0 || !(record->valid & CONMON_SUBSCRIPTION_VALID_ADDRESSES) ||
            !(record->addresses.valid & (1u << i)))
            continue;
        char address_text[64];
        zup_sockaddr_to_string(&record->sockaddrs[i], address_text, sizeof address_text);
        const zup_error_t result = send_to(s, message, &record->sockaddrs[i]);
        if (result != ZUP_ERR_SUCCESS) {
            char error_text[ZUP_ERROR_MESSAGE_SIZE];
            zup_log(log, ZUP_LOGLEVEL_ERROR, "%s(%s/network %d): Error sending message %d to %s (%s)\n",
                    "conmon_channel_send_message", name, i, seqnum, address_text,
                    zup_error_message(result, error_text));
            // A failed subscriber does not stop the others; just the first error is kept for the
            // return value.
            if (first == ZUP_ERR_SUCCESS)
                first = result;
        } else {
            zup_log(log, ZUP_LOGLEVEL_DEBUG, "%s(%s/network %d): Sent message %d to %s\n",
                    "conmon_channel_send_message", name, i, seqnum, address_text);
        }
    }
    return first;
}

} // namespace

zup_error_t conmon_channel_send_message(conmon_channel* channel, const conmon_message* message)
{
    if (!channel || !message)
        return ZUP_ERR_INVALIDPARAMETER;
    // The remainder keeps the table index below CONMON_NUM_CHANNEL_MODES whatever value mode
    // holds.
    const conmon_channel_mode_info& info = CHANNEL_MODE_INFO[channel->mode % CONMON_NUM_CHANNEL_MODES];
    zup_log_t* log = conmon_channel_log(channel);
    const char* name = conmon_channel_name(channel);
    const uint16_t seqnum = conmon_message_head_get_seqnum(&message->head);
    zup_error_t first = ZUP_ERR_SUCCESS;
    const uint16_t count = conmon_channel_network_count(channel->networks);
    for (uint16_t i = 0; i < count; ++i) {
        // The two flags are independent, but this step comes first and its continue leaves the
        // whole network. In a mode that sets both, subscribers on a network whose interface is not
        // set are therefore passed over too.
        if (info.multicast_send) {
            // A network whose transmit socket has no multicast interface yet gets nothing at all.
            if (!channel->owner || !channel->owner->interface_set[i])
                continue;
            char group_text[64];
            zup_sockaddr_to_string(&channel->multicast_address, group_text, sizeof group_text);
            zup_log(log, ZUP_LOGLEVEL_DEBUG, "%s(%s/%d): Sending message %d to multicast address %s\n", __func__, name,
                    i, seqnum, group_text);
            const zup_error_t result =
                send_to(channel->owner->transmit_sockets[i], message, &channel->multicast_address);
            if (result != ZUP_ERR_SUCCESS) {
                char error_text[ZUP_ERROR_MESSAGE_SIZE];
                zup_log(log, ZUP_LOGLEVEL_ERROR, "%s(%s/%d): Error sending message %d to %s (%s)\n", __func__, name, i,
                        seqnum, group_text, zup_error_message(result, error_text));
                if (first == ZUP_ERR_SUCCESS)
                    first = result;
            }
        }
        // Runs even when the multicast send above failed, and an error here does not replace an
        // earlier one. The message is the same in both sends, sequence number included.
        if (info.subscribers) {
            const zup_error_t result = send_to_subscribers(channel, message, i, seqnum);
            if (first == ZUP_ERR_SUCCESS)
                first = result;
        }
    }
    return first;
}

// Sends to the valid entries of an address list, or with a null list hands the message straight to
// this channel's own callback. That loopback does not touch a socket and bypasses
// conmon_channel_accept, so neither its checks nor the duplicate window apply. It reports success
// with an empty sent mask, even if no callback is set. Early parameter and state errors return
// before sent_mask is written.
zup_error_t conmon_channel_send_message_to(conmon_channel* channel, const conmon_message* message,
                                           const conmon_endpoint_addresses* addresses, uint16_t* sent_mask)
{
    if (!channel || !message)
        return ZUP_ERR_INVALIDPARAMETER;
    if (channel->mode != CONMON_CHANNEL_MODE_PUSH)
        return ZUP_ERR_INVALIDSTATE;
    zup_log_t* log = conmon_channel_log(channel);
    const char* name = conmon_channel_name(channel);
    uint16_t sent = 0;
    zup_error_t result = ZUP_ERR_SUCCESS;
    if (!addresses) {
        if (channel->callback)
            channel->callback(channel, message, channel->callback_context);
        zup_log(log, ZUP_LOGLEVEL_INFO, "%s(%s): fired loopback message\n", __func__, name);
    } else {
        char text[256];
        zup_log(log, ZUP_LOGLEVEL_DEBUG, "%s(%s): Sending message to addresses %s\n", __func__, name,
                conmon_endpoint_addresses_to_string(addresses, text, sizeof text));
        conmon_log_message(log, ZUP_LOGLEVEL_DEBUG, &message->head, "  ");
        zup_error_t first = ZUP_ERR_SUCCESS;
        int tried = 0;
        // The count comes from the caller, so it is capped to keep the index within the address
        // array.
        const uint16_t count = addresses->count < CONMON_MAX_ENDPOINTS ? addresses->count : CONMON_MAX_ENDPOINTS;
        for (uint16_t i = 0; i < count; ++i) {
            // An entry needs both its valid bit and a port. With valid bits 3, count 2 and port 0
            // in entry 1, just entry 0 is tried and the mask can become 1 at most.
            if (!(addresses->valid & (1u << i)) || addresses->addresses[i].port == 0)
                continue;
            tried = 1;
            zup_sockaddr destination;
            (void)zup_sockaddr_init_inet(&destination, addresses->addresses[i].address, addresses->addresses[i].port);
            const zup_error_t sent_result = send_to(channel->normal_socket, message, &destination);
            if (sent_result != ZUP_ERR_SUCCESS) {
                char error_text[ZUP_ERROR_MESSAGE_SIZE];
                zup_log(log, ZUP_LOGLEVEL_WARNING, "%s(%s/%d): Error sending message: %s\n", __func__, name, i,
                        zup_error_message(sent_result, error_text));
                if (first == ZUP_ERR_SUCCESS)
                    first = sent_result;
            } else {
                sent |= static_cast<uint16_t>(1u << i);
            }
        }
        // One delivery is enough for success: if entry 0 fails and entry 1 goes out, the result is
        // success with mask 2, and the caller must read the mask to learn of the failure. A list
        // with nothing to try is also a success, with mask 0. The first error is returned when
        // every tried entry failed.
        result = (sent || !tried) ? ZUP_ERR_SUCCESS : first;
    }
    if (sent_mask)
        *sent_mask = sent;
    return result;
}

// Judges the datagram already lying in receive_buffer; length and info must come from the same
// read. The checks run from cheap and structural to stateful, and the duplicate window comes last,
// so a rejected datagram leaves no trace in it. Each rejection is logged and ends the call without
// telling the caller. event_path is 1 from the event loop and 0 from polling.
void conmon_channel_accept(conmon_channel* channel, size_t length, const zup_recv_destination* info, int event_path)
{
    static const char* const function = "conmon_channel_recv";
    zup_log_t* log = conmon_channel_log(channel);
    const char* name = conmon_channel_name(channel);
    const conmon_message* message = &channel->receive_buffer;
    // The size field read below lies in the head, so the head must have arrived in full before it
    // can be used.
    if (length < CONMON_MESSAGE_HEAD_SIZE) {
        zup_log(log, ZUP_LOGLEVEL_ERROR, "%s(%s) receved invalid message: size %u < conmon message head size %d\n",
                function, name, static_cast<unsigned>(length), CONMON_MESSAGE_HEAD_SIZE);
        return;
    }
    const uint16_t expected = conmon_message_head_get_size(&message->head);
    // Exact equality is required: 40 bytes received with a head that says 44 is dropped as cut
    // short, and 44 received with a head that says 40 is dropped as well.
    if (length != expected) {
        zup_log(log, ZUP_LOGLEVEL_ERROR, "%s(%s) receved invalid message: size %u != expected size %d\n", function,
                name, static_cast<unsigned>(length), expected);
        return;
    }
    orvik_instance_id source;
    conmon_message_head_get_instance_id(&message->head, &source);
    // Needed when the set has multicast loopback on, because the system then delivers the host's
    // own multicast messages back to it. Polled reads skip this test, so there such a message goes
    // on to the later checks.
    if (event_path && channel->owner && channel->owner->multicast_loopback &&
        conmon_instance_id_equals(&source, &channel->owner->instance_id)) {
        zup_log(log, ZUP_LOGLEVEL_DEBUG, "%s(%s) recv'ed message from self, ignoring\n", function, name);
        return;
    }
    // read_datagram put these flags in as a request; here they are tested after the read, before
    // the matching fields of info are used.
    if (!(info->flags & ZUP_RECV_DESTINATION_SOURCE)) {
        zup_log(log, ZUP_LOGLEVEL_ERROR, "%s(%s) error recving message: no 'from' information\n", function, name);
        return;
    }
    if (!(info->flags & ZUP_RECV_DESTINATION_DESTINATION)) {
        zup_log(log, ZUP_LOGLEVEL_ERROR, "%s(%s) error recving message: no 'to' information\n", function, name);
        return;
    }
    if (!(info->flags & ZUP_RECV_DESTINATION_INTERFACE_INDEX)) {
        zup_log(log, ZUP_LOGLEVEL_ERROR, "%s(%s) error recving message: no 'index' information\n", function, name);
        return;
    }
    int network = -1;
    const uint16_t count = conmon_channel_network_count(channel->networks);
    // Turns the system's interface index into the channel's network number, the first match
    // winning. With networks on interfaces 2 and 5, a datagram from interface 5 gets network 1.
    for (uint16_t i = 0; i < count; ++i) {
        if (channel->networks->networks[i].interface_index == info->interface_index) {
            network = i;
            break;
        }
    }
    if (network < 0) {
        // The loopback interface is not among the networks, so a remote anycast channel would
        // otherwise lose messages sent from the same host. They are counted as network 0.
        if (channel->mode == CONMON_CHANNEL_MODE_REMOTE_ANYCAST &&
            channel->loopback_interface.index == info->interface_index) {
            zup_log(log, ZUP_LOGLEVEL_INFO, "%s(%s): mapping localhost index %d to network id 0\n", function, name,
                    static_cast<int>(info->interface_index));
            network = 0;
        } else {
            zup_log(log, ZUP_LOGLEVEL_ERROR, "%s(%s): error finding network id for interface index %d\n", function,
                    name, static_cast<int>(info->interface_index));
            return;
        }
    }
    char from_text[64];
    char to_text[64];
    zup_log(log, ZUP_LOGLEVEL_DEBUG, "%s(%s): got a message (length=%lu from=%s to=%s network_id=%d)\n", function, name,
            static_cast<unsigned long>(length), zup_sockaddr_to_string(&info->source, from_text, sizeof from_text),
            zup_sockaddr_to_string(&info->destination, to_text, sizeof to_text), network);
    const int to_multicast = zup_sockaddr_is_multicast(&info->destination);
    // The destination must suit the mode in both directions: a multicast receiver drops unicast,
    // and the other modes drop multicast.
    if (CHANNEL_MODE_INFO[channel->mode % CONMON_NUM_CHANNEL_MODES].multicast_receive) {
        if (!to_multicast) {
            zup_log(log, ZUP_LOGLEVEL_DEBUG, "%s(%s): ignoring unexpected unicast message\n", function, name);
            return;
        }
    } else if (to_multicast) {
        zup_log(log, ZUP_LOGLEVEL_DEBUG, "%s(%s): ignoring unexpected multicast message\n", function, name);
        return;
    }
    zup_utime now;
    zup_clock_get(&now);
    // The window is given the sender's instance id and the sequence number, and its answer decides
    // whether the message is new. A repeat is logged and goes no further.
    if (conmon_message_window_add(channel->window, &source, conmon_message_head_get_seqnum(&message->head),
                                  static_cast<uint16_t>(network), &info->source, &now)) {
        // The callback gets a pointer into receive_buffer, which the next read overwrites, so a
        // receiver that needs the message later must copy it.
        if (channel->callback)
            channel->callback(channel, message, channel->callback_context);
        zup_log(log, ZUP_LOGLEVEL_DEBUG, "%s(%s): finished (new message)\n", function, name);
    } else {
        zup_log(log, ZUP_LOGLEVEL_DEBUG, "%s(%s): finished (duplicate message)\n", function, name);
    }
}

namespace {

// Both receive paths read through here, so the request flags and the buffer limit are the same for
// each. info is cleared every time to keep addresses of an earlier datagram from being taken for
// this one's.
zup_error_t read_datagram(conmon_channel* channel, zup_socket_t s, size_t* length, zup_recv_destination* info)
{
    std::memset(info, 0, sizeof *info);
    info->flags = ZUP_RECV_DESTINATION_SOURCE | ZUP_RECV_DESTINATION_DESTINATION | ZUP_RECV_DESTINATION_INTERFACE_INDEX;
    *length = sizeof channel->receive_buffer;
    return zup_socket_recv_destination(s, &channel->receive_buffer, length, info);
}

// Reads until the socket has nothing more or the channel's quota is used up, so that one busy
// socket cannot hold the caller for ever. With a quota of 10 and 12 datagrams waiting, 10 are
// handled and 2 stay for the next call. A quota of 0 reads nothing.
zup_error_t process_socket(conmon_channel* channel, zup_socket_t s)
{
    zup_log_t* log = conmon_channel_log(channel);
    for (uint32_t n = 0; n < channel->max_packets_per_process; ++n) {
        size_t length = 0;
        zup_recv_destination info;
        const zup_error_t result = read_datagram(channel, s, &length, &info);
        // For a polled socket this result means that no datagram is waiting, the normal end of the
        // loop.
        if (result == ZUP_ERR_TIMEDOUT)
            return ZUP_ERR_SUCCESS;
        if (result != ZUP_ERR_SUCCESS) {
            char error_text[ZUP_ERROR_MESSAGE_SIZE];
            zup_log(log, ZUP_LOGLEVEL_ERROR, "%s(%s): error recving: %s\n", "conmon_channel_process",
                    conmon_channel_name(channel), zup_error_message(result, error_text));
            return result;
        }
        zup_log(log, ZUP_LOGLEVEL_DEBUG, "\n");
        zup_log_str(log, ZUP_LOGLEVEL_DEBUG, DASHES);
        zup_log(log, ZUP_LOGLEVEL_INFO, "%s(%s): got message\n", "conmon_channel_process",
                conmon_channel_name(channel));
        // A datagram dropped by the checks still counts against the quota, as the call returns no
        // verdict.
        conmon_channel_accept(channel, length, &info, 0);
    }
    return ZUP_ERR_SUCCESS;
}

} // namespace

// Reads the normal socket first, then the alternate one, each with its own full quota. An error on
// the normal socket ends the call with the alternate socket unread.
zup_error_t conmon_channel_process(conmon_channel* channel)
{
    if (!channel)
        return ZUP_ERR_INVALIDPARAMETER;
    if (zup_socket_is_valid(channel->normal_socket)) {
        const zup_error_t result = process_socket(channel, channel->normal_socket);
        if (result != ZUP_ERR_SUCCESS)
            return result;
    }
    if (zup_socket_is_valid(channel->alternate_socket))
        return process_socket(channel, channel->alternate_socket);
    return ZUP_ERR_SUCCESS;
}

// Event-loop counterpart of conmon_channel_process: it reads one datagram per call from the socket
// it is given, so the same handler can serve either of the channel's sockets. Errors end in the
// log, since there is no caller to return them to.
void conmon_channel_handle_message(int cause, zup_socket_t socket, int type, void* context)
{
    (void)type;
    auto* channel = static_cast<conmon_channel*>(context);
    if (cause == 1 || !channel)
        return;
    zup_log_t* log = conmon_channel_log(channel);
    zup_log(log, ZUP_LOGLEVEL_DEBUG, "\n");
    zup_log_str(log, ZUP_LOGLEVEL_DEBUG, DASHES);
    zup_log(log, ZUP_LOGLEVEL_DEBUG, "%s(%s): starting\n", __func__, conmon_channel_name(channel));
    size_t length = 0;
    zup_recv_destination info;
    const zup_error_t result = read_datagram(channel, socket, &length, &info);
    if (result != ZUP_ERR_SUCCESS) {
        char error_text[ZUP_ERROR_MESSAGE_SIZE];
        zup_log(log, ZUP_LOGLEVEL_ERROR, "%s(%s) error recving message: %s\n", __func__, conmon_channel_name(channel),
                zup_error_message(result, error_text));
        return;
    }
    conmon_channel_accept(channel, length, &info, 1);
}
