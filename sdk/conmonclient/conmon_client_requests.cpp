// Request handles and the request operations: each writes its IPC request into the client's
// buffer and sends it with or without reply handling; answers other than Connect complete here.
#include "conmon_client_private.h"

#include "corventa/conmon_corventa.h"
#include "socket/zup_clock.h"

#include <cstring>

namespace {

// Searches round robin from next_handle, so a slot that was just taken and released is the last
// one tried again. With a limit of 4, next_handle at 3 and slot 3 active, the search goes 3, then
// 0; slot 0 is taken and next_handle becomes 1. Returns nullptr when the table does not exist or
// is full.
conmon_client_request_handle* take_handle(conmon_client* client)
{
    if (!client->handles || client->requests_in_use >= client->request_limit)
        return nullptr;
    for (uint32_t n = 0; n < client->request_limit; ++n) {
        const uint32_t i = (client->next_handle + n) % client->request_limit;
        conmon_client_request_handle* handle = &client->handles[i];
        if (handle->active)
            continue;
        client->next_handle = (i + 1) % client->request_limit;
        // Clears what the slot's former request left, its context and callback included, so a
        // context can only be set after the handle has been taken.
        std::memset(handle, 0, sizeof *handle);
        handle->active = 1;
        ++client->requests_in_use;
        return handle;
    }
    return nullptr;
}

// Sends the request in the client's buffer; an answer is awaited for reply_timeout (when given)
// and the client's own bound beyond it.
zup_error_t send_request(conmon_client* client, conmon_client_response_fn fn, conmon_client_request_handle** handle,
                         const zup_utime* reply_timeout = nullptr)
{
    if (client->state == CONMON_CLIENT_NO_CONNECTION)
        return ZUP_ERR_NOTCONN;
    // With neither a callback nor a place for the handle, nobody can learn of an answer, so no
    // slot is taken and no deadline runs.
    if (!fn && !handle) {
        // The flag is set only for a server that announced it understands it. It is ORed into the
        // status word to keep the bits the writer put there.
        if (client->server_flags & CONMON_IPC_SERVER_FLAG_NO_RESPONSE)
            conmon_ipc_set_status(client->request, static_cast<uint16_t>(conmon_ipc_get_status(client->request) |
                                                                         CONMON_IPC_STATUS_NO_RESPONSE));
        return conmon_client_send_raw(client);
    }
    // The slot is taken before sending: a full table then fails with ZUP_ERR_NOBUFS while nothing
    // has gone out, and no request is left whose answer could not be matched.
    conmon_client_request_handle* taken = take_handle(client);
    if (!taken)
        return ZUP_ERR_NOBUFS;
    const zup_error_t result = conmon_client_send_raw(client);
    if (result != ZUP_ERR_SUCCESS) {
        conmon_client_release_handle(client, taken);
        return result;
    }
    // Both values are read back from the shared request buffer, so nothing may write another
    // request into it between the send and this point.
    taken->seqnum = conmon_ipc_get_seqnum(client->request);
    taken->opcode = conmon_ipc_get_opcode(client->request);
    taken->callback = fn;
    // The deadline is now plus CONMON_CLIENT_REQUEST_TIMEOUT_S, plus reply_timeout when given. A
    // control message with a 3 second timeout thus expires here 3 seconds later than a request
    // without one.
    zup_clock_get(&taken->deadline);
    const zup_utime bound{CONMON_CLIENT_REQUEST_TIMEOUT_S, 0};
    zup_utime_add(&taken->deadline, &bound);
    if (reply_timeout)
        zup_utime_add(&taken->deadline, reply_timeout);
    // Has to follow the deadline's calculation, because the timer is set to the earliest deadline
    // found among the active handles.
    conmon_client_arm_request_timer(client);
    // Written on success only; after a failure the caller's variable keeps its old value.
    if (handle)
        *handle = taken;
    conmon_client_rearm_keepalive(client);
    return ZUP_ERR_SUCCESS;
}

// The request operations' frame: starting and finished lines, and the send failure line.
zup_error_t finish(conmon_client* client, const char* function, zup_error_t result, int noop = 0)
{
    if (result != ZUP_ERR_SUCCESS) {
        char error_text[ZUP_ERROR_MESSAGE_SIZE];
        zup_log(conmon_client_log(client), noop ? ZUP_LOGLEVEL_ERROR : ZUP_LOGLEVEL_DEBUG,
                "%s: error sending message: %s\n", function, zup_error_message(result, error_text));
    }
    zup_log(conmon_client_log(client), noop ? ZUP_LOGLEVEL_VERBOSE : ZUP_LOGLEVEL_DEBUG, "%s: finished\n", function);
    return result;
}

void starting(conmon_client* client, const char* function, int noop = 0)
{
    zup_log(conmon_client_log(client), noop ? ZUP_LOGLEVEL_VERBOSE : ZUP_LOGLEVEL_DEBUG, "%s: starting\n", function);
}

// Tests the type's bit in enable_mask: type 2, for instance, needs bit 0x4. The range test comes
// first because it keeps the shift valid, and callers rely on it when they use the type as an
// array index afterwards.
int type_enabled(const conmon_client* client, conmon_channel_type type, const char* function)
{
    if (type < CONMON_NUM_CHANNEL_TYPES && (client->config.enable_mask & (1u << type)))
        return 1;
    zup_log(conmon_client_log(client), ZUP_LOGLEVEL_ERROR, "%s: not initialised\n", function);
    return 0;
}

// Only metering reports a port of its own to the service; other types, and metering without an
// open channel, give 0.
uint16_t channel_port(const conmon_client* client, conmon_channel_type type)
{
    if (type != CONMON_CHANNEL_TYPE_METERING)
        return 0;
    const conmon_channel* metering = conmon_channels_get_channel(client->channels, CONMON_CHANNEL_TYPE_METERING);
    return metering ? conmon_channel_get_unicast_port(metering) : 0;
}

uint16_t version(const conmon_client* client)
{
    return client->config.ipc_version;
}

// The one request buffer serves all operations, so it is zeroed in full before each write;
// otherwise bytes of a longer former request could remain behind a shorter one.
void clear_request(conmon_client* client)
{
    std::memset(client->request, 0, CONMON_CLIENT_IPC_BUFFER_SIZE);
}

// Common to the per-device and the global operations; the global ones pass a null device_name and
// port 0.
zup_error_t send_subscribe(conmon_client* client, conmon_client_response_fn fn, conmon_client_request_handle** handle,
                           conmon_channel_type type, const char* device_name, bool subscribe, uint16_t port)
{
    clear_request(client);
    if (subscribe)
        conmon_ipc_write_subscribe_request(client->request, version(client), 0, type, device_name, port);
    else
        conmon_ipc_write_unsubscribe_request(client->request, version(client), 0, type, device_name, port);
    return send_request(client, fn, handle);
}

} // namespace

