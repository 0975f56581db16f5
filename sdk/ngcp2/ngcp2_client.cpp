// The client record, its request slots, and sending with the connection rules.
#include "ngcp2/ngcp2_client_private.h"

#include "platform/zup_assert.h"
#include "socket/zup_clock.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// Loop-mode entry into ngcp2_client_process. No next action time is asked for, because the loop's
// timers keep the deadlines.
void socket_readable(int cause, zup_socket_t, int, void* context)
{
    if (cause != 0)
        return;
    (void)ngcp2_client_process(static_cast<ngcp2_client*>(context), nullptr);
}

// Each slot gets a back pointer and its own position, so a request pointer alone is enough to send
// or release it. client->header_version must be set before this runs.
ngcp2_client_request* new_slots(ngcp2_client* client, uint16_t count)
{
    auto* slots = new (std::nothrow) ngcp2_client_request[count];
    if (!slots)
        return nullptr;
    for (uint16_t i = 0; i < count; ++i) {
        // Clearing raw bytes is valid only while the slot type stays trivial; a member with a
        // constructor would be overwritten.
        std::memset(&slots[i], 0, sizeof slots[i]);
        slots[i].client = client;
        slots[i].index = i;
        slots[i].state = NGCP2_CLIENT_REQUEST_STATE_INACTIVE;
        ngcp2_message_prepare(&slots[i].message, client->header_version);
        if (client->header_version == 2)
            ngcp2_message_set_instance_id(&slots[i].message, &client->client_id);
    }
    return slots;
}

// Which requests the connection state allows (only when the service expects Connect first).
zup_error_t opcode_ok(const ngcp2_client* client, uint16_t opcode)
{
    // Without connect_required, sending a request never moves the state out of DISCONNECTED, so
    // ordinary requests are not checked against it, and Connect and Disconnect are refused as
    // parameter errors.
    if (!client->connect_required)
        return opcode == NGCP2_OPCODE_CONNECT || opcode == NGCP2_OPCODE_DISCONNECT ? ZUP_ERR_INVALIDPARAMETER
                                                                                   : ZUP_ERR_SUCCESS;
    switch (opcode) {
    case NGCP2_OPCODE_CONNECT:
        return client->state == NGCP2_CLIENT_STATE_DISCONNECTED ? ZUP_ERR_SUCCESS : ZUP_ERR_INVALIDSTATE;
    // Also allowed while CONNECTING, so a pending connect can be abandoned, and again while
    // DISCONNECTING.
    case NGCP2_OPCODE_DISCONNECT:
        return client->state != NGCP2_CLIENT_STATE_DISCONNECTED ? ZUP_ERR_SUCCESS : ZUP_ERR_INVALIDSTATE;
    default:
        return client->state == NGCP2_CLIENT_STATE_CONNECTED ? ZUP_ERR_SUCCESS : ZUP_ERR_INVALIDSTATE;
    }
}

} // namespace

zup_log_t* ngcp2_client_log(const ngcp2_client* client)
{
    return client->env ? client->env->log : nullptr;
}

void ngcp2_client_fire(ngcp2_client* client, uint32_t flags, ngcp2_client_request* request,
                       const ngcp2_message* message, int error)
{
    if (!client->event_cb)
        return;
    const ngcp2_client_event_info info{flags, request, message, error};
    client->event_cb(client, &info);
}

// The state is set before the callback, so the callback may already send a new Connect, which
// opcode_ok accepts only in DISCONNECTED. Active slots are not released here; their owners must
// cancel them.
void ngcp2_client_drop(ngcp2_client* client, uint32_t flags, int error)
{
    client->state = NGCP2_CLIENT_STATE_DISCONNECTED;
    ngcp2_client_fire(client, flags, nullptr, nullptr, error);
}

ngcp2_client* ngcp2_client_new(zup_env* env, int loop_mode, int header_version, uint16_t request_limit)
{
    if (loop_mode && (!env || !env->loop))
        return nullptr;
    auto* client = new (std::nothrow) ngcp2_client;
    if (!client)
        return nullptr;
    std::memset(client, 0, sizeof *client);
    client->env = env;
    client->loop_mode = loop_mode;
    client->state = NGCP2_CLIENT_STATE_DISCONNECTED;
    client->header_version = header_version;
    client->socket = ZUP_SOCKET_INVALID;
    zup_sockaddr_init_null(&client->server_address);
    ngcp2_message_prepare(&client->keepalive, header_version);
    ngcp2_message_prepare(&client->recv_message, header_version);
    client->num_requests = request_limit ? request_limit : 1;
    client->requests = new_slots(client, client->num_requests);
    // Nothing is registered with the loop yet, so a plain delete is enough.
    if (!client->requests) {
        delete client;
        return nullptr;
    }
    return client;
}

