// The receive part of the routing model: lookups over the current counts, receive channels and
// equality.
#include "routing/model/nrm_device.h"
#include "routing/model/nrm_rxflow.h"

namespace {

// Answers questions about the receive side without changing it. Lookups by index or id are bounded
// by the counts in rx->current, so what can be reached follows those counts and not the size of
// the pointer arrays. Ids start at 1 and map to array position id - 1. Equality of two receive
// sides goes down through their channels and then their flows, leaving each pair to its own
// comparison. Pointers handed out refer to the model's own objects, not copies.
const char* textOrNull(const char* text)
{
    return text[0] ? text : nullptr;
}

} // namespace

nrm_device* nrm_rx_get_device(const nrm_rx* rx)
{
    return rx->owner;
}

uint16_t nrm_rx_num_channels(const nrm_rx* rx)
{
    return rx->current->channels;
}

uint16_t nrm_rx_num_flows(const nrm_rx* rx)
{
    return rx->current->flows;
}

uint16_t nrm_rx_max_flow_slots(const nrm_rx* rx)
{
    return rx->current->flow_slots;
}

nrm_rxchannel* nrm_rx_channel_at_index(const nrm_rx* rx, uint16_t index)
{
    // An index at or past the current count gives null, even if the array holds an entry there.
    return index < rx->current->channels ? rx->channels[index] : nullptr;
}

nrm_rxflow* nrm_rx_flow_at_index(const nrm_rx* rx, uint16_t index)
{
    return index < rx->current->flows ? rx->flows[index] : nullptr;
}

nrm_rxchannel* nrm_rx_channel_with_id(const nrm_rx* rx, uint16_t id)
{
    // Id 0 is refused first, since id - 1 would then index before the array. Id 1 is entry 0, and
    // the last valid id equals the count.
    return id != 0 && id <= rx->current->channels ? rx->channels[id - 1] : nullptr;
}

nrm_rxflow* nrm_rx_flow_with_id(const nrm_rx* rx, uint16_t id)
{
    return id != 0 && id <= rx->current->flows ? rx->flows[id - 1] : nullptr;
}

uint32_t nrm_rx_get_goal_latency_ns(const nrm_rx* rx)
{
    return rx->goal_latency_ns;
}

uint16_t nrm_rx_get_requested_fpp(const nrm_rx* rx)
{
    return rx->requested_fpp;
}

int nrm_rx_equal_config(const nrm_rx* a, const nrm_rx* b)
{
    // Counts are compared before the entries, so one loop limit holds for both arrays.
    if (a->current->channels != b->current->channels)
        return 0;
    for (uint16_t i = 0; i < a->current->channels; ++i) {
        if (!nrm_rxchannel_equal_config(a->channels[i], b->channels[i]))
            return 0;
    }
    if (a->current->flows != b->current->flows)
        return 0;
    for (uint16_t i = 0; i < a->current->flows; ++i) {
        if (!nrm_rxflow_equal_config(a->flows[i], b->flows[i]))
            return 0;
    }
    return 1;
}

nrm_rx* nrm_rxchannel_get_rx(const nrm_rxchannel* channel)
{
    return channel->owner;
}

uint16_t nrm_rxchannel_get_id(const nrm_rxchannel* channel)
{
    return channel->id;
}

const char* nrm_rxchannel_get_name(const nrm_rxchannel* channel)
{
    return channel->name;
}

uint16_t nrm_rxchannel_get_config_flags(const nrm_rxchannel* channel)
{
    return channel->config_flags;
}

const orvik_formats* nrm_rxchannel_get_formats(const nrm_rxchannel* channel)
{
    return &channel->formats;
}

const char* nrm_rxchannel_get_subscribed_channel(const nrm_rxchannel* channel)
{
    // No subscription is reported as null, not as an empty string, so callers must test the
    // pointer before reading text.
    return textOrNull(channel->subscribed_channel);
}

const char* nrm_rxchannel_get_subscribed_device(const nrm_rxchannel* channel)
{
    return textOrNull(channel->subscribed_device);
}

uint8_t nrm_rxchannel_get_status(const nrm_rxchannel* channel)
{
    return channel->status;
}

nrm_rxflow* nrm_rxchannel_get_flow(const nrm_rxchannel* channel)
{
    return channel->flow;
}

uint16_t nrm_rxchannel_get_flow_slot_id(const nrm_rxchannel* channel)
{
    return channel->flow_slot_id;
}

uint16_t nrm_rxchannel_num_interfaces(const nrm_rxchannel* channel)
{
    return channel->num_interfaces;
}

uint8_t nrm_rxchannel_status_on_interface(const nrm_rxchannel* channel, uint16_t index)
{
    // The array holds pointers to status bytes, hence the extra dereference. The bound is
    // interface_capacity, not num_interfaces; 0 also stands for no array or an index out of range.
    return channel->interface_states && index < channel->interface_capacity ? *channel->interface_states[index] : 0;
}

uint16_t nrm_rxchannel_get_persistent_fields(const nrm_rxchannel* channel)
{
    uint16_t fields = channel->persistent_fields;
    const nrm_rxflow* flow = channel->flow;
    // Bit 0x20 counts only while the channel's flow has a template mode and is persistent;
    // otherwise 0x08 goes with it. Stored fields 0x2B without a flow come back as 0x03. The stored
    // value itself stays as it is.
    if ((fields & 0x20) && !(flow && nrm_rxflow_has_template(flow) && nrm_rxflow_is_persistent(flow)))
        fields = static_cast<uint16_t>(fields & ~(0x20 | 0x08));
    return fields;
}

int nrm_rxchannel_equal_config(const nrm_rxchannel* a, const nrm_rxchannel* b)
{
    // Compares the stored persistent_fields, not the reduced value that
    // nrm_rxchannel_get_persistent_fields returns.
    if (a->persistent_fields != b->persistent_fields || a->config_flags != b->config_flags ||
        !nrm_name_equal(a->name, b->name) || !nrm_name_equal(a->subscribed_channel, b->subscribed_channel) ||
        !nrm_name_equal(a->subscribed_device, b->subscribed_device))
        return 0;
    // The fields are known to be equal here, so testing a covers both. The flows of two models are
    // separate objects, so they are matched by id and not by pointer.
    if (a->persistent_fields & 0x20) {
        if ((a->flow == nullptr) != (b->flow == nullptr))
            return 0;
        if (a->flow && a->flow->id != b->flow->id)
            return 0;
    }
    return 1;
}
