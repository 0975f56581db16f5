// The conmon manager client: requests, the records the service pushes, and the change bits.
#include "cmm/cmm_client.h"

#include "platform/zup_string.h"

#include <cstring>
#include <new>
#include <unistd.h>

namespace {

// Keeps a local mirror of what the conmon manager service reports and sends it requests over an
// ngcp2 client on a UDP socket. Calls run in the order new, init, connect; the answers come back
// through cmm_client_on_event, which updates the stored records and gathers change bits for a
// single owner callback. The valid bits say which records hold real data, and active_request
// allows one tracked request at a time. Losing the connection goes through reset, which empties
// the mirror. Terminate closes the socket and has to come before delete.
enum : uint32_t {
    VALID_INFO = 1,
    VALID_OPTIONS = 2,
    VALID_STATE = 4,
};

constexpr uint16_t kMessageVersion = CMMP_VERSION;
constexpr zup_utime kKeepaliveInterval{10, 0};
// Three keepalives sent 10 s apart fit within 31 s, so losing one or two of them does not by
// itself reach the limit.
constexpr zup_utime kSilenceLimit{31, 0};

} // namespace

// cmm_client_new zeroes this struct with memset, so its members must stay plain data; one with a
// constructor or virtual functions would be wiped.
struct cmm_client {
    zup_env* env;
    uint16_t server_port;
    zup_socket_t socket;
    ngcp2_client* ngcp2;
    void* context;
    // The request whose response the owner is waiting for, or null. A Disconnect is sent without
    // being recorded here.
    ngcp2_client_request* active_request;
    int connection_state;
    cmm_client_event_fn event_cb;
    // What Connect registers with the service. locking_configuration is afterwards set from the
    // service's process list, not by the owner.
    cmm_process process;
    uint32_t valid;
    cmm_info info;
    cmm_options options;
    cmm_state state;
    cmm_config temp_config;
};

