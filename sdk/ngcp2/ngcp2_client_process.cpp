// Receiving: every waiting datagram is checked, refreshes the keepalive clock, and goes to the
// callback as an event or as the response of the active request with its sequence number.
#include "ngcp2/ngcp2_client_private.h"

#include "platform/zup_error.h"

namespace {

// The state test comes first because a slot that is no longer active can still hold a message with
// an old sequence number, which must not match. All num_requests slots are scanned, and the first
// match wins. Null is an ordinary result: process_message then tests the number against the
// keepalive.
ngcp2_client_request* active_request_with_seqnum(ngcp2_client* client, uint16_t seqnum)
{
    for (uint16_t i = 0; i < client->num_requests; ++i) {
        ngcp2_client_request* request = &client->requests[i];
        if (request->state == NGCP2_CLIENT_REQUEST_STATE_ACTIVE &&
            ngcp2_message_get_seqnum(&request->message) == seqnum)
            return request;
    }
    return nullptr;
}

// Connect and Disconnect responses reach the callback twice: once while their slot is still
// active, and again after it was released.
void deliver_twice(ngcp2_client* client, uint32_t flags, ngcp2_client_request* request, const ngcp2_message* message)
{
    // Both calls get the same flags, so a callback sees STATE_CHANGED twice for a single
    // transition and must not count transitions by it.
    ngcp2_client_fire(client, flags, request, message, 0);
    ngcp2_client_request_release(request);
    ngcp2_client_fire(client, flags, request, message, 0);
}

// Connect and Disconnect answers may change the client state before the callback runs, so the
// callback already finds the new state. Other answers release their slot and fire once.
void process_response(ngcp2_client* client, ngcp2_client_request* request, const ngcp2_message* message)
{
    uint32_t flags = NGCP2_CLIENT_EVENT_RESPONSE;
    // The opcode comes from the stored request and the status from the answer: what was asked
    // decides how the answer is handled. It has to be read while the slot is still held.
    const uint16_t opcode = ngcp2_message_get_opcode(&request->message);
    if (opcode == NGCP2_OPCODE_CONNECT) {
        // Only a client still in CONNECTING takes its state from this answer. A Connect response
        // that arrives after a drop is delivered without STATE_CHANGED and does not bring the
        // connection back.
        if (client->state == NGCP2_CLIENT_STATE_CONNECTING) {
            flags |= NGCP2_CLIENT_EVENT_STATE_CHANGED;
            client->state = ngcp2_message_get_status(message) == NGCP2_SC_RESPONSE ? NGCP2_CLIENT_STATE_CONNECTED
                                                                                   : NGCP2_CLIENT_STATE_DISCONNECTED;
        }
        deliver_twice(client, flags, request, message);
        return;
    }
    if (opcode == NGCP2_OPCODE_DISCONNECT) {
        // When the client is already DISCONNECTED the response is still delivered, but without
        // STATE_CHANGED.
        if (client->state != NGCP2_CLIENT_STATE_DISCONNECTED) {
            flags |= NGCP2_CLIENT_EVENT_STATE_CHANGED;
            client->state = NGCP2_CLIENT_STATE_DISCONNECTED;
        }
        deliver_twice(client, flags, request, message);
        return;
    }
    // A request answered before the connection is up stays pending.
    if (client->connect_required && client->state != NGCP2_CLIENT_STATE_CONNECTED)
        return;
    // Released before the callback, so the callback runs with the slot already given back. The
    // answer itself sits in the client's receive message, not in the slot.
    ngcp2_client_request_release(request);
    ngcp2_client_fire(client, flags, request, message, 0);
}

// What the datagram in the receive buffer is, once it passed the checks.
void process_message(ngcp2_client* client, const ngcp2_message* message)
{
    const uint16_t status = ngcp2_message_get_status(message);
    zup_log_t* log = ngcp2_client_log(client);
    // A NOT_CONNECTED status does not count as a sign of life, so the silence deadline keeps
    // running while the service answers only that.
    if ((client->flags & NGCP2_CLIENT_FLAG_KEEPALIVES) && status != NGCP2_SC_NOT_CONNECTED)
        ngcp2_client_keepalive_heard(client);
    if (status == NGCP2_SC_EVENT) {
        // Events that arrive in any other state are dropped silently, though they have already
        // refreshed the keepalive clock above.
        if (client->state == NGCP2_CLIENT_STATE_CONNECTED)
            ngcp2_client_fire(client, NGCP2_CLIENT_EVENT_MESSAGE, nullptr, message, 0);
        return;
    }
    const uint16_t seqnum = ngcp2_message_get_seqnum(message);
    ngcp2_client_request* request = active_request_with_seqnum(client, seqnum);
    // Active requests are matched before the keepalive. keepalive_sent guards the second test:
    // until a keepalive has gone out, keepalive_seqnum means nothing and could match by chance. A
    // keepalive answer needs only a log line, since its arrival has already moved the deadline.
    if (request) {
        process_response(client, request, message);
    } else if ((client->flags & NGCP2_CLIENT_FLAG_KEEPALIVES) && client->keepalive_sent &&
               seqnum == client->keepalive_seqnum) {
        zup_log(log, ZUP_LOGLEVEL_VERBOSE, "%s: Got a keepalive response\n", "ngcp2_client_process");
    } else {
        zup_log(log, ZUP_LOGLEVEL_INFO,
                "%s: No active request for non-event message with seqnum 0x%04x: ignoring message\n",
                "ngcp2_client_process", seqnum);
    }
}

} // namespace