// Releasing an inactive handle does nothing, so a second release cannot lower the count twice. The
// other fields stay as they are until take_handle clears the slot for its next use.
void conmon_client_release_handle(conmon_client* client, conmon_client_request_handle* handle)
{
    if (!handle || !handle->active)
        return;
    handle->active = 0;
    // The count is unsigned; without this test a decrement at 0 would wrap to its maximum, and
    // take_handle would then refuse every request.
    if (client->requests_in_use)
        --client->requests_in_use;
}

// The callback runs while the handle is still active, so it can read the context, and a request it
// sends gets a different slot. With a request limit of 1 such a send fails with ZUP_ERR_NOBUFS,
// because the slot is freed only afterwards.
void conmon_client_complete(conmon_client* client, conmon_client_request_handle* handle, zup_error_t result)
{
    if (handle->callback)
        handle->callback(client, handle, result);
    conmon_client_release_handle(client, handle);
}

// Sets the single timer shared by all requests to the earliest deadline. Call it after deadlines
// were added or have expired; with nothing pending it passes ZUP_UTIME_ZERO.
void conmon_client_arm_request_timer(conmon_client* client)
{
    if (!client->request_timer)
        return;
    zup_utime next;
    conmon_client_next_request_deadline(client, &next);
    (void)zup_timer_event_arm_at(client->request_timer, &next);
}