void ngcp2_client_delete(ngcp2_client* client)
{
    if (!client)
        return;
    // Unhooking comes first: the loop holds the client as callback context, and an event after the
    // delete would use freed memory.
    ngcp2_client_terminate(client);
    delete[] client->requests;
    delete client;
}

zup_error_t ngcp2_client_initialise(ngcp2_client* client, const orvik_instance_id* client_id, zup_socket_t socket,
                                    int connect_required, int disconnect_waits, const zup_sockaddr* server_address)
{
    if (!client || !zup_socket_is_valid(socket))
        return ZUP_ERR_INVALIDPARAMETER;
    if (client_id) {
        client->client_id = *client_id;
    } else {
        // Without a caller's id, the local port tells clients on one host apart. When the name
        // lookup fails, the process id stays 0.
        std::memset(&client->client_id, 0, sizeof client->client_id);
        zup_sockaddr local;
        if (zup_socket_get_name(socket, &local) == ZUP_ERR_SUCCESS)
            client->client_id.process_id = zup_sockaddr_port(&local);
    }
    client->connect_required = connect_required;
    client->disconnect_waits = disconnect_waits;
    client->socket = socket;
    // The flag chooses between sendto and a plain send in ngcp2_client_send_message. Without an
    // address the caller's socket must already be connected.
    if (server_address) {
        client->server_address = *server_address;
        client->flags |= NGCP2_CLIENT_FLAG_SERVER_ADDRESS;
    } else {
        zup_sockaddr_init_null(&client->server_address);
        client->flags &= ~NGCP2_CLIENT_FLAG_SERVER_ADDRESS;
    }
    if (client->header_version == 2) {
        // The slots were prepared before this id was known, so a version 2 header needs it set
        // again. The keepalive message gets it in ngcp2_client_set_keepalives, which therefore
        // belongs after this call.
        for (uint16_t i = 0; i < client->num_requests; ++i)
            ngcp2_message_set_instance_id(&client->requests[i].message, &client->client_id);
    }
    if (client->loop_mode) {
        zup_error_t error =
            zup_event_loop_socket_add(client->env->loop, socket, ZUP_SOCKET_EVENT_READ, socket_readable, client);
        if (error)
            return error;
    }
    char id[ORVIK_INSTANCE_ID_STRING_SIZE];
    zup_log(ngcp2_client_log(client), ZUP_LOGLEVEL_DEBUG, "%s: Client id is now %s\n", __func__,
            orvik_instance_id_to_string(&client->client_id, id));
    return ZUP_ERR_SUCCESS;
}

zup_error_t ngcp2_client_set_keepalives(ngcp2_client* client, uint16_t message_version, const zup_utime* send_interval,
                                        const zup_utime* recv_timeout)
{
    if (!client || !send_interval || !recv_timeout || message_version == 0)
        return ZUP_ERR_INVALIDPARAMETER;
    // Set before the timers are armed, so that ngcp2_client_terminate removes the send timer even
    // when arming the receive timer fails.
    client->flags |= NGCP2_CLIENT_FLAG_KEEPALIVES;
    client->send_interval = *send_interval;
    client->recv_timeout = *recv_timeout;
    ngcp2_message_init_request(&client->keepalive, message_version, NGCP2_OPCODE_NULL);
    if (client->header_version == 2)
        ngcp2_message_set_instance_id(&client->keepalive, &client->client_id);
    // Both deadlines count from now, so with a receive timeout of 5 s the service has 5 s from
    // here to be heard.
    zup_clock_get(&client->last_send);
    client->last_recv = client->last_send;
    if (client->loop_mode)
        return ngcp2_client_arm_keepalive_timers(client);
    return ZUP_ERR_SUCCESS;
}

// A second call finds an invalid socket and null timer pointers and removes nothing. The loop
// needs the old socket value for the removal, so the field is cleared last.
void ngcp2_client_terminate(ngcp2_client* client)
{
    if (!client)
        return;
    if (client->loop_mode && zup_socket_is_valid(client->socket))
        (void)zup_event_loop_socket_remove(client->env->loop, client->socket, ZUP_SOCKET_EVENT_READ);
    if (client->loop_mode && (client->flags & NGCP2_CLIENT_FLAG_KEEPALIVES))
        ngcp2_client_remove_keepalive_timers(client);
    client->socket = ZUP_SOCKET_INVALID;
    client->seqnum = 0;
}

