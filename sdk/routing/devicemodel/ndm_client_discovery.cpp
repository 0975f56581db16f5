// The device-model client's discovery: opening a slot's routing device by name, the capability
// query once it is resolved (reopened when no reply comes within 5 seconds), and the device model
// built from the capabilities.
#include "routing/devicemodel/ndm_client_private.h"

#include "routing/model/nrm_device.h"

namespace {

const zup_utime kCapabilitiesTimeout{5, 0};

// Declared ahead because attach needs its address, while its body calls the capability query that
// is defined further down.
void onRoutingChanged(nr_device* device, uint32_t changes);

} // namespace

// Ties a routing device to the slot in both directions. The context is set before the callback,
// since onRoutingChanged starts from the device and has to find its slot. Used for the first open
// and again when the device is reopened.
void ndm_client_device_attach(ndm_client_device* slot, nr_device* device)
{
    slot->routing = device;
    nr_device_set_context(device, slot);
    nr_device_set_changed_callback(device, onRoutingChanged);
}

namespace {

void capabilitiesTimerFired(int cause, zup_timer_event* event)
{
    // A nonzero cause is not a normal expiry, so the slot is not touched.
    if (cause != 0)
        return;
    auto* slot = static_cast<ndm_client_device*>(zup_timer_event_user(event));
    // Cleared before the state test, so that no path keeps a pointer to the freed timer for
    // ndm_client_device_handle_capabilities to remove.
    slot->capabilities_timer = nullptr; // a one-shot timer is freed after firing
    if (slot->state != NDM_CLIENT_DEVICE_STATE_QUERYING)
        return;
    zup_log(ndm_client_log(slot->client), ZUP_LOGLEVEL_DEBUG, "%s(%s): no capabilities, reopening\n", __func__,
            slot->name);
    nr_device* fresh = nullptr;
    // The replacement is opened while the old device is still in place; if that fails, the slot
    // goes to ERROR and keeps a valid routing device.
    const zup_error_t err = nr_device_open_remote(slot->client->routing_devices, slot->name, &fresh);
    if (err != ZUP_ERR_SUCCESS) {
        ndm_client_device_set_state(slot, NDM_CLIENT_DEVICE_STATE_ERROR, err, true);
        return;
    }
    nr_device* old = slot->routing;
    slot->capabilities_request = ORVIK_NULL_REQUEST_ID; // freed with the old device
    // The slot is switched over before the old device is closed, so slot->routing never points to
    // a closed one. The state is still QUERYING here, and onRoutingChanged ignores changes in that
    // state.
    ndm_client_device_attach(slot, fresh);
    nr_device_close(old);
    // Back to DISCOVERING, so that the fresh device starts a new query once it is resolved. The
    // cycle repeats for as long as no capabilities arrive.
    ndm_client_device_set_state(slot, NDM_CLIENT_DEVICE_STATE_DISCOVERING, ZUP_ERR_SUCCESS, true);
}

} // namespace

// Sends the query and starts its timer; the slot becomes QUERYING only when both have succeeded.
void ndm_client_device_start_capability_query(ndm_client_device* slot)
{
    nr_request_id id = ORVIK_NULL_REQUEST_ID;
    zup_error_t err = nr_device_query_capabilities(slot->routing, ndm_client_on_routing_response, &id);
    if (err != ZUP_ERR_SUCCESS) {
        ndm_client_device_set_state(slot, NDM_CLIENT_DEVICE_STATE_ERROR, err, true);
        return;
    }
    slot->capabilities_request = id;
    err = zup_event_loop_timer_add_single(slot->client->env->loop, capabilitiesTimerFired, nullptr,
                                          &kCapabilitiesTimeout, slot, &slot->capabilities_timer);
    // Without a timer a lost reply would leave the slot waiting forever, so the query is cancelled
    // and the slot fails instead.
    if (err != ZUP_ERR_SUCCESS) {
        (void)nr_device_cancel_request(slot->routing, id);
        slot->capabilities_request = ORVIK_NULL_REQUEST_ID;
        slot->capabilities_timer = nullptr;
        ndm_client_device_set_state(slot, NDM_CLIENT_DEVICE_STATE_ERROR, err, true);
        return;
    }
    ndm_client_device_set_state(slot, NDM_CLIENT_DEVICE_STATE_QUERYING, ZUP_ERR_SUCCESS, true);
}