// Finds the minimum over the Connect handle and the active table handles, with zero meaning that
// there is no deadline. If Connect is due at 10 s and the table holds 12, 9 and 15 s, the result
// is 9 s.
void conmon_client_next_request_deadline(const conmon_client* client, zup_utime* time)
{
    *time = ZUP_UTIME_ZERO;
    const conmon_client_request_handle* connection = &client->connection_handle;
    if (connection->active && zup_utime_nonzero(&connection->deadline))
        *time = connection->deadline;
    // The Connect handle lives outside the table, so its deadline counts even before the table
    // exists.
    if (!client->handles)
        return;
    for (uint32_t i = 0; i < client->request_limit; ++i) {
        const conmon_client_request_handle* handle = &client->handles[i];
        // A zero time means nothing was found yet, so the first active handle is taken without
        // comparing; compared with zero, no real deadline would ever be earlier.
        if (handle->active && (!zup_utime_nonzero(time) || zup_utime_compare(&handle->deadline, time) < 0))
            *time = handle->deadline;
    }
}

// Ends each request whose deadline has been reached with ZUP_ERR_TIMEDOUT, Connect first, then
// rearms the timer for what is left. A deadline equal to now counts as expired: at 100 s, requests
// due at 98 and 100 end and one due at 101 stays.
void conmon_client_expire_requests(conmon_client* client)
{
    zup_utime now;
    // The clock is read once for the whole pass, so a request sent by a completion during the loop
    // is measured against this earlier time and does not expire in the same pass.
    zup_clock_get(&now);
    const conmon_client_request_handle* connection = &client->connection_handle;
    // A zero deadline means that the Connect has no time bound and must not be taken as long past.
    if (connection->active && zup_utime_nonzero(&connection->deadline) &&
        zup_utime_compare(&connection->deadline, &now) <= 0) {
        zup_log(conmon_client_log(client), ZUP_LOGLEVEL_WARNING, "%s: No answer to Connect seqnum=0x%04x: timed out\n",
                __func__, connection->seqnum);
        // As a refused Connect ends: closed, NO_CONNECTION, the owner's completion told.
        conmon_client_tear_down(client, 1, ZUP_ERR_TIMEDOUT, 1);
    }
    // Tested after the Connect step, so that it sees the table as the tear-down left it.
    if (!client->handles) {
        conmon_client_arm_request_timer(client);
        return;
    }
    // A completion may send or cancel: each handle is looked at as it is then.
    for (uint32_t i = 0; i < client->request_limit; ++i) {
        conmon_client_request_handle* handle = &client->handles[i];
        if (!handle->active || zup_utime_compare(&handle->deadline, &now) > 0)
            continue;
        zup_log(conmon_client_log(client), ZUP_LOGLEVEL_WARNING,
                "%s: No answer to seqnum=0x%04x opcode=0x%04x: timed out\n", __func__, handle->seqnum, handle->opcode);
        conmon_client_complete(client, handle, ZUP_ERR_TIMEDOUT);
    }
    // Also needed when nothing expired, for example when the request the timer was set for has
    // been cancelled meanwhile.
    conmon_client_arm_request_timer(client);
}

// Frees the slots without calling any callback, unlike conmon_client_complete. The Connect handle
// is not part of the table and stays untouched.
void conmon_client_release_all_handles(conmon_client* client)
{
    if (!client->handles)
        return;
    for (uint32_t i = 0; i < client->request_limit; ++i)
        conmon_client_release_handle(client, &client->handles[i]);
}