int ngcp2_client_get_state(const ngcp2_client* client)
{
    return client ? client->state : NGCP2_CLIENT_STATE_DISCONNECTED;
}

void* ngcp2_client_get_context(const ngcp2_client* client)
{
    return client ? client->context : nullptr;
}

void ngcp2_client_set_context(ngcp2_client* client, void* context)
{
    if (client)
        client->context = context;
}

ngcp2_client_event_fn ngcp2_client_get_event_cb(const ngcp2_client* client)
{
    return client ? client->event_cb : nullptr;
}

void ngcp2_client_set_event_cb(ngcp2_client* client, ngcp2_client_event_fn fn)
{
    if (client)
        client->event_cb = fn;
}

uint16_t ngcp2_client_get_request_limit(const ngcp2_client* client)
{
    return client ? client->num_requests : 0;
}

uint16_t ngcp2_client_num_requests_pending(const ngcp2_client* client)
{
    // Counts slots handed out, including those allocated but not sent yet.
    return client ? client->num_active : 0;
}

int ngcp2_client_is_sleeping(const ngcp2_client* client)
{
    return client ? client->sleeping : 0;
}

zup_error_t ngcp2_client_set_request_limit(ngcp2_client* client, uint16_t limit)
{
    if (!client)
        return ZUP_ERR_INVALIDPARAMETER;
    if (client->state != NGCP2_CLIENT_STATE_DISCONNECTED)
        return ZUP_ERR_INVALIDSTATE;
    if (limit == 0)
        limit = 1;
    if (limit == client->num_requests)
        return ZUP_ERR_SUCCESS;
    // The new array is made before the old one is freed, so running out of memory leaves the
    // client as it was. After success, request pointers obtained earlier refer to freed slots.
    ngcp2_client_request* slots = new_slots(client, limit);
    if (!slots)
        return ZUP_ERR_NOMEMORY;
    delete[] client->requests;
    client->requests = slots;
    client->num_requests = limit;
    client->num_active = 0;
    return ZUP_ERR_SUCCESS;
}

// The slot's message is not reset here, so it still holds what its previous user left until the
// caller fills it in.
zup_error_t ngcp2_client_allocate_request(ngcp2_client* client, ngcp2_client_request** request)
{
    if (!client || !request)
        return ZUP_ERR_INVALIDPARAMETER;
    if (client->num_active >= client->num_requests)
        return ZUP_ERR_NOBUFS;
    for (uint16_t i = 0; i < client->num_requests; ++i) {
        if (client->requests[i].state == NGCP2_CLIENT_REQUEST_STATE_INACTIVE) {
            client->requests[i].state = NGCP2_CLIENT_REQUEST_STATE_ACTIVE;
            ++client->num_active;
            *request = &client->requests[i];
            return ZUP_ERR_SUCCESS;
        }
    }
    // Reached only when num_active and the slot states disagree, since a count below the limit
    // implies an inactive slot.
    return ZUP_ERR_NOTFOUND;
}

// Returns the slot whatever its state, so code walking the slots must test
// ngcp2_client_request_is_active.
ngcp2_client_request* ngcp2_client_request_at_index(ngcp2_client* client, uint16_t i)
{
    return client && i < client->num_requests ? &client->requests[i] : nullptr;
}

void ngcp2_client_request_release(ngcp2_client_request* request)
{
    // The state test makes a second release do nothing; without it num_active would drop twice for
    // one slot and could wrap from 0 to 65535. A slot handed out again in between passes the test,
    // so forget the pointer after releasing it.
    if (!request || request->state != NGCP2_CLIENT_REQUEST_STATE_ACTIVE)
        return;
    request->state = NGCP2_CLIENT_REQUEST_STATE_INACTIVE;
    --request->client->num_active;
}

void ngcp2_client_request_cancel(ngcp2_client_request* request)
{
    ngcp2_client_request_release(request);
}

uint16_t ngcp2_client_request_get_index(const ngcp2_client_request* request)
{
    // The pointer is not checked here, unlike in ngcp2_client_request_is_active, so it must not be
    // null.
    return request->index;
}

int ngcp2_client_request_is_active(const ngcp2_client_request* request)
{
    return request && request->state == NGCP2_CLIENT_REQUEST_STATE_ACTIVE;
}

ngcp2_message* ngcp2_client_request_get_message(ngcp2_client_request* request)
{
    return &request->message;
}

const ngcp2_message* ngcp2_client_request_get_const_message(const ngcp2_client_request* request)
{
    return &request->message;
}

