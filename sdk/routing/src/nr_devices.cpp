// The routing device set: sockets, request slots, sequence numbers and reply dispatch.
#include "routing/src/nr_devices.h"

#include "env/zup_interface_list.h"
#include "platform/zup_assert.h"
#include "routing/libs/lib_crcp/crcp_common.h"
#include "routing/src/nr_addresses.h"
#include "routing/src/nr_util.h"
#include "socket/zup_clock.h"

#include <cstdlib>
#include <cstring>

namespace {

// The set may be created without an environment, and then there is no log to hand out.
zup_log_t* logOf(const nr_devices* devices)
{
    return devices->env ? zup_env_get_log(devices->env) : nullptr;
}

// The slot a request id names, NULL (logged) for anything that is not a slot of this set.
nr_request* slotOf(nr_devices* devices, nr_request_id id)
{
    // A null id is the one case that returns without a log line.
    if (!id)
        return nullptr;
    const auto* at = static_cast<const uint8_t*>(id);
    const auto* first = reinterpret_cast<const uint8_t*>(devices->requests);
    const size_t span = sizeof(nr_request) * devices->request_limit;
    // Works on addresses alone, so a bad id is never dereferenced. If a slot took 100 bytes and
    // there were 32, offset 300 would be slot 3, 250 would fail the remainder test and 3200 the
    // range test. Whether the slot is active is left to the caller.
    if (at < first || at >= first + span || (at - first) % sizeof(nr_request) != 0) {
        zup_log(logOf(devices), ZUP_LOGLEVEL_ERROR, "%s: Unknown request id %p", "nr_devices", id);
        return nullptr;
    }
    return &devices->requests[(at - first) / sizeof(nr_request)];
}

void freeSlot(nr_devices* devices, nr_request* slot)
{
    // Makes a second free do nothing; otherwise request_count would drop twice and, being
    // unsigned, could wrap below zero.
    if (!slot->active)
        return;
    slot->active = 0;
    // Cleared here because nr_devices_allocate_request does not reset it, and the next request in
    // this slot must start without a code.
    slot->code = 0;
    --devices->request_count;
}

zup_error_t openSocket(nr_devices* devices, int protocol)
{
    zup_socket_t* socket = protocol == NR_DEVICES_PROTOCOL_UNIX ? &devices->unix_socket : &devices->inet_socket;
    // Enabling a protocol twice keeps the open socket and reports no change.
    if (zup_socket_is_valid(*socket))
        return ZUP_ERR_SUCCESS;
    zup_error_t result = ZUP_ERR_SUCCESS;
    if (protocol == NR_DEVICES_PROTOCOL_UNIX) {
        zup_log(logOf(devices), ZUP_LOGLEVEL_DEBUG, "%s: creating UNIX socket\n", "nr_devices_enable_protocol");
        // A unix datagram socket needs an address of its own before the peer can reply, so this
        // one is bound. The UDP socket gets its port from the system when it first sends.
        result = zup_socket_bind_auto_datagram(socket, AF_UNIX, nullptr);
    } else {
        zup_log(logOf(devices), ZUP_LOGLEVEL_DEBUG, "%s: creating INET socket\n", "nr_devices_enable_protocol");
        result = zup_socket_init_datagram(socket, AF_INET);
    }
    // receiveAll reads until nothing is left, so a blocking socket would hold the thread there.
    if (result == ZUP_ERR_SUCCESS)
        result = zup_socket_set_blocking(*socket, 0);
    if (result != ZUP_ERR_SUCCESS) {
        zup_socket_close(socket);
        return result;
    }
    // The owner waits on a set of sockets that now lacks this one. During nr_devices_process the
    // report is held back until the pass ends.
    nr_devices_on_sockets_changed(devices);
    return ZUP_ERR_SUCCESS;
}

// A datagram whose size field lies from 10 to the bytes received goes to the device whose
// request carries its seqnum.
void dispatch(nr_devices* devices, size_t received)
{
    static const char* const kFunction = "nr_devices_dispatch";
    zup_log_t* log = logOf(devices);
    zup_log(log, ZUP_LOGLEVEL_DEBUG, "%s: Got a message (%u bytes)", kFunction, static_cast<unsigned>(received));
    // The packet is read in place in the receive buffer, so it and anything pointing into it last
    // only until the next datagram.
    const ngcp_packet* packet = ngcp_packet_at(devices->receive_buffer);
    // Comes before any field is read: a shorter datagram would leave part of the head to bytes
    // from an earlier one.
    if (received < NGCP_HEAD_SIZE) {
        zup_log(log, ZUP_LOGLEVEL_DEBUG, "%s: Dropped a datagram shorter than a head", kFunction);
        return;
    }
    const uint16_t size = ngcp_size(packet);
    // Readers that go by the size field would otherwise run on into what a longer, earlier
    // datagram left in the buffer.
    if (size < NGCP_HEAD_SIZE || size > received) {
        zup_log(log, ZUP_LOGLEVEL_DEBUG, "%s: Dropped a datagram whose size field (%u) does not fit its %u bytes",
                kFunction, size, static_cast<unsigned>(received));
        return;
    }
    const uint16_t seqnum = ngcp_seqnum(packet);
    const uint16_t opcode = ngcp_opcode(packet);
    if (ngcp_status(packet) == NGCP_STATUS_REQUEST) {
        zup_log(log, ZUP_LOGLEVEL_DEBUG, "%s: Unexpected request seqnum=0x%04x opcode=0x%04x", kFunction, seqnum,
                opcode);
        return;
    }
    for (uint32_t i = 0; i < devices->request_limit; ++i) {
        nr_request* slot = &devices->requests[i];
        // A freed slot keeps its old seqnum, so the active test is needed to stop a late reply
        // from matching a finished request.
        if (slot->active && slot->seqnum == seqnum) {
            // The handlers go by the reply's opcode: one that answers another message (a device's
            // mistake, or a forgery that guessed the seqnum) would complete this request wrongly.
            if (slot->opcode != opcode) {
                // The request stays active, waiting for the proper reply or its deadline.
                zup_log(log, ZUP_LOGLEVEL_WARNING, "%s: Response seqnum=0x%04x has opcode 0x%04x, expected 0x%04x",
                        kFunction, seqnum, opcode, slot->opcode);
                return;
            }
            // Handling the reply may complete the request and let a callback claim the slot again,
            // so the slot is not used after this call.
            nr_device_handle_response(slot->device, slot, &devices->sender, packet);
            zup_log(log, ZUP_LOGLEVEL_DEBUG, "%s: finished", kFunction);
            return;
        }
    }
    // Surplus replies end here as well: the second answer to a query that was sent twice, or one
    // to a page whose request has since moved on to a new seqnum.
    zup_log(log, ZUP_LOGLEVEL_DEBUG, "%s: Unhandled response seqnum=0x%04x opcode=0x%04x", kFunction, seqnum, opcode);
}

// Requests that only read: sending one twice changes nothing on the device.
bool readsOnly(uint16_t opcode)
{
    switch (opcode) {
    case CRCP_OPCODE_PING:
    case CRCP_OPCODE_ROUTER_QUERY:
    case CRCP_OPCODE_NAMES_QUERY:
    case CRCP_OPCODE_IDENTITY_QUERY:
    case CRCP_OPCODE_PROPERTIES_GET:
    case CRCP_OPCODE_PROPERTIES_AVAIL:
    case CRCP_OPCODE_TX_CHANNELS:
    case CRCP_OPCODE_TX_LABELS:
    case CRCP_OPCODE_TX_DBU:
    case CRCP_OPCODE_TX_FLOWS:
    case CRCP_OPCODE_RX_CHANNELS:
    case CRCP_OPCODE_RX_FLOWS:
    case CRCP_OPCODE_RX_FLOW_TEMPLATES:
    case CRCP_OPCODE_RX_PORT_RANGE:
    case CRCP_OPCODE_RX_FLOW_ERROR_FLAGS:
    case CRCP_OPCODE_RX_FLOW_ERROR_FIELD_0:
    case CRCP_OPCODE_RX_FLOW_ERROR_FIELD_1:
    case CRCP_OPCODE_RX_FLOW_ERROR_FIELD_2:
    case CRCP_OPCODE_RX_FLOW_ERROR_FIELD_3:
    case CRCP_OPCODE_RX_FLOW_ERROR_FIELD_4:
        return true;
    // An opcode that is not listed is never sent twice, so a new query has to be added above to
    // get its second try.
    default:
        return false;
    }
}

// The packet as it stands (its size field's length): on the unix socket to a device whose first
// address is a unix path that may be trusted, else on the UDP socket to every address.
zup_error_t transmit(nr_devices* devices, const ngcp_packet* packet, const nr_device_addresses* addresses)
{
    size_t size = ngcp_size(packet);
    // The length comes from the packet itself, and a larger value is cut to the capacity instead
    // of being refused.
    if (size > NGCP_PACKET_DEFAULT_CAPACITY)
        size = NGCP_PACKET_DEFAULT_CAPACITY;
    // Only the first address chooses the transport; with a unix path there, the other addresses
    // are not tried, even if the send fails.
    const zup_sockaddr* first = nr_device_addresses_address_at_index(addresses, 0);
    if (first && zup_sockaddr_family(first) == AF_UNIX) {
        const char* path = zup_sockaddr_unix_path(first);
        // Checked on every send, repeats included, since what stands at the path can change
        // between two messages.
        const zup_error_t trusted = nr_check_local_service_path(path);
        if (trusted != ZUP_ERR_SUCCESS) {
            zup_log(logOf(devices), ZUP_LOGLEVEL_ERROR,
                    "%s: Not sending to '%s': the socket is not the local routing service's (%s)\n", "nr_devices",
                    path ? path : "", nr_error_message(trusted, devices->error_text));
            return trusted;
        }
        size_t length = size;
        return zup_socket_sendto(devices->unix_socket, ngcp_bytes(packet), &length, first);
    }
    zup_error_t firstError = ZUP_ERR_SUCCESS;
    bool sent = false;
    const uint32_t count = nr_device_addresses_num_addresses(addresses);
    for (uint32_t i = 0; i < count; ++i) {
        const zup_sockaddr* address = nr_device_addresses_address_at_index(addresses, i);
        if (!address)
            continue;
        // The length is passed by pointer, so each address gets a fresh copy and not what the
        // previous call may have left in it.
        size_t length = size;
        const zup_error_t result = zup_socket_sendto(devices->inet_socket, ngcp_bytes(packet), &length, address);
        // One address that works is enough: with two, the first unreachable and the second fine,
        // the result is success. Only when none worked does the first error come back, or
        // INVALIDSTATE if there was no address to try.
        if (result == ZUP_ERR_SUCCESS)
            sent = true;
        else if (firstError == ZUP_ERR_SUCCESS)
            firstError = result;
    }
    if (sent)
        return ZUP_ERR_SUCCESS;
    return firstError != ZUP_ERR_SUCCESS ? firstError : ZUP_ERR_INVALIDSTATE;
}

// Sets an absolute time, counted anew for each send, so a query that is repeated once can wait two
// timeouts in all.
void startClock(nr_request* slot)
{
    zup_clock_get(&slot->deadline);
    const zup_utime wait{NR_DEVICES_REPLY_TIMEOUT_S, 0};
    zup_utime_add(&slot->deadline, &wait);
}

// With an event loop: the set's timer fires at the earliest deadline, or rests when none is left.
void armTimer(nr_devices* devices)
{
    // Without a timer the owner has to keep time itself, with nr_devices_get_next_action_time and
    // nr_devices_process_timeouts.
    if (!devices->timer)
        return;
    zup_utime next = ZUP_UTIME_ZERO;
    nr_devices_get_next_action_time(devices, &next);
    (void)zup_timer_event_arm_at(devices->timer, &next);
}

void timerFired(int cause, zup_timer_event* event)
{
    if (cause != 0)
        return;
    // Also arms the timer again for the next deadline, so nothing more is needed here.
    nr_devices_process_timeouts(static_cast<nr_devices*>(zup_timer_event_user(event)));
}

// A message without its reply: a query goes out once more; anything else, or a query already sent
// twice, ends with TIMEDOUT.
void expire(nr_devices* devices, nr_request* slot)
{
    static const char* const kFunction = "nr_devices_process_timeouts";
    const ngcp_packet* packet = ngcp_packet_from_buf(&slot->packet);
    if (readsOnly(slot->opcode) && !slot->resent && slot->device) {
        zup_log(logOf(devices), ZUP_LOGLEVEL_INFO, "%s: No reply to seqnum=0x%04x opcode=0x%04x, sending it again\n",
                kFunction, slot->seqnum, slot->opcode);
        // Set before sending, so that this branch is taken at most once per message.
        slot->resent = 1;
        startClock(slot);
        // The slot's own packet goes out unchanged with its old seqnum, so a late reply to the
        // first copy still matches. This relies on the query having been built in the buffer from
        // nr_devices_get_request_packet. If the send fails, the request times out at once.
        if (transmit(devices, packet, slot->device->addresses) == ZUP_ERR_SUCCESS)
            return;
    }
    zup_log(logOf(devices), ZUP_LOGLEVEL_WARNING, "%s: No reply to seqnum=0x%04x opcode=0x%04x: timed out\n", kFunction,
            slot->seqnum, slot->opcode);
    nr_devices_complete_request(devices, slot, ZUP_ERR_TIMEDOUT);
}

zup_error_t receiveAll(nr_devices* devices, zup_socket_t socket)
{
    for (;;) {
        // Reset on each turn because the call overwrites it with the number of bytes received.
        size_t length = sizeof devices->receive_buffer;
        const zup_error_t result = zup_socket_recvfrom(socket, devices->receive_buffer, &length, &devices->sender);
        // On this non-blocking socket a timeout means that nothing is left to read, which is the
        // normal way out of the loop.
        if (result == ZUP_ERR_TIMEDOUT)
            return ZUP_ERR_SUCCESS;
        if (result == ZUP_ERR_INTERRUPTED)
            return result;
        if (result != ZUP_ERR_SUCCESS) {
            zup_log(logOf(devices), ZUP_LOGLEVEL_ERROR, "%s: Error reading socket %d: %s", "nr_devices_process", socket,
                    nr_error_message(result, devices->error_text));
            return result;
        }
        // Each datagram is handled before the next is read, as buffer and sender are shared by all
        // of them.
        dispatch(devices, length);
    }
}

} // namespace

