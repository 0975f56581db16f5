// Transmit channel, label and reference level bodies.
#include "routing/libs/lib_crcp/crcp_tx_channel.h"
#include "routing/libs/lib_crcp/crcp_common.h"

namespace {

// Writes and reads three message bodies built as arrays of fixed-size entries: transmit channels,
// channel labels, and signal levels for ranges of channels. Each body is initialised first and
// then grows one entry at a time; readers fetch entries by index and get names and formats through
// offsets stored in them. The entry size passed on every call must be that of the body's own type,
// since it sets where entry i lies and where offsets may point. The level body holds its values
// directly and has no offsets.
template <typename Entry>
const Entry* entryAt(const ngcp_packet* packet, unsigned i)
{
    return reinterpret_cast<const Entry*>(ngcp_array_msg_entry_at_index(packet, i, sizeof(Entry)));
}

} // namespace

uint16_t crcp_204_tx_channels_init(ngcp_packet_buf* buf, unsigned capacity)
{
    return ngcp_array_msg_buffer_init(buf, capacity, sizeof(crcp_204_tx_channel));
}

// The format and name arguments are offsets already in stored byte order, so they are copied
// unchanged, while id and flags are converted. The caller must have placed both targets in the
// packet.
crcp_204_tx_channel* crcp_204_tx_channels_alloc(ngcp_packet_buf* buf, uint16_t id, uint16_t flags, uint16_t raw_format,
                                                uint16_t raw_name)
{
    auto* entry =
        reinterpret_cast<crcp_204_tx_channel*>(ngcp_array_msg_buffer_alloc_entry(buf, sizeof(crcp_204_tx_channel)));
    if (!entry)
        return nullptr;
    ngcp_put_u16(entry->id, id);
    ngcp_put_u16(entry->flags, flags);
    ngcp_put_raw16(entry->format, raw_format);
    ngcp_put_raw16(entry->name, raw_name);
    return entry;
}

const crcp_204_tx_channel* crcp_204_tx_channels_at_index(const ngcp_packet* packet, unsigned i)
{
    return entryAt<crcp_204_tx_channel>(packet, i);
}

uint16_t crcp_204_tx_channel_id(const crcp_204_tx_channel* entry)
{
    return ngcp_get_u16(entry->id);
}

uint16_t crcp_204_tx_channel_flags(const crcp_204_tx_channel* entry)
{
    return ngcp_get_u16(entry->flags);
}

// The entry size goes into the lower bound for the offset, so using another entry type's size here
// would shift that bound.
const crcp_channel_format* crcp_204_tx_channel_format(const crcp_204_tx_channel* entry, const ngcp_packet* packet)
{
    return crcp_channel_format_resolve(packet, ngcp_get_raw16(entry->format),
                                       ngcp_array_msg_heap_lower(packet, sizeof(crcp_204_tx_channel)));
}

const char* crcp_204_tx_channel_label(const crcp_204_tx_channel* entry, const ngcp_packet* packet)
{
    return ngcp_array_msg_buffer_get_string(packet, ngcp_get_raw16(entry->name), sizeof(crcp_204_tx_channel));
}

uint16_t crcp_tx_aliases_init(ngcp_packet_buf* buf, unsigned capacity)
{
    return ngcp_array_msg_buffer_init(buf, capacity, sizeof(crcp_tx_alias));
}

crcp_tx_alias* crcp_tx_aliases_alloc(ngcp_packet_buf* buf, uint16_t label_id, uint16_t channel_id, uint16_t raw_text)
{
    auto* entry = reinterpret_cast<crcp_tx_alias*>(ngcp_array_msg_buffer_alloc_entry(buf, sizeof(crcp_tx_alias)));
    if (!entry)
        return nullptr;
    ngcp_put_u16(entry->id, label_id);
    ngcp_put_u16(entry->channel, channel_id);
    ngcp_put_raw16(entry->label, raw_text);
    return entry;
}

// Stores the text first because the entry needs its offset. With channel id 0 the text is ignored
// and the entry gets label offset 0; a null text does the same for any channel.
crcp_tx_alias* crcp_tx_aliases_alloc_with_label(ngcp_packet_buf* buf, uint16_t label_id, uint16_t channel_id,
                                                const char* text)
{
    uint16_t raw = 0;
    if (channel_id != 0 && text) {
        raw = ngcp_store_string(buf, text);
        // Offset 0 means the text could not be stored. Stopping here keeps that failure from being
        // sent as an entry without a label.
        if (!raw)
            return nullptr;
    }
    return crcp_tx_aliases_alloc(buf, label_id, channel_id, raw);
}

const crcp_tx_alias* crcp_tx_aliases_at_index(const ngcp_packet* packet, unsigned i)
{
    return entryAt<crcp_tx_alias>(packet, i);
}

