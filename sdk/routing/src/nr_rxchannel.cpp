// Receive channels: refresh from query records, subscription, rename and mute requests.
#include "routing/src/nr_rxchannel.h"

#include "routing/libs/lib_crcp/crcp_common.h"
#include "routing/libs/lib_crcp/crcp_query_range.h"
#include "routing/src/nr_device_flows.h"
#include "routing/src/nr_device_private.h"
#include "routing/src/nr_util.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Keeps the cached state of one receive channel and sends the requests that change it on the
// device. A query record enters through nr_rxchannel_update, which stores what differs, raises
// *changed and ends in nr_rxchannel_update_subscription. Subscribe, rename and mute leave the
// cached values alone: they send a request and, if that succeeds, mark the channel stale, so the
// new state arrives only with a later record. Id 0 marks a channel that has had no record loaded,
// and requests and format getters turn it away.
const char kSelfLabel[] = ".";

bool isSelfLabel(const char* text)
{
    return text && std::strcmp(text, kSelfLabel) == 0;
}

// NULL and the empty string both count as no name.
bool given(const char* text)
{
    return text && text[0];
}

// Copies at most 31 characters; 1 when the stored text changed.
int storeName(char* destination, const char* source)
{
    // The destination must hold NRM_NAME_SIZE bytes, because a change writes the full buffer. A
    // NULL source is stored as an empty name.
    char copy[NRM_NAME_SIZE];
    std::snprintf(copy, sizeof copy, "%s", source ? source : "");
    if (std::strcmp(copy, destination) == 0)
        return 0;
    std::memcpy(destination, copy, sizeof copy);
    return 1;
}

// The format getters use this to answer NULL or 0 for a NULL channel or one whose id is still 0.
bool usable(const nr_rxchannel* channel)
{
    return channel && channel->record.id != 0;
}

// The names are borrowed from the caller of nr_rxchannel_subscribe, not copied, so the body must
// not be used after that call returns.
struct SubscribeBody {
    uint16_t id;
    const char* channel;
    const char* device;
};

// Body builder handed to nr_device_send_request; the argument must point to a SubscribeBody. The
// packet is set up for one entry, and false means that entry could not be added.
bool buildSubscription(ngcp_packet_buf* buf, const void* argument)
{
    const auto* body = static_cast<const SubscribeBody*>(argument);
    crcp_204_rx_sub_req_init(buf, 1);
    return crcp_204_rx_sub_req_alloc_str(buf, body->id, body->channel, body->device) != nullptr;
}

// A NULL name is allowed here and asks for the channel's default name.
struct RelabelBody {
    uint16_t id;
    const char* name;
};

bool buildRelabel(ngcp_packet_buf* buf, const void* argument)
{
    const auto* body = static_cast<const RelabelBody*>(argument);
    crcp_204_rx_relabel_init(buf, 1);
    return crcp_204_rx_relabel_alloc_with_label(buf, body->id, body->name) != nullptr;
}

} // namespace

nr_rxchannel* nr_rxchannel_new(nr_device* device)
{
    auto* channel = static_cast<nr_rxchannel*>(std::calloc(1, sizeof(nr_rxchannel)));
    if (!channel)
        return nullptr;
    channel->device = device;
    // The record reaches the states through pointers into this same allocation, so a channel must
    // not be copied or moved bytewise: the copy would still point at the original's storage.
    for (unsigned i = 0; i < NR_RXCHANNEL_INTERFACES; ++i)
        channel->interface_state_table[i] = &channel->interface_state_storage[i];
    channel->record.interface_states = channel->interface_state_table;
    channel->record.num_interfaces = NR_RXCHANNEL_INTERFACES;
    channel->record.interface_capacity = NR_RXCHANNEL_INTERFACES;
    // 0x7FFF is the level kept when a record carries none; the update falls back to the same
    // value.
    channel->record.signal_reference_level = 0x7FFF;
    // A new channel starts stale without telling the device, and marking it stale again has no
    // effect until an update clears the flag.
    channel->stale = 1;
    return channel;
}

void nr_rxchannel_delete(nr_rxchannel* channel)
{
    std::free(channel);
}