zup_error_t nr_devices_new(zup_env* env, nr_devices** out)
{
    static const char* const kFunction = "nr_devices_new";
    if (!out)
        return ZUP_ERR_INVALIDPARAMETER;
    *out = nullptr;
    // Zeroed memory gives the counters, the flags and the callback their start values, and lets
    // nr_devices_delete clean up after a failure at any later step.
    auto* devices = static_cast<nr_devices*>(std::calloc(1, sizeof(nr_devices)));
    if (!devices)
        return ZUP_ERR_NOMEMORY;
    devices->env = env;
    // The sockets need an explicit mark, because the zero left by calloc is a valid descriptor.
    devices->inet_socket = ZUP_SOCKET_INVALID;
    devices->unix_socket = ZUP_SOCKET_INVALID;
    zup_list_init(&devices->devices);
    // A failed lookup is only logged; the set is created all the same.
    const zup_error_t loopback = zup_interface_get_loopback(&devices->localhost);
    if (loopback == ZUP_ERR_SUCCESS)
        zup_log(logOf(devices), ZUP_LOGLEVEL_DEBUG, "%s: Found localhost interface with index %d\n", kFunction,
                static_cast<int>(devices->localhost.index));
    else
        zup_log(logOf(devices), ZUP_LOGLEVEL_WARNING, "%s: Error getting localhost interface index: %d\n", kFunction,
                loopback);
    devices->handles = nr_handles_new(1);
    devices->requests = static_cast<nr_request*>(std::calloc(NR_DEVICES_DEFAULT_REQUEST_LIMIT, sizeof(nr_request)));
    // Both allocations are tested together, since nr_devices_delete copes with either pointer
    // being null.
    if (!devices->handles || !devices->requests) {
        nr_devices_delete(devices);
        return ZUP_ERR_NOMEMORY;
    }
    devices->request_limit = NR_DEVICES_DEFAULT_REQUEST_LIMIT;
    if (env && env->loop) {
        const zup_error_t timer = zup_event_loop_timer_alloc(env->loop, timerFired, devices, &devices->timer);
        if (timer != ZUP_ERR_SUCCESS) {
            nr_devices_delete(devices);
            return timer;
        }
        (void)zup_timer_event_set_tag(devices->timer, kFunction, "reply timeout");
    }
    // The UDP socket is required, while the unix one waits for nr_devices_enable_protocol. No
    // callback is set yet, so the owner learns of this socket through nr_devices_get_sockets.
    const zup_error_t opened = nr_devices_enable_protocol(devices, NR_DEVICES_PROTOCOL_INET);
    if (opened != ZUP_ERR_SUCCESS) {
        nr_devices_delete(devices);
        return opened;
    }
    zup_log(logOf(devices), ZUP_LOGLEVEL_DEBUG, "%s: opened crcp comms socket %d\n", kFunction, devices->inet_socket);
    *out = devices;
    return ZUP_ERR_SUCCESS;
}