// Loops until the socket reports TIMEDOUT, which is the normal way out and gives SUCCESS. Every
// datagram lands in the same recv_message, so what a callback is given is overwritten by the next
// receive. *next is written only on the timeout path; after a receive error it keeps the caller's
// value.
zup_error_t ngcp2_client_process(ngcp2_client* client, zup_utime* next)
{
    if (!client)
        return ZUP_ERR_INVALIDPARAMETER;
    zup_log_t* log = ngcp2_client_log(client);
    zup_log(log, ZUP_LOGLEVEL_VERBOSE, "%s: starting\n", __func__);
    ngcp2_message* message = &client->recv_message;
    const bool from_server_only = client->flags & NGCP2_CLIENT_FLAG_SERVER_ADDRESS;
    for (;;) {
        // Set again on each pass because the receive call replaces the capacity with the
        // datagram's length.
        size_t received = NGCP2_MAX_PACKET_SIZE;
        zup_sockaddr source;
        zup_sockaddr_init_null(&source);
        zup_error_t error = from_server_only ? zup_socket_recvfrom(client->socket, message->packet, &received, &source)
                                             : zup_socket_recv(client->socket, message->packet, &received);
        if (error == ZUP_ERR_TIMEDOUT) {
            zup_log(log, ZUP_LOGLEVEL_VERBOSE, "%s: timed out\n", __func__);
            if (next)
                *next = ZUP_UTIME_ZERO;
            // Outside loop mode this call also does the keepalive work, and *next becomes the time
            // of the next action. In loop mode, without the keepalive flag or when not connected,
            // *next stays zero.
            if (!client->loop_mode && (client->flags & NGCP2_CLIENT_FLAG_KEEPALIVES) &&
                client->state == NGCP2_CLIENT_STATE_CONNECTED) {
                error = ngcp2_client_check_keepalives(client);
                if (error)
                    return error;
                if (next)
                    *next = client->next_action;
            }
            return ZUP_ERR_SUCCESS;
        }
        // Linux reports the host's refusal of our datagrams (no one on the service's port) as
        // ECONNREFUSED on the next receive: the service is gone.
        if (error == ZUP_ERR_CONNRESET || error == ZUP_ERR_CONNREFUSED) {
            zup_log(log, ZUP_LOGLEVEL_ERROR, "%s: error recving (CONNRESET): disconnecting\n", __func__);
            // Both errors are reported as CONNRESET, to the callback and to the caller alike, so
            // one code covers a lost service.
            ngcp2_client_drop(client, NGCP2_CLIENT_EVENT_STATE_CHANGED, ZUP_ERR_CONNRESET);
            return ZUP_ERR_CONNRESET;
        }
        // Other receive errors go back to the caller without changing the client state.
        if (error) {
            char text[ZUP_ERROR_MESSAGE_SIZE];
            zup_log(log, ZUP_LOGLEVEL_ERROR, "%s: error recving: %s\n", __func__, zup_error_message(error, text));
            return error;
        }
        char source_text[64] = "";
        if (from_server_only)
            zup_sockaddr_to_string(&source, source_text, sizeof source_text);
        zup_log(log, ZUP_LOGLEVEL_VERBOSE, "%s: read a message (size=%u source=%s\n", __func__,
                static_cast<unsigned>(received), source_text);
        if (from_server_only && !zup_sockaddr_equal(&source, &client->server_address)) {
            char server_text[64];
            zup_sockaddr_to_string(&client->server_address, server_text, sizeof server_text);
            zup_log(log, ZUP_LOGLEVEL_WARNING, "%s: not from server (server=%s address=%s)\n", __func__, server_text,
                    source_text);
            continue;
        }
        const uint16_t head_size = ngcp2_message_get_head_size(message);
        // This test must precede the size test: with less than a head received, the size field
        // could be left over from an earlier datagram in the same buffer.
        if (received < head_size) {
            zup_log(log, ZUP_LOGLEVEL_WARNING, "%s: message too small (%u < %u)\n", __func__,
                    static_cast<unsigned>(received), static_cast<unsigned>(head_size));
            continue;
        }
        // The match must be exact: with 30 bytes received, a size field of 28 or of 32 drops the
        // datagram. Dropped datagrams never reach process_message, so they do not refresh the
        // keepalive clock.
        if (ngcp2_message_get_size(message) != received) {
            zup_log(log, ZUP_LOGLEVEL_WARNING, "%s: invalid size in message (msg=%u, recved=%u)\n", __func__,
                    static_cast<unsigned>(ngcp2_message_get_size(message)), static_cast<unsigned>(received));
            continue;
        }
        process_message(client, message);
    }
}