namespace {

zup_log_t* log_of(const cmm_client* client)
{
    return client->env ? client->env->log : nullptr;
}

// Raises the change bit only on a real transition, so repeated events for the same state do not
// wake the owner.
void set_connection_state(cmm_client* client, int state, uint32_t* changes)
{
    if (client->connection_state == state)
        return;
    zup_log(log_of(client), ZUP_LOGLEVEL_DEBUG, "%s: state is now %u (was %u)\n", "cmm_client_on_event",
            static_cast<unsigned>(state), static_cast<unsigned>(client->connection_state));
    client->connection_state = state;
    *changes |= CMM_CLIENT_CHANGE_CONNECTION_STATE;
}

void set_locking(cmm_client* client, uint32_t locking, uint32_t* changes)
{
    if (client->process.locking_configuration == locking)
        return;
    client->process.locking_configuration = locking;
    *changes |= CMM_CLIENT_CHANGE_LOCKING;
}

// Returns to the disconnected state and reports what was lost. A second call within the same event
// finds nothing left and adds no bits, so the disconnect flag and the state change may both lead
// here.
void reset(cmm_client* client, uint32_t* changes)
{
    // A pending request is reported as completed, since its response will no longer be matched and
    // the owner would go on waiting.
    if (client->active_request) {
        ngcp2_client_request_cancel(client->active_request);
        client->active_request = nullptr;
        *changes |= CMM_CLIENT_CHANGE_REQUEST_COMPLETED;
    }
    // The valid bits must be tested before they are cleared below, or the loss of the records
    // would go unreported. The information has no change bit of its own; its loss shows through
    // the connection state.
    if (client->valid & VALID_OPTIONS)
        *changes |= CMM_CLIENT_CHANGE_OPTIONS;
    if (client->valid & VALID_STATE)
        *changes |= CMM_CLIENT_CHANGE_STATE;
    client->valid = 0;
    std::memset(&client->info, 0, sizeof client->info);
    std::memset(&client->options, 0, sizeof client->options);
    std::memset(&client->state, 0, sizeof client->state);
    set_locking(client, 0, changes);
    set_connection_state(client, CMM_CLIENT_CONNECTION_STATE_DISCONNECTED, changes);
}

void store_options(cmm_client* client, const cmm_options* options, uint32_t* changes)
{
    // The valid bit is checked first because the record is zeroed while invalid: a first record of
    // all zeros would compare equal and never be stored or reported.
    if ((client->valid & VALID_OPTIONS) && std::memcmp(&client->options, options, sizeof *options) == 0)
        return;
    client->options = *options;
    client->valid |= VALID_OPTIONS;
    *changes |= CMM_CLIENT_CHANGE_OPTIONS;
}

// The own locking flag follows the service's list; a state that does not list this process
// means it holds no lock.
void store_state(cmm_client* client, const cmm_state* state, uint32_t* changes)
{
    // An identical record also leaves the locking flag alone, since the same list would give the
    // same answer.
    if ((client->valid & VALID_STATE) && std::memcmp(&client->state, state, sizeof *state) == 0)
        return;
    client->state = *state;
    client->valid |= VALID_STATE;
    *changes |= CMM_CLIENT_CHANGE_STATE;
    uint32_t locking = 0;
    // The second bound keeps the loop inside the array even if the received count is larger than
    // it. The first entry with this pid decides.
    for (uint16_t i = 0; i < state->num_processes && i < CMM_MAX_PROCESSES; ++i) {
        if (state->processes[i].id == client->process.id) {
            locking = state->processes[i].locking_configuration;
            break;
        }
    }
    set_locking(client, locking, changes);
}

void log_read_error(const cmm_client* client, const char* what, zup_error_t error)
{
    char text[ZUP_ERROR_MESSAGE_SIZE];
    zup_log(log_of(client), ZUP_LOGLEVEL_ERROR, "%s: Error reading %s: %s\n", "cmm_client_on_event", what,
            zup_error_message(error, text));
}

// The Connect response carries the service's information.
zup_error_t take_information(cmm_client* client, const ngcp2_message* message, uint32_t* changes)
{
    zup_error_t error = ZUP_ERR_SUCCESS;
    if (message) {
        // Read into a local first, so a failed read leaves the stored record untouched.
        cmm_info info;
        error = cmmp_read_info(message, &info);
        if (error) {
            log_read_error(client, "information", error);
        } else {
            client->info = info;
            client->valid |= VALID_INFO;
        }
    }
    set_connection_state(client, CMM_CLIENT_CONNECTION_STATE_CONNECTED, changes);
    return error;
}

// Handles both the configuration state carried by a SET_CONFIG answer and the end of the tracked
// request. Both changes go into the same set of bits, so the owner sees them in one callback.
zup_error_t take_response(cmm_client* client, const ngcp2_client_event_info* info, uint32_t* changes)
{
    zup_log_t* log = log_of(client);
    const uint16_t status = info->message ? ngcp2_message_get_status(info->message) : uint16_t{NGCP2_SC_RESPONSE};
    // The opcode is taken from the request, because that tells which question this message
    // answers.
    if (info->message &&
        ngcp2_message_get_opcode(ngcp2_client_request_get_const_message(info->request)) == CMMP_OPCODE_SET_CONFIG) {
        if (status != NGCP2_SC_RESPONSE) {
            zup_log(log, ZUP_LOGLEVEL_ERROR, "%s: SET_CONFIG response status=%s\n", "cmm_client_on_event",
                    cmmp_status_to_string(status));
        }
        cmm_state state;
        // The state is read whatever the status is, so a refused change can still refresh the
        // mirror.
        if (cmmp_read_state(info->message, &state) == ZUP_ERR_SUCCESS) {
            zup_log(log, ZUP_LOGLEVEL_DEBUG, "%s: SET_CONFIG: state is now:\n", "cmm_client_on_event");
            cmm_log_state(log, ZUP_LOGLEVEL_DEBUG, &state, "  ");
            store_state(client, &state, changes);
        }
    }
    // Answers to untracked requests, such as a Disconnect, stop here and do not count as a
    // completion.
    if (info->request != client->active_request)
        return ZUP_ERR_SUCCESS;
    // Cleared before the owner's callback runs, so the owner can start the next request from
    // inside it without getting ZUP_ERR_INVALIDSTATE.
    client->active_request = nullptr;
    *changes |= CMM_CLIENT_CHANGE_REQUEST_COMPLETED;
    // Both builds report a refused request as its status's error: a refusal is never a success.
    return cmmp_status_to_error(status);
}

// Handles the records the service sends unasked. Other opcodes are ignored and count as success.
zup_error_t take_event(cmm_client* client, const ngcp2_message* message, uint32_t* changes)
{
    zup_log_t* log = log_of(client);
    const uint16_t opcode = ngcp2_message_get_opcode(message);
    zup_error_t error = ZUP_ERR_SUCCESS;
    if (opcode == CMMP_OPCODE_STATE_EVENT) {
        cmm_state state;
        error = cmmp_read_state(message, &state);
        if (error) {
            log_read_error(client, "state", error);
        } else {
            zup_log(log, ZUP_LOGLEVEL_DEBUG, "%s: state is:", "cmm_client_on_event");
            cmm_log_state(log, ZUP_LOGLEVEL_DEBUG, &state, "  ");
            store_state(client, &state, changes);
        }
    } else if (opcode == CMMP_OPCODE_OPTIONS_EVENT) {
        cmm_options options;
        error = cmmp_read_options(message, &options);
        if (error) {
            log_read_error(client, "options", error);
        } else {
            zup_log(log, ZUP_LOGLEVEL_DEBUG, "%s: options are:", "cmm_client_on_event");
            cmm_log_options(log, ZUP_LOGLEVEL_DEBUG, &options, "  ");
            store_options(client, &options, changes);
        }
    }
    return error;
}

// One event can carry several flags. They are handled in a fixed order, disconnect, state,
// response, message, and the owner is called once at the end with all changes together.
void cmm_client_on_event(ngcp2_client* ngcp2, const ngcp2_client_event_info* info)
{
    auto* client = static_cast<cmm_client*>(ngcp2_client_get_context(ngcp2));
    uint32_t changes = 0;
    zup_error_t error = ZUP_ERR_SUCCESS;
    zup_log(log_of(client), ZUP_LOGLEVEL_DEBUG, "%s: flags=0x%08x\n", __func__, info->flags);
    if (info->flags & NGCP2_CLIENT_EVENT_DISCONNECTED)
        reset(client, &changes);
    if (info->flags & NGCP2_CLIENT_EVENT_STATE_CHANGED) {
        switch (ngcp2_client_get_state(ngcp2)) {
        case NGCP2_CLIENT_STATE_CONNECTING:
            set_connection_state(client, CMM_CLIENT_CONNECTION_STATE_CONNECTING, &changes);
            break;
        case NGCP2_CLIENT_STATE_CONNECTED:
            error = take_information(client, info->message, &changes);
            break;
        // Every state other than connecting and connected is treated as a lost connection.
        default:
            reset(client, &changes);
            break;
        }
    }
    if ((info->flags & NGCP2_CLIENT_EVENT_RESPONSE) && info->request) {
        // A response without an error must not wipe out one found while reading the information
        // above.
        zup_error_t status_error = take_response(client, info, &changes);
        if (status_error)
            error = status_error;
    }
    if ((info->flags & NGCP2_CLIENT_EVENT_MESSAGE) && info->message)
        error = take_event(client, info->message, &changes);
    // The callback needs at least one change bit: a record that cannot be read and changes nothing
    // is only logged. An error from ngcp2 itself takes precedence over one found here.
    if (changes && client->event_cb) {
        const cmm_client_event_info_t report{changes, info->error ? info->error : error};
        client->event_cb(client, &report);
    }
}

// A request slot with the head of opcode; INVALIDSTATE while another request is in flight.
zup_error_t start_request(cmm_client* client, uint16_t opcode, ngcp2_client_request** request)
{
    if (client->active_request)
        return ZUP_ERR_INVALIDSTATE;
    zup_error_t error = ngcp2_client_allocate_request(client->ngcp2, request);
    if (error)
        return error;
    ngcp2_message_init_request(ngcp2_client_request_get_message(*request), kMessageVersion, opcode);
    return ZUP_ERR_SUCCESS;
}

// Sends a built request; on any failure the slot is given back.
zup_error_t finish_request(cmm_client* client, ngcp2_client_request* request, zup_error_t error, bool track)
{
    if (!error)
        error = ngcp2_client_request_send(request);
    if (error) {
        ngcp2_client_request_cancel(request);
        return error;
    }
    // Recorded only after a successful send, so a failed request never blocks the next one.
    if (track)
        client->active_request = request;
    return ZUP_ERR_SUCCESS;
}

} // namespace