// Only ever raises *changed, so the caller must set it to 0 beforehand and can gather several
// updates in one flag. The packet has to be the one the record lies in, since labels, format and
// extra data are looked up through it.
zup_error_t nr_rxchannel_update(nr_rxchannel* channel, const crcp_204_rx_channel* record, const ngcp_packet* packet,
                                int* changed)
{
    if (!channel || !record || !packet || !changed)
        return ZUP_ERR_INVALIDPARAMETER;
    nrm_rxchannel& r = channel->record;
    channel->stale = 0;
    const uint16_t id = crcp_204_rx_channel_id(record);
    // The first record replaces the initial id 0, which opens the channel to requests and format
    // getters.
    if (r.id != id) {
        r.id = id;
        *changed = 1;
    }
    const uint16_t flags = crcp_204_rx_channel_flags(record);
    const char* label = crcp_204_rx_channel_label(record, packet);
    if (label) {
        if (!crcp_is_valid_label(label))
            return ZUP_ERR_INVALIDPARAMETER;
        *changed |= storeName(r.name, label);
    } else if (r.name[0]) {
        r.name[0] = '\0';
        *changed = 1;
    }
    // Translates the wire flags into the record's own bits: 0x1 for muted, 0x2 for disabled, so a
    // channel that is both gets 0x3. nr_rxchannel_is_enabled reads the second bit inverted.
    uint16_t config = 0;
    if (flags & CRCP_RX_CHANNEL_MUTED)
        config |= 0x1;
    if (flags & CRCP_RX_CHANNEL_DISABLED)
        config |= 0x2;
    if (r.config_flags != config) {
        r.config_flags = config;
        *changed = 1;
    }
    orvik_formats formats{};
    // A record without a readable format has none (no rate, no encodings).
    if (const crcp_channel_format* format = crcp_204_rx_channel_format(record, packet))
        nr_read_crcp_channel_formats(format, &formats);
    if (!orvik_formats_equals(&formats, &r.formats)) {
        r.formats = formats;
        // The legacy encoding list is derived from the formats and must be rebuilt whenever they
        // change, or the encoding getters would answer for the old ones.
        orvik_formats_get_legacy_encodings(&r.formats, &channel->legacy);
        *changed = 1;
    }
    // Has to be stored before the subscription is updated below, which accepts "." as a device
    // name only when this bit is set.
    const uint16_t channelFlags = (flags & CRCP_RX_CHANNEL_SELF_SUBSCRIBE) ? 0x1 : 0;
    if (r.channel_flags != channelFlags) {
        r.channel_flags = channelFlags;
        *changed = 1;
    }
    const uint8_t supported = crcp_rx_channel_connections_supported(record);
    const uint8_t active = crcp_rx_channel_connections_active(record);
    // Stops at the first interface that is not supported, leaving the states from there on as they
    // were. With supported 0x1 and active 0x3, interface 0 becomes 1 and interface 1 is not
    // touched.
    for (unsigned i = 0; i < NR_RXCHANNEL_INTERFACES && (supported & (1u << i)); ++i) {
        const uint8_t state = (active >> i) & 1u;
        if (*r.interface_states[i] != state) {
            *r.interface_states[i] = state;
            *changed = 1;
        }
    }
    const uint8_t* extra = (flags & CRCP_RX_CHANNEL_HAS_EXTRA) ? crcp_rx_channel_extra(record, packet) : nullptr;
    r.signal_reference_level = crcp_rx_channel_extra_has_dbu(extra) ? crcp_rx_channel_extra_dbu(extra) : 0x7FFF;
    channel->connections_supported = supported;
    channel->connections_active = active;
    // Flow id 0 is passed because the record is not used as a source for it, so a refresh clears
    // an association made earlier.
    return nr_rxchannel_update_subscription(channel, 0, crcp_204_rx_channel_subscribed_channel(record, packet),
                                            crcp_204_rx_channel_subscribed_host(record, packet),
                                            static_cast<uint8_t>(crcp_204_rx_channel_status(record)), changed);
}