// Takes the message in client->received, first brings the client's own state up to date and then
// completes the request, so the callback already finds the new state. The status is masked before
// it is compared, because the word also carries flag bits.
void conmon_client_handle_answer(conmon_client* client, conmon_client_request_handle* handle)
{
    const uint8_t* msg = client->received;
    const uint16_t status = conmon_ipc_get_status(msg) & CONMON_IPC_STATUS_MASK;
    const zup_error_t result = conmon_ipc_status_to_error(status);
    const uint16_t opcode = conmon_ipc_get_opcode(msg);
    // Only a successful Subscribe answer with content behind the head carries subscriptions to
    // apply. One that is just a head, or reports an error, falls through to the plain completion
    // below.
    if (opcode == CONMON_IPC_OPCODE_SUBSCRIBE && status == CONMON_IPC_STATUS_RESPONSE &&
        conmon_ipc_get_size(msg) > CONMON_IPC_HEAD_SIZE) {
        const conmon_client_subscription* changed[CONMON_CLIENT_SUBSCRIPTION_COUNT];
        const uint16_t count = conmon_client_apply_subscriptions(client, changed);
        // The request's own callback comes before the general subscriptions_changed notice, which
        // is sent only if at least one record changed.
        conmon_client_complete(client, handle, ZUP_ERR_SUCCESS);
        if (count && client->subscriptions_changed)
            client->subscriptions_changed(client, count, changed);
        return;
    }
    // Transmit metering counts as on only once the service has confirmed it;
    // conmon_client_set_tx_metering_enabled does not set this itself.
    if (opcode == CONMON_IPC_OPCODE_ENABLE_TX_METERING && status == CONMON_IPC_STATUS_RESPONSE)
        client->tx_metering = 1;
    if (opcode == CONMON_IPC_OPCODE_SET_ORVIK_DEVICE_NAME && status == CONMON_IPC_STATUS_RESPONSE) {
        conmon_ipc_read_orvik_device_name_changed(msg, client->device_name);
        // Forces a terminator, so the stored name is a valid string even when the received one
        // fills the whole field.
        client->device_name[CONMON_DEVICE_NAME_SIZE - 1] = '\0';
    }
    conmon_client_complete(client, handle, result);
}

uint32_t conmon_client_request_limit(const conmon_client* client)
{
    return client->request_limit;
}

uint32_t conmon_client_requests_pending(const conmon_client* client)
{
    return client->requests_in_use;
}

// The limit can change only while the table does not exist, because the loops over the table run
// up to request_limit and a later increase would take them past its end. Zero is ignored. The
// limit in force is returned, so a caller asking for 16 and getting 8 knows it was refused.
uint32_t conmon_client_set_request_limit(conmon_client* client, uint32_t limit)
{
    if (limit && !client->handles)
        client->request_limit = limit;
    return client->request_limit;
}

void* conmon_client_request_get_context(conmon_client* client, const conmon_client_request_handle* handle)
{
    (void)client;
    return handle ? handle->context : nullptr;
}

// Set the context after the request operation has returned the handle; it lasts until the slot is
// taken again.
void conmon_client_request_set_context(conmon_client* client, conmon_client_request_handle* handle, void* context)
{
    (void)client;
    if (handle)
        handle->context = context;
}

// Neither calls the callback nor tells the service; the client merely stops waiting. The timer
// stays as it was, which does no harm, since conmon_client_expire_requests skips inactive handles
// and rearms it.
void conmon_client_request_cancel(conmon_client* client, conmon_client_request_handle* handle)
{
    if (!client || !handle || !handle->active)
        return;
    // Cancelling a Connect means closing the connection. With auto_connect the client manages the
    // connection itself, so the call has no effect.
    if (handle == &client->connection_handle) {
        if (!client->auto_connect)
            conmon_client_tear_down(client, 1, ZUP_ERR_SUCCESS, 0);
        return;
    }
    conmon_client_release_handle(client, handle);
}

// Sends a request with the null opcode. The final 1 given to starting and finish selects the
// quieter routine logging and the louder failure line.
zup_error_t conmon_client_send_noop(conmon_client* client, conmon_client_response_fn fn,
                                    conmon_client_request_handle** handle)
{
    starting(client, __func__, 1);
    clear_request(client);
    conmon_ipc_init_request(client->request, version(client), 0, CONMON_IPC_OPCODE_NULL);
    return finish(client, __func__, send_request(client, fn, handle), 1);
}