uint16_t crcp_tx_alias_id(const crcp_tx_alias* entry)
{
    return ngcp_get_u16(entry->id);
}

uint16_t crcp_tx_alias_channel_id(const crcp_tx_alias* entry)
{
    return ngcp_get_u16(entry->channel);
}

const char* crcp_tx_alias_label(const crcp_tx_alias* entry, const ngcp_packet* packet)
{
    return ngcp_array_msg_buffer_get_string(packet, ngcp_get_raw16(entry->label), sizeof(crcp_tx_alias));
}

// Checks the whole body before use: the size must cover the head and all counted entries, and each
// label must resolve.
int crcp_tx_aliases_validate(const ngcp_packet* packet)
{
    // The head is checked first because the array size is worked out from the count, which a
    // shorter packet would not contain.
    if (!packet || ngcp_size(packet) < NGCP_ARRAY_MSG_HEAD_SIZE ||
        ngcp_size(packet) < ngcp_array_msg_size(packet, sizeof(crcp_tx_alias)))
        return 0;
    unsigned count = ngcp_array_msg_count(packet);
    for (unsigned i = 0; i < count; ++i) {
        const crcp_tx_alias* entry = crcp_tx_aliases_at_index(packet, i);
        if (!entry)
            return 0;
        // A label offset of 0 is valid and means no label; only a non-zero offset that does not
        // resolve fails the body.
        if (ngcp_get_raw16(entry->label) != 0 && !crcp_tx_alias_label(entry, packet))
            return 0;
    }
    return 1;
}

void crcp_tx_channel_dbu_init(ngcp_packet_buf* buf)
{
    ngcp_array_msg_init(buf);
}

crcp_tx_channel_dbu* crcp_tx_channel_dbu_alloc(ngcp_packet_buf* buf, uint16_t first, uint16_t last, int16_t level)
{
    auto* entry = reinterpret_cast<crcp_tx_channel_dbu*>(ngcp_array_msg_alloc_entry(buf, sizeof(crcp_tx_channel_dbu)));
    if (!entry)
        return nullptr;
    ngcp_put_u16(entry->first, first);
    ngcp_put_u16(entry->last, last);
    // The signed level is stored as its 16-bit pattern: -10 goes out as 0xFFF6, and
    // crcp_tx_channel_dbu_level casts it back to -10.
    ngcp_put_u16(entry->level, static_cast<uint16_t>(level));
    return entry;
}

// Adds a range, or widens the last entry when the level is the same and the ranges can be merged,
// which keeps the body short. The returned entry may therefore be an existing one covering more
// than was asked. Null means an empty range as well as no room.
crcp_tx_channel_dbu* crcp_tx_channel_dbu_append(ngcp_packet_buf* buf, uint16_t first, uint16_t last, int16_t level)
{
    if (crcp_util_range_empty(first, last))
        return nullptr;
    ngcp_packet* packet = ngcp_packet_from_buf(buf);
    unsigned count = ngcp_array_msg_count(packet);
    // Only the last entry is considered, so the order of calls matters: appending levels 4, 6 and
    // 4 leaves three entries even if the first and third ranges touch.
    if (count > 0) {
        auto* previous = reinterpret_cast<crcp_tx_channel_dbu*>(
            ngcp_array_msg_entry_at_index_mutable(packet, count - 1, sizeof(crcp_tx_channel_dbu)));
        if (previous && crcp_tx_channel_dbu_level(previous) == level) {
            crcp_util_range pair{crcp_tx_channel_dbu_first(previous), crcp_tx_channel_dbu_last(previous)};
            // The merge works on a local copy in host order, and the entry in the packet is
            // rewritten only once it succeeds.
            if (crcp_util_range_merge(&pair, first, last)) {
                ngcp_put_u16(previous->first, pair.start);
                ngcp_put_u16(previous->last, pair.end);
                return previous;
            }
        }
    }
    return crcp_tx_channel_dbu_alloc(buf, first, last, level);
}

unsigned crcp_tx_channel_dbu_count(const ngcp_packet* packet)
{
    return ngcp_array_msg_count(packet);
}

const crcp_tx_channel_dbu* crcp_tx_channel_dbu_at_index(const ngcp_packet* packet, unsigned i)
{
    return entryAt<crcp_tx_channel_dbu>(packet, i);
}

uint16_t crcp_tx_channel_dbu_first(const crcp_tx_channel_dbu* entry)
{
    return ngcp_get_u16(entry->first);
}

uint16_t crcp_tx_channel_dbu_last(const crcp_tx_channel_dbu* entry)
{
    return ngcp_get_u16(entry->last);
}

int16_t crcp_tx_channel_dbu_level(const crcp_tx_channel_dbu* entry)
{
    return static_cast<int16_t>(ngcp_get_u16(entry->level));
}