// Takes the two names as a pair: unless both are present, the stored subscription is emptied.
// Names are checked before either is stored, so a bad one leaves the old pair and the status in
// place, though the flow id has been taken over by then.
zup_error_t nr_rxchannel_update_subscription(nr_rxchannel* channel, uint16_t flow_id, const char* channel_name,
                                             const char* device_name, uint8_t status, int* changed)
{
    if (!channel || !changed)
        return ZUP_ERR_INVALIDPARAMETER;
    nrm_rxchannel& r = channel->record;
    if (channel->associated_flow_id != flow_id) {
        channel->associated_flow_id = flow_id;
        *changed = 1;
    }
    if (channel_name && device_name) {
        const bool deviceOk = crcp_is_valid_label(device_name) ||
                              (nr_rxchannel_can_subscribe_to_self(channel) && isSelfLabel(device_name));
        if (!crcp_is_valid_label(channel_name) || !deviceOk)
            return ZUP_ERR_INVALIDPARAMETER;
        // Compared as stored, so a 32-character name reports its change once.
        int differs = storeName(r.subscribed_channel, channel_name);
        // Uses |= rather than || so that the device name is stored even when the channel name has
        // already differed.
        differs |= storeName(r.subscribed_device, device_name);
        if (differs) {
            // Built from the stored names, so the combined text agrees with the separate getters;
            // channel "Left" on device "Desk" gives "Left@Desk".
            std::snprintf(channel->subscription, sizeof channel->subscription, "%s@%s", r.subscribed_channel,
                          r.subscribed_device);
            *changed = 1;
        }
    } else if (r.subscribed_channel[0] || r.subscribed_device[0]) {
        r.subscribed_channel[0] = '\0';
        r.subscribed_device[0] = '\0';
        channel->subscription[0] = '\0';
        *changed = 1;
    }
    if (r.status != status) {
        r.status = status;
        *changed = 1;
    }
    return ZUP_ERR_SUCCESS;
}

// Subscribes when both names are given and unsubscribes when either is missing. Success means only
// that the request was sent; the outcome comes through the callback.
zup_error_t nr_rxchannel_subscribe(nr_rxchannel* channel, nr_device_request_fn callback, nr_request_id* id,
                                   const char* device_name, const char* channel_name)
{
    if (!channel)
        return ZUP_ERR_INVALIDPARAMETER;
    if (channel->record.id == 0)
        return ZUP_ERR_INVALIDSTATE;
    if (device_name) {
        // The self label is tested before the general label check, so a channel without that
        // ability answers NOTSUPPORTED rather than INVALIDPARAMETER.
        if (isSelfLabel(device_name)) {
            if (!nr_rxchannel_can_subscribe_to_self(channel))
                return ZUP_ERR_NOTSUPPORTED;
        } else if (!crcp_is_valid_label(device_name)) {
            return ZUP_ERR_INVALIDPARAMETER;
        }
    }
    if (channel_name && !crcp_is_valid_label(channel_name))
        return ZUP_ERR_INVALIDPARAMETER;
    nr_device* device = channel->device;
    static const char* const kFunction = "nr_rxchannel_subscribe";
    zup_error_t result;
    if (given(device_name) && given(channel_name)) {
        zup_log(nr_device_log(device), ZUP_LOGLEVEL_DEBUG, "%s: subscribing %d to %s@%s\n", kFunction,
                channel->record.id, channel_name, device_name);
        const SubscribeBody body{channel->record.id, channel_name, device_name};
        result = nr_device_send_request(device, callback, id, CRCP_OPCODE_RX_SUBSCRIBE, 0, buildSubscription, &body);
    } else {
        zup_log(nr_device_log(device), ZUP_LOGLEVEL_DEBUG, "%s: unsubscribing %d\n", kFunction, channel->record.id);
        const uint16_t only = channel->record.id;
        result = nr_device_send_request(device, callback, id, CRCP_OPCODE_RX_UNSUBSCRIBE, 0, nr_device_body_single_id,
                                        &only);
    }
    if (result != ZUP_ERR_SUCCESS)
        return result;
    // Reached only after a successful send, so a failed one does not cause a needless refresh.
    // Receive flows are marked too, because a changed subscription can change which flows the
    // device receives.
    nr_rxchannel_mark_stale(channel);
    nr_device_mark_component_stale_inner(device, NR_DEVICE_COMPONENT_RXFLOWS, 0, 0);
    return ZUP_ERR_SUCCESS;
}