zup_error_t nr_devices_delete(nr_devices* devices)
{
    static const char* const kFunction = "nr_devices_delete";
    if (!devices)
        return ZUP_ERR_INVALIDPARAMETER;
    // Devices must be deleted first: they are linked into this set's list and use its requests.
    if (devices->devices.count)
        return ZUP_ERR_INVALIDSTATE;
    // No callbacks run for requests here; those of a device were already dropped when it was
    // deleted.
    std::free(devices->requests);
    if (devices->timer)
        (void)zup_timer_event_remove(devices->timer);
    if (zup_socket_is_valid(devices->inet_socket)) {
        zup_log(logOf(devices), ZUP_LOGLEVEL_DEBUG, "%s: closing crcp comms socket %d\n", kFunction,
                devices->inet_socket);
        zup_socket_close(&devices->inet_socket);
    }
    if (zup_socket_is_valid(devices->unix_socket)) {
        zup_log(logOf(devices), ZUP_LOGLEVEL_DEBUG, "%s: closing crcp unix comms socket %d\n", kFunction,
                devices->unix_socket);
        zup_socket_close(&devices->unix_socket);
    }
    // Held handles stay with their holders' objects; the table goes with the set.
    if (devices->handles && nr_handles_delete(devices->handles) != ZUP_ERR_SUCCESS) {
        // The handle table would not delete itself, so it is freed by hand, the slots before the
        // struct that points to them.
        std::free(devices->handles->slots);
        std::free(devices->handles);
    }
    std::free(devices);
    return ZUP_ERR_SUCCESS;
}

