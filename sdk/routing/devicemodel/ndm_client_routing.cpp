// The device-model client's routing half: opening a slot's routing device, discovery and the
// capability query with its 5-second reopen, the routing responses, reading the routing
// components into the model during an update, and the slot's address and router version.
#include "routing/devicemodel/ndm_client_private.h"

#include "routing/src/nr_device_properties.h"
#include "routing/src/nr_rxchannel.h"
#include "routing/src/nr_txchannel.h"
#include "routing/model/nrm_device.h"

#include <cstdio>
#include <cstring>

namespace {

const zup_utime kCapabilitiesTimeout{5, 0};

void copyName(char* to, const char* from)
{
    std::snprintf(to, NRM_NAME_SIZE, "%s", from ? from : "");
}

ndm_client_device* slotOf(const nr_device* device)
{
    return static_cast<ndm_client_device*>(nr_device_get_context(device));
}

void onRoutingChanged(nr_device* device, uint32_t changes);

} // namespace

void ndm_client_device_attach(ndm_client_device* slot, nr_device* device)
{
    slot->routing = device;
    nr_device_set_context(device, slot);
    nr_device_set_changed_callback(device, onRoutingChanged);
}

namespace {

void capabilitiesTimerFired(int cause, zup_timer_event* event)
{
    if (cause != 0)
        return;
    auto* slot = static_cast<ndm_client_device*>(zup_timer_event_user(event));
    slot->capabilities_timer = nullptr; // a one-shot timer is freed after firing
    if (slot->state != NDM_CLIENT_DEVICE_STATE_QUERYING)
        return;
    zup_log(ndm_client_log(slot->client), ZUP_LOGLEVEL_DEBUG, "%s(%s): no capabilities, reopening\n", __func__,
            slot->name);
    nr_device* fresh = nullptr;
    const zup_error_t err = nr_device_open_remote(slot->client->routing_devices, slot->name, &fresh);
    if (err != ZUP_ERR_SUCCESS) {
        ndm_client_device_set_state(slot, NDM_CLIENT_DEVICE_STATE_ERROR, err, true);
        return;
    }
    nr_device* old = slot->routing;
    slot->capabilities_request = ORVIK_NULL_REQUEST_ID; // freed with the old device
    ndm_client_device_attach(slot, fresh);
    nr_device_close(old);
    ndm_client_device_set_state(slot, NDM_CLIENT_DEVICE_STATE_DISCOVERING, ZUP_ERR_SUCCESS, true);
}

} // namespace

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
    ndm_client_device* slot = slotOf(device);
    if (!(changes & NR_DEVICE_CHANGE_STATE) || slot->state != NDM_CLIENT_DEVICE_STATE_DISCOVERING ||
        nr_device_get_state(device) != NR_DEVICE_STATE_RESOLVED)
        return;
    ndm_client_device_start_capability_query(slot);
}

uint16_t maximum(zup_error_t (*get)(const nr_device*, uint16_t*), const nr_device* device)
{
    uint16_t value = 0;
    return get(device, &value) == ZUP_ERR_SUCCESS ? value : 0;
}

void handleCapabilities(ndm_client_device* slot)
{
    slot->capabilities_request = ORVIK_NULL_REQUEST_ID;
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
    ndm_device_delete(slot->model);
    slot->model = nullptr;
    err = ndm_device_new(&config, ndm_struct_sizes_init_defaults(&sizes), &slot->model);
    if (err != ZUP_ERR_SUCCESS) {
        ndm_client_device_set_state(slot, NDM_CLIENT_DEVICE_STATE_ERROR, err, true);
        return;
    }
    nrm_device* model = ndm_device_get_routing(slot->model);
    copyName(model->name, slot->name);
    copyName(model->default_name, nr_device_get_default_name(routing));
    ndm_client_device_set_state(slot, NDM_CLIENT_DEVICE_STATE_STALE, ZUP_ERR_SUCCESS, true);
}

void fillRxChannels(ndm_client_device* slot, nrm_rx* rx)
{
    for (uint16_t i = 0; i < slot->num_rxchannels; ++i) {
        nrm_rxchannel* to = nrm_rx_channel_at_index(rx, i);
        const nr_rxchannel* from = slot->rxchannels[i];
        if (!to || !from)
            continue;
        copyName(to->subscribed_channel, nr_rxchannel_get_subscription_channel(from));
        copyName(to->subscribed_device, nr_rxchannel_get_subscription_device(from));
        copyName(to->name, nr_rxchannel_get_name(from));
    }
}

