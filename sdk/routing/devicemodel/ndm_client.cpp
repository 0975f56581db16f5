// The device-model client itself: creation with its two channels and their request limits, the
// routing sockets kept in step with the event loop, initialisation and termination, state names.
#include "routing/devicemodel/ndm_client_private.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// Both tables are indexed by the state enums in ndm_client.h, so a new state needs its name at the
// same position; values past the end print as "?".
const char* const kClientStateNames[] = {"NONE", "ALLOCATED", "INITIALISING", "READY", "ERROR"};
const char* const kDeviceStateNames[] = {"NONE",     "DISCOVERING", "QUERYING",    "STALE",
                                         "UPDATING", "READY",       "CONFIGURING", "ERROR"};

// Event loop callback for one routing socket. It wraps the ready descriptor in a set of its own,
// because nr_devices_process takes a set, and passes that to the client's routing devices.
void routingSocketReady(int cause, zup_socket_t socket, int type, void* context)
{
    if (cause != 0 || type != ZUP_SOCKET_EVENT_READ)
        return;
    auto* client = static_cast<ndm_client*>(context);
    orvik_sockets ready;
    orvik_sockets_clear(&ready);
    orvik_sockets_add_read(&ready, socket);
    (void)nr_devices_process(client->routing_devices, &ready);
}

bool contains(const int* list, size_t count, int fd)
{
    for (size_t i = 0; i < count; ++i) {
        if (list[i] == fd)
            return true;
    }
    return false;
}

// Registers the routing transport's current read sockets with the event loop and removes the ones
// it no longer has; a socket in both lists stays as it is.
zup_error_t synchroniseRoutingSockets(ndm_client* client)
{
    int before[NDM_CLIENT_MAX_ROUTING_SOCKETS];
    int after[NDM_CLIENT_MAX_ROUTING_SOCKETS];
    size_t beforeCount = NDM_CLIENT_MAX_ROUTING_SOCKETS;
    size_t afterCount = NDM_CLIENT_MAX_ROUTING_SOCKETS;
    // The old list has to be read out before the set is cleared and refilled, since the difference
    // between the two decides what is removed and added. With 5 and 6 before and 6 and 7 after, 5
    // is removed, 7 is added and 6 is left alone.
    orvik_sockets_list_sockets(&client->routing_sockets, ORVIK_SOCKETS_READ, &beforeCount, before);
    // The count goes in as the array's capacity and comes back as a result; the clamp keeps the
    // loops below inside the arrays whatever comes back.
    beforeCount = std::min<size_t>(beforeCount, NDM_CLIENT_MAX_ROUTING_SOCKETS);
    orvik_sockets_clear(&client->routing_sockets);
    (void)nr_devices_get_sockets(client->routing_devices, &client->routing_sockets);
    orvik_sockets_list_sockets(&client->routing_sockets, ORVIK_SOCKETS_READ, &afterCount, after);
    afterCount = std::min<size_t>(afterCount, NDM_CLIENT_MAX_ROUTING_SOCKETS);
    zup_event_loop* loop = client->env->loop;
    for (size_t i = 0; i < beforeCount; ++i) {
        if (!contains(after, afterCount, before[i]))
            (void)zup_event_loop_socket_update(loop, before[i], ZUP_SOCKET_EVENT_READ, nullptr, nullptr,
                                               ZUP_EVENT_LOOP_UPDATE_MUST_EXIST);
    }
    zup_error_t first = ZUP_ERR_SUCCESS;
    for (size_t i = 0; i < afterCount; ++i) {
        if (contains(before, beforeCount, after[i]))
            continue;
        const zup_error_t err = zup_event_loop_socket_update(loop, after[i], ZUP_SOCKET_EVENT_READ, routingSocketReady,
                                                             client, ZUP_EVENT_LOOP_UPDATE_MUST_NOT_EXIST);
        // Keeps the first error but goes on, so one socket that cannot be registered does not keep
        // the others from being served.
        if (err != ZUP_ERR_SUCCESS && first == ZUP_ERR_SUCCESS)
            first = err;
    }
    return first;
}

// Called by the routing devices when their sockets change. It finds the client through the context
// set in ndm_client_new and can only log a failure, as it has no caller to return one to.
void routingSocketsChanged(nr_devices* devices)
{
    auto* client = static_cast<ndm_client*>(nr_devices_get_context(devices));
    const zup_error_t err = synchroniseRoutingSockets(client);
    if (err != ZUP_ERR_SUCCESS)
        zup_log(ndm_client_log(client), ZUP_LOGLEVEL_ERROR, "%s: could not follow the routing sockets: %s\n", __func__,
                ndm_client_error_text(client, err));
}

