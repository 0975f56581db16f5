// One device slot of the device-model client: its state machine, the requests it has in flight on
// both channels, the completion test, closing and invalidating.
#include "routing/devicemodel/ndm_client_private.h"

#include <cstring>

namespace {

// Holds one slot's state machine and the two request tables that decide when an operation is over.
// State changes go through ndm_client_device_set_state, which drops the requests in flight, stores
// the state and error, starts or stops the silence timer and then notifies. Replies call
// ndm_client_device_heard to push the time-out back and ndm_client_device_check_complete to leave
// UPDATING or CONFIGURING once both tables are empty. If replies stop coming, the timer ends the
// operation in ERROR. Closing returns the slot to NONE with its timer, callback and context kept
// for another use.
template <typename Visit>
void forEachRequest(ndm_client_device* slot, Visit visit)
{
    for (auto& component : slot->routing_requests) {
        for (auto& request : component)
            visit(request, true);
    }
    for (auto& component : slot->conmon_requests) {
        for (auto& request : component)
            visit(request, false);
    }
}

bool isActive(const ndm_client_device_request& request)
{
    return request.state == NDM_CLIENT_DEVICE_REQUEST_STATE_AWAITING_RESPONSE ||
           request.state == NDM_CLIENT_DEVICE_REQUEST_STATE_AWAITING_MESSAGE;
}

bool awaitsDevice(uint32_t state)
{
    return state == NDM_CLIENT_DEVICE_STATE_UPDATING || state == NDM_CLIENT_DEVICE_STATE_CONFIGURING;
}

void silenceTimerFired(int cause, zup_timer_event* event)
{
    // Only cause 0 is handled as an expiry.
    if (cause != 0)
        return;
    auto* slot = static_cast<ndm_client_device*>(zup_timer_event_user(event));
    // A firing that finds the slot already out of UPDATING and CONFIGURING must not turn a
    // finished operation into an error.
    if (!awaitsDevice(slot->state))
        return;
    // Logged before the state change, which clears the requests and replaces the state reported
    // here.
    zup_log(ndm_client_log(slot->client), ZUP_LOGLEVEL_WARNING, "%s(%s): nothing heard while %s, %u requests open\n",
            __func__, slot->name, ndm_client_device_state_to_string(slot->state),
            ndm_client_device_num_active_requests(slot));
    ndm_client_device_set_state(slot, NDM_CLIENT_DEVICE_STATE_ERROR, ZUP_ERR_TIMEDOUT, true);
}

void removeCapabilitiesTimer(ndm_client_device* slot)
{
    if (slot->capabilities_timer) {
        (void)zup_timer_event_remove(slot->capabilities_timer);
        // Cleared so that a second call does not remove the same timer twice.
        slot->capabilities_timer = nullptr;
    }
}

} // namespace

void ndm_client_device_cancel_requests(ndm_client_device* slot)
{
    nr_devices* devices = slot->client->routing_devices;
    // A control-and-monitoring request is only forgotten: its late response finds no slot. The
    // capability query is not one of these: it runs on into QUERYING.
    forEachRequest(slot, [devices](ndm_client_device_request& request, bool routing) {
        // A routing request has to be withdrawn from the routing devices as well, or its reply
        // could still be delivered. Entries without an id have nothing to withdraw.
        if (routing && request.state == NDM_CLIENT_DEVICE_REQUEST_STATE_AWAITING_RESPONSE && request.id)
            (void)nr_devices_cancel_request(devices, request.id);
        request = ndm_client_device_request{};
    });
}

uint32_t ndm_client_device_num_active_requests(const ndm_client_device* slot)
{
    uint32_t count = 0;
    // The cast only lets the shared visitor be used; this one reads the entries and changes none.
    forEachRequest(const_cast<ndm_client_device*>(slot), [&count](ndm_client_device_request& request, bool) {
        if (isActive(request))
            ++count;
    });
    return count;
}

void ndm_client_device_set_state(ndm_client_device* slot, uint32_t state, zup_error_t error, bool notify)
{
    // A repeated state is dropped together with its error: a second failure in ERROR neither
    // replaces last_error nor notifies again.
    if (slot->state == state)
        return;
    ndm_client* client = slot->client;
    zup_log(ndm_client_log(client), ZUP_LOGLEVEL_DEBUG, "%s(%s): %s -> %s (%s)\n", __func__, slot->name,
            ndm_client_device_state_to_string(slot->state), ndm_client_device_state_to_string(state),
            ndm_client_error_text(client, error));
    // Requests belong to the state being left. Callers therefore enter the new state first and
    // record its requests afterwards.
    ndm_client_device_cancel_requests(slot);
    slot->state = state;
    slot->last_error = error;
    // ndm_client_device_heard looks at slot->state, so the new state has to be stored by now for
    // the right bound to be armed.
    if (awaitsDevice(state))
        ndm_client_device_heard(slot);
    else if (slot->silence_timer)
        (void)zup_timer_event_stop(slot->silence_timer);
    if (notify && slot->state_changed) {
        // Notified last, so the callback sees the new state and error. ndm_client_device_close
        // refuses while in_callback is set, which keeps the slot's routing device and model from
        // being freed under the callback.
        slot->in_callback = 1;
        slot->state_changed(slot);
        slot->in_callback = 0;
    }
}