zup_error_t nr_devices_enable_protocol(nr_devices* devices, int protocol)
{
    // openSocket takes whatever is not UNIX for INET, so other values have to be stopped here.
    if (protocol != NR_DEVICES_PROTOCOL_UNIX && protocol != NR_DEVICES_PROTOCOL_INET) {
        zup_log(logOf(devices), ZUP_LOGLEVEL_ERROR, "%s: unsupported protocol %d\n", "nr_devices_enable_protocol",
                protocol);
        return ZUP_ERR_INVALIDPARAMETER;
    }
    return openSocket(devices, protocol);
}

zup_error_t nr_devices_get_sockets(nr_devices* devices, orvik_sockets* sockets)
{
    static const char* const kFunction = "nr_devices_get_sockets";
    if (zup_socket_is_valid(devices->inet_socket)) {
        zup_log(logOf(devices), ZUP_LOGLEVEL_DEBUG, "%s: adding 'devices' socket %d\n", kFunction,
                devices->inet_socket);
        orvik_sockets_add_read(sockets, devices->inet_socket);
    }
    if (zup_socket_is_valid(devices->unix_socket)) {
        zup_log(logOf(devices), ZUP_LOGLEVEL_DEBUG, "%s: adding 'devices' unix socket %d\n", kFunction,
                devices->unix_socket);
        orvik_sockets_add_read(sockets, devices->unix_socket);
    }
    // Devices can have sockets of their own; nr_devices_process gives each of them its turn as
    // well.
    for (zup_list_node* node = devices->devices.head; node; node = node->next)
        nr_device_get_sockets(static_cast<nr_device*>(node->item), sockets);
    return ZUP_ERR_SUCCESS;
}