// The client's own device_name is not changed here; conmon_client_handle_answer takes the name
// over from the service's answer.
zup_error_t conmon_client_set_orvik_device_name(conmon_client* client, conmon_client_response_fn fn,
                                                conmon_client_request_handle** handle, const char* name)
{
    starting(client, __func__);
    // The array starts zeroed and at most its size less one is copied, so the last byte remains a
    // terminator. Longer names are cut without an error, and a null name is sent as an empty
    // string.
    char cut[CONMON_DEVICE_NAME_SIZE] = {};
    if (name)
        std::strncpy(cut, name, sizeof cut - 1);
    clear_request(client);
    conmon_ipc_write_set_orvik_device_name_request(client->request, version(client), 0, cut);
    return finish(client, __func__, send_request(client, fn, handle));
}

zup_error_t conmon_client_set_remote_control_allowed(conmon_client* client, conmon_client_response_fn fn,
                                                     conmon_client_request_handle** handle, uint16_t allowed)
{
    starting(client, __func__);
    clear_request(client);
    // Reduces any nonzero value to 1, so 5 and 1 produce the same request.
    conmon_ipc_write_set_remote_control_allowed_request(client->request, version(client), 0, allowed != 0);
    return finish(client, __func__, send_request(client, fn, handle));
}

// A null callback unregisters. The callback is stored before the request goes out, so it is in
// place for the first message that follows.
zup_error_t conmon_client_register_control_messages(conmon_client* client, conmon_client_response_fn fn,
                                                    conmon_client_request_handle** handle,
                                                    conmon_client_control_message_fn callback)
{
    starting(client, __func__);
    client->control_callback = callback;
    clear_request(client);
    conmon_ipc_write_register_messages_request(client->request, version(client), 0, callback != nullptr,
                                               CONMON_CHANNEL_TYPE_CONTROL, CONMON_CHANNEL_DIRECTION_RX, 0);
    return finish(client, __func__, send_request(client, fn, handle));
}

zup_error_t conmon_client_register_monitoring_messages(conmon_client* client, conmon_client_response_fn fn,
                                                       conmon_client_request_handle** handle,
                                                       conmon_channel_type channel_type, uint16_t direction,
                                                       conmon_client_monitoring_message_fn callback)
{
    starting(client, __func__);
    if (!type_enabled(client, channel_type, __func__))
        return ZUP_ERR_NOTINITIALISED;
    // The direction is the second index into monitoring_callbacks, so values above RX must be
    // refused before the store below.
    if (direction > CONMON_CHANNEL_DIRECTION_RX)
        return ZUP_ERR_INVALIDPARAMETER;
    client->monitoring_callbacks[channel_type][direction] = callback;
    if (channel_type == CONMON_CHANNEL_TYPE_SERIAL || channel_type == CONMON_CHANNEL_TYPE_VENDOR_BROADCAST) {
        // Their messages arrive on the client's own channel sockets: nothing to ask the service.
        if (handle)
            *handle = ORVIK_NULL_REQUEST_ID;
        return finish(client, __func__, ZUP_ERR_SUCCESS);
    }
    clear_request(client);
    // The port tells the service where to deliver, so it is given only when registering;
    // unregistering sends 0.
    conmon_ipc_write_register_messages_request(client->request, version(client), 0, callback != nullptr, channel_type,
                                               direction, callback ? channel_port(client, channel_type) : 0);
    return finish(client, __func__, send_request(client, fn, handle));
}

namespace {

// Runs before anything is written to a buffer. A body above the maximum gives
// ZUP_ERR_INVALIDPARAMETER; one with the Corventa vendor id but shorter than CONMON_VENDOR_ID_SIZE
// gives ZUP_ERR_MSGSIZE. A null vendor_id skips the second test, and type is used only in the log
// line.
zup_error_t check_body(conmon_client* client, const char* function, const uint8_t* vendor_id, uint16_t body_size,
                       int monitoring, conmon_channel_type type)
{
    if (body_size > CONMON_MESSAGE_MAX_BODY_SIZE)
        return ZUP_ERR_INVALIDPARAMETER;
    if (vendor_id && conmon_vendor_id_equals(vendor_id, CONMON_VENDOR_ID_CORVENTA) &&
        body_size < CONMON_VENDOR_ID_SIZE) {
        if (monitoring)
            zup_log(conmon_client_log(client), ZUP_LOGLEVEL_ERROR,
                    "%s: message (body) size too small %u channel type %d\n", function, body_size, type);
        else
            zup_log(conmon_client_log(client), ZUP_LOGLEVEL_ERROR, "%s: message (body) size too small %u\n", function,
                    body_size);
        return ZUP_ERR_MSGSIZE;
    }
    return ZUP_ERR_SUCCESS;
}

} // namespace

