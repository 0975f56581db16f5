// The client: creation and deletion, the connection with its state machine (manual and
// auto-connect, time-outs, keep-alive, reconnection) and the connection data.
#include "conmon_client_private.h"

#include "env/zup_interface_list.h"
#include "socket/zup_clock.h"
#include "socket/zup_resolve.h"

#include <arpa/inet.h>
#include <cstdlib>
#include <cstring>

namespace {

// Runs the client's datagram connection to its server through four states. An attempt opens the
// socket, sends a connect request and enters CONNECTING; a tear-down closes the socket, forgets
// what the connection had learned and enters RECONNECT_PENDING with auto-connect or NO_CONNECTION
// without. With an event loop, time-outs and keep-alives run on timers; without one, their due
// times are kept for the application to poll. The channel set holds pointers to the client's
// networks and interfaces, so both must stay in place while it lives.
const char* const STATE_NAMES[] = {"NO_CONNECTION", "CONNECTING", "CONNECTED", "RECONNECT_PENDING"};

// Sends when the cause is 0 and otherwise just logs. The next firing is arranged by
// conmon_client_send_connection, which re-arms the keep-alive after a successful send.
void keepalive_fired(int cause, zup_timer_event* event)
{
    auto* client = static_cast<conmon_client*>(zup_timer_event_user(event));
    if (cause != 0) { // 0: the timer fired
        zup_log(conmon_client_log(client), ZUP_LOGLEVEL_DEBUG, "%s: finished (cause != FIRED)\n", __func__);
        return;
    }
    zup_log(conmon_client_log(client), ZUP_LOGLEVEL_DEBUG, "%s: sending keepalive\n", __func__);
    conmon_client_send_keepalive(client);
}

// Leaves the decision to conmon_client_timeout_action, which goes by the state. The same timer
// also measures the pause before a reconnection, so this log line appears when that pause ends
// too.
void timeout_fired(int cause, zup_timer_event* event)
{
    auto* client = static_cast<conmon_client*>(zup_timer_event_user(event));
    if (cause != 0) { // 0: the timer fired
        zup_log(conmon_client_log(client), ZUP_LOGLEVEL_DEBUG, "%s: finished (cause != FIRED)\n", __func__);
        return;
    }
    zup_log(conmon_client_log(client), ZUP_LOGLEVEL_INFO, "%s: connection timed out\n", __func__);
    conmon_client_timeout_action(client);
}

void request_timer_fired(int cause, zup_timer_event* event)
{
    if (cause != 0) // 0: the timer fired
        return;
    // Besides ordinary requests this timer covers a manual connect, whose deadline is set in
    // conmon_client_send_connection.
    conmon_client_expire_requests(static_cast<conmon_client*>(zup_timer_event_user(event)));
}

void socket_ready(int cause, zup_socket_t socket, int type, void* context)
{
    (void)cause;
    auto* client = static_cast<conmon_client*>(context);
    // Without a client there is no log to write to, so the message goes to stderr.
    if (!client) {
        std::fprintf(stderr, "%s: invalid client for socket %u\n", __func__, static_cast<unsigned>(socket));
        return;
    }
    if (type != ZUP_SOCKET_EVENT_READ) {
        zup_log(conmon_client_log(client), ZUP_LOGLEVEL_ERROR, "%s: unhandled event type %u for socket %d\n", __func__,
                static_cast<unsigned>(type), socket);
        return;
    }
    (void)conmon_client_process_sockets(client, nullptr, nullptr);
}

// Arms one of the two timed actions one interval from now.
void rearm(conmon_client* client, zup_timer_event* timer, zup_utime* next, const zup_utime& interval, const char* what)
{
    // A zero interval means that the present state does not use this action. CONNECTING, for
    // example, sets a time-out but no keep-alive, so re-arming the keep-alive there ends here. A
    // manual client uses neither action.
    if (!client->auto_connect || !zup_utime_nonzero(&interval)) {
        zup_log(conmon_client_log(client), ZUP_LOGLEVEL_DEBUG, "%s: not re-arming %s\n", __func__, what);
        return;
    }
    // With a timer the event loop keeps the time and next stays zero. Without one the due time is
    // stored: at time 100 with an interval of 3, next becomes 103.
    if (timer) {
        (void)zup_timer_event_update_recurring(timer, nullptr, &interval);
        return;
    }
    zup_clock_get(next);
    zup_utime_add(next, &interval);
}

// Clears the old state's timing before a new state sets its own. The intervals must go as well as
// the timers, because enter_state sets just those its state uses: the keep-alive interval of
// CONNECTED would otherwise be armed again in RECONNECT_PENDING.
void leave_state(conmon_client* client)
{
    if (client->keepalive_timer)
        (void)zup_timer_event_stop(client->keepalive_timer);
    if (client->timeout_timer)
        (void)zup_timer_event_stop(client->timeout_timer);
    client->next_keepalive = ZUP_UTIME_ZERO;
    client->next_timeout = ZUP_UTIME_ZERO;
    client->keepalive_interval = ZUP_UTIME_ZERO;
    client->timeout_interval = ZUP_UTIME_ZERO;
}

// Gives the new state its intervals and arms them; leave_state must have zeroed the old ones
// first. For RECONNECT_PENDING the time-out is the pause before the next attempt.
void enter_state(conmon_client* client, int state)
{
    switch (state) {
    case CONMON_CLIENT_CONNECTING:
        client->timeout_interval = zup_utime{2, 0};
        break;
    case CONMON_CLIENT_CONNECTED:
        // With a keep-alive every 3 and a time-out of 10, keep-alives fall due at 3, 6 and 9, so
        // there are three chances for an answer before the connection is given up.
        client->timeout_interval = zup_utime{10, 0};
        client->keepalive_interval = zup_utime{3, 0};
        break;
    case CONMON_CLIENT_RECONNECT_PENDING:
        client->timeout_interval = zup_utime{5, 0};
        break;
    // NO_CONNECTION sets nothing, so both intervals stay zero and the two calls below decline to
    // arm anything.
    default:
        break;
    }
    conmon_client_rearm_timeout(client);
    conmon_client_rearm_keepalive(client);
}

// Takes the result of the channel's own initialisation as an argument, so that call runs first. An
// error is passed through with the channel's quota and callback left unset.
zup_error_t initialise_channel(conmon_client* client, conmon_channel_type type, zup_error_t result)
{
    if (result != ZUP_ERR_SUCCESS)
        return result;
    conmon_channel* channel = conmon_channels_get_channel(client->channels, type);
    conmon_channel_set_max_packets_per_process(channel, client->config.max_packets_per_process[type]);
    conmon_channel_set_message_callback(channel, conmon_client_channel_message, client);
    return ZUP_ERR_SUCCESS;
}

// Creates the lists, channels and timers from the configuration. It returns at the first failure
// and leaves what it has made in the client for free_client to release, which works because the
// client starts out zeroed.
zup_error_t build(conmon_client* client)
{
    client->rx_subscriptions = conmon_client_subscriptions_new(CONMON_CLIENT_SUBSCRIPTION_COUNT);
    // The second list is made just when the first one exists, so the single test below covers
    // both.
    client->tx_subscriptions =
        client->rx_subscriptions ? conmon_client_subscriptions_new(CONMON_CLIENT_SUBSCRIPTION_COUNT) : nullptr;
    if (!client->tx_subscriptions)
        return ZUP_ERR_NOMEMORY;
    // The set gets the addresses of the client's own interface and network records, which are
    // still empty now and are filled in later. The final 0 turns multicast loopback off.
    client->channels = conmon_channels_new(client->env, client->interfaces, &client->networks,
                                           client->config.enable_mask & CONMON_CLIENT_SOCKET_CHANNEL_MASK, 0);
    if (!client->channels)
        return ZUP_ERR_NOMEMORY;
    conmon_channels_set_instance_id(client->channels, &client->instance_id);
    const uint32_t mask = client->config.enable_mask;
    if (mask & (1u << CONMON_CHANNEL_TYPE_METERING)) {
        conmon_channel* metering = conmon_channels_get_channel(client->channels, CONMON_CHANNEL_TYPE_METERING);
        zup_error_t result = conmon_channel_initialise_remote_unicast(
            metering, client->config.metering_port, client->tx_subscriptions, client->rx_subscriptions);
        // Metering is the one channel that may fail without failing the client, if the
        // configuration allows it. The client then exists with a metering channel that has no
        // callback.
        if (result != ZUP_ERR_SUCCESS && !client->config.allow_metering_failure)
            return result;
        if (result == ZUP_ERR_SUCCESS)
            (void)initialise_channel(client, CONMON_CHANNEL_TYPE_METERING, result);
    }
    if (mask & (1u << CONMON_CHANNEL_TYPE_SERIAL)) {
        uint32_t group = 0;
        // inet_pton writes the group in network byte order, the form in which it is passed on.
        inet_pton(AF_INET, CONMON_CLIENT_SERIAL_GROUP, &group);
        conmon_channel* serial = conmon_channels_get_channel(client->channels, CONMON_CHANNEL_TYPE_SERIAL);
        const zup_error_t result =
            initialise_channel(client, CONMON_CHANNEL_TYPE_SERIAL,
                               conmon_channel_initialise_remote_multicast(serial, CONMON_CLIENT_SERIAL_PORT, group));
        if (result != ZUP_ERR_SUCCESS)
            return result;
    }
    // The mask bit alone is not enough: if the configured address is not multicast, the channel is
    // left uninitialised and no error is reported.
    if ((mask & (1u << CONMON_CHANNEL_TYPE_VENDOR_BROADCAST)) &&
        zup_inaddr_is_multicast(client->config.vendor_broadcast_address)) {
        conmon_channel* vendor = conmon_channels_get_channel(client->channels, CONMON_CHANNEL_TYPE_VENDOR_BROADCAST);
        const zup_error_t result =
            initialise_channel(client, CONMON_CHANNEL_TYPE_VENDOR_BROADCAST,
                               conmon_channel_initialise_remote_multicast(vendor, CONMON_CLIENT_VENDOR_BROADCAST_PORT,
                                                                          client->config.vendor_broadcast_address));
        if (result != ZUP_ERR_SUCCESS)
            return result;
    }
    // Without a loop the three timers stay null, and rearm takes that as the sign to store due
    // times instead. Here they are just allocated; arming waits for a state change or a request.
    if (zup_event_loop* loop = conmon_client_loop(client)) {
        zup_error_t result = zup_event_loop_timer_alloc(loop, keepalive_fired, client, &client->keepalive_timer);
        if (result != ZUP_ERR_SUCCESS)
            return result;
        result = zup_event_loop_timer_alloc(loop, timeout_fired, client, &client->timeout_timer);
        if (result != ZUP_ERR_SUCCESS)
            return result;
        result = zup_event_loop_timer_alloc(loop, request_timer_fired, client, &client->request_timer);
        if (result != ZUP_ERR_SUCCESS)
            return result;
        (void)zup_timer_event_set_tag(client->request_timer, "conmon_client_new_config", "request timeout");
        (void)zup_timer_event_set_tag(client->keepalive_timer, "conmon_client_new_config", "keepalive send");
        (void)zup_timer_event_set_tag(client->timeout_timer, "conmon_client_new_config", "connection timeout");
    }
    return ZUP_ERR_SUCCESS;
}

// Releases a complete client or one that build left half made. The timers go first, because their
// callbacks carry the client as user pointer. The client's socket is not closed here:
// conmon_client_delete disconnects beforehand, and in conmon_client_new_config no socket has been
// opened yet.
void free_client(conmon_client* client)
{
    if (client->request_timer)
        zup_timer_event_remove(client->request_timer);
    if (client->timeout_timer)
        zup_timer_event_remove(client->timeout_timer);
    if (client->keepalive_timer)
        zup_timer_event_remove(client->keepalive_timer);
    std::free(client->handles);
    conmon_client_subscriptions_delete(client->rx_subscriptions);
    conmon_client_subscriptions_delete(client->tx_subscriptions);
    conmon_channels_delete(client->channels);
    std::free(client);
}

} // namespace

