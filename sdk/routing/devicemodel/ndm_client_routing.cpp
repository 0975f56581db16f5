// The device-model client's routing half: the routing responses, reading the routing components
// into the model during an update, and the slot's address and router version.
#include "routing/devicemodel/ndm_client_private.h"

#include "routing/src/nr_device_flows.h"
#include "routing/src/nr_device_properties.h"
#include "routing/src/nr_rxchannel.h"
#include "routing/src/nr_txchannel.h"
#include "routing/src/nr_txflow.h"
#include "routing/model/nrm_device.h"

#include <cstring>

namespace {

// Carries what the routing device reports into the slot's model. ndm_client_device_update moves a
// STALE slot to UPDATING, requests components 0 to 5, records the returned ids in routing_requests
// and then sends the control-and-monitoring queries. Replies arrive in
// ndm_client_on_routing_response, which matches the id, copies the component through fillModel and
// lets ndm_client_device_check_complete end the update once nothing is in flight. The capability
// query is tracked apart, in capabilities_request. The last two functions give the address and
// version in states where the routing device is known.
void fillRxChannels(ndm_client_device* slot, nrm_rx* rx)
{
    for (uint16_t i = 0; i < slot->num_rxchannels; ++i) {
        nrm_rxchannel* to = nrm_rx_channel_at_index(rx, i);
        const nr_rxchannel* from = slot->rxchannels[i];
        // A missing channel on either side is skipped, which leaves the names already in the model
        // as they were.
        if (!to || !from)
            continue;
        ndm_client_copy_name(to->subscribed_channel, nr_rxchannel_get_subscription_channel(from));
        ndm_client_copy_name(to->subscribed_device, nr_rxchannel_get_subscription_device(from));
        ndm_client_copy_name(to->name, nr_rxchannel_get_name(from));
    }
}

// Each label the device reports goes to the model's label of the same id; labels it no longer
// reports are emptied.
void fillTxLabels(ndm_client_device* slot, nrm_tx* tx)
{
    // Goes in as the capacity of txlabel_infos and comes back as the number of labels, so it is
    // bounded again before it limits the loop.
    uint16_t count = NDM_CLIENT_MAX_TX_LABELS;
    if (nr_device_get_txlabels(slot->routing, &count, slot->txlabel_infos) != ZUP_ERR_SUCCESS)
        return;
    if (count > NDM_CLIENT_MAX_TX_LABELS)
        count = NDM_CLIENT_MAX_TX_LABELS;
    // Emptied only after the labels were read successfully: a failed read returns above and keeps
    // the model's previous labels.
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
        ndm_client_copy_name(label->name, info.name);
        // The model points at its own channel of the same id, not at the routing device's, so the
        // two sets of channel objects stay separate.
        label->channel = info.channel ? nrm_tx_channel_with_id(tx, nr_txchannel_get_id(info.channel)) : nullptr;
    }
}

// Each flow the device reports goes to the model's flow of the same id: its slot count and the
// model's channel at each slot; flows it no longer reports are inactive. Each lent flow is given
// back.
void fillTxFlows(ndm_client_device* slot, nrm_tx* tx)
{
    // Zero slots marks a flow inactive. Flows found below get their count back.
    for (uint16_t i = 0; i < nrm_tx_num_flows(tx); ++i)
        nrm_tx_flow_at_index(tx, i)->num_slots = 0;
    const uint16_t flows = nr_device_num_txflows(slot->routing);
    for (uint16_t i = 0; i < flows; ++i) {
        nr_handle* handle = nullptr;
        // Without a handle there is nothing to give back, so the release at the loop's end may be
        // skipped here. Later failures must still reach it.
        if (nr_device_txflow_at_index(slot->routing, i, &handle) != ZUP_ERR_SUCCESS)
            continue;
        uint16_t id = 0;
        uint16_t slots = 0;
        // Stays null when the id or slot count can't be read or the model has no such flow; the
        // handle is then released without a copy.
        nrm_txflow* flow = nullptr;
        if (nr_txflow_get_id(handle, &id) == ZUP_ERR_SUCCESS && nr_txflow_num_slots(handle, &slots) == ZUP_ERR_SUCCESS)
            flow = nrm_tx_flow_with_id(tx, id);
        if (flow) {
            // Bounded by the model's slot array: 16 reported slots with a capacity of 8 give 8,
            // and the rest are dropped.
            flow->num_slots = slots < flow->slot_capacity ? slots : flow->slot_capacity;
            for (uint16_t s = 0; s < flow->num_slots; ++s) {
                // Reset for each slot, so a slot whose channel can't be read ends up with no
                // channel and not with the previous slot's.
                nr_txchannel* channel = nullptr;
                (void)nr_txflow_channel_at_slot(handle, s, &channel);
                flow->slots[s]->channel = channel ? nrm_tx_channel_with_id(tx, nr_txchannel_get_id(channel)) : nullptr;
            }
        }
        (void)nr_txflow_release(&handle);
    }
}