cmm_client* cmm_client_new(zup_env* env)
{
    auto* client = new (std::nothrow) cmm_client;
    if (!client)
        return nullptr;
    std::memset(client, 0, sizeof *client);
    client->env = env;
    client->socket = ZUP_SOCKET_INVALID;
    // The second argument tells ngcp2 whether there is an event loop; a null env counts as having
    // none.
    client->ngcp2 = ngcp2_client_new(env, env && env->loop ? 1 : 0, 2, 1);
    if (!client->ngcp2) {
        delete client;
        return nullptr;
    }
    return client;
}

void cmm_client_delete(cmm_client* client)
{
    if (!client)
        return;
    ngcp2_client_delete(client->ngcp2);
    delete client;
}

zup_error_t cmm_client_set_server_port(cmm_client* client, uint16_t port)
{
    if (!client)
        return ZUP_ERR_INVALIDPARAMETER;
    client->server_port = port;
    return ZUP_ERR_SUCCESS;
}

// Opens a fresh socket and prepares ngcp2, but sends no Connect; that is left to
// cmm_client_connect. If a step after the opening fails, the socket stays in client->socket, where
// cmm_client_terminate closes it.
zup_error_t cmm_client_init(cmm_client* client, const char* process_name)
{
    if (!client)
        return ZUP_ERR_INVALIDPARAMETER;
    zup_sockaddr server;
    zup_error_t error = zup_sockaddr_init_loopback(&server, AF_INET,
                                                   client->server_port ? client->server_port : CMM_CLIENT_DEFAULT_PORT);
    // Connecting a datagram socket only fixes the peer address, so success does not show that the
    // service is running.
    if (!error)
        error = zup_socket_connect_datagram(&client->socket, &server);
    if (error)
        return error;
    zup_log(log_of(client), ZUP_LOGLEVEL_DEBUG, "%s: opened cmm client socket %d\n", __func__, client->socket);
    error = zup_socket_set_blocking(client->socket, 0);
    if (error)
        return error;
    orvik_instance_id id{};
    zup_sockaddr local;
    error = zup_socket_get_name(client->socket, &local);
    if (error)
        return error;
    // The instance id carries the socket's local port, despite the field's name. The real pid goes
    // into process.id below.
    id.process_id = zup_sockaddr_port(&local);
    error = ngcp2_client_initialise(client->ngcp2, &id, client->socket, 1, 0, nullptr);
    if (!error)
        error = ngcp2_client_set_keepalives(client->ngcp2, kMessageVersion, &kKeepaliveInterval, &kSilenceLimit);
    if (error)
        return error;
    // The context is set before the callback because cmm_client_on_event uses it without a null
    // check.
    ngcp2_client_set_context(client->ngcp2, client);
    ngcp2_client_set_event_cb(client->ngcp2, cmm_client_on_event);
    // Clearing first leaves an empty name when process_name is null and drops any lock flag from
    // an earlier session.
    std::memset(&client->process, 0, sizeof client->process);
    if (process_name)
        zup_char_lcpy(client->process.name, process_name, sizeof client->process.name);
    client->process.id = static_cast<uint32_t>(getpid());
    client->process.locking_configuration = 0;
    return ZUP_ERR_SUCCESS;
}