zup_error_t conmon_client_new(zup_env* env, conmon_client** client, const char* name)
{
    conmon_client_config config;
    conmon_client_config_init_defaults(&config, name);
    return conmon_client_new_config(env, &config, client);
}

// Starts from the defaults and then overrides them, so the version given here wins, while a null
// server keeps the default address.
zup_error_t conmon_client_new_extended(zup_env* env, const char* name, const zup_sockaddr* server, uint16_t ipc_version,
                                       conmon_client** client)
{
    conmon_client_config config;
    conmon_client_config_init_defaults(&config, name);
    if (server)
        conmon_client_config_set_server_address(&config, server);
    config.ipc_version = ipc_version;
    return conmon_client_new_config(env, &config, client);
}

// Makes a client without connecting it. The configuration is copied, so the caller may drop its
// own. On failure everything is released and the caller's pointer is left unwritten.
zup_error_t conmon_client_new_config(zup_env* env, const conmon_client_config* config, conmon_client** client)
{
    if (!env || !config || !client)
        return ZUP_ERR_INVALIDPARAMETER;
    auto* made = static_cast<conmon_client*>(std::calloc(1, sizeof(conmon_client)));
    if (!made)
        return ZUP_ERR_NOMEMORY;
    made->env = env;
    made->config = *config;
    // The name may fill its whole array, so the last byte is forced to end the string.
    made->config.name[CONMON_CLIENT_NAME_SIZE - 1] = '\0';
    // Zeroed memory would pass for descriptor 0, and conmon_client_attempt refuses to start while
    // the socket looks valid.
    made->socket = ZUP_SOCKET_INVALID;
    const zup_error_t result = build(made);
    if (result != ZUP_ERR_SUCCESS) {
        free_client(made);
        return result;
    }
    made->state = CONMON_CLIENT_NO_CONNECTION;
    made->request_limit = CONMON_CLIENT_DEFAULT_REQUEST_LIMIT;
    // Numbering starts at 1 because conmon_client_send_raw takes 0 to mean that a request has no
    // number yet.
    made->next_seqnum = 1;
    *client = made;
    return ZUP_ERR_SUCCESS;
}

