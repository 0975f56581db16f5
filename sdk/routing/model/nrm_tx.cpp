// The transmit part of the routing model: lookups over the current counts, record getters and
// equality.
#include "routing/model/nrm_device.h"
#include "routing/model/nrm_rxflow.h"

#include <cstring>

namespace {

// Answers questions about the transmit part of a device's model and compares two such parts.
// Lookups by index or id are bounded by the counts in `current` and give null outside them, while
// a flow's slots and interfaces are bounded by the lengths of their own tables. Equality works
// downwards: the transmit part compares its counts, then hands each pair of channels, labels and
// flows to the comparison for that kind. Nothing is allocated here, and the pointers handed out
// belong to the model.
template <typename T>
T* atIndex(T* const* table, uint16_t index, uint16_t count)
{
    return index < count ? table[index] : nullptr;
}

// Ids start at 1, so with a count of 8 id 8 reads table[7] and id 9 gives null. Id 0 is refused
// first, as it would read the entry before the table.
template <typename T>
T* withId(T* const* table, uint16_t id, uint16_t count)
{
    return id != 0 && id <= count ? table[id - 1] : nullptr;
}

// Turns an unset (empty) text into null. The pointer itself must not be null, since its first
// character is read.
const char* textOrNull(const char* text)
{
    return text[0] ? text : nullptr;
}

// Lets a missing channel be compared like a present one, with 0 standing for none.
uint16_t idOf(const nrm_txchannel* channel)
{
    return channel ? channel->id : 0;
}

} // namespace

uint16_t nrm_tx_num_channels(const nrm_tx* tx)
{
    return tx->current->channels;
}

uint16_t nrm_tx_num_labels(const nrm_tx* tx)
{
    return tx->current->labels;
}

uint16_t nrm_tx_num_flows(const nrm_tx* tx)
{
    return tx->current->flows;
}

uint16_t nrm_tx_max_flow_slots(const nrm_tx* tx)
{
    return tx->current->flow_slots;
}

uint16_t nrm_tx_max_channel_labels(const nrm_tx* tx)
{
    return tx->current->channel_labels;
}

// Reads each label up to the current count without a null test, so the table has to be filled that
// far.
uint16_t nrm_tx_num_active_labels(const nrm_tx* tx)
{
    uint16_t n = 0;
    for (uint16_t i = 0; i < tx->current->labels; ++i)
        n = static_cast<uint16_t>(n + (nrm_txlabel_is_active(tx->labels[i]) ? 1 : 0));
    return n;
}

uint16_t nrm_tx_num_active_flows(const nrm_tx* tx)
{
    uint16_t n = 0;
    // The activity test returns the slot count, so it is reduced to 0 or 1 before adding.
    for (uint16_t i = 0; i < tx->current->flows; ++i)
        n = static_cast<uint16_t>(n + (nrm_txflow_is_active(tx->flows[i]) ? 1 : 0));
    return n;
}

nrm_txchannel* nrm_tx_channel_at_index(const nrm_tx* tx, uint16_t index)
{
    return atIndex(tx->channels, index, tx->current->channels);
}

nrm_txlabel* nrm_tx_label_at_index(const nrm_tx* tx, uint16_t index)
{
    return atIndex(tx->labels, index, tx->current->labels);
}

nrm_txflow* nrm_tx_flow_at_index(const nrm_tx* tx, uint16_t index)
{
    return atIndex(tx->flows, index, tx->current->flows);
}

nrm_txchannel* nrm_tx_channel_with_id(const nrm_tx* tx, uint16_t id)
{
    return withId(tx->channels, id, tx->current->channels);
}

nrm_txlabel* nrm_tx_label_with_id(const nrm_tx* tx, uint16_t id)
{
    return withId(tx->labels, id, tx->current->labels);
}

nrm_txflow* nrm_tx_flow_with_id(const nrm_tx* tx, uint16_t id)
{
    return withId(tx->flows, id, tx->current->flows);
}

// Two nulls are equal, one null is not. Records are compared by position, so the same labels in
// another order count as different. The slots-per-flow and labels-per-channel counts take no part.
int nrm_tx_equal_config(const nrm_tx* a, const nrm_tx* b)
{
    if (!a || !b)
        return !a && !b;
    const nrm_tx_counts& ca = *a->current;
    const nrm_tx_counts& cb = *b->current;
    // Equal counts let the loops below index both sides with one bound.
    if (ca.channels != cb.channels || ca.labels != cb.labels || ca.flows != cb.flows)
        return 0;
    for (uint16_t i = 0; i < ca.channels; ++i) {
        if (!nrm_txchannel_equal_config(a->channels[i], b->channels[i]))
            return 0;
    }
    for (uint16_t i = 0; i < ca.labels; ++i) {
        if (!nrm_txlabel_equal_config(a->labels[i], b->labels[i]))
            return 0;
    }
    for (uint16_t i = 0; i < ca.flows; ++i) {
        if (!nrm_txflow_equal_config(a->flows[i], b->flows[i]))
            return 0;
    }
    return 1;
}