zup_error_t nr_devices_process(nr_devices* devices, orvik_sockets* ready)
{
    if (!zup_socket_is_valid(devices->inet_socket))
        return ZUP_ERR_NOTCONN;
    // While this is set, socket changes are only noted, so the owner's callback does not run in
    // the middle of the pass.
    devices->processing = 1;
    for (zup_list_node* node = devices->devices.head; node;) {
        auto* device = static_cast<nr_device*>(node->item);
        // Taken before the device is processed, so the walk goes on even if that device leaves the
        // list.
        node = node->next;
        const zup_error_t result = nr_device_process_sockets(device, ready);
        // One device's error is logged and does not keep the others, or the set's own sockets,
        // from being served. It is not returned either.
        if (result != ZUP_ERR_SUCCESS)
            zup_log(logOf(devices), ZUP_LOGLEVEL_ERROR, "%s: Error processing sockets: %s", "nr_devices_process",
                    nr_error_message(result, devices->error_text));
    }
    zup_error_t result = ZUP_ERR_SUCCESS;
    if (FD_ISSET(devices->inet_socket, &ready->read))
        result = receiveAll(devices, devices->inet_socket);
    // The unix socket may be closed, and FD_ISSET is undefined for a descriptor outside the set's
    // range, so the fit is tested first. An error on the UDP socket leaves this one for a later
    // pass.
    if (result == ZUP_ERR_SUCCESS && zup_socket_fits_select(devices->unix_socket) &&
        FD_ISSET(devices->unix_socket, &ready->read))
        result = receiveAll(devices, devices->unix_socket);
    // Cleared before the callback, as is the pending mark, so a socket opened from within it is
    // reported at once and not lost.
    devices->processing = 0;
    if (devices->sockets_changed_pending) {
        devices->sockets_changed_pending = 0;
        if (devices->sockets_changed)
            devices->sockets_changed(devices);
    }
    // Runs after the sockets are read, so a reply that already lies there is taken before its
    // request can time out.
    nr_devices_process_timeouts(devices);
    return result;
}