zup_error_t conmon_client_delete(conmon_client* client)
{
    if (!client)
        return ZUP_ERR_INVALIDPARAMETER;
    // Must come before the release: it tells the server, closes the socket and ends open requests
    // while their memory still exists.
    conmon_client_disconnect(client);
    free_client(client);
    return ZUP_ERR_SUCCESS;
}

const char* conmon_client_state_to_string(int state)
{
    // The state value is the index into STATE_NAMES, so a new state needs an entry at its own
    // position and a higher bound here.
    return state >= 0 && state < 4 ? STATE_NAMES[state] : "???";
}

int conmon_client_state(const conmon_client* client)
{
    return client->state;
}

// The way to change state once the client exists. Asking for the current state does nothing, so
// running timers are not restarted by it. A manual client just records the state; with
// auto-connect the old timing is dropped, the new one armed, and the callback told if notify is
// set.
void conmon_client_to_state(conmon_client* client, int state, int notify, const char* function, const char* reason)
{
    if (state == client->state)
        return;
    zup_log(conmon_client_log(client), ZUP_LOGLEVEL_INFO, "%s(%s): %s->%s (%s)\n", "conmon_client_to_state_inner",
            function ? function : "???", conmon_client_state_to_string(client->state),
            conmon_client_state_to_string(state), reason ? reason : "???");
    if (!client->auto_connect) {
        client->state = state;
        return;
    }
    leave_state(client);
    client->state = state;
    enter_state(client, state);
    // Called last, so that the callback sees the new state with its timers already running.
    if (notify && client->state_changed)
        client->state_changed(client);
}