void ndm_client_device_check_complete(ndm_client_device* slot)
{
    const uint32_t active = ndm_client_device_num_active_requests(slot);
    if (active != 0) {
        zup_log(ndm_client_log(slot->client), ZUP_LOGLEVEL_DEBUG, "%s(%s): %u requests active\n", __func__, slot->name,
                active);
        return;
    }
    // A configured device goes to STALE and not to READY, because its model has to be read again;
    // ndm_client_device_update accepts a slot in STALE only.
    if (slot->state == NDM_CLIENT_DEVICE_STATE_CONFIGURING)
        ndm_client_device_set_state(slot, NDM_CLIENT_DEVICE_STATE_STALE, ZUP_ERR_SUCCESS, true);
    else if (slot->state == NDM_CLIENT_DEVICE_STATE_UPDATING)
        ndm_client_device_set_state(slot, NDM_CLIENT_DEVICE_STATE_READY, ZUP_ERR_SUCCESS, true);
}

void ndm_client_device_heard(ndm_client_device* slot)
{
    if (!slot->silence_timer || !awaitsDevice(slot->state))
        return;
    // The bound is measured from the latest sign of life, not from the start: an update that hears
    // a reply after 8 s can run until 18 s before it times out.
    const zup_utime bound{
        slot->state == NDM_CLIENT_DEVICE_STATE_UPDATING ? NDM_CLIENT_UPDATE_SILENCE_S : NDM_CLIENT_CONFIG_SILENCE_S, 0};
    (void)zup_timer_event_update_single(slot->silence_timer, nullptr, &bound);
}

zup_error_t ndm_client_device_alloc_timer(ndm_client_device* slot)
{
    // Needs the client's env and its event loop in place. The slot is handed over as user data,
    // which silenceTimerFired reads back.
    const zup_error_t err =
        zup_event_loop_timer_alloc(slot->client->env->loop, silenceTimerFired, slot, &slot->silence_timer);
    if (err == ZUP_ERR_SUCCESS)
        (void)zup_timer_event_set_tag(slot->silence_timer, "ndm_client_new", "device silence");
    return err;
}

void ndm_client_device_free_timer(ndm_client_device* slot)
{
    if (slot->silence_timer)
        (void)zup_timer_event_remove(slot->silence_timer);
    // A null timer makes ndm_client_device_heard and ndm_client_device_set_state pass over it.
    slot->silence_timer = nullptr;
}

const char* ndm_client_device_target_name(const ndm_client_device* slot)
{
    // The slot's own name serves both before a routing device is attached and when that device has
    // no name.
    const char* name = slot->routing ? nr_device_get_name(slot->routing) : nullptr;
    return name ? name : slot->name;
}

zup_error_t ndm_client_device_close(ndm_client_device* slot)
{
    if (!slot)
        return ZUP_ERR_INVALIDPARAMETER;
    if (slot->in_callback)
        return ZUP_ERR_INVALIDSTATE; // the caller's callback is still running for this slot
    // Done here although the state change below cancels too: that one comes after the routing
    // device is closed, and does nothing if the slot is already in NONE.
    ndm_client_device_cancel_requests(slot);
    removeCapabilitiesTimer(slot);
    slot->capabilities_request = ORVIK_NULL_REQUEST_ID; // freed with the routing device
    if (slot->routing) {
        nr_device_close(slot->routing);
        slot->routing = nullptr;
    }
    // A slot that never got a model passes null, which ndm_device_delete accepts.
    ndm_device_delete(slot->model);
    slot->model = nullptr;
    std::memset(slot->name, 0, sizeof slot->name);
    std::memset(slot->pending_name, 0, sizeof slot->pending_name);
    // Not notified, since the caller asked for it. The silence timer is stopped but stays
    // allocated until ndm_client_device_free_timer.
    ndm_client_device_set_state(slot, NDM_CLIENT_DEVICE_STATE_NONE, ZUP_ERR_SUCCESS, false);
    return ZUP_ERR_SUCCESS;
}

// Marks the model as out of date so that it can be updated again. The routing device and model are
// kept, an operation in progress loses its requests, and nothing is notified. A slot already STALE
// succeeds unchanged; NONE, DISCOVERING and QUERYING are refused.
zup_error_t ndm_client_device_invalidate(ndm_client_device* slot)
{
    switch (slot->state) {
    case NDM_CLIENT_DEVICE_STATE_UPDATING:
    case NDM_CLIENT_DEVICE_STATE_READY:
    case NDM_CLIENT_DEVICE_STATE_CONFIGURING:
    case NDM_CLIENT_DEVICE_STATE_ERROR:
        ndm_client_device_set_state(slot, NDM_CLIENT_DEVICE_STATE_STALE, ZUP_ERR_SUCCESS, false);
        return ZUP_ERR_SUCCESS;
    case NDM_CLIENT_DEVICE_STATE_STALE:
        return ZUP_ERR_SUCCESS;
    default:
        return ZUP_ERR_INVALIDPARAMETER;
    }
}

ndm_device* ndm_client_device_get_model(const ndm_client_device* slot)
{
    return slot->model;
}

ndm_client* ndm_client_device_get_client(const ndm_client_device* slot)
{
    return slot->client;
}

const char* ndm_client_device_get_name(const ndm_client_device* slot)
{
    return slot->name;
}

ndm_client_device_state ndm_client_device_get_state(const ndm_client_device* slot)
{
    return static_cast<ndm_client_device_state>(slot->state);
}

zup_error_t ndm_client_device_get_last_error(const ndm_client_device* slot)
{
    return slot->last_error;
}

void ndm_client_device_set_state_changed_cb(ndm_client_device* slot, ndm_client_device_state_changed_fn fn)
{
    slot->state_changed = fn;
}

void ndm_client_device_set_context(ndm_client_device* slot, void* context)
{
    slot->context = context;
}

void* ndm_client_device_get_context(const ndm_client_device* slot)
{
    return slot->context;
}
