// Transmit channels: refresh from query records, enable, mute and reference level requests.
#include "routing/src/nr_txchannel.h"

#include "common/orvik_names.h"
#include "routing/libs/lib_crcp/crcp_common.h"
#include "routing/libs/lib_crcp/crcp_query_range.h"
#include "routing/src/nr_device_private.h"
#include "routing/src/nr_util.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Keeps a local copy of one transmit channel: query records are decoded into channel->record,
// getters read that copy, and the enable, mute and level setters send requests to the device. A
// setter does not store the new value; a successful send marks the channel stale, and the next
// accepted record clears the mark. A new channel has id 0 until a record is applied, which the
// setters and the format, encoding and level getters check for. Labels live in the device's table,
// so deleting a channel has to clear its entries there first.
bool usable(const nr_txchannel* channel)
{
    return channel && channel->record.id != 0;
}

// Carries both values through the untyped body argument. It lives on the setter's stack, so the
// pointer is good only while the send call runs.
struct LevelBody {
    uint16_t id;
    int16_t level;
};

// The argument must point to a LevelBody. A null result from the alloc call is returned as false,
// which tells the sender that no body was built.
bool buildLevel(ngcp_packet_buf* buf, const void* argument)
{
    const auto* body = static_cast<const LevelBody*>(argument);
    crcp_tx_channel_dbu_init(buf);
    return crcp_tx_channel_dbu_alloc(buf, 0, body->id, body->level) != nullptr;
}

zup_error_t sendChannelRequest(nr_txchannel* channel, nr_device_request_fn callback, nr_request_id* id, uint16_t opcode,
                               nr_device_body_fn body, const void* argument)
{
    if (!channel)
        return ZUP_ERR_INVALIDPARAMETER;
    if (channel->record.id == 0)
        return ZUP_ERR_INVALIDSTATE;
    // Reached only after both checks, so a call rejected above leaves the caller's id untouched.
    if (id)
        *id = ORVIK_NULL_REQUEST_ID;
    const zup_error_t result = nr_device_send_request(channel->device, callback, id, opcode, 0, body, argument);
    // The record still holds the old value, so a sent request makes it outdated; after a failed
    // send nothing was asked for and the mark stays as it was.
    if (result == ZUP_ERR_SUCCESS)
        nr_txchannel_mark_stale(channel);
    return result;
}

} // namespace

nr_txchannel* nr_txchannel_new(nr_device* device)
{
    auto* channel = static_cast<nr_txchannel*>(std::calloc(1, sizeof(nr_txchannel)));
    if (!channel)
        return nullptr;
    channel->device = device;
    // The zero left by calloc would read as a reported level.
    channel->record.signal_reference_level = 0x7FFF;
    // Set directly, so creating a channel does not mark the device's component stale.
    channel->stale = 1;
    return channel;
}

void nr_txchannel_delete(nr_txchannel* channel)
{
    if (!channel)
        return;
    // Label entries point to the channel, so they must let go of it before the memory is freed.
    nr_txchannel_clear_txlabels(channel);
    std::free(channel);
}

void nr_txchannel_clear_txlabels(nr_txchannel* channel)
{
    nr_txlabels_clear_labels_for_channel(channel->device, channel);
}