// Each label the device reports goes to the model's label of the same id; labels it no longer
// reports are emptied.
void fillTxLabels(ndm_client_device* slot, nrm_tx* tx)
{
    uint16_t count = NDM_CLIENT_MAX_TX_LABELS;
    if (nr_txlabels_get(slot->routing, &count, slot->txlabel_infos) != ZUP_ERR_SUCCESS)
        return;
    if (count > NDM_CLIENT_MAX_TX_LABELS)
        count = NDM_CLIENT_MAX_TX_LABELS;
    for (uint16_t i = 0; i < nrm_tx_num_labels(tx); ++i) {
        nrm_txlabel* label = nrm_tx_label_at_index(tx, i);
        label->name[0] = '\0';
        label->channel = nullptr;
    }
    for (uint16_t i = 0; i < count; ++i) {
        const nr_txlabel_info& info = slot->txlabel_infos[i];
        nrm_txlabel* label = nrm_tx_label_with_id(tx, info.id);
        if (!label)
            continue;
        copyName(label->name, info.name);
        label->channel = info.channel ? nrm_tx_channel_with_id(tx, nr_txchannel_get_id(info.channel)) : nullptr;
    }
}

void fillModel(ndm_client_device* slot, uint32_t component)
{
    nrm_device* model = slot->model ? ndm_device_get_routing(slot->model) : nullptr;
    if (!model)
        return;
    switch (component) {
    case NDM_ROUTING_RXCHANNELS:
        fillRxChannels(slot, nrm_device_get_rx(model));
        break;
    case NDM_ROUTING_TXLABELS:
        fillTxLabels(slot, nrm_device_get_tx(model));
        break;
    case NDM_ROUTING_PROPERTIES: {
        nrm_rx* rx = nrm_device_get_rx(model);
        rx->goal_latency_ns = nr_device_get_rx_latency_us(slot->routing) * 1000u;
        rx->requested_fpp = nr_device_get_rx_fpp(slot->routing);
        break;
    }
    default:
        break;
    }
}

// Clears the request with this id; false when the slot has none.
bool takeRoutingRequest(ndm_client_device* slot, nr_request_id id, uint32_t* component, uint32_t* index)
{
    for (uint32_t c = 0; c < NDM_CLIENT_ROUTING_COMPONENTS; ++c) {
        for (uint32_t r = 0; r < NDM_CLIENT_REQUESTS_PER_COMPONENT; ++r) {
            ndm_client_device_request& request = slot->routing_requests[c][r];
            if (request.state == NDM_CLIENT_DEVICE_REQUEST_STATE_AWAITING_RESPONSE && request.id == id) {
                request = ndm_client_device_request{};
                *component = c;
                *index = r;
                return true;
            }
        }
    }
    return false;
}

} // namespace

void ndm_client_on_routing_response(nr_device* device, nr_request_id id, uint32_t result)
{
    ndm_client_device* slot = slotOf(device);
    uint32_t component = 0;
    uint32_t index = 0;
    const bool found = takeRoutingRequest(slot, id, &component, &index);
    if (id == slot->capabilities_request && slot->state == NDM_CLIENT_DEVICE_STATE_QUERYING) {
        if (result != 0) {
            slot->capabilities_request = ORVIK_NULL_REQUEST_ID;
            ndm_client_device_set_state(slot, NDM_CLIENT_DEVICE_STATE_ERROR, static_cast<zup_error_t>(result), true);
            return;
        }
        handleCapabilities(slot);
        return;
    }
    if (result != 0) {
        ndm_client_device_set_state(slot, NDM_CLIENT_DEVICE_STATE_ERROR, static_cast<zup_error_t>(result), true);
        return;
    }
    if (!found ||
        (slot->state != NDM_CLIENT_DEVICE_STATE_UPDATING && slot->state != NDM_CLIENT_DEVICE_STATE_CONFIGURING))
        return;
    if (slot->state == NDM_CLIENT_DEVICE_STATE_UPDATING) {
        fillModel(slot, component);
    } else if (component == NDM_ROUTING_NAME && index == 0 && slot->pending_name[0]) {
        // Renamed: the slot goes by the new name, and still knows the old one.
        char old[NDM_CLIENT_NAME_SIZE];
        std::memcpy(old, slot->name, sizeof old);
        std::memcpy(slot->name, slot->pending_name, sizeof old);
        std::memcpy(slot->pending_name, old, sizeof old);
    }
    ndm_client_device_check_complete(slot);
}