void nr_devices_process_timeouts(nr_devices* devices)
{
    zup_utime now;
    // Read once for the whole pass: a request sent from a completion gets a deadline after this
    // time and does not expire in the same pass.
    zup_clock_get(&now);
    // A completion may claim or free other slots: each slot is looked at as it is then.
    for (uint32_t i = 0; i < devices->request_limit; ++i) {
        nr_request* slot = &devices->requests[i];
        if (slot->active && zup_utime_compare(&slot->deadline, &now) <= 0)
            expire(devices, slot);
    }
    // Comes last, when repeats and completions have settled which deadlines remain.
    armTimer(devices);
}

void nr_devices_get_next_action_time(const nr_devices* devices, zup_utime* time)
{
    *time = ZUP_UTIME_ZERO;
    for (uint32_t i = 0; i < devices->request_limit; ++i) {
        const nr_request* slot = &devices->requests[i];
        // Zero means that no deadline has been found yet, so the first active slot is taken and
        // later ones only if earlier. Deadlines 8, 5 and 9 give 5; with no active request the zero
        // is the answer.
        if (slot->active && (!zup_utime_nonzero(time) || zup_utime_compare(&slot->deadline, time) < 0))
            *time = slot->deadline;
    }
}

void nr_devices_dispatch_datagram(nr_devices* devices, const uint8_t* bytes, size_t length, const zup_sockaddr* sender)
{
    // A longer datagram is cut to fit, and dispatch then drops it if its size field still claims
    // the full length.
    if (length > sizeof devices->receive_buffer)
        length = sizeof devices->receive_buffer;
    // With no bytes the pointer may be null, which memcpy does not permit even for a length of
    // zero.
    if (length)
        std::memcpy(devices->receive_buffer, bytes, length);
    // Without a sender the field is reset, so handlers do not see the address of an earlier
    // datagram.
    if (sender)
        devices->sender = *sender;
    else
        zup_sockaddr_init_null(&devices->sender);
    dispatch(devices, length);
}

void nr_devices_set_sockets_changed_callback(nr_devices* devices, nr_devices_sockets_changed_fn callback)
{
    devices->sockets_changed = callback;
}

nr_devices_sockets_changed_fn nr_devices_get_sockets_changed_callback(const nr_devices* devices)
{
    return devices->sockets_changed;
}

zup_env* nr_devices_get_env(const nr_devices* devices)
{
    return devices->env;
}

nr_handles* nr_devices_get_handles(const nr_devices* devices)
{
    return devices->handles;
}

const zup_interface* nr_devices_get_localhost(const nr_devices* devices)
{
    return &devices->localhost;
}

void* nr_devices_get_context(const nr_devices* devices)
{
    return devices->context;
}

void nr_devices_set_context(nr_devices* devices, void* context)
{
    devices->context = context;
}

uint32_t nr_devices_get_request_limit(const nr_devices* devices)
{
    return devices->request_limit;
}

uint32_t nr_devices_num_requests_pending(const nr_devices* devices)
{
    return devices->request_count;
}