void conmon_client_rearm_keepalive(conmon_client* client)
{
    rearm(client, client->keepalive_timer, &client->next_keepalive, client->keepalive_interval, "keepalive");
}

void conmon_client_rearm_timeout(conmon_client* client)
{
    rearm(client, client->timeout_timer, &client->next_timeout, client->timeout_interval, "connection timeout");
}

zup_error_t conmon_client_send_raw(conmon_client* client)
{
    // A request that already carries a number keeps it; number 0 gets the next one. After 65535
    // the 16-bit counter wraps to 0 and is moved on to 1, as 0 stays reserved.
    if (conmon_ipc_get_seqnum(client->request) == 0) {
        conmon_ipc_set_seqnum(client->request, client->next_seqnum);
        client->next_seqnum = static_cast<uint16_t>(client->next_seqnum + 1);
        if (client->next_seqnum == 0)
            client->next_seqnum = 1;
    }
    size_t length = conmon_ipc_get_size(client->request);
    // The size is read from the request's head and must not exceed the buffer it was built in. A
    // number assigned above is used up even if this test fails.
    if (length > CONMON_CLIENT_IPC_BUFFER_SIZE)
        return ZUP_ERR_MSGSIZE;
    return zup_socket_send(client->socket, client->request, &length);
}

// Sends the request in the client's buffer as the connection's own exchange: a connect or a
// keep-alive. There is one handle for these, so a second exchange is refused while one is open;
// conmon_client_send_keepalive clears the handle itself beforehand.
zup_error_t conmon_client_send_connection(conmon_client* client, conmon_client_response_fn fn)
{
    if (client->connection_handle.active)
        return ZUP_ERR_INVALIDSTATE;
    const zup_error_t result = conmon_client_send_raw(client);
    if (result != ZUP_ERR_SUCCESS)
        return result;
    client->connection_handle.active = 1;
    // Read back from the request after the send, because conmon_client_send_raw may have just
    // assigned the number.
    client->connection_handle.seqnum = conmon_ipc_get_seqnum(client->request);
    client->connection_handle.opcode = conmon_ipc_get_opcode(client->request);
    client->connection_handle.callback = fn;
    client->connection_handle.deadline = ZUP_UTIME_ZERO;
    if (!client->auto_connect) {
        // A manual Connect ends like any request: an answer lost on the way must not leave the
        // owner connecting for ever. Auto-connect has its connection time-out instead.
        zup_clock_get(&client->connection_handle.deadline);
        const zup_utime bound{CONMON_CLIENT_REQUEST_TIMEOUT_S, 0};
        zup_utime_add(&client->connection_handle.deadline, &bound);
        conmon_client_arm_request_timer(client);
    }
    // Each successful send puts the next keep-alive a full interval away. During a connect the
    // interval is still zero and nothing is armed.
    conmon_client_rearm_keepalive(client);
    return ZUP_ERR_SUCCESS;
}

// Ends the connection's exchange, and for a manual client with notify set reports the result. The
// callback gets the handle's address with its contents already cleared, so it cannot read the old
// number or opcode there.
void conmon_client_release_connection_handle(conmon_client* client, zup_error_t result, int notify)
{
    const conmon_client_request_handle held = client->connection_handle;
    // Cleared first: a completion that connects again finds the handle free.
    std::memset(&client->connection_handle, 0, sizeof client->connection_handle);
    if (!client->auto_connect && notify && held.callback)
        held.callback(client, &client->connection_handle, result);
}