// A NULL name skips the label check and is sent as a request for the default name. The cached name
// stays the old one until the next record is read.
zup_error_t nr_rxchannel_set_name(nr_rxchannel* channel, nr_device_request_fn callback, nr_request_id* id,
                                  const char* name)
{
    if (!channel || (name && !crcp_is_valid_label(name)))
        return ZUP_ERR_INVALIDPARAMETER;
    if (channel->record.id == 0)
        return ZUP_ERR_INVALIDSTATE;
    static const char* const kFunction = "nr_rxchannel_set_name";
    if (name)
        zup_log(nr_device_log(channel->device), ZUP_LOGLEVEL_DEBUG, "%s: renaming %d to %s\n", kFunction,
                channel->record.id, name);
    else
        zup_log(nr_device_log(channel->device), ZUP_LOGLEVEL_DEBUG, "%s: renaming %d to default value\n", kFunction,
                channel->record.id);
    const RelabelBody body{channel->record.id, name};
    const zup_error_t result =
        nr_device_send_request(channel->device, callback, id, CRCP_OPCODE_RX_RELABEL, 0, buildRelabel, &body);
    if (result == ZUP_ERR_SUCCESS)
        nr_rxchannel_mark_stale(channel);
    return result;
}

zup_error_t nr_rxchannel_set_muted(nr_rxchannel* channel, nr_device_request_fn callback, nr_request_id* id, int muted)
{
    if (!channel)
        return ZUP_ERR_INVALIDPARAMETER;
    if (channel->record.id == 0)
        return ZUP_ERR_INVALIDSTATE;
    // Cleared before sending so that the caller's variable does not keep the id of an earlier
    // request.
    if (id)
        *id = ORVIK_NULL_REQUEST_ID;
    const uint16_t only = channel->record.id;
    // Any nonzero muted value mutes. The direction lies in the opcode alone; the body is the
    // channel id in both cases.
    const uint16_t opcode = muted ? CRCP_OPCODE_RX_CHANNELS_MUTE : CRCP_OPCODE_RX_CHANNELS_UNMUTE;
    const zup_error_t result =
        nr_device_send_request(channel->device, callback, id, opcode, 0, nr_device_body_single_id, &only);
    if (result == ZUP_ERR_SUCCESS)
        nr_rxchannel_mark_stale(channel);
    return result;
}

int nr_rxchannel_is_stale(const nr_rxchannel* channel)
{
    return channel && channel->stale ? 1 : 0;
}

void nr_rxchannel_mark_stale(nr_rxchannel* channel)
{
    nr_rxchannel_mark_stale_inner(channel, 1);
}

// Returns 1 only when the channel goes from fresh to stale, so repeated marks reach the device
// just once. With propagate 0 the mark stays on this channel and the device's receive channel
// component is not told.
int nr_rxchannel_mark_stale_inner(nr_rxchannel* channel, int propagate)
{
    if (!channel || channel->stale)
        return 0;
    channel->stale = 1;
    if (propagate)
        nr_device_mark_component_stale_inner(channel->device, NR_DEVICE_COMPONENT_RXCHANNELS, 0, 1);
    return 1;
}

// Answers from the bit taken from the last record, so it is 0 until one has granted it.
int nr_rxchannel_can_subscribe_to_self(const nr_rxchannel* channel)
{
    return channel && (channel->record.channel_flags & 0x1) ? 1 : 0;
}

nr_device* nr_rxchannel_get_device(const nr_rxchannel* channel)
{
    return channel->device;
}

uint16_t nr_rxchannel_get_id(const nr_rxchannel* channel)
{
    return channel->record.id;
}

const char* nr_rxchannel_get_name(const nr_rxchannel* channel)
{
    return channel->record.name;
}

uint16_t nr_rxchannel_get_associated_flow_id(const nr_rxchannel* channel)
{
    return channel->associated_flow_id;
}

uint8_t nr_rxchannel_get_status(const nr_rxchannel* channel)
{
    return channel->record.status;
}

