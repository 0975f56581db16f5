// The client's receive pass: one IPC datagram, the channel sockets and, without an event loop, the
// timed actions; responses matched to their handles, and the Connect response.
#include "conmon_client_private.h"

#include "socket/zup_clock.h"

#include <cstring>

namespace {

// Runs one pass of the client's input. conmon_client_process_sockets reads at most one IPC
// datagram, then the channel sockets and, when no event loop is attached, handles overdue timers
// and request deadlines. conmon_client_process_message validates the datagram, hands events on,
// and matches other messages by sequence number to the connection handle or an active request. A
// Connect answer has its own path, which stores the connection data, opens the channels and moves
// the state on. Without an event loop the owner must keep calling in, because the timed work is
// then done during these passes.
conmon_client_request_handle* find_handle(conmon_client* client, uint16_t seqnum)
{
    if (client->connection_handle.active && client->connection_handle.seqnum == seqnum)
        return &client->connection_handle;
    if (!client->handles)
        return nullptr;
    // Inactive slots are skipped whatever sequence number they still hold, so a late answer is not
    // matched to a finished request.
    for (uint32_t i = 0; i < client->request_limit; ++i)
        if (client->handles[i].active && client->handles[i].seqnum == seqnum)
            return &client->handles[i];
    return nullptr;
}

void open_channels(conmon_client* client)
{
    char error_text[ZUP_ERROR_MESSAGE_SIZE];
    zup_error_t result = conmon_client_lookup_interfaces(client);
    if (result != ZUP_ERR_SUCCESS) {
        zup_log(conmon_client_log(client), ZUP_LOGLEVEL_WARNING, "%s: Error initialising interfaces: %s\n",
                "conmon_client_handle_connect_response", zup_error_message(result, error_text));
        // Without interfaces no channel sockets are opened, but nothing is reported back, so the
        // connection itself still goes ahead.
        return;
    }
    result = conmon_channels_initialise(client->channels);
    if (result != ZUP_ERR_SUCCESS)
        zup_log(conmon_client_log(client), ZUP_LOGLEVEL_WARNING, "%s: Error initialising channel sockets: %s\n",
                "conmon_client_handle_connect_response", zup_error_message(result, error_text));
    conmon_channels_on_address_change(client->channels);
}

// The Connect response; answers whether the connection time-out is to be re-armed.
zup_error_t handle_connect_response(conmon_client* client, conmon_client_request_handle* handle, int* rearm)
{
    const uint8_t* msg = client->received;
    const uint16_t status = conmon_ipc_get_status(msg) & CONMON_IPC_STATUS_MASK;
    const uint16_t version = conmon_ipc_get_version(msg);
    // Retries only when the client spoke 1.4 or newer and the answer is older than 1.4. The
    // version is then lowered beneath 1.4, so a second INVALID_SIZE fails this test and is treated
    // as an ordinary refusal instead of looping.
    if (status == CONMON_IPC_STATUS_INVALID_SIZE && client->config.ipc_version >= CONMON_IPC_VERSION_1_4 &&
        version < CONMON_IPC_VERSION_1_4) {
        // An older service: speak its version from now on and connect again in its layout.
        client->config.ipc_version = version;
        // Saved before the handle is wiped, so the second attempt can still complete with the
        // caller's original callback.
        const conmon_client_response_fn completion = client->connection_handle.callback;
        std::memset(&client->connection_handle, 0, sizeof client->connection_handle);
        std::memset(client->request, 0, CONMON_CLIENT_IPC_BUFFER_SIZE);
        conmon_ipc_write_connect_request(client->request, version, 0, client->config.name,
                                         client->auto_connect ? 10 : 0);
        const zup_error_t result = conmon_client_send_connection(client, completion);
        *rearm = result != ZUP_ERR_SUCCESS;
        return result;
    }
    // Must precede the reading below: an answer matched to an ordinary request would otherwise
    // overwrite the data of the live connection.
    if (status == CONMON_IPC_STATUS_RESPONSE && handle != &client->connection_handle) {
        zup_log(conmon_client_log(client), ZUP_LOGLEVEL_NOTICE, "%s: connection handle mismatch, ignoring message!\n",
                __func__);
        return ZUP_ERR_SUCCESS;
    }
    if (status == CONMON_IPC_STATUS_RESPONSE) {
        conmon_ipc_read_connect_response(msg, &client->server_flags, &client->server_version, &client->server_build,
                                         client->device_name, client->dns_domain_name, &client->instance_id,
                                         &client->networks);
        if (client->networks.count > CONMON_MAX_NETWORKS)
            client->networks.count = CONMON_MAX_NETWORKS;
        conmon_channels_set_instance_id(client->channels, &client->instance_id);
        open_channels(client);
    }
    if (client->auto_connect) {
        // Released with notify 0, because the outcome of an automatic connection is reported
        // through the state change that follows.
        conmon_client_release_connection_handle(client, ZUP_ERR_SUCCESS, 0);
        if (status == CONMON_IPC_STATUS_RESPONSE) {
            conmon_client_to_state(client, CONMON_CLIENT_CONNECTED, 1, __func__, "auto-connection completed");
        } else {
            conmon_client_close_socket(client, 0, 1);
            conmon_client_to_state(client, CONMON_CLIENT_RECONNECT_PENDING, 1, __func__, "auto-connection failed");
        }
    } else {
        // The state moves before the handle is released, so a completion callback already finds
        // the client connected. A refusal changes no state here; its error is passed to the
        // release.
        if (status == CONMON_IPC_STATUS_RESPONSE)
            conmon_client_to_state(client, CONMON_CLIENT_CONNECTED, 1, __func__, "manual connection completed");
        conmon_client_release_connection_handle(client, conmon_ipc_status_to_error(status), 1);
    }
    return ZUP_ERR_SUCCESS;
}

} // namespace