zup_error_t nr_devices_set_request_limit(nr_devices* devices, uint32_t limit)
{
    // With no slots at all, every later request would end in NOBUFS.
    if (limit == 0)
        return ZUP_ERR_INVALIDPARAMETER;
    // Request ids are addresses in this table, so it cannot be replaced while one is in use.
    if (devices->request_count)
        return ZUP_ERR_INVALIDSTATE;
    // Allocated before the old table is freed, so a failure leaves the set working with its former
    // limit.
    auto* requests = static_cast<nr_request*>(std::calloc(limit, sizeof(nr_request)));
    if (!requests)
        return ZUP_ERR_NOMEMORY;
    std::free(devices->requests);
    devices->requests = requests;
    devices->request_limit = limit;
    devices->request_next = 0;
    return ZUP_ERR_SUCCESS;
}

zup_error_t nr_devices_set_num_handles(nr_devices* devices, uint32_t count)
{
    return nr_handles_set_num_handles(devices->handles, count);
}

uint32_t nr_devices_get_num_handles(const nr_devices* devices)
{
    return nr_handles_get_num_handles(devices->handles);
}

void nr_devices_on_device_created(nr_devices* devices, nr_device* device)
{
    zup_list_insert_tail(&devices->devices, &device->node);
}

void nr_devices_on_device_deleting(nr_devices* devices, nr_device* device)
{
    // The device must have been announced through nr_devices_on_device_created, which put it on
    // the list.
    ZUP_ASSERT(devices->devices.count > 0);
    // The device's open requests are dropped without their callbacks, which would be handed a
    // device that is going away. Replies still on their way then match no slot.
    for (uint32_t i = 0; i < devices->request_limit; ++i) {
        if (devices->requests[i].active && devices->requests[i].device == device)
            freeSlot(devices, &devices->requests[i]);
    }
    zup_list_remove(&device->node);
}

void nr_devices_on_sockets_changed(nr_devices* devices)
{
    // Several changes in one pass are reported together by a single callback at its end.
    if (devices->processing) {
        devices->sockets_changed_pending = 1;
        return;
    }
    if (devices->sockets_changed)
        devices->sockets_changed(devices);
}

zup_error_t nr_devices_allocate_request(nr_devices* devices, nr_device* device, nr_request_callback callback,
                                        nr_request_id* id)
{
    if (!id)
        return ZUP_ERR_INVALIDPARAMETER;
    *id = ORVIK_NULL_REQUEST_ID;
    if (devices->request_count >= devices->request_limit)
        return ZUP_ERR_NOBUFS;
    for (uint32_t n = 0; n < devices->request_limit; ++n) {
        // The search starts behind the slot given out last, so a finished id is not reused at
        // once. With a limit of 4, request_next 2 and slots 2 and 3 busy, slot 0 is taken and
        // request_next becomes 1.
        const uint32_t index = (devices->request_next + n) % devices->request_limit;
        nr_request* slot = &devices->requests[index];
        if (slot->active)
            continue;
        slot->active = 1;
        slot->device = device;
        slot->callback = callback;
        // A result left by the slot's last request would override the new one's in
        // nr_devices_complete_request. Seqnum, opcode and deadline are set only on sending.
        slot->result = 0;
        ++devices->request_count;
        devices->request_next = (index + 1) % devices->request_limit;
        *id = slot;
        return ZUP_ERR_SUCCESS;
    }
    return ZUP_ERR_NOBUFS;
}

ngcp_packet_buf* nr_devices_get_request_packet(nr_devices* devices, nr_request_id id)
{
    nr_request* slot = slotOf(devices, id);
    if (!slot)
        return nullptr;
    // The buffer is part of the slot and is what a repeat sends, so it must keep the message until
    // the reply comes.
    slot->packet.capacity = 0;
    return &slot->packet;
}

zup_error_t nr_devices_send_message(nr_devices* devices, nr_request_id id, ngcp_packet_buf* buf,
                                    const nr_device_addresses* addresses)
{
    if (!buf || !addresses)
        return ZUP_ERR_INVALIDPARAMETER;
    nr_request* slot = nullptr;
    // A null id is allowed and sends a message that has no slot, hence no deadline, no repeat and
    // no matching reply. A wrong id is refused before a seqnum is used up.
    if (id && !(slot = slotOf(devices, id)))
        return ZUP_ERR_INVALIDPARAMETER;
    ngcp_packet* packet = ngcp_packet_from_buf(buf);
    const uint16_t seqnum = devices->seqnum++;
    ngcp_set_seqnum(packet, seqnum);
    if (slot) {
        // A continuation on the same slot replaces seqnum and opcode, so replies to the page
        // before no longer match, and each page gets its own deadline and its own repeat.
        slot->seqnum = seqnum;
        slot->opcode = ngcp_opcode(packet);
        slot->resent = 0;
        startClock(slot);
    }
    // If sending fails the slot stays active: the caller has to complete or cancel the request.
    const zup_error_t result = transmit(devices, packet, addresses);
    if (slot && result == ZUP_ERR_SUCCESS)
        armTimer(devices);
    return result;
}