// Does nothing when no socket is open, so a second tear-down sends no second disconnect and raises
// no second sockets_changed. The order matters: leave the event loop, send the farewell while the
// socket still works, then close.
void conmon_client_close_socket(conmon_client* client, int send_disconnect, int notify)
{
    if (!zup_socket_is_valid(client->socket))
        return;
    // Taken out of the loop before the close, because the system may give the freed descriptor
    // number to another socket, which the loop would then watch by mistake.
    if (conmon_client_loop(client))
        (void)zup_event_loop_socket_update(conmon_client_loop(client), client->socket, ZUP_SOCKET_EVENT_READ, nullptr,
                                           nullptr, ZUP_EVENT_LOOP_UPDATE_MUST_EXIST);
    if (send_disconnect) {
        // Overwrites whatever request was in the shared buffer. The send's result is ignored, as
        // the socket is closed next in either case.
        std::memset(client->request, 0, CONMON_IPC_HEAD_SIZE);
        conmon_ipc_init_request(client->request, client->config.ipc_version, 0, CONMON_IPC_OPCODE_DISCONNECT);
        (void)conmon_client_send_raw(client);
    }
    zup_socket_close(&client->socket);
    // The multicast transmit sockets live as long as the connection; the channels themselves stay
    // for the next one.
    conmon_channels_terminate(client->channels);
    if (notify && client->sockets_changed)
        client->sockets_changed(client);
}

// Ends a connection from any state and resets what belonged to it: open requests, monitoring
// callbacks, global subscriptions, networks, rx subscriptions and instance id. The tx subscription
// list is not cleared here. Clearing networks sets the count to 0, which the channel set sees at
// once through its pointer.
void conmon_client_tear_down(conmon_client* client, int send_disconnect, zup_error_t result, int notify)
{
    conmon_client_close_socket(client, send_disconnect, notify);
    conmon_client_release_all_handles(client);
    client->control_callback = nullptr;
    std::memset(client->monitoring_callbacks, 0, sizeof client->monitoring_callbacks);
    std::memset(client->global_subscriptions, 0, sizeof client->global_subscriptions);
    client->device_name[0] = '\0';
    std::memset(&client->networks, 0, sizeof client->networks);
    conmon_client_subscriptions_clear(client->rx_subscriptions);
    std::memset(&client->instance_id, 0, sizeof client->instance_id);
    // The channels hold their own copy of the id, so the cleared value has to be handed to them.
    conmon_channels_set_instance_id(client->channels, &client->instance_id);
    // The handle must be free before the next automatic attempt, which would otherwise be refused.
    if (client->auto_connect) {
        conmon_client_release_connection_handle(client, result, 0);
        conmon_client_to_state(client, CONMON_CLIENT_RECONNECT_PENDING, notify, __func__,
                               "auto-connection disconnected");
    } else {
        // The state changes before the completion runs, because conmon_client_connect insists on
        // NO_CONNECTION and the callback may want to connect again.
        conmon_client_to_state(client, CONMON_CLIENT_NO_CONNECTION, notify, __func__, "manual connection disconnected");
        conmon_client_release_connection_handle(client, result, notify);
    }
}