// The timeout is used twice: it is written into the message and it extends the client's own wait,
// so the client does not give up before the time granted for the reply is over.
zup_error_t conmon_client_send_control_message(conmon_client* client, conmon_client_response_fn fn,
                                               conmon_client_request_handle** handle, const char* target,
                                               uint16_t message_class, const uint8_t* vendor_id, const void* body,
                                               uint16_t body_size, const zup_utime* timeout)
{
    starting(client, __func__);
    zup_error_t result = check_body(client, __func__, vendor_id, body_size, 0, CONMON_CHANNEL_TYPE_CONTROL);
    if (result != ZUP_ERR_SUCCESS)
        return result;
    clear_request(client);
    result = conmon_ipc_write_send_message(client->request, version(client), 0, CONMON_CHANNEL_TYPE_CONTROL, timeout,
                                           target, message_class, vendor_id, body, body_size);
    if (result != ZUP_ERR_SUCCESS)
        return result;
    return finish(client, __func__, send_request(client, fn, handle, timeout));
}

// Takes one of two routes by channel type: metering, serial and vendor broadcast leave through the
// client's own channel, the rest go to the service by IPC. On the first route the result is known
// on return, so fn is not called and the handle is set to the null id.
zup_error_t conmon_client_send_monitoring_message(conmon_client* client, conmon_client_response_fn fn,
                                                  conmon_client_request_handle** handle,
                                                  conmon_channel_type channel_type, uint16_t message_class,
                                                  const uint8_t* vendor_id, const void* body, uint16_t body_size)
{
    starting(client, __func__);
    if (!type_enabled(client, channel_type, __func__))
        return ZUP_ERR_NOTINITIALISED;
    zup_error_t result = check_body(client, __func__, vendor_id, body_size, 1, channel_type);
    if (result != ZUP_ERR_SUCCESS)
        return result;
    conmon_channel* channel = conmon_channels_get_channel(client->channels, channel_type);
    if (channel_type == CONMON_CHANNEL_TYPE_METERING || channel_type == CONMON_CHANNEL_TYPE_SERIAL ||
        channel_type == CONMON_CHANNEL_TYPE_VENDOR_BROADCAST) {
        // The client's own channel socket carries these.
        result = channel ? conmon_message_init(&client->message, message_class, vendor_id, body, body_size)
                         : ZUP_ERR_NOTINITIALISED;
        if (result == ZUP_ERR_SUCCESS) {
            // These steps need the initialised message, so they follow conmon_message_init; the
            // message object is shared by the whole client and holds one message at a time.
            conmon_message_head_set_instance_id(&client->message.head, &client->instance_id);
            conmon_channel_prepare_message(channel, &client->message);
            result = conmon_channel_send_message(channel, &client->message);
        }
        if (result != ZUP_ERR_SUCCESS) {
            char error_text[ZUP_ERROR_MESSAGE_SIZE];
            zup_log(conmon_client_log(client), ZUP_LOGLEVEL_DEBUG, "%s: error sending %s message: %s\n", __func__,
                    conmon_channel_type_to_string(channel_type), zup_error_message(result, error_text));
            return result;
        }
        if (handle)
            *handle = ORVIK_NULL_REQUEST_ID;
        return finish(client, __func__, ZUP_ERR_SUCCESS);
    }
    clear_request(client);
    // The two null arguments are the timeout and the target, which only control messages have.
    result = conmon_ipc_write_send_message(client->request, version(client), 0, channel_type, nullptr, nullptr,
                                           message_class, vendor_id, body, body_size);
    if (result != ZUP_ERR_SUCCESS)
        return result;
    return finish(client, __func__, send_request(client, fn, handle));
}