uint16_t nrm_txchannel_get_id(const nrm_txchannel* channel)
{
    return channel->id;
}

uint16_t nrm_txchannel_get_group_id(const nrm_txchannel* channel)
{
    return channel->group_id;
}

uint16_t nrm_txchannel_get_config_flags(const nrm_txchannel* channel)
{
    return channel->config_flags;
}

uint16_t nrm_txchannel_get_status_flags(const nrm_txchannel* channel)
{
    return channel->status_flags;
}

const char* nrm_txchannel_get_name(const nrm_txchannel* channel)
{
    return channel->name;
}

const orvik_formats* nrm_txchannel_get_formats(const nrm_txchannel* channel)
{
    return &channel->formats;
}

// Only the configuration flags decide; name, group, formats and status flags are not looked at.
int nrm_txchannel_equal_config(const nrm_txchannel* a, const nrm_txchannel* b)
{
    if (!a || !b)
        return !a && !b;
    return a->config_flags == b->config_flags;
}

int nrm_txlabel_is_active(const nrm_txlabel* label)
{
    return label->channel != nullptr;
}

uint16_t nrm_txlabel_get_id(const nrm_txlabel* label)
{
    return label->id;
}

const char* nrm_txlabel_get_name(const nrm_txlabel* label)
{
    return label->name;
}

nrm_txchannel* nrm_txlabel_get_channel(const nrm_txlabel* label)
{
    return label->channel;
}

// Channels are matched by id, not by pointer, so labels from two separate models can be equal. The
// last test keeps a label without a channel apart from one whose channel has id 0.
int nrm_txlabel_equal_config(const nrm_txlabel* a, const nrm_txlabel* b)
{
    if (!a || !b)
        return !a && !b;
    return nrm_name_equal(a->name, b->name) && idOf(a->channel) == idOf(b->channel) &&
           (a->channel == nullptr) == (b->channel == nullptr);
}

// Returns the number of slots itself, so an active flow with 4 slots gives 4, not 1. Test it for
// non-zero.
uint16_t nrm_txflow_is_active(const nrm_txflow* flow)
{
    return flow->num_slots;
}

int nrm_txflow_is_dynamic(const nrm_txflow* flow)
{
    return flow->manual_flags == 0;
}

uint16_t nrm_txflow_get_id(const nrm_txflow* flow)
{
    return flow->id;
}

const char* nrm_txflow_get_name(const nrm_txflow* flow)
{
    return textOrNull(flow->name);
}

uint16_t nrm_txflow_num_interfaces(const nrm_txflow* flow)
{
    return flow->num_interfaces;
}

uint16_t nrm_txflow_num_slots(const nrm_txflow* flow)
{
    return flow->num_slots;
}

const orvik_format* nrm_txflow_get_format(const nrm_txflow* flow)
{
    return &flow->format;
}

uint32_t nrm_txflow_get_latency_ns(const nrm_txflow* flow)
{
    return flow->latency_ns;
}

uint16_t nrm_txflow_get_fpp(const nrm_txflow* flow)
{
    return flow->fpp;
}

uint16_t nrm_txflow_get_flow_class(const nrm_txflow* flow)
{
    return flow->flow_class;
}

uint32_t nrm_txflow_get_media_clock_offset(const nrm_txflow* flow)
{
    return flow->media_clock_offset;
}

void nrm_txflow_set_media_clock_offset(nrm_txflow* flow, uint32_t value)
{
    flow->media_clock_offset = value;
}

uint8_t nrm_txflow_get_media_payload_type(const nrm_txflow* flow)
{
    return flow->media_payload_type;
}

void nrm_txflow_set_media_payload_type(nrm_txflow* flow, uint8_t value)
{
    flow->media_payload_type = value;
}

uint64_t nrm_txflow_get_rtp_sdp_session_id(const nrm_txflow* flow)
{
    return flow->aes67_session_id;
}

void nrm_txflow_set_rtp_sdp_session_id(nrm_txflow* flow, uint64_t value)
{
    flow->aes67_session_id = value;
}

uint32_t nrm_txflow_get_rtp_sap_origin_addr(const nrm_txflow* flow)
{
    return flow->sap_origin_address;
}