zup_error_t ndm_client_open_device(ndm_client* client, const char* name, ndm_client_device** out)
{
    if (!client || !name || !out)
        return ZUP_ERR_INVALIDPARAMETER;
    if (client->state != NDM_CLIENT_STATE_READY)
        return ZUP_ERR_INVALIDSTATE;
    ndm_client_device* slot = nullptr;
    for (uint32_t i = 0; i < client->num_slots && !slot; ++i) {
        if (client->slots[i].state == NDM_CLIENT_DEVICE_STATE_NONE)
            slot = &client->slots[i];
    }
    if (!slot)
        return ZUP_ERR_NOBUFS;
    nr_device* device = nullptr;
    const zup_error_t err = nr_device_open_remote(client->routing_devices, name, &device);
    if (err != ZUP_ERR_SUCCESS) {
        (void)ndm_client_device_close(slot);
        return err;
    }
    copyName(slot->name, name);
    ndm_client_device_attach(slot, device);
    ndm_client_device_set_state(slot, NDM_CLIENT_DEVICE_STATE_DISCOVERING, ZUP_ERR_SUCCESS, false);
    *out = slot;
    return ZUP_ERR_SUCCESS;
}

zup_error_t ndm_client_device_update(ndm_client_device* slot)
{
    if (!slot)
        return ZUP_ERR_INVALIDPARAMETER;
    if (slot->state != NDM_CLIENT_DEVICE_STATE_STALE)
        return ZUP_ERR_INVALIDSTATE;
    ndm_client_device_set_state(slot, NDM_CLIENT_DEVICE_STATE_UPDATING, ZUP_ERR_SUCCESS, false);
    zup_error_t err = ZUP_ERR_SUCCESS;
    for (uint32_t component = NDM_ROUTING_TXCHANNELS; component <= NDM_ROUTING_PROPERTIES && !err; ++component) {
        nr_request_id id = ORVIK_NULL_REQUEST_ID;
        err = nr_device_update_component(slot->routing, ndm_client_on_routing_response, &id, component);
        if (!err && id != ORVIK_NULL_REQUEST_ID)
            slot->routing_requests[component][0] = {NDM_CLIENT_DEVICE_REQUEST_STATE_AWAITING_RESPONSE, id, 0};
    }
    if (!err)
        err = ndm_client_device_send_conmon_update(slot);
    if (err)
        ndm_client_device_set_state(slot, NDM_CLIENT_DEVICE_STATE_ERROR, err, false);
    return err;
}

namespace {

// A slot's routing device is known from QUERYING on, until an error.
zup_error_t routingDeviceKnown(const ndm_client_device* slot, const void* out)
{
    if (!slot || !out)
        return ZUP_ERR_INVALIDPARAMETER;
    if (slot->state == NDM_CLIENT_DEVICE_STATE_NONE || slot->state == NDM_CLIENT_DEVICE_STATE_DISCOVERING ||
        slot->state == NDM_CLIENT_DEVICE_STATE_ERROR)
        return ZUP_ERR_INVALIDSTATE;
    return ZUP_ERR_SUCCESS;
}

} // namespace

zup_error_t ndm_client_device_get_address(const ndm_client_device* slot, zup_sockaddr* address)
{
    zup_error_t err = routingDeviceKnown(slot, address);
    if (err != ZUP_ERR_SUCCESS)
        return err;
    nr_device_inet_address inet{};
    err = nr_device_get_address(slot->routing, &inet);
    if (err != ZUP_ERR_SUCCESS)
        return err;
    return zup_sockaddr_init_inet(address, inet.address, inet.port);
}

zup_error_t ndm_client_device_get_zadu_version(const ndm_client_device* slot, uint32_t* version)
{
    const zup_error_t err = routingDeviceKnown(slot, version);
    return err != ZUP_ERR_SUCCESS ? err : nr_device_get_zadu_version(slot->routing, version);
}