// NULL stands for no subscription. Otherwise the pointer leads into the channel, where the next
// subscription change overwrites the text and deletion frees it, so a caller that keeps it needs a
// copy.
const char* nr_rxchannel_get_subscription(const nr_rxchannel* channel)
{
    return channel->subscription[0] ? channel->subscription : nullptr;
}

const char* nr_rxchannel_get_subscription_channel(const nr_rxchannel* channel)
{
    return channel->record.subscribed_channel[0] ? channel->record.subscribed_channel : nullptr;
}

const char* nr_rxchannel_get_subscription_device(const nr_rxchannel* channel)
{
    return channel->record.subscribed_device[0] ? channel->record.subscribed_device : nullptr;
}

// Updates from a record do not touch the slot id, so it keeps the value last set through
// refreshes.
uint16_t nr_rxchannel_get_flow_slot_id(const nr_rxchannel* channel)
{
    return channel->record.flow_slot_id;
}

void nr_rxchannel_set_flow_slot_id(nr_rxchannel* channel, uint16_t slot)
{
    channel->record.flow_slot_id = slot;
}

// Like the flow slot id, this mark lasts across refreshes until it is set again.
uint32_t nr_rxchannel_get_flowsub_schedule_remove(const nr_rxchannel* channel)
{
    return channel->flowsub_schedule_remove;
}

void nr_rxchannel_set_flowsub_schedule_remove(nr_rxchannel* channel, uint32_t mark)
{
    channel->flowsub_schedule_remove = mark;
}

uint8_t nr_rxchannel_get_connections_available(const nr_rxchannel* channel)
{
    return channel->connections_supported;
}

uint8_t nr_rxchannel_get_connections_active(const nr_rxchannel* channel)
{
    return channel->connections_active;
}

// Nothing is cached for this: the device works it out for the channel at each call. A NULL channel
// gives 0.
uint32_t nr_rxchannel_get_subscription_latency_us(const nr_rxchannel* channel)
{
    return channel ? nr_device_rxflow_latency_us_for_channel(channel->device, channel) : 0;
}

// Reads the same bytes that the update writes through the record's pointer table. An index past
// the last interface gives 0, which also means not active.
uint8_t nr_rxchannel_get_interface_state(const nr_rxchannel* channel, unsigned i)
{
    return i < NR_RXCHANNEL_INTERFACES ? channel->interface_state_storage[i] : 0;
}

int nr_rxchannel_is_muted(const nr_rxchannel* channel)
{
    return (channel->record.config_flags & 0x1) ? 1 : 0;
}

// The stored bit means disabled, so a channel without a record yet counts as enabled.
int nr_rxchannel_is_enabled(const nr_rxchannel* channel)
{
    return (channel->record.config_flags & 0x2) ? 0 : 1;
}

int16_t nr_rxchannel_get_signal_reflevel(const nr_rxchannel* channel)
{
    return channel->record.signal_reference_level;
}

const orvik_formats* nr_rxchannel_get_formats(const nr_rxchannel* channel)
{
    return usable(channel) ? &channel->record.formats : nullptr;
}

uint32_t nr_rxchannel_get_sample_rate(const nr_rxchannel* channel)
{
    return usable(channel) ? orvik_formats_get_samplerate(&channel->record.formats) : 0;
}

// Counts the list derived from the formats, and sets the upper bound for
// nr_rxchannel_encoding_at_index, which answers 0 from that index on.
uint16_t nr_rxchannel_num_encodings(const nr_rxchannel* channel)
{
    return usable(channel) ? channel->legacy.count : 0;
}

uint16_t nr_rxchannel_encoding_at_index(const nr_rxchannel* channel, uint16_t index)
{
    return usable(channel) && index < channel->legacy.count ? channel->legacy.encodings[index] : 0;
}

// Unlike the other format getters, this one tells a NULL argument (INVALIDPARAMETER) from a
// channel without a record (INVALIDSTATE).
zup_error_t nr_rxchannel_get_preferred_format(const nr_rxchannel* channel, crcp_channel_format* format)
{
    if (!channel || !format)
        return ZUP_ERR_INVALIDPARAMETER;
    if (channel->record.id == 0)
        return ZUP_ERR_INVALIDSTATE;
    return nr_get_preferred_format(&channel->record.formats, format);
}