zup_error_t conmon_client_process_message(conmon_client* client, size_t length)
{
    zup_log_t* log = conmon_client_log(client);
    const uint8_t* msg = client->received;
    const uint16_t validation = conmon_ipc_validate(msg, length);
    // A message that fails validation is dropped before its fields are used. It does not re-arm
    // the connection time-out, so it does not count as a sign that the service is alive.
    if (validation != 0) {
        zup_log(log, ZUP_LOGLEVEL_ERROR, "%s: Error validating: %s!\n", __func__,
                conmon_ipc_status_to_string(validation));
        return ZUP_ERR_INVALIDDATA;
    }
    const uint16_t status = conmon_ipc_get_status(msg) & CONMON_IPC_STATUS_MASK;
    if (status == CONMON_IPC_STATUS_EVENT) {
        conmon_client_handle_event(client);
        conmon_client_rearm_timeout(client);
        return ZUP_ERR_SUCCESS;
    }
    const uint16_t seqnum = conmon_ipc_get_seqnum(msg);
    const uint16_t opcode = conmon_ipc_get_opcode(msg);
    conmon_client_request_handle* handle = find_handle(client, seqnum);
    // This can be a late answer whose request is already gone. It still shows that the service is
    // responding, so the time-out is re-armed.
    if (!handle) {
        zup_log(log, ZUP_LOGLEVEL_INFO, "%s: Unhandled response seqnum=0x%04x opcode=0x%04x\n", __func__, seqnum,
                opcode);
        conmon_client_rearm_timeout(client);
        return ZUP_ERR_SUCCESS;
    }
    // The request ends at once with INVALIDDATA instead of waiting for its deadline. The
    // connection handle has its own release call because it is not part of the handles array.
    if (handle->opcode != opcode) {
        zup_log(log, ZUP_LOGLEVEL_ERROR, "%s: Response seqnum=0x%04x has opcode 0x%04x, expected 0x%04x\n", __func__,
                seqnum, opcode, handle->opcode);
        if (handle == &client->connection_handle)
            conmon_client_release_connection_handle(client, ZUP_ERR_INVALIDDATA, 1);
        else
            conmon_client_complete(client, handle, ZUP_ERR_INVALIDDATA);
        conmon_client_rearm_timeout(client);
        return ZUP_ERR_INVALIDDATA;
    }
    zup_error_t result = ZUP_ERR_SUCCESS;
    int rearm = 1;
    // A Null answer on the connection handle has no result to hand on, so clearing the handle is
    // enough to end the request.
    if (opcode == CONMON_IPC_OPCODE_NULL && handle == &client->connection_handle)
        std::memset(&client->connection_handle, 0, sizeof client->connection_handle);
    else if (opcode == CONMON_IPC_OPCODE_CONNECT)
        result = handle_connect_response(client, handle, &rearm);
    else
        conmon_client_handle_answer(client, handle);
    if (rearm)
        conmon_client_rearm_timeout(client);
    return result;
}