zup_error_t ngcp2_client_send_message(ngcp2_client* client, ngcp2_message* message)
{
    if (!client || !message)
        return ZUP_ERR_INVALIDPARAMETER;
    // The number is used up even if the send fails, so a retry goes out under a new one. 0xffff is
    // followed by 0.
    ngcp2_message_set_seqnum(message, client->seqnum);
    client->seqnum = static_cast<uint16_t>(client->seqnum + 1);
    size_t length = ngcp2_message_get_size(message);
    if (length > NGCP2_MAX_PACKET_SIZE)
        length = NGCP2_MAX_PACKET_SIZE;
    zup_log(ngcp2_client_log(client), ZUP_LOGLEVEL_DEBUG,
            "%s: sending message (seqnum=0x%04x, opcode=0x%04x len=0x%04zx)\n", __func__,
            ngcp2_message_get_seqnum(message), ngcp2_message_get_opcode(message), length);
    const uint8_t* packet = ngcp2_message_get_const_packet(message);
    if (client->flags & NGCP2_CLIENT_FLAG_SERVER_ADDRESS)
        return zup_socket_sendto(client->socket, packet, &length, &client->server_address);
    return zup_socket_send_non_blocking(client->socket, packet, &length);
}

zup_error_t ngcp2_client_request_send(ngcp2_client_request* request)
{
    if (!request)
        return ZUP_ERR_INVALIDPARAMETER;
    ngcp2_client* client = request->client;
    const uint16_t opcode = ngcp2_message_get_opcode(&request->message);
    // A request refused by the connection rules gives its slot back here, whereas an ordinary send
    // failure further down leaves the slot active for its owner to resend or release.
    zup_error_t error = opcode_ok(client, opcode);
    if (error) {
        ngcp2_client_request_release(request);
        return error;
    }
    ZUP_ASSERT(ngcp2_message_get_status(&request->message) == NGCP2_SC_REQUEST);
    error = ngcp2_client_send_message(client, &request->message);
    if (error) {
        // A Disconnect to a service that is gone has done its work.
        if (opcode == NGCP2_OPCODE_DISCONNECT && (error == ZUP_ERR_CONNREFUSED || error == ZUP_ERR_CONNRESET)) {
            // Released before the event, so the callback can allocate the slot again. The event
            // carries error 0 because the disconnect counts as completed.
            ngcp2_client_request_release(request);
            ngcp2_client_drop(client, NGCP2_CLIENT_EVENT_STATE_CHANGED, 0);
            return ZUP_ERR_SUCCESS;
        }
        return error;
    }
    if (opcode == NGCP2_OPCODE_CONNECT && client->connect_required) {
        // The state moves before the callback runs, so the callback reads CONNECTING. The slot
        // stays active to wait for the response.
        client->state = NGCP2_CLIENT_STATE_CONNECTING;
        ngcp2_client_fire(client, NGCP2_CLIENT_EVENT_STATE_CHANGED, request, nullptr, 0);
    } else if (opcode == NGCP2_OPCODE_DISCONNECT && client->connect_required) {
        // With disconnect_waits the slot stays active and the state rests at DISCONNECTING until
        // the answer. Otherwise the slot is already free when the callback gets its pointer, which
        // then only identifies the request.
        if (client->disconnect_waits) {
            client->state = NGCP2_CLIENT_STATE_DISCONNECTING;
        } else {
            ngcp2_client_request_release(request);
            client->state = NGCP2_CLIENT_STATE_DISCONNECTED;
        }
        ngcp2_client_fire(client, NGCP2_CLIENT_EVENT_STATE_CHANGED, request, nullptr, 0);
    }
    // A request that went out does the work of a keepalive, so the next Null request is put off by
    // a full interval.
    if (client->flags & NGCP2_CLIENT_FLAG_KEEPALIVES)
        ngcp2_client_keepalive_restart(client);
    return ZUP_ERR_SUCCESS;
}

zup_error_t ngcp2_client_get_next_action_time(const ngcp2_client* client, zup_utime* time)
{
    if (!client || !time)
        return ZUP_ERR_INVALIDPARAMETER;
    // Zero tells the owner that no deadline needs its call: in loop mode the timers see to it, and
    // without keepalives nothing falls due.
    if (!client->loop_mode && (client->flags & NGCP2_CLIENT_FLAG_KEEPALIVES))
        *time = client->next_action;
    else
        *time = ZUP_UTIME_ZERO;
    return ZUP_ERR_SUCCESS;
}