void cmm_client_terminate(cmm_client* client)
{
    if (!client)
        return;
    // ngcp2 was given the socket, so it is shut down before the socket is closed.
    ngcp2_client_terminate(client->ngcp2);
    zup_socket_close(&client->socket);
    // Looked at only now, because an event raised during the shutdown may already have cleared it
    // through reset.
    if (client->active_request) {
        ngcp2_client_request_cancel(client->active_request);
        client->active_request = nullptr;
    }
}

// Success means that the request was sent, not that the service accepted it; the outcome arrives
// through the event callback. cmm_client_init must have run first, as it fills in the process
// record sent here.
zup_error_t cmm_client_connect(cmm_client* client)
{
    if (!client)
        return ZUP_ERR_INVALIDPARAMETER;
    ngcp2_client_request* request = nullptr;
    zup_error_t error = start_request(client, NGCP2_OPCODE_CONNECT, &request);
    if (error)
        return error;
    error = cmmp_write_process(ngcp2_client_request_get_message(request), &client->process, nullptr);
    return finish_request(client, request, error, true);
}

zup_error_t cmm_client_disconnect(cmm_client* client)
{
    if (!client)
        return ZUP_ERR_INVALIDPARAMETER;
    // Asks ngcp2 instead of the mirrored connection_state. Being disconnected already counts as
    // success.
    if (ngcp2_client_get_state(client->ngcp2) == NGCP2_CLIENT_STATE_DISCONNECTED)
        return ZUP_ERR_SUCCESS;
    // Disconnecting overrides a pending request. Without this, start_request would refuse with
    // ZUP_ERR_INVALIDSTATE.
    if (client->active_request) {
        ngcp2_client_request_cancel(client->active_request);
        client->active_request = nullptr;
    }
    ngcp2_client_request* request = nullptr;
    zup_error_t error = start_request(client, NGCP2_OPCODE_DISCONNECT, &request);
    if (error)
        return error;
    // Untracked, so no completion bit follows; the owner learns of the end from the connection
    // state change.
    return finish_request(client, request, ZUP_ERR_SUCCESS, false);
}