void removeRoutingSockets(ndm_client* client)
{
    int fds[NDM_CLIENT_MAX_ROUTING_SOCKETS];
    size_t count = NDM_CLIENT_MAX_ROUTING_SOCKETS;
    orvik_sockets_list_sockets(&client->routing_sockets, ORVIK_SOCKETS_READ, &count, fds);
    // Removal is best effort: the result is ignored because the client is being torn down.
    for (size_t i = 0; i < std::min<size_t>(count, NDM_CLIENT_MAX_ROUTING_SOCKETS); ++i)
        (void)zup_event_loop_socket_update(client->env->loop, fds[i], ZUP_SOCKET_EVENT_READ, nullptr, nullptr,
                                           ZUP_EVENT_LOOP_UPDATE_MUST_EXIST);
    orvik_sockets_clear(&client->routing_sockets);
}

// Releases what creation made, in reverse; a half-made client is released the same way.
void releaseClient(ndm_client* client)
{
    if (client->routing_devices) {
        // The sockets leave the event loop before the routing devices are deleted, so the loop
        // keeps no registration whose handler would use a deleted object.
        removeRoutingSockets(client);
        (void)nr_devices_delete(client->routing_devices);
    }
    if (client->conmon)
        (void)conmon_client_delete(client->conmon);
    // Covers a creation that stopped halfway: slots may still be NULL, and slots whose timer was
    // never allocated are passed too, zeroed by calloc.
    for (uint32_t i = 0; client->slots && i < client->num_slots; ++i)
        ndm_client_device_free_timer(&client->slots[i]);
    std::free(client->slots);
    std::free(client);
}

// Lets ndm_client_new return early at any step. The client comes from calloc, so the default
// deleter would be wrong for it.
struct ClientReleaser {
    void operator()(ndm_client* client) const { releaseClient(client); }
};

} // namespace

zup_log_t* ndm_client_log(const ndm_client* client)
{
    return client->env ? client->env->log : nullptr;
}

// The text is made with the client's own error_text buffer, so use it before asking for another
// one on the same client.
const char* ndm_client_error_text(ndm_client* client, zup_error_t error)
{
    return zup_error_message(error, client->error_text);
}

zup_error_t ndm_client_new(zup_env* env, uint32_t n, ndm_client** out)
{
    // A rejected call leaves *out untouched; after this check *out is NULL until creation has
    // succeeded.
    if (!env || !out || !env->loop || n == 0)
        return ZUP_ERR_INVALIDPARAMETER;
    *out = nullptr;
    std::unique_ptr<ndm_client, ClientReleaser> client(static_cast<ndm_client*>(std::calloc(1, sizeof(ndm_client))));
    if (!client)
        return ZUP_ERR_NOMEMORY;
    client->env = env;
    zup_error_t err = conmon_client_new(env, &client->conmon, NDM_CLIENT_CONMON_NAME);
    if (err != ZUP_ERR_SUCCESS)
        return err;
    err = nr_devices_new(env, &client->routing_devices);
    if (err != ZUP_ERR_SUCCESS)
        return err;
    const uint64_t conmonLimit = uint64_t{n} * NDM_CLIENT_CONMON_REQUESTS_PER_SLOT;
    const uint64_t routingLimit = uint64_t{n} * NDM_CLIENT_ROUTING_REQUESTS_PER_SLOT;
    // Computed in 64 bits so that the product cannot wrap. At 14 requests per slot, 306783378
    // devices still fit in 32 bits and one more does not. The other limit uses 8 per slot, so this
    // check covers it as well.
    if (routingLimit > UINT32_MAX)
        return ZUP_ERR_NOMEMORY;
    // The call returns a limit, and one below the requested value is treated as a lack of memory.
    if (conmon_client_set_request_limit(client->conmon, static_cast<uint32_t>(conmonLimit)) < conmonLimit)
        return ZUP_ERR_NOMEMORY;
    err = nr_devices_set_request_limit(client->routing_devices, static_cast<uint32_t>(routingLimit));
    if (err != ZUP_ERR_SUCCESS)
        return err;
    orvik_sockets_clear(&client->routing_sockets);
    // The context must be in place before routingSocketsChanged is installed, because that
    // callback reads the client from it. The first synchronisation is called directly, so its
    // error can still fail the creation.
    nr_devices_set_context(client->routing_devices, client.get());
    err = synchroniseRoutingSockets(client.get());
    if (err != ZUP_ERR_SUCCESS)
        return err;
    nr_devices_set_sockets_changed_callback(client->routing_devices, routingSocketsChanged);
    conmon_client_set_context(client->conmon, client.get());
    client->slots = static_cast<ndm_client_device*>(std::calloc(n, sizeof(ndm_client_device)));
    if (!client->slots)
        return ZUP_ERR_NOMEMORY;
    // Set before the timers are allocated, so that a failure partway through the loop makes
    // releaseClient visit the slots already done.
    client->num_slots = n;
    for (uint32_t i = 0; i < n; ++i) {
        client->slots[i].client = client.get();
        err = ndm_client_device_alloc_timer(&client->slots[i]);
        if (err != ZUP_ERR_SUCCESS)
            return err;
    }
    client->pending_request = ORVIK_NULL_REQUEST_ID;
    ndm_client_set_state(client.get(), NDM_CLIENT_STATE_ALLOCATED, ZUP_ERR_SUCCESS, false);
    *out = client.release();
    return ZUP_ERR_SUCCESS;
}