// *changed is set to 1 on a difference but never cleared, so the caller must initialise it and may
// collect changes over several records. Arguments and label are checked before the first write: a
// rejected record leaves both the data and the stale mark as they were.
zup_error_t nr_txchannel_update(nr_txchannel* channel, const crcp_204_tx_channel* record, const ngcp_packet* packet,
                                int* changed)
{
    if (!channel || !record || !packet || !changed)
        return ZUP_ERR_INVALIDPARAMETER;
    const char* label = crcp_204_tx_channel_label(record, packet);
    if (!crcp_is_valid_label(label))
        return ZUP_ERR_INVALIDPARAMETER;
    nrm_txchannel& r = channel->record;
    channel->stale = 0;
    const uint16_t id = crcp_204_tx_channel_id(record);
    if (r.id != id) {
        r.id = id;
        *changed = 1;
    }
    const uint16_t flags = crcp_204_tx_channel_flags(record);
    // Rebuilt from zero, so a bit missing from the record is also cleared locally. Enabled plus
    // muted gives 0x1 | 0x4 = 0x5.
    uint16_t bits = 0;
    if (flags & CRCP_TX_CHANNEL_ENABLED)
        bits |= NR_TXCHANNEL_ENABLED;
    if (flags & CRCP_TX_CHANNEL_ADVERTISED)
        bits |= NR_TXCHANNEL_ADVERTISED;
    if (flags & CRCP_TX_CHANNEL_MUTED)
        bits |= NR_TXCHANNEL_MUTED;
    if (r.config_flags != bits) {
        r.config_flags = bits;
        *changed = 1;
    }
    // Compared as stored: a 32-character name reports its change once.
    char name[NRM_NAME_SIZE];
    std::snprintf(name, sizeof name, "%s", label);
    if (std::strcmp(name, r.name) != 0) {
        std::memcpy(r.name, name, sizeof name);
        *changed = 1;
    }
    orvik_formats formats{};
    // A record without a readable format has none (no rate, no encodings).
    if (const crcp_channel_format* format = crcp_204_tx_channel_format(record, packet))
        nr_read_crcp_channel_formats(format, &formats);
    if (!orvik_formats_equals(&formats, &r.formats)) {
        r.formats = formats;
        // The legacy list is derived from the formats and must be recomputed with them, as the
        // encoding getters read only this list.
        orvik_formats_get_legacy_encodings(&r.formats, &channel->legacy);
        *changed = 1;
    }
    // With the flag present the stored level is kept, since no level is read from the record here.
    if (!(flags & CRCP_TX_CHANNEL_HAS_DBU) && r.signal_reference_level != 0x7FFF) {
        r.signal_reference_level = 0x7FFF;
        *changed = 1;
    }
    return ZUP_ERR_SUCCESS;
}

// The channel must not be NULL here, nor in the id, name, enabled and muted getters, which
// dereference it directly.
nr_device* nr_txchannel_get_device(const nr_txchannel* channel)
{
    return channel->device;
}

uint16_t nr_txchannel_get_id(const nr_txchannel* channel)
{
    return channel->record.id;
}

const char* nr_txchannel_get_canonical_name(const nr_txchannel* channel)
{
    return channel->record.name;
}

int nr_txchannel_is_stale(const nr_txchannel* channel)
{
    return channel && channel->stale ? 1 : 0;
}

void nr_txchannel_mark_stale(nr_txchannel* channel)
{
    nr_txchannel_mark_stale_inner(channel, 1);
}

// Returns 1 only when the channel goes from fresh to stale; NULL or an already stale channel gives
// 0 and does not mark the component again.
int nr_txchannel_mark_stale_inner(nr_txchannel* channel, int propagate)
{
    if (!channel || channel->stale)
        return 0;
    channel->stale = 1;
    if (propagate)
        nr_device_mark_component_stale_inner(channel->device, NR_DEVICE_COMPONENT_TXCHANNELS, 0, 1);
    return 1;
}

// Changes only the local copy, and the next update overwrites it from the record. Clearing 0x4 in
// 0x5 computes 0x5 & 0xFFFB = 0x1.
void nr_txchannel_set_flag_internal(nr_txchannel* channel, uint16_t bits, int on)
{
    if (on)
        channel->record.config_flags |= bits;
    else
        channel->record.config_flags &= static_cast<uint16_t>(~bits);
}

int nr_txchannel_has_label(const nr_txchannel* channel, const char* name)
{
    const nr_device* device = channel->device;
    // The loop condition also covers a missing table and a NULL name, both of which give 0.
    for (uint16_t i = 0; device->txlabels && name && i < device->max_txlabels; ++i) {
        const nr_txlabel& label = device->txlabels[i];
        if (label.channel == channel && orvik_name_equals(label.name, name))
            return 1;
    }
    return 0;
}