zup_error_t cmm_client_set_system_config(cmm_client* client, const cmm_system_config* system_config)
{
    if (!client || !system_config)
        return ZUP_ERR_INVALIDPARAMETER;
    // start_request repeats the check for a pending request, but testing here keeps a refused call
    // from logging a configuration as being sent.
    if (client->active_request || client->connection_state != CMM_CLIENT_CONNECTION_STATE_CONNECTED)
        return ZUP_ERR_INVALIDSTATE;
    zup_log_t* log = log_of(client);
    zup_log(log, ZUP_LOGLEVEL_DEBUG, "%s: Sending SET CONFIG request with config:\n", __func__);
    cmm_log_system_config(log, ZUP_LOGLEVEL_DEBUG, system_config, "  ");
    ngcp2_client_request* request = nullptr;
    zup_error_t error = start_request(client, CMMP_OPCODE_SET_CONFIG, &request);
    if (error)
        return error;
    error = cmmp_write_system_config(ngcp2_client_request_get_message(request), system_config, nullptr);
    error = finish_request(client, request, error, true);
    if (!error)
        zup_log(log, ZUP_LOGLEVEL_DEBUG, "%s: Sent request, request id is %p\n", __func__, static_cast<void*>(request));
    return error;
}

int cmm_client_has_active_request(const cmm_client* client)
{
    return client && client->active_request;
}

// Gives the slot back and frees the client for another request. No completion bit is raised here,
// since the caller already knows.
zup_error_t cmm_client_cancel_active_request(cmm_client* client)
{
    if (!client)
        return ZUP_ERR_INVALIDPARAMETER;
    if (!client->active_request)
        return ZUP_ERR_INVALIDSTATE;
    ngcp2_client_request_cancel(client->active_request);
    client->active_request = nullptr;
    return ZUP_ERR_SUCCESS;
}

zup_error_t cmm_client_process(cmm_client* client, zup_utime* next)
{
    if (!client)
        return ZUP_ERR_INVALIDPARAMETER;
    return ngcp2_client_process(client->ngcp2, next);
}

zup_error_t cmm_client_get_next_action_time(const cmm_client* client, zup_utime* time)
{
    if (!client)
        return ZUP_ERR_INVALIDPARAMETER;
    return ngcp2_client_get_next_action_time(client->ngcp2, time);
}

zup_error_t cmm_client_set_sleeping(cmm_client* client, int sleeping)
{
    if (!client)
        return ZUP_ERR_INVALIDPARAMETER;
    ngcp2_client_set_sleeping(client->ngcp2, sleeping);
    return ZUP_ERR_SUCCESS;
}

// This is the state last set by the event handler, so it can lag behind a call to disconnect that
// has only just been sent.
int cmm_client_get_connection_state(const cmm_client* client)
{
    return client ? client->connection_state : CMM_CLIENT_CONNECTION_STATE_DISCONNECTED;
}

zup_socket_t cmm_client_get_socket(const cmm_client* client)
{
    return client ? client->socket : ZUP_SOCKET_INVALID;
}

void* cmm_client_get_context(const cmm_client* client)
{
    return client ? client->context : nullptr;
}

void cmm_client_set_context(cmm_client* client, void* context)
{
    if (client)
        client->context = context;
}

cmm_client_event_fn cmm_client_get_event_cb(const cmm_client* client)
{
    return client ? client->event_cb : nullptr;
}

// With a null callback the records are still kept up to date, but the change bits of those events
// are lost.
void cmm_client_set_event_cb(cmm_client* client, cmm_client_event_fn fn)
{
    if (client)
        client->event_cb = fn;
}

// Points into the client, so the locking flag seen through it changes as state records arrive.
const cmm_process* cmm_client_get_process(const cmm_client* client)
{
    return client ? &client->process : nullptr;
}

// Returns the client's own storage, not a copy. The contents are overwritten by the next record
// and zeroed on reset, so copy what must last longer.
const cmm_info* cmm_client_get_system_info(const cmm_client* client)
{
    return client && (client->valid & VALID_INFO) ? &client->info : nullptr;
}

const cmm_options* cmm_client_get_system_options(const cmm_client* client)
{
    return client && (client->valid & VALID_OPTIONS) ? &client->options : nullptr;
}

const cmm_state* cmm_client_get_system_state(const cmm_client* client)
{
    return client && (client->valid & VALID_STATE) ? &client->state : nullptr;
}

// Storage for the owner's use: it starts zeroed and reset leaves it alone.
// cmm_client_set_system_config does not read it, so the wanted configuration must be passed there
// explicitly.
cmm_config* cmm_client_get_temp_config(cmm_client* client)
{
    return client ? &client->temp_config : nullptr;
}