void nrm_txflow_set_rtp_sap_origin_addr(nrm_txflow* flow, uint32_t value)
{
    flow->sap_origin_address = value;
}

uint32_t nrm_txflow_get_manual_flags(const nrm_txflow* flow)
{
    return flow->manual_flags;
}

uint32_t nrm_txflow_get_config_flags(const nrm_txflow* flow)
{
    return flow->config_flags;
}

uint32_t nrm_txflow_get_status_flags(const nrm_txflow* flow)
{
    return flow->status_flags;
}

const char* nrm_txflow_get_rx_device(const nrm_txflow* flow)
{
    return textOrNull(flow->rx_device);
}

const char* nrm_txflow_get_rx_flow(const nrm_txflow* flow)
{
    return textOrNull(flow->rx_flow);
}

// Bounded by the table's length, not by `num_slots`, so a slot past the used ones can still be
// read. Null means either an empty slot or an index outside the table.
nrm_txchannel* nrm_txflow_channel_at_slot(const nrm_txflow* flow, uint16_t slot)
{
    return flow->slots && slot < flow->slot_capacity ? flow->slots[slot]->channel : nullptr;
}

nrm_flow_interface* nrm_txflow_address_on_interface(const nrm_txflow* flow, uint16_t index)
{
    return flow->interfaces && index < flow->interface_capacity ? flow->interfaces[index] : nullptr;
}

// An index without an entry reads as 0, the same as an entry whose status is 0.
uint8_t nrm_txflow_status_on_interface(const nrm_txflow* flow, uint16_t index)
{
    const nrm_flow_interface* entry = nrm_txflow_address_on_interface(flow, index);
    return entry ? entry->status : 0;
}

// Bit i stands for interface i: status 1 on interfaces 0 and 2 gives 0x5. The loop stops at 16
// because the result has no more bits.
uint16_t nrm_txflow_active_interface_map(const nrm_txflow* flow)
{
    uint16_t map = 0;
    for (uint16_t i = 0; i < flow->num_interfaces && i < 16; ++i) {
        if (nrm_txflow_status_on_interface(flow, i) == 1)
            map = static_cast<uint16_t>(map | 1u << i);
    }
    return map;
}

// Counts past the 16 interfaces the map can show, so on a larger flow it may exceed the number of
// bits set there.
uint16_t nrm_txflow_num_active_interfaces(const nrm_txflow* flow)
{
    uint16_t n = 0;
    for (uint16_t i = 0; i < flow->num_interfaces; ++i)
        n = static_cast<uint16_t>(n + (nrm_txflow_status_on_interface(flow, i) == 1 ? 1 : 0));
    return n;
}

// Both conditions are needed: bit 0 of the configuration flags and flow class 1.
int nrm_txflow_can_advertise(const nrm_txflow* flow)
{
    return (flow->config_flags & 1) && flow->flow_class == 1;
}

// Latency, flow class, session id, origin address, media clock offset, payload type and status are
// left out, so flows differing only in those are equal. Names are compared ignoring case.
int nrm_txflow_equal_config(const nrm_txflow* a, const nrm_txflow* b)
{
    if (!a || !b)
        return !a && !b;
    if (a->manual_flags != b->manual_flags || a->config_flags != b->config_flags || !nrm_name_equal(a->name, b->name) ||
        a->format.samplerate != b->format.samplerate || a->format.encoding != b->format.encoding || a->fpp != b->fpp ||
        !nrm_name_equal(a->rx_device, b->rx_device) || !nrm_name_equal(a->rx_flow, b->rx_flow) ||
        a->num_slots != b->num_slots || a->num_interfaces != b->num_interfaces)
        return 0;
    // Slots are compared only when both flows have a table. The count may exceed a table's length,
    // so both lengths also bound the loop: 8 slots with tables of 4 and 8 compares 4.
    if (a->slots && b->slots) {
        for (uint16_t i = 0; i < a->num_slots && i < a->slot_capacity && i < b->slot_capacity; ++i) {
            const nrm_txchannel* ca = a->slots[i]->channel;
            const nrm_txchannel* cb = b->slots[i]->channel;
            if ((ca == nullptr) != (cb == nullptr) || idOf(ca) != idOf(cb))
                return 0;
        }
    }
    if (a->interfaces && b->interfaces) {
        // Only addresses are compared, since an entry's status is state rather than configuration.
        // Two null addresses count as equal.
        for (uint16_t i = 0; i < a->num_interfaces && i < a->interface_capacity && i < b->interface_capacity; ++i) {
            if (!nrm_address_equal(&a->interfaces[i]->address, &b->interfaces[i]->address))
                return 0;
        }
    }
    return 1;
}