// Copies one answered component into the routing model, and does nothing when the slot has no
// model. Components without a case, such as NDM_ROUTING_TXCHANNELS and NDM_ROUTING_RXFLOWS, still
// count as requests to wait for but copy nothing here.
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
    case NDM_ROUTING_TXFLOWS:
        fillTxFlows(slot, nrm_device_get_tx(model));
        break;
    case NDM_ROUTING_PROPERTIES: {
        nrm_rx* rx = nrm_device_get_rx(model);
        // Microseconds to nanoseconds: 1000 us is stored as 1000000 ns.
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
    // The id alone doesn't tell its component, so the whole table is searched; the position found
    // gives component and index, which are written only on a match.
    for (uint32_t c = 0; c < NDM_CLIENT_ROUTING_COMPONENTS; ++c) {
        for (uint32_t r = 0; r < NDM_CLIENT_REQUESTS_PER_COMPONENT; ++r) {
            ndm_client_device_request& request = slot->routing_requests[c][r];
            if (request.state == NDM_CLIENT_DEVICE_REQUEST_STATE_AWAITING_RESPONSE && request.id == id) {
                // Cleared before the reply is handled, so that ndm_client_device_check_complete no
                // longer counts it. Otherwise the last reply would still see one active request
                // and the update would not end.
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
    ndm_client_device* slot = ndm_client_device_of(device);
    uint32_t component = 0;
    uint32_t index = 0;
    const bool found = takeRoutingRequest(slot, id, &component, &index);
    // The capability query is kept outside routing_requests, so it is recognised by its own id and
    // not by found.
    if (id == slot->capabilities_request && slot->state == NDM_CLIENT_DEVICE_STATE_QUERYING) {
        if (result != 0) {
            slot->capabilities_request = ORVIK_NULL_REQUEST_ID;
            ndm_client_device_set_state(slot, NDM_CLIENT_DEVICE_STATE_ERROR, static_cast<zup_error_t>(result), true);
            return;
        }
        ndm_client_device_handle_capabilities(slot);
        return;
    }
    if (result != 0) {
        // Entering ERROR also cancels the slot's other requests, so one failed component ends the
        // whole update or configuration.
        ndm_client_device_set_state(slot, NDM_CLIENT_DEVICE_STATE_ERROR, static_cast<zup_error_t>(result), true);
        return;
    }
    // A reply matching no recorded request, for instance one cancelled by a state change, neither
    // touches the model nor restarts the silence bound.
    if (!found ||
        (slot->state != NDM_CLIENT_DEVICE_STATE_UPDATING && slot->state != NDM_CLIENT_DEVICE_STATE_CONFIGURING))
        return;
    ndm_client_device_heard(slot);
    if (slot->state == NDM_CLIENT_DEVICE_STATE_UPDATING) {
        // The model is filled before the completion test below, because that test may notify READY
        // and the callback may read the model at once.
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

zup_error_t ndm_client_device_update(ndm_client_device* slot)
{
    if (!slot)
        return ZUP_ERR_INVALIDPARAMETER;
    if (slot->state != NDM_CLIENT_DEVICE_STATE_STALE)
        return ZUP_ERR_INVALIDSTATE;
    // Must come before the requests are sent: the state change clears the request table and would
    // cancel ids already recorded.
    ndm_client_device_set_state(slot, NDM_CLIENT_DEVICE_STATE_UPDATING, ZUP_ERR_SUCCESS, false);
    zup_error_t err = ZUP_ERR_SUCCESS;
    // Stops at the first component that can't be sent. The device name, component 6, is not part
    // of an update.
    for (uint32_t component = NDM_ROUTING_TXCHANNELS; component <= NDM_ROUTING_PROPERTIES && !err; ++component) {
        nr_request_id id = ORVIK_NULL_REQUEST_ID;
        err = nr_device_update_component(slot->routing, ndm_client_on_routing_response, &id, component);
        // A success without an id leaves nothing to wait for and is not recorded.
        if (!err && id != ORVIK_NULL_REQUEST_ID)
            slot->routing_requests[component][0] = {NDM_CLIENT_DEVICE_REQUEST_STATE_AWAITING_RESPONSE, id, 0};
    }
    if (!err)
        err = ndm_client_device_send_conmon_update(slot);
    // The change to ERROR cancels the components already sent. It isn't notified, since the caller
    // gets the error as the return value.
    if (err)
        ndm_client_device_set_state(slot, NDM_CLIENT_DEVICE_STATE_ERROR, err, false);
    else
        ndm_client_device_heard(slot); // the silence bound counts from the last message sent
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
    // Filled by the routing device first, so the caller's address stays untouched when the query
    // fails.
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