void ndm_client_delete(ndm_client* client)
{
    if (!client)
        return;
    // Terminating first closes the open slots while both channels still exist; releaseClient then
    // frees the memory.
    ndm_client_terminate(client);
    releaseClient(client);
}

zup_error_t ndm_client_initialise(ndm_client* client)
{
    if (!client)
        return ZUP_ERR_INVALIDPARAMETER;
    if (client->state != NDM_CLIENT_STATE_ALLOCATED)
        return ZUP_ERR_INVALIDSTATE;
    conmon_client_request_handle* handle = ORVIK_NULL_REQUEST_ID;
    const zup_error_t err = conmon_client_connect(client->conmon, ndm_client_on_conmon_response, &handle);
    // On failure the state is still ALLOCATED, so the caller may call this again.
    if (err != ZUP_ERR_SUCCESS) {
        zup_log(ndm_client_log(client), ZUP_LOGLEVEL_ERROR, "%s: connect failed: %s\n", __func__,
                ndm_client_error_text(client, err));
        return err;
    }
    // The state change comes first because ndm_client_set_state resets init_step to NONE; in the
    // other order the CONNECT step would be lost.
    ndm_client_set_state(client, NDM_CLIENT_STATE_INITIALISING, ZUP_ERR_SUCCESS, false);
    client->pending_request = handle;
    client->init_step = NDM_CLIENT_INIT_STEP_CONNECT;
    return ZUP_ERR_SUCCESS;
}

// Returns the client to ALLOCATED, from where ndm_client_initialise can start it again. The slots
// array and the routing devices stay allocated for that.
void ndm_client_terminate(ndm_client* client)
{
    if (!client)
        return;
    // Forgets the outstanding request before anything is closed, so the client no longer records a
    // connect as pending.
    client->pending_request = ORVIK_NULL_REQUEST_ID;
    for (uint32_t i = 0; i < client->num_slots; ++i) {
        // Slots in state NONE are not open and are skipped; the others are closed before the
        // disconnect.
        if (client->slots[i].state != NDM_CLIENT_DEVICE_STATE_NONE)
            (void)ndm_client_device_close(&client->slots[i]);
    }
    (void)conmon_client_disconnect(client->conmon);
    ndm_client_set_state(client, NDM_CLIENT_STATE_ALLOCATED, ZUP_ERR_SUCCESS, false);
}

// The one place in these functions where the client's state is changed. Entering a state clears
// init_step and records the error that goes with it. notify is false for changes made by the
// caller's own call, which the caller already knows about.
void ndm_client_set_state(ndm_client* client, uint32_t state, zup_error_t error, bool notify)
{
    // Setting the current state again does nothing at all: last_error and init_step keep their
    // values and no callback runs.
    if (client->state == state)
        return;
    zup_log(ndm_client_log(client), ZUP_LOGLEVEL_DEBUG, "%s: %s -> %s (%s)\n", __func__,
            ndm_client_state_to_string(client->state), ndm_client_state_to_string(state),
            ndm_client_error_text(client, error));
    client->state = state;
    client->last_error = error;
    client->init_step = NDM_CLIENT_INIT_STEP_NONE;
    // Runs last, so the callback sees the new state and error, and nothing here touches the client
    // after it returns.
    if (notify && client->state_changed)
        client->state_changed(client);
}

ndm_client_state ndm_client_get_state(const ndm_client* client)
{
    return static_cast<ndm_client_state>(client->state);
}

zup_error_t ndm_client_get_last_error(const ndm_client* client)
{
    return client->last_error;
}

zup_env* ndm_client_get_env(const ndm_client* client)
{
    return client->env;
}

// This pointer belongs to the caller. The contexts of the two channels are separate and hold the
// client itself.
void ndm_client_set_context(ndm_client* client, void* context)
{
    client->context = context;
}

void* ndm_client_get_context(const ndm_client* client)
{
    return client->context;
}

// NULL turns reporting off, as ndm_client_set_state checks the pointer before each call.
void ndm_client_set_state_changed_cb(ndm_client* client, ndm_client_state_changed_fn fn)
{
    client->state_changed = fn;
}

const char* ndm_client_state_to_string(uint32_t state)
{
    return state < sizeof kClientStateNames / sizeof kClientStateNames[0] ? kClientStateNames[state] : "?";
}

const char* ndm_client_device_state_to_string(uint32_t state)
{
    return state < sizeof kDeviceStateNames / sizeof kDeviceStateNames[0] ? kDeviceStateNames[state] : "?";
}