namespace {

void onRoutingChanged(nr_device* device, uint32_t changes)
{
    ndm_client_device* slot = ndm_client_device_of(device);
    // The query starts only on a state change to RESOLVED while the slot is DISCOVERING. The state
    // test also prevents a second query when the device reports further changes.
    if (!(changes & NR_DEVICE_CHANGE_STATE) || slot->state != NDM_CLIENT_DEVICE_STATE_DISCOVERING ||
        nr_device_get_state(device) != NR_DEVICE_STATE_RESOLVED)
        return;
    ndm_client_device_start_capability_query(slot);
}

// Reads one limit through the getter passed in. A getter that fails yields 0, so the model is
// built with no room for that item rather than not at all.
uint16_t maximum(zup_error_t (*get)(const nr_device*, uint16_t*), const nr_device* device)
{
    uint16_t value = 0;
    return get(device, &value) == ZUP_ERR_SUCCESS ? value : 0;
}

} // namespace

// Runs when the capabilities have arrived: stops the timer, sizes a new model from the device's
// limits and leaves the slot STALE, with the names filled in but the rest still to be read.
void ndm_client_device_handle_capabilities(ndm_client_device* slot)
{
    slot->capabilities_request = ORVIK_NULL_REQUEST_ID;
    // The timer has to go first; otherwise it would stay pending with a pointer to this slot.
    if (slot->capabilities_timer) {
        (void)zup_timer_event_remove(slot->capabilities_timer);
        slot->capabilities_timer = nullptr;
    }
    nr_device* routing = slot->routing;
    zup_error_t err = nr_device_get_txchannels(routing, &slot->num_txchannels, &slot->txchannels);
    if (err == ZUP_ERR_SUCCESS)
        err = nr_device_get_rxchannels(routing, &slot->num_rxchannels, &slot->rxchannels);
    if (err != ZUP_ERR_SUCCESS) {
        ndm_client_device_set_state(slot, NDM_CLIENT_DEVICE_STATE_ERROR, err, true);
        return;
    }
    const uint16_t labels = maximum(nr_device_max_txlabels, routing);
    nrm_device_config config{};
    config.num_interfaces = nr_device_num_interfaces(routing);
    config.tx = {slot->num_txchannels, labels, maximum(nr_device_max_txflows, routing),
                 nr_device_max_txflow_slots(routing), labels};
    config.rx = {nr_device_max_rxflow_slots(routing), slot->num_rxchannels, maximum(nr_device_max_rxflows, routing)};
    nrm_struct_sizes sizes;
    // A slot that was discovered before may still own a model of other dimensions. The pointer is
    // cleared at once, so a failed allocation leaves null, which fillComponents checks for, and
    // not a freed model.
    ndm_device_delete(slot->model);
    slot->model = nullptr;
    err = ndm_device_new(&config, ndm_struct_sizes_init_defaults(&sizes), &slot->model);
    if (err != ZUP_ERR_SUCCESS) {
        ndm_client_device_set_state(slot, NDM_CLIENT_DEVICE_STATE_ERROR, err, true);
        return;
    }
    nrm_device* model = ndm_device_get_routing(slot->model);
    ndm_client_copy_name(model->name, slot->name);
    ndm_client_copy_name(model->default_name, nr_device_get_default_name(routing));
    ndm_client_device_set_state(slot, NDM_CLIENT_DEVICE_STATE_STALE, ZUP_ERR_SUCCESS, true);
}

zup_error_t ndm_client_open_device(ndm_client* client, const char* name, ndm_client_device** out)
{
    if (!client || !name || !out)
        return ZUP_ERR_INVALIDPARAMETER;
    if (client->state != NDM_CLIENT_STATE_READY)
        return ZUP_ERR_INVALIDSTATE;
    ndm_client_device* slot = nullptr;
    // Takes the first unused slot. The same name is not looked up among the open ones, so opening
    // a device twice uses two slots.
    for (uint32_t i = 0; i < client->num_slots && !slot; ++i) {
        if (client->slots[i].state == NDM_CLIENT_DEVICE_STATE_NONE)
            slot = &client->slots[i];
    }
    if (!slot)
        return ZUP_ERR_NOBUFS;
    nr_device* device = nullptr;
    const zup_error_t err = nr_device_open_remote(client->routing_devices, name, &device);
    // The slot is handed back through the normal close, and the caller's pointer is not written.
    if (err != ZUP_ERR_SUCCESS) {
        (void)ndm_client_device_close(slot);
        return err;
    }
    ndm_client_copy_name(slot->name, name);
    ndm_client_device_attach(slot, device);
    // The slot counts as used from here on. Discovery continues in onRoutingChanged, so the caller
    // receives a slot that has no model yet.
    ndm_client_device_set_state(slot, NDM_CLIENT_DEVICE_STATE_DISCOVERING, ZUP_ERR_SUCCESS, false);
    *out = slot;
    return ZUP_ERR_SUCCESS;
}