zup_error_t conmon_client_set_tx_metering_enabled(conmon_client* client, conmon_client_response_fn fn,
                                                  conmon_client_request_handle** handle, int enabled)
{
    starting(client, __func__);
    if (!type_enabled(client, CONMON_CHANNEL_TYPE_METERING, __func__))
        return ZUP_ERR_NOTINITIALISED;
    // Both sides are reduced to true or false first, so 2 and 1 count as the same setting. When
    // nothing would change, no request is sent and fn is not called.
    if ((enabled != 0) == (client->tx_metering != 0))
        return finish(client, __func__, ZUP_ERR_SUCCESS);
    clear_request(client);
    conmon_ipc_write_set_tx_metering_enabled_request(client->request, version(client), 0, enabled != 0);
    const zup_error_t result = send_request(client, fn, handle);
    // Switching off takes effect as soon as the request is sent, and the transmit subscriptions go
    // with it; switching on waits for the answer.
    if (result == ZUP_ERR_SUCCESS && !enabled) {
        client->tx_metering = 0;
        conmon_client_subscriptions_clear(client->tx_subscriptions);
    }
    return finish(client, __func__, result);
}

// Adds no local record; that is left to the Subscribe answer, handled in
// conmon_client_handle_answer.
zup_error_t conmon_client_subscribe(conmon_client* client, conmon_client_response_fn fn,
                                    conmon_client_request_handle** handle, conmon_channel_type channel_type,
                                    const char* device_name)
{
    starting(client, __func__);
    if (!type_enabled(client, channel_type, __func__))
        return ZUP_ERR_NOTINITIALISED;
    return finish(
        client, __func__,
        send_subscribe(client, fn, handle, channel_type, device_name, true, channel_port(client, channel_type)));
}

// Drops the local record once the request is sent, without waiting for the answer. If the send
// fails, the record stays.
zup_error_t conmon_client_unsubscribe(conmon_client* client, conmon_client_response_fn fn,
                                      conmon_client_request_handle** handle, conmon_channel_type channel_type,
                                      const char* device_name)
{
    starting(client, __func__);
    if (!type_enabled(client, channel_type, __func__))
        return ZUP_ERR_NOTINITIALISED;
    const zup_error_t result = send_subscribe(client, fn, handle, channel_type, device_name, false, 0);
    if (result == ZUP_ERR_SUCCESS) {
        conmon_client_rx_subscription_id id;
        conmon_client_rx_subscription_id_initialise(&id, channel_type, device_name, 0);
        // The id is built with port 0, while the stored record may hold a real port, so the lookup
        // has to ignore it.
        conmon_client_subscription* record =
            conmon_client_subscriptions_get_rx_subscription_ignore_port(client->rx_subscriptions, &id);
        if (record)
            conmon_client_subscriptions_remove_subscription(client->rx_subscriptions, record);
    }
    return finish(client, __func__, result);
}

namespace {

// The public function's name is passed in, since __func__ would log this helper instead. The
// wanted state is noted as soon as the send succeeds, and the range test protects the array index
// because type_enabled is not called here.
zup_error_t send_global(conmon_client* client, conmon_client_response_fn fn, conmon_client_request_handle** handle,
                        conmon_channel_type channel_type, bool subscribe, const char* function)
{
    starting(client, function);
    const zup_error_t result = send_subscribe(client, fn, handle, channel_type, nullptr, subscribe, 0);
    if (result == ZUP_ERR_SUCCESS && channel_type < CONMON_NUM_CHANNEL_TYPES)
        client->global_subscriptions[channel_type] = subscribe ? 1 : 0;
    return finish(client, function, result);
}

} // namespace

zup_error_t conmon_client_subscribe_global(conmon_client* client, conmon_client_response_fn fn,
                                           conmon_client_request_handle** handle, conmon_channel_type channel_type)
{
    return send_global(client, fn, handle, channel_type, true, __func__);
}

zup_error_t conmon_client_unsubscribe_global(conmon_client* client, conmon_client_response_fn fn,
                                             conmon_client_request_handle** handle, conmon_channel_type channel_type)
{
    return send_global(client, fn, handle, channel_type, false, __func__);
}