int nr_txchannel_has_name(const nr_txchannel* channel, const char* name, uint32_t which)
{
    if (!channel || !name)
        return 0;
    if ((which & NR_TXCHANNEL_NAME_CANONICAL) && orvik_name_equals(channel->record.name, name))
        return 1;
    return (which & NR_TXCHANNEL_NAME_LABEL) && nr_txchannel_has_label(channel, name) ? 1 : 0;
}

nr_txchannel* nr_device_txchannel_with_name(const nr_device* device, const char* name, uint32_t which)
{
    for (uint16_t i = 0; device->txchannels && i < device->num_txchannels; ++i) {
        // A NULL table entry is skipped, because the name test returns 0 for it.
        if (nr_txchannel_has_name(device->txchannels[i], name, which))
            return device->txchannels[i];
    }
    return nullptr;
}

int nr_txchannel_is_enabled(const nr_txchannel* channel)
{
    return (channel->record.config_flags & NR_TXCHANNEL_ENABLED) ? 1 : 0;
}

int nr_txchannel_is_muted(const nr_txchannel* channel)
{
    return (channel->record.config_flags & NR_TXCHANNEL_MUTED) ? 1 : 0;
}

int16_t nr_txchannel_get_signal_reflevel(const nr_txchannel* channel)
{
    return usable(channel) ? channel->record.signal_reference_level : 0x7FFE;
}

zup_error_t nr_txchannel_set_enabled(nr_txchannel* channel, nr_device_request_fn callback, nr_request_id* id,
                                     int enabled)
{
    // The id is read before sendChannelRequest checks the pointer, hence the guard; the substitute
    // 0 is never sent, as a NULL channel is rejected there.
    const uint16_t only = channel ? channel->record.id : 0;
    return sendChannelRequest(channel, callback, id,
                              enabled ? CRCP_OPCODE_TX_CHANNELS_ENABLE : CRCP_OPCODE_TX_CHANNELS_DISABLE,
                              nr_device_body_single_id, &only);
}

zup_error_t nr_txchannel_set_muted(nr_txchannel* channel, nr_device_request_fn callback, nr_request_id* id, int muted)
{
    const uint16_t only = channel ? channel->record.id : 0;
    return sendChannelRequest(channel, callback, id,
                              muted ? CRCP_OPCODE_TX_CHANNELS_MUTE : CRCP_OPCODE_TX_CHANNELS_UNMUTE,
                              nr_device_body_single_id, &only);
}

zup_error_t nr_txchannel_set_signal_reflevel(nr_txchannel* channel, nr_device_request_fn callback, nr_request_id* id,
                                             int16_t level)
{
    // Without the cast the conditional would have type int, and brace initialisation rejects that
    // narrowing.
    const LevelBody body{channel ? channel->record.id : static_cast<uint16_t>(0), level};
    return sendChannelRequest(channel, callback, id, CRCP_OPCODE_TX_DBU_SET, buildLevel, &body);
}

const orvik_formats* nr_txchannel_get_formats(const nr_txchannel* channel)
{
    // Points into the channel: a later update changes the contents in place, and deleting the
    // channel ends its life.
    return usable(channel) ? &channel->record.formats : nullptr;
}

uint32_t nr_txchannel_get_sample_rate(const nr_txchannel* channel)
{
    return usable(channel) ? orvik_formats_get_samplerate(&channel->record.formats) : 0;
}

uint16_t nr_txchannel_num_encodings(const nr_txchannel* channel)
{
    return usable(channel) ? channel->legacy.count : 0;
}

uint16_t nr_txchannel_encoding_at_index(const nr_txchannel* channel, uint16_t index)
{
    return usable(channel) && index < channel->legacy.count ? channel->legacy.encodings[index] : 0;
}

zup_error_t nr_txchannel_get_preferred_format(const nr_txchannel* channel, crcp_channel_format* format)
{
    if (!channel || !format)
        return ZUP_ERR_INVALIDPARAMETER;
    if (channel->record.id == 0)
        return ZUP_ERR_INVALIDSTATE;
    return nr_get_preferred_format(&channel->record.formats, format);
}