zup_error_t conmon_client_process(conmon_client* client)
{
    return conmon_client_process_sockets(client, nullptr, nullptr);
}

zup_error_t conmon_client_process_sockets(conmon_client* client, const orvik_sockets* ready, zup_utime* next_action)
{
    (void)ready;
    zup_log_t* log = conmon_client_log(client);
    char error_text[ZUP_ERROR_MESSAGE_SIZE];
    zup_error_t result = ZUP_ERR_SUCCESS;
    bool ended = false;
    // Without a socket only the read is skipped; channels and timers below still run, which a
    // client waiting to reconnect without an event loop depends on.
    if (zup_socket_is_valid(client->socket)) {
        size_t length = sizeof client->received;
        result = zup_socket_recv(client->socket, client->received, &length);
        if (result == ZUP_ERR_SUCCESS) {
            (void)conmon_client_process_message(client, length);
        } else if (result == ZUP_ERR_TIMEDOUT) {
            result = ZUP_ERR_SUCCESS;
        } else if (result == ZUP_ERR_INTERRUPTED) {
            // INTERRUPTED goes back to the caller as it is, unlogged, and the channels and
            // connection timers are left for a later pass.
            ended = true;
        } else if ((result == ZUP_ERR_CONNREFUSED || result == ZUP_ERR_CONNRESET) &&
                   client->state == CONMON_CLIENT_CONNECTING) {
            zup_log(log, ZUP_LOGLEVEL_INFO,
                    "%s: Got a CONNREFUSED while waiting for a connect response, aborting connect\n", __func__);
            // The tear-down carries the error, so the call itself reports success. The pass ends
            // here because the sockets have just been closed.
            conmon_client_tear_down(client, 0, result, 1);
            result = ZUP_ERR_SUCCESS;
            ended = true;
        } else if ((result == ZUP_ERR_CONNREFUSED || result == ZUP_ERR_CONNRESET) &&
                   client->state == CONMON_CLIENT_CONNECTED && client->auto_connect) {
            conmon_client_release_connection_handle(client, result, 1);
            conmon_client_tear_down(client, 0, result, 1);
            result = ZUP_ERR_SUCCESS;
            ended = true;
        } else {
            zup_log(log, ZUP_LOGLEVEL_ERROR, "%s: Error reading socket %d: %s\n", __func__, client->socket,
                    zup_error_message(result, error_text));
            ended = true;
        }
    }
    if (!ended) {
        result = conmon_channels_process(client->channels);
        if (result != ZUP_ERR_SUCCESS) {
            zup_log(log, ZUP_LOGLEVEL_ERROR, "%s: Error processing channels: %s\n", __func__,
                    zup_error_message(result, error_text));
            ended = true;
        }
    }
    if (!ended && client->auto_connect && !conmon_client_loop(client)) {
        zup_utime now;
        zup_clock_get(&now);
        // Zero means not armed, and a time is due only once now is past it: one set for 5.0 s is
        // left alone at exactly 5.0 s and acted on at 5.1 s.
        if (zup_utime_nonzero(&client->next_timeout) && zup_utime_compare(&client->next_timeout, &now) < 0) {
            zup_log(log, ZUP_LOGLEVEL_DEBUG, "%s: time to process connection timeout\n", __func__);
            // The action itself re-arms what its new state needs; a failed reconnection waits one interval.
            client->next_timeout = ZUP_UTIME_ZERO;
            conmon_client_timeout_action(client);
            if (!zup_utime_nonzero(&client->next_timeout))
                conmon_client_rearm_timeout(client);
        }
        if (zup_utime_nonzero(&client->next_keepalive) && zup_utime_compare(&client->next_keepalive, &now) < 0) {
            zup_log(log, ZUP_LOGLEVEL_DEBUG, "%s: time to send keepalive\n", __func__);
            client->next_keepalive = ZUP_UTIME_ZERO;
            conmon_client_send_keepalive(client);
            // Still zero means the send set no new time; without this the keepalive would stay
            // unarmed after one failed send.
            if (!zup_utime_nonzero(&client->next_keepalive))
                conmon_client_rearm_keepalive(client);
        }
    }
    // Runs even when the pass ended early, so requests still reach their deadlines after a socket
    // error.
    if (!conmon_client_loop(client))
        conmon_client_expire_requests(client);
    if (next_action)
        (void)conmon_client_get_next_action_time(client, next_action);
    return result;
}
