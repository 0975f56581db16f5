// Apply config: a device model written into the device, routing components first (receive
// subscriptions and names, transmit labels, transmit flows, receive performance, the device name),
// then the clocking and sample-rate controls. The slot ends STALE: the model is to be read back.
#include "routing/devicemodel/ndm_client_private.h"

#include "routing/model/nrm_device.h"
#include "routing/src/nr_device_commands.h"
#include "routing/src/nr_device_properties.h"

#include <cstdio>
#include <cstring>

namespace {

// The slot's item arrays carry at most this much of a model; a larger one is refused whole
// rather than written in part.
bool fitsTheItemArrays(const nrm_device* model)
{
    const nrm_tx* tx = nrm_device_get_tx(model);
    const nrm_rx* rx = nrm_device_get_rx(model);
    // The send functions index the slot's arrays by model position with no check of their own, so
    // this test has to pass before one of them runs. A count equal to its limit still fits.
    if (nrm_rx_num_channels(rx) > NDM_CLIENT_MAX_RX_CHANNELS || nrm_tx_num_labels(tx) > NDM_CLIENT_MAX_TX_LABELS ||
        nrm_tx_num_flows(tx) > NDM_CLIENT_MAX_TX_FLOWS)
        return false;
    // An inactive flow is held to the slot limit as well, although sendTxFlows would send it with
    // no slots.
    for (uint16_t i = 0; i < nrm_tx_num_flows(tx); ++i) {
        if (nrm_txflow_num_slots(nrm_tx_flow_at_index(tx, i)) > NDM_CLIENT_MAX_FLOW_SLOTS)
            return false;
    }
    return true;
}

void record(ndm_client_device* slot, uint32_t component, uint32_t index, nr_request_id id)
{
    // A null id means there is no response to wait for; the entry then stays as it was instead of
    // being marked as awaiting one.
    if (id != ORVIK_NULL_REQUEST_ID)
        slot->routing_requests[component][index] = {NDM_CLIENT_DEVICE_REQUEST_STATE_AWAITING_RESPONSE, id, 0};
}

// A component with no items sends no batch: the routing device refuses an empty one.
zup_error_t sendRxChannels(ndm_client_device* slot, const nrm_rx* rx)
{
    const uint16_t count = nrm_rx_num_channels(rx);
    if (count == 0)
        return ZUP_ERR_SUCCESS;
    // Channel i fills entry i of both arrays. Nothing is compared with what the device already
    // holds, so the full set of subscriptions and names goes out on each apply.
    for (uint16_t i = 0; i < count; ++i) {
        const nrm_rxchannel* channel = nrm_rx_channel_at_index(rx, i);
        nr_device_subscription& subscription = slot->subscriptions[i];
        subscription.rxchannel_id = nrm_rxchannel_get_id(channel);
        ndm_client_copy_name(subscription.tx_channel_name, nrm_rxchannel_get_subscribed_channel(channel));
        ndm_client_copy_name(subscription.tx_device_name, nrm_rxchannel_get_subscribed_device(channel));
        nr_device_rxlabel_item& label = slot->rxlabel_items[i];
        label.channel_id = subscription.rxchannel_id;
        ndm_client_copy_name(label.name, nrm_rxchannel_get_name(channel));
    }
    nr_request_id id = ORVIK_NULL_REQUEST_ID;
    zup_error_t err =
        nr_device_batch_subscribe(slot->routing, ndm_client_on_routing_response, &id, count, slot->subscriptions);
    // The names are not sent once the subscriptions have been refused.
    if (err != ZUP_ERR_SUCCESS)
        return err;
    // The component has two requests in flight: index 0 is the subscription batch and index 1 the
    // name batch. If the second batch fails, the first has already been sent and stays recorded.
    record(slot, NDM_ROUTING_RXCHANNELS, 0, id);
    id = ORVIK_NULL_REQUEST_ID;
    err = nr_device_batch_rxlabel(slot->routing, ndm_client_on_routing_response, &id, count, slot->rxlabel_items);
    if (err == ZUP_ERR_SUCCESS)
        record(slot, NDM_ROUTING_RXCHANNELS, 1, id);
    return err;
}

zup_error_t sendTxLabels(ndm_client_device* slot, const nrm_tx* tx)
{
    const uint16_t count = nrm_tx_num_labels(tx);
    if (count == 0)
        return ZUP_ERR_SUCCESS;
    for (uint16_t i = 0; i < count; ++i) {
        const nrm_txlabel* label = nrm_tx_label_at_index(tx, i);
        const nrm_txchannel* channel = nrm_txlabel_get_channel(label);
        nr_device_txlabel_item& item = slot->txlabel_items[i];
        item.label_id = nrm_txlabel_get_id(label);
        // A label that is attached to no channel goes out with channel id 0.
        item.channel_id = channel ? nrm_txchannel_get_id(channel) : 0;
        ndm_client_copy_name(item.name, nrm_txlabel_get_name(label));
    }
    nr_request_id id = ORVIK_NULL_REQUEST_ID;
    const zup_error_t err =
        nr_device_batch_txlabel(slot->routing, ndm_client_on_routing_response, &id, count, slot->txlabel_items);
    if (err == ZUP_ERR_SUCCESS)
        record(slot, NDM_ROUTING_TXLABELS, 0, id);
    return err;
}

zup_error_t sendTxFlows(ndm_client_device* slot, const nrm_tx* tx)
{
    const uint16_t count = nrm_tx_num_flows(tx);
    if (count == 0)
        return ZUP_ERR_SUCCESS;
    for (uint16_t i = 0; i < count; ++i) {
        const nrm_txflow* flow = nrm_tx_flow_at_index(tx, i);
        nr_device_txflow_item& item = slot->txflow_items[i];
        // The items live in the slot and are reused by the next apply. Without this reset, a flow
        // that shrinks from four slots to two would still carry the old ids in slots[2] and
        // slots[3].
        item = nr_device_txflow_item{};
        item.flow_id = nrm_txflow_get_id(flow);
        item.num_slots = nrm_txflow_is_active(flow) ? nrm_txflow_num_slots(flow) : 0; // 0 deletes the flow
        for (uint16_t s = 0; s < item.num_slots; ++s) {
            const nrm_txchannel* channel = nrm_txflow_channel_at_slot(flow, s);
            // An empty slot inside an active flow is sent as channel id 0 and keeps its place, so
            // the channels after it do not move up.
            item.slots[s] = channel ? nrm_txchannel_get_id(channel) : 0;
        }
    }
    nr_request_id id = ORVIK_NULL_REQUEST_ID;
    const zup_error_t err =
        nr_device_batch_txflow(slot->routing, ndm_client_on_routing_response, &id, count, slot->txflow_items);
    if (err == ZUP_ERR_SUCCESS)
        record(slot, NDM_ROUTING_TXFLOWS, 0, id);
    return err;
}

// Sends one component of the model and, on success, marks it stale. The three send helpers record
// their own requests, since they may send none or two; the properties and name cases record theirs
// here at index 0.
zup_error_t sendRoutingComponent(ndm_client_device* slot, const nrm_device* model, uint32_t component)
{
    nr_request_id id = ORVIK_NULL_REQUEST_ID;
    zup_error_t err = ZUP_ERR_SUCCESS;
    switch (component) {
    case NDM_ROUTING_RXCHANNELS:
        err = sendRxChannels(slot, nrm_device_get_rx(model));
        break;
    case NDM_ROUTING_TXLABELS:
        err = sendTxLabels(slot, nrm_device_get_tx(model));
        break;
    case NDM_ROUTING_TXFLOWS:
        err = sendTxFlows(slot, nrm_device_get_tx(model));
        break;
    case NDM_ROUTING_PROPERTIES: {
        const nrm_rx* rx = nrm_device_get_rx(model);
        // The model keeps latency in nanoseconds and the device call takes microseconds: 1000000
        // becomes 1000.
        err = nr_device_set_rx_performance_us(slot->routing, nrm_rx_get_goal_latency_ns(rx) / 1000,
                                              nrm_rx_get_requested_fpp(rx), ndm_client_on_routing_response, &id);
        if (err == ZUP_ERR_SUCCESS)
            record(slot, component, 0, id);
        break;
    }
    case NDM_ROUTING_NAME:
        err = nr_device_set_name(slot->routing, ndm_client_on_routing_response, &id, nrm_device_get_name(model));
        if (err == ZUP_ERR_SUCCESS)
            record(slot, component, 0, id);
        break;
    // These two have nothing to write, but they still reach the stale mark below and so are read
    // back with the rest.
    case NDM_ROUTING_TXCHANNELS:
    case NDM_ROUTING_RXFLOWS:
        break;
    default:
        return ZUP_ERR_INVALIDPARAMETER;
    }
    // What is cached for the component may no longer match the device after the write, so it has
    // to be fetched again. A component with an empty batch is marked too.
    if (err == ZUP_ERR_SUCCESS)
        nr_device_mark_component_stale(slot->routing, component);
    return err;
}

} // namespace