// Shared by manual, automatic and timed connects. The state changes just after the request has
// gone out, so a failure leaves it as it was: a manual client stays in NO_CONNECTION and a waiting
// one in RECONNECT_PENDING. Success means that the request was sent, not that the server has
// answered.
zup_error_t conmon_client_attempt(conmon_client* client, conmon_client_response_fn fn, int notify)
{
    zup_log_t* log = conmon_client_log(client);
    if (zup_socket_is_valid(client->socket)) {
        zup_log(log, ZUP_LOGLEVEL_WARNING, "%s: Already connected\n", __func__);
        return ZUP_ERR_ISCONN;
    }
    // The request table is made at the first attempt with the limit in force then. Later attempts
    // reuse it, and it is freed with the client.
    if (!client->handles) {
        client->handles = static_cast<conmon_client_request_handle*>(
            std::calloc(client->request_limit, sizeof(conmon_client_request_handle)));
        if (!client->handles)
            return ZUP_ERR_NOMEMORY;
    }
    // Works on a copy, so the fallback address and port are not written into the configuration and
    // are worked out afresh at every attempt.
    zup_sockaddr server = client->config.server_address;
    if (zup_sockaddr_family(&server) == 0) {
        const zup_error_t result = zup_sockaddr_init_dns_datagram(&server, AF_INET, "127.0.0.1", "8900");
        if (result != ZUP_ERR_SUCCESS) {
            zup_log(log, ZUP_LOGLEVEL_ERROR, "%s: Unknown address %s port %s\n", __func__, "127.0.0.1", "8900");
            return result;
        }
    }
    // An address given without a port gets the default one here.
    if (zup_sockaddr_port(&server) == 0)
        (void)zup_sockaddr_set_port(&server, CONMON_CLIENT_DEFAULT_PORT);
    zup_error_t result = zup_socket_connect_datagram(&client->socket, &server);
    if (result != ZUP_ERR_SUCCESS) {
        zup_log(log, ZUP_LOGLEVEL_ERROR, "%s: Error initialising socket\n", __func__);
        return result;
    }
    zup_log(log, ZUP_LOGLEVEL_DEBUG, "%s: opened conmon client socket %d\n", __func__, client->socket);
    char error_text[ZUP_ERROR_MESSAGE_SIZE];
    // A socket that stays blocking is accepted with a warning.
    result = zup_socket_set_blocking(client->socket, 0);
    if (result != ZUP_ERR_SUCCESS)
        zup_log(log, ZUP_LOGLEVEL_WARNING, "%s: Could not make socket %d non-blocking: %s\n", __func__, client->socket,
                zup_error_message(result, error_text));
    if (zup_event_loop* loop = conmon_client_loop(client)) {
        result = zup_event_loop_socket_update(loop, client->socket, ZUP_SOCKET_EVENT_READ, socket_ready, client,
                                              ZUP_EVENT_LOOP_UPDATE_MUST_NOT_EXIST);
        if (result != ZUP_ERR_SUCCESS) {
            zup_log(log, ZUP_LOGLEVEL_WARNING, "%s: Could not add ConMon socket %d to event loop: %s (%d)\n", __func__,
                    client->socket, zup_error_message(result, error_text), result);
            // Without registration nobody would read the answer, so the socket is closed and the
            // attempt fails.
            zup_socket_close(&client->socket);
            return result;
        }
    } else {
        zup_log(log, ZUP_LOGLEVEL_NOTICE, "%s: No event loop in env, assuming application is managing sockets\n",
                __func__);
        // With no loop the application has to watch the new socket itself. It is told before the
        // request is sent, and just when the caller asked for notification.
        if (notify && client->sockets_changed)
            client->sockets_changed(client);
    }
    std::memset(client->request, 0, CONMON_CLIENT_IPC_BUFFER_SIZE);
    conmon_ipc_write_connect_request(client->request, client->config.ipc_version, 0, client->config.name,
                                     client->auto_connect ? 10 : 0);
    result = conmon_client_send_connection(client, fn);
    // Undoes the registration and the socket, again leaving the loop before the close, so that a
    // later attempt does not stop at the check for an open socket.
    if (result != ZUP_ERR_SUCCESS) {
        if (conmon_client_loop(client))
            (void)zup_event_loop_socket_remove(conmon_client_loop(client), client->socket, ZUP_SOCKET_EVENT_READ);
        zup_socket_close(&client->socket);
        return result;
    }
    conmon_client_to_state(client, CONMON_CLIENT_CONNECTING, notify, __func__, "Connecting");
    return ZUP_ERR_SUCCESS;
}

// Starts a manual connection and returns without waiting; the outcome comes through fn. It is
// refused with auto-connect on and in any state but NO_CONNECTION. The handle given back is the
// client's own connection handle, so it must not be freed and its contents change with the
// connection.
zup_error_t conmon_client_connect(conmon_client* client, conmon_client_response_fn fn,
                                  conmon_client_request_handle** handle)
{
    if (!client)
        return ZUP_ERR_INVALIDPARAMETER;
    if (client->auto_connect) {
        zup_log(conmon_client_log(client), ZUP_LOGLEVEL_WARNING, "%s: Invalid state auto-reconnect enabled\n",
                __func__);
        return ZUP_ERR_INVALIDSTATE;
    }
    if (client->state != CONMON_CLIENT_NO_CONNECTION) {
        zup_log(conmon_client_log(client), ZUP_LOGLEVEL_WARNING, "%s: Invalid state (Already connecting / connected)\n",
                __func__);
        return ZUP_ERR_INVALIDSTATE;
    }
    const zup_error_t result = conmon_client_attempt(client, fn, 0);
    if (result == ZUP_ERR_SUCCESS && handle)
        *handle = &client->connection_handle;
    return result;
}

// Turns on automatic connection. Calling it again is harmless, but a manual connection in progress
// is refused. A failed first attempt still returns success, since the client then waits in
// RECONNECT_PENDING and tries again.
zup_error_t conmon_client_auto_connect(conmon_client* client)
{
    if (!client)
        return ZUP_ERR_INVALIDPARAMETER;
    if (client->auto_connect)
        return ZUP_ERR_SUCCESS;
    if (client->state != CONMON_CLIENT_NO_CONNECTION)
        return ZUP_ERR_INVALIDSTATE;
    // Set before the attempt, because the connect request, the deadline choice and the state
    // change all depend on it.
    client->auto_connect = 1;
    if (conmon_client_attempt(client, nullptr, 0) != ZUP_ERR_SUCCESS)
        conmon_client_to_state(client, CONMON_CLIENT_RECONNECT_PENDING, 0, __func__, "Connection attempt failed");
    return ZUP_ERR_SUCCESS;
}