zup_error_t nr_devices_set_request_code(nr_devices* devices, nr_request_id id, uint32_t code)
{
    nr_request* slot = slotOf(devices, id);
    if (!slot)
        return ZUP_ERR_INVALIDPARAMETER;
    slot->code = code;
    return ZUP_ERR_SUCCESS;
}

uint32_t nr_devices_get_request_code(nr_devices* devices, nr_request_id id)
{
    nr_request* slot = slotOf(devices, id);
    // Zero stands both for an unknown id and for a request without a code.
    return slot ? slot->code : 0;
}

uint16_t nr_devices_get_request_opcode(nr_devices* devices, nr_request_id id)
{
    nr_request* slot = slotOf(devices, id);
    // This is the opcode of the last message sent, so it changes when a request goes on with a
    // continuation.
    return slot ? slot->opcode : 0;
}

zup_error_t nr_devices_set_request_result(nr_devices* devices, nr_request_id id, uint32_t result)
{
    nr_request* slot = slotOf(devices, id);
    if (!slot)
        return ZUP_ERR_INVALIDPARAMETER;
    // Only stored; the request stays open. Any value but zero replaces the result given at
    // completion.
    slot->result = result;
    return ZUP_ERR_SUCCESS;
}

uint8_t* nr_devices_get_batch_data(nr_devices* devices, nr_request_id id)
{
    nr_request* slot = slotOf(devices, id);
    return slot ? slot->batch_data : nullptr;
}

zup_error_t nr_devices_set_request_context(nr_devices* devices, nr_request_id id, uint32_t context)
{
    ZUP_ASSERT(id);
    nr_request* slot = slotOf(devices, id);
    if (!slot)
        return ZUP_ERR_INVALIDPARAMETER;
    // Neither allocating nor freeing a slot resets this, so it has to be set anew for each request
    // that reads it.
    slot->context = context;
    return ZUP_ERR_SUCCESS;
}

uint32_t nr_devices_get_request_context(nr_devices* devices, nr_request_id id)
{
    ZUP_ASSERT(id);
    nr_request* slot = slotOf(devices, id);
    return slot ? slot->context : 0;
}

zup_error_t nr_devices_complete_request(nr_devices* devices, nr_request_id id, uint32_t result)
{
    nr_request* slot = slotOf(devices, id);
    if (!slot)
        return ZUP_ERR_INVALIDPARAMETER;
    // A second completion is accepted quietly, and the callback does not run again.
    if (!slot->active)
        return ZUP_ERR_SUCCESS;
    // Copied first, because the slot may belong to another request as soon as it is freed.
    const nr_request_callback callback = slot->callback;
    nr_device* device = slot->device;
    // A failure noted earlier wins: a commit whose status was an error reports that error even
    // when completed with success.
    if (slot->result)
        result = slot->result;
    // Freed before the callback, so the callback can start a new request even when the table was
    // full. For it the id is only a name to compare, as the slot may already be in use again.
    freeSlot(devices, slot);
    if (callback)
        callback(device, id, result);
    return ZUP_ERR_SUCCESS;
}

int nr_devices_is_request_active(nr_devices* devices, nr_request_id id)
{
    nr_request* slot = slotOf(devices, id);
    // Ids are slot addresses, so for an old id whose slot was taken again this tells of the newer
    // request.
    return slot ? static_cast<int>(slot->active) : 0;
}

zup_error_t nr_devices_cancel_request(nr_devices* devices, nr_request_id id)
{
    nr_request* slot = slotOf(devices, id);
    if (!slot)
        return ZUP_ERR_INVALIDPARAMETER;
    // The callback does not run, and a late reply finds no active slot. The timer is left as it
    // is: if it fires early, nr_devices_process_timeouts finds nothing due and arms it again.
    freeSlot(devices, slot);
    return ZUP_ERR_SUCCESS;
}