// Returns once the requests are sent, not once they are answered: the slot stays CONFIGURING while
// the response callbacks work through the recorded requests. Errors found before the state change
// leave the slot untouched; later ones put it in ERROR.
zup_error_t ndm_client_device_apply_config(ndm_client_device* slot, const ndm_device* model, const zup_utime* pause)
{
    if (!slot || !model || !ndm_device_get_routing(model) || !ndm_device_get_components(model))
        return ZUP_ERR_INVALIDPARAMETER;
    // A slot still being discovered, updated or configured is refused, so the requests of two
    // operations never share the slot's tables.
    if (slot->state != NDM_CLIENT_DEVICE_STATE_STALE && slot->state != NDM_CLIENT_DEVICE_STATE_READY)
        return ZUP_ERR_INVALIDSTATE;
    const nrm_device* routing = ndm_device_get_routing(model);
    if (!fitsTheItemArrays(routing))
        return ZUP_ERR_NOBUFS;
    ndm_client_device_set_state(slot, NDM_CLIENT_DEVICE_STATE_CONFIGURING, ZUP_ERR_SUCCESS, false);
    const char* name = nrm_device_get_name(routing);
    // Set before the first request goes out, because the device may start to report under its new
    // name while the slot still has the old one; slotNamed accepts either. A null or empty model
    // name stands for the device's default name.
    ndm_client_copy_name(slot->pending_name, name && name[0] ? name : nr_device_get_default_name(slot->routing));
    zup_error_t err = ZUP_ERR_SUCCESS;
    // The loop follows the order of the component constants, with the name last, and stops at the
    // first failure; components already sent are not undone. The test on err relies on
    // ZUP_ERR_SUCCESS being zero.
    for (uint32_t component = NDM_ROUTING_TXCHANNELS; component <= NDM_ROUTING_NAME && !err; ++component) {
        err = sendRoutingComponent(slot, routing, component);
        // The pause also follows components that send nothing.
        if (!err && pause)
            (void)zup_usleep(pause);
    }
    if (!err)
        err = ndm_client_device_send_conmon_config(slot, ndm_device_get_components(model), pause);
    if (err) {
        ndm_client_device_set_state(slot, NDM_CLIENT_DEVICE_STATE_ERROR, err, false);
        return err;
    }
    ndm_client_device_heard(slot); // the pauses do not count as silence
    return ZUP_ERR_SUCCESS;
}