// Closes the connection at the application's own request, so neither the state callback nor a
// connect completion is called. It can be used in any state, NO_CONNECTION included.
zup_error_t conmon_client_disconnect(conmon_client* client)
{
    if (!client)
        return ZUP_ERR_INVALIDPARAMETER;
    zup_log(conmon_client_log(client), ZUP_LOGLEVEL_INFO, "%s: disconnecting\n", __func__);
    conmon_client_tear_down(client, 1, ZUP_ERR_SUCCESS, 0);
    if (client->auto_connect) {
        // The tear-down has just moved an automatic client to RECONNECT_PENDING and armed its
        // retry. This change must come while auto_connect is still 1, as conmon_client_to_state
        // then stops the timers; with the flag cleared first, the retry would stay armed.
        conmon_client_to_state(client, CONMON_CLIENT_NO_CONNECTION, 0, __func__, "disabling auto-connection");
        client->auto_connect = 0;
    }
    return ZUP_ERR_SUCCESS;
}

// Sends an empty request to keep the connection in use, in CONNECTED alone. A failed send is
// logged and does not change the state; ending the connection is left to the time-out.
void conmon_client_send_keepalive(conmon_client* client)
{
    if (client->state != CONMON_CLIENT_CONNECTED)
        return;
    std::memset(client->request, 0, CONMON_IPC_HEAD_SIZE);
    conmon_ipc_init_request(client->request, client->config.ipc_version, 0, CONMON_IPC_OPCODE_NULL);
    // An unanswered keep-alive is simply replaced.
    if (client->connection_handle.active)
        std::memset(&client->connection_handle, 0, sizeof client->connection_handle);
    const zup_error_t result = conmon_client_send_connection(client, nullptr);
    if (result != ZUP_ERR_SUCCESS) {
        char error_text[ZUP_ERROR_MESSAGE_SIZE];
        zup_log(conmon_client_log(client), ZUP_LOGLEVEL_ERROR, "%s: error sending keepalive message: %s\n", __func__,
                zup_error_message(result, error_text));
    }
}

// In CONNECTING or CONNECTED the wait has failed, and the tear-down leads to RECONNECT_PENDING. In
// RECONNECT_PENDING the pause is over and a new attempt starts. So a silent server gives 2 in
// CONNECTING, 5 waiting, then another attempt. In NO_CONNECTION nothing happens.
void conmon_client_timeout_action(conmon_client* client)
{
    if (client->state == CONMON_CLIENT_CONNECTING || client->state == CONMON_CLIENT_CONNECTED)
        conmon_client_tear_down(client, 1, ZUP_ERR_TIMEDOUT, 1);
    else if (client->state == CONMON_CLIENT_RECONNECT_PENDING)
        (void)conmon_client_attempt(client, nullptr, 1);
}

// Refills the interface records from the networks' interface indexes. The array is rewritten in
// place because the channel set points to it. A network with index 0 keeps a zeroed record, and a
// failed lookup leaves the networks after it zeroed as well.
zup_error_t conmon_client_lookup_interfaces(conmon_client* client)
{
    std::memset(client->interfaces, 0, sizeof client->interfaces);
    const uint16_t count = client->networks.count < CONMON_MAX_NETWORKS ? client->networks.count : CONMON_MAX_NETWORKS;
    for (uint16_t i = 0; i < count; ++i) {
        if (client->networks.networks[i].interface_index == 0)
            continue;
        const zup_error_t result =
            zup_interface_get_by_index(&client->interfaces[i], client->networks.networks[i].interface_index);
        if (result != ZUP_ERR_SUCCESS)
            return result;
    }
    return ZUP_ERR_SUCCESS;
}

#if ZUP_REFLASHER_BUILD
zup_error_t conmon_client_set_server_port(conmon_client* client, uint16_t port)
{
    if (!client)
        return ZUP_ERR_INVALIDPARAMETER;
    // The address is read when an attempt starts, so a new port is accepted just while there is no
    // connection.
    if (client->state != CONMON_CLIENT_NO_CONNECTION)
        return ZUP_ERR_INVALIDSTATE;
    return zup_sockaddr_set_port(&client->config.server_address, port);
}

const char* conmon_client_get_client_name(const conmon_client* client)
{
    return client->config.name;
}
#endif

zup_socket_t conmon_client_get_socket(const conmon_client* client)
{
    return client->socket;
}

zup_error_t conmon_client_get_sockets(conmon_client* client, orvik_sockets* sockets)
{
    // An automatic client may be between two sockets, so for it a missing socket is no error and
    // the channels' sockets are still reported.
    if (!zup_socket_is_valid(client->socket) && !client->auto_connect)
        return ZUP_ERR_INVALIDSTATE;
    if (zup_socket_is_valid(client->socket))
        orvik_sockets_add_read(sockets, client->socket);
    conmon_channels_get_sockets(client->channels, sockets);
    return ZUP_ERR_SUCCESS;
}

// Tells an application without an event loop when it must next call in. Zero means nothing is due;
// it is also the answer when a loop exists, since the timers then do the work.
zup_error_t conmon_client_get_next_action_time(const conmon_client* client, zup_utime* time)
{
    if (!client || !time)
        return ZUP_ERR_INVALIDPARAMETER;
    *time = ZUP_UTIME_ZERO;
    if (conmon_client_loop(client))
        return ZUP_ERR_SUCCESS;
    // The connection's two times are set with auto-connect only.
    zup_utime request = ZUP_UTIME_ZERO;
    conmon_client_next_request_deadline(client, &request);
    const zup_utime* candidates[] = {&client->next_timeout, &client->next_keepalive, &request};
    // Picks the earliest time that is set. With a time-out at 12, a keep-alive at 5 and no
    // request, time becomes 12, then 5, and the zero request is skipped.
    for (const zup_utime* candidate : candidates)
        if (zup_utime_nonzero(candidate) && (!zup_utime_nonzero(time) || zup_utime_compare(candidate, time) < 0))
            *time = *candidate;
    return ZUP_ERR_SUCCESS;
}

// Connect, auto-connect and disconnect pass notify as 0, so the callback reports changes the
// application did not make itself, such as those after a time-out.
void conmon_client_set_sockets_changed_callback(conmon_client* client, conmon_client_callback_fn fn)
{
    client->sockets_changed = fn;
}

// Like the getters after it that test the state, this gives null outside CONNECTED. The pointer
// leads into the client, so it must not be freed or used after the client is deleted.
const orvik_version* conmon_client_get_server_version(const conmon_client* client)
{
    return client->state == CONMON_CLIENT_CONNECTED ? &client->server_version : nullptr;
}

const uint32_t* conmon_client_get_server_version_build(const conmon_client* client)
{
    return client->state == CONMON_CLIENT_CONNECTED ? &client->server_build : nullptr;
}

// The record is live rather than a snapshot: a tear-down zeroes it, so a caller that needs the
// values later must copy them.
const conmon_networks* conmon_client_get_networks(const conmon_client* client)
{
    return client->state == CONMON_CLIENT_CONNECTED ? &client->networks : nullptr;
}

const char* conmon_client_get_orvik_device_name(const conmon_client* client)
{
    return client->state == CONMON_CLIENT_CONNECTED ? client->device_name : nullptr;
}

const char* conmon_client_get_dns_domain_name(const conmon_client* client)
{
    return client->state == CONMON_CLIENT_CONNECTED ? client->dns_domain_name : nullptr;
}

const orvik_instance_id* conmon_client_get_instance_id(const conmon_client* client)
{
    return client->state == CONMON_CLIENT_CONNECTED ? &client->instance_id : nullptr;
}

int conmon_client_is_metering_channel_active(const conmon_client* client)
{
    // The channel is null when metering was left out of the enable mask, and the answer is then 0.
    const conmon_channel* metering = conmon_channels_get_channel(client->channels, CONMON_CHANNEL_TYPE_METERING);
    return metering && conmon_channel_is_active(metering);
}

uint16_t conmon_client_get_ipc_version(const conmon_client* client)
{
    return client->config.ipc_version;
}

// The callback is used with auto-connect alone; a manual client learns the outcome from the
// completion given to conmon_client_connect.
void conmon_client_set_connection_state_changed_callback(conmon_client* client, conmon_client_callback_fn fn)
{
    client->state_changed = fn;
}

void conmon_client_set_networks_changed_callback(conmon_client* client, conmon_client_callback_fn fn)
{
    client->networks_changed = fn;
}

void conmon_client_set_orvik_device_name_changed_callback(conmon_client* client, conmon_client_callback_fn fn)
{
    client->device_name_changed = fn;
}

void conmon_client_set_dns_domain_name_changed_callback(conmon_client* client, conmon_client_callback_fn fn)
{
    client->dns_domain_name_changed = fn;
}

void conmon_client_set_subscriptions_changed_callback(conmon_client* client, conmon_client_subscriptions_changed_fn fn)
{
    client->subscriptions_changed = fn;
}

void conmon_client_set_context(conmon_client* client, void* context)
{
    client->context = context;
}

void* conmon_client_context(const conmon_client* client)
{
    return client->context;
}
