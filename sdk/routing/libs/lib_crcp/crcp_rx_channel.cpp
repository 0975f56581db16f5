// Receive channel, subscription and relabel bodies.
#include "routing/libs/lib_crcp/crcp_rx_channel.h"
#include "common/orvik_names.h"

#include <cstring>

namespace {

// Builds and reads three kinds of array message: receive channels, subscriptions and relabels.
// Each has fixed-size entries whose names and other variable data are held elsewhere in the packet
// and reached through 16-bit offsets. A message is set up with a capacity, then entries are
// allocated and filled, and readers need both the entry and its packet to follow an offset.
// Offsets travel between the functions in wire order, so they are stored and fetched with the raw
// accessors, while ids, flags and status use the converting ones.
template <typename Entry>
const Entry* entryAt(const ngcp_packet* packet, unsigned i)
{
    return reinterpret_cast<const Entry*>(ngcp_array_msg_entry_at_index(packet, i, sizeof(Entry)));
}

// The entry type must be the one whose size was given when the message was set up, because
// positions in the array are worked out from that size. Callers must test for null before filling
// the entry.
template <typename Entry>
Entry* allocEntry(ngcp_packet_buf* buf)
{
    return reinterpret_cast<Entry*>(ngcp_array_msg_buffer_alloc_entry(buf, sizeof(Entry)));
}

// The size passed along must be that of this message's entries, which is why subscriptions and
// relabels do not share this helper.
const char* rxString(const ngcp_packet* packet, const uint8_t* field)
{
    return ngcp_array_msg_buffer_get_string(packet, ngcp_get_raw16(field), sizeof(crcp_204_rx_channel));
}

const char* subscriptionString(const ngcp_packet* packet, const uint8_t* field)
{
    return ngcp_array_msg_buffer_get_string(packet, ngcp_get_raw16(field), sizeof(crcp_204_rx_subscription));
}

} // namespace

uint16_t crcp_204_rx_channels_init(ngcp_packet_buf* buf, unsigned capacity)
{
    return ngcp_array_msg_buffer_init(buf, capacity, sizeof(crcp_204_rx_channel));
}

crcp_204_rx_channel* crcp_204_rx_channels_alloc(ngcp_packet_buf* buf, uint16_t id)
{
    // Only the id is filled in here; flags, status, offsets and connections each have their own
    // setter.
    auto* entry = allocEntry<crcp_204_rx_channel>(buf);
    if (entry)
        ngcp_put_u16(entry->id, id);
    return entry;
}

const crcp_204_rx_channel* crcp_204_rx_channels_at_index(const ngcp_packet* packet, unsigned i)
{
    return entryAt<crcp_204_rx_channel>(packet, i);
}

uint16_t crcp_204_rx_channel_id(const crcp_204_rx_channel* entry)
{
    return ngcp_get_u16(entry->id);
}

uint16_t crcp_204_rx_channel_flags(const crcp_204_rx_channel* entry)
{
    return ngcp_get_u16(entry->flags);
}

uint16_t crcp_204_rx_channel_status(const crcp_204_rx_channel* entry)
{
    return ngcp_get_u16(entry->status);
}

const crcp_channel_format* crcp_204_rx_channel_format(const crcp_204_rx_channel* entry, const ngcp_packet* packet)
{
    // Unlike a flow record, a channel entry holds an offset to its format. The lower bound is
    // derived from the entry size.
    return crcp_channel_format_resolve(packet, ngcp_get_raw16(entry->format),
                                       ngcp_array_msg_heap_lower(packet, sizeof(crcp_204_rx_channel)));
}

const char* crcp_204_rx_channel_label(const crcp_204_rx_channel* entry, const ngcp_packet* packet)
{
    return rxString(packet, entry->name);
}

const char* crcp_204_rx_channel_subscribed_channel(const crcp_204_rx_channel* entry, const ngcp_packet* packet)
{
    return rxString(packet, entry->subscribed_channel);
}

const char* crcp_204_rx_channel_subscribed_host(const crcp_204_rx_channel* entry, const ngcp_packet* packet)
{
    return rxString(packet, entry->subscribed_host);
}

void crcp_204_rx_channel_set_flags(crcp_204_rx_channel* entry, uint16_t flags)
{
    ngcp_put_u16(entry->flags, flags);
}

void crcp_204_rx_channel_set_status(crcp_204_rx_channel* entry, uint16_t status)
{
    ngcp_put_u16(entry->status, status);
}

// The four offsets have the same type, so a swapped pair compiles without complaint: the order is
// format, subscribed channel, subscribed host, own name. Each must already be in wire order, as
// ngcp_store_string returns it.
void crcp_204_rx_channel_set_offsets(crcp_204_rx_channel* entry, uint16_t raw_format, uint16_t raw_channel,
                                     uint16_t raw_host, uint16_t raw_name)
{
    ngcp_put_raw16(entry->format, raw_format);
    ngcp_put_raw16(entry->subscribed_channel, raw_channel);
    ngcp_put_raw16(entry->subscribed_host, raw_host);
    ngcp_put_raw16(entry->name, raw_name);
}

uint8_t crcp_rx_channel_connections_supported(const crcp_204_rx_channel* entry)
{
    return entry->connections_supported;
}

uint8_t crcp_rx_channel_connections_active(const crcp_204_rx_channel* entry)
{
    return entry->connections_active;
}

// Gives the position of the highest set bit plus one, not the number of set bits: 0x05 passes
// through 5, 2 and 1 and yields 3. This is the length of the status array, which is indexed by
// interface number.
unsigned crcp_rx_channel_connections_supported_max(const crcp_204_rx_channel* entry)
{
    unsigned n = 0;
    for (unsigned mask = entry->connections_supported; mask != 0; mask >>= 1)
        ++n;
    return n;
}

void crcp_204_rx_channel_set_connections(crcp_204_rx_channel* entry, uint8_t supported, uint8_t active)
{
    entry->connections_supported = supported;
    entry->connections_active = active;
    // The length of the status array follows from the supported mask, so an array made for an
    // earlier mask may not fit. Dropping its offset forces a new one, which means connections must
    // be set before any per-interface status.
    ngcp_put_raw16(entry->connection_status, 0);
}

// Null when no connection is supported, or when the array does not resolve with one byte for each
// position up to the highest supported one.
const uint8_t* crcp_204_rx_channel_connection_status(const crcp_204_rx_channel* entry, const ngcp_packet* packet)
{
    unsigned n = crcp_rx_channel_connections_supported_max(entry);
    if (n == 0)
        return nullptr;
    return ngcp_array_msg_buffer_get_data(packet, ngcp_get_raw16(entry->connection_status), sizeof(crcp_204_rx_channel),
                                          NGCP_OFFSET_ALIGN_8, n);
}

uint8_t crcp_204_rx_channel_connection_status_for_intf(const crcp_204_rx_channel* entry, const ngcp_packet* packet,
                                                       unsigned i)
{
    // The mask has 8 bits, so larger indexes are refused before the shift. A set bit i also proves
    // that the array has more than i bytes, which makes the index below valid.
    if (i >= 8 || !(entry->connections_supported & (1u << i)))
        return 0xFF;
    const uint8_t* bytes = crcp_204_rx_channel_connection_status(entry, packet);
    // Either way 0xFF means there is no status to give: the interface is not supported or the
    // entry has no usable array.
    return bytes ? bytes[i] : 0xFF;
}

int crcp_204_rx_channel_set_connection_status_for_intf(crcp_204_rx_channel* entry, ngcp_packet_buf* buf, uint8_t status,
                                                       unsigned i)
{
    if (i >= 8 || !(entry->connections_supported & (1u << i)))
        return 0;
    unsigned n = crcp_rx_channel_connections_supported_max(entry);
    uint8_t* bytes = nullptr;
    // The first status set for an entry allocates the whole array, and later calls write into it.
    // With supported mask 0x05 it takes 3 bytes, including one for the unsupported interface 1.
    if (ngcp_get_raw16(entry->connection_status) == 0) {
        uint16_t raw = ngcp_offset_allocate(buf, n, NGCP_OFFSET_ALIGN_8, &bytes);
        if (!raw)
            return 0;
        // Once the array exists, supported interfaces that have not been set read as 0 instead of
        // 0xFF.
        std::memset(bytes, 0, n);
        ngcp_put_raw16(entry->connection_status, raw);
    } else {
        // A nonzero offset that does not resolve ends in failure; it is not overwritten with a new
        // array.
        const uint8_t* existing = crcp_204_rx_channel_connection_status(entry, ngcp_packet_from_buf(buf));
        if (!existing)
            return 0;
        bytes = ngcp_buf_mutable(buf, existing);
    }
    bytes[i] = status;
    return 1;
}

const uint8_t* crcp_rx_channel_extra(const crcp_204_rx_channel* entry, const ngcp_packet* packet)
{
    return ngcp_extensible_data_resolve(packet, ngcp_get_raw16(entry->extra),
                                        ngcp_array_msg_heap_lower(packet, sizeof(crcp_204_rx_channel)));
}

int crcp_rx_channel_extra_has_dbu(const uint8_t* block)
{
    // The level is value 1 of the block, so the length must exceed 1. A block of length 2 has a
    // level but no physical id, which is value 2; length 3 has both.
    return block && ngcp_extensible_data_length(block) > 1 ? 1 : 0;
}

int16_t crcp_rx_channel_extra_dbu(const uint8_t* block)
{
    // The level is kept as an unsigned 16-bit word and the cast brings the sign back, so 0xFFFF
    // reads as -1. Use the matching has function to learn whether a level is present.
    return static_cast<int16_t>(ngcp_extensible_data_value(block, 1));
}

int crcp_rx_channel_extra_has_physical_id(const uint8_t* block)
{
    return block && ngcp_extensible_data_length(block) > 2 ? 1 : 0;
}

uint16_t crcp_rx_channel_extra_physical_id(const uint8_t* block)
{
    return ngcp_extensible_data_value(block, 2);
}

int crcp_rx_channel_set_dbu(crcp_204_rx_channel* entry, ngcp_packet_buf* buf, int16_t level)
{
    // The entry's own field is handed over, so that the block can be found through it or its
    // offset recorded there.
    uint8_t* block = ngcp_extensible_data_allocate_get(buf, 4, NGCP_OFFSET_ALIGN_32, entry->extra);
    if (!block)
        return 0;
    ngcp_extensible_data_set_value(block, 1, static_cast<uint16_t>(level));
    return 1;
}

int crcp_rx_channel_set_physical_id(crcp_204_rx_channel* entry, ngcp_packet_buf* buf, uint16_t id)
{
    // Asks for 8 bytes where the level needs 4, because value 2 lies beyond value 1.
    uint8_t* block = ngcp_extensible_data_allocate_get(buf, 8, NGCP_OFFSET_ALIGN_32, entry->extra);
    if (!block)
        return 0;
    ngcp_extensible_data_set_value(block, 2, id);
    return 1;
}

uint16_t crcp_204_rx_sub_req_init(ngcp_packet_buf* buf, unsigned capacity)
{
    return ngcp_array_msg_buffer_init(buf, capacity, sizeof(crcp_204_rx_subscription));
}

crcp_204_rx_subscription* crcp_204_rx_sub_req_alloc(ngcp_packet_buf* buf, uint16_t channel_id, uint16_t raw_channel,
                                                    uint16_t raw_device)
{
    auto* entry = allocEntry<crcp_204_rx_subscription>(buf);
    if (!entry)
        return nullptr;
    ngcp_put_u16(entry->id, channel_id);
    ngcp_put_raw16(entry->channel, raw_channel);
    ngcp_put_raw16(entry->host, raw_device);
    return entry;
}

// Looks for the text among the names already used by earlier entries and returns that offset, so
// many channels subscribed to one host can share a single stored string. With store 0 it is a pure
// lookup that gives 0 for an unknown name.
uint16_t crcp_204_rx_sub_req_find_name(ngcp_packet_buf* buf, const char* text, int store)
{
    if (!text)
        return 0;
    const ngcp_packet* packet = ngcp_packet_from_buf(buf);
    unsigned count = ngcp_array_msg_count(packet);
    for (unsigned i = 0; i < count; ++i) {
        const crcp_204_rx_subscription* entry = crcp_204_rx_sub_req_at_index(packet, i);
        if (!entry)
            break;
        // Both fields are searched for either kind of name, so a channel name may share the string
        // of an equal host name.
        const uint8_t* fields[2] = {entry->channel, entry->host};
        for (const uint8_t* field : fields) {
            const char* known = subscriptionString(packet, field);
            if (known && orvik_name_equals(known, text))
                return ngcp_get_raw16(field);
        }
    }
    return store ? ngcp_store_string(buf, text) : 0;
}

crcp_204_rx_subscription* crcp_204_rx_sub_req_alloc_str(ngcp_packet_buf* buf, uint16_t channel_id, const char* channel,
                                                        const char* device)
{
    // An empty string counts the same as null. Both names or neither must be given: neither makes
    // an entry with two zero offsets, and one alone is refused.
    bool hasChannel = channel && *channel;
    bool hasDevice = device && *device;
    if (!hasChannel)
        return hasDevice ? nullptr : crcp_204_rx_sub_req_alloc(buf, channel_id, 0, 0);
    if (!hasDevice)
        return nullptr;
    const ngcp_packet* packet = ngcp_packet_from_buf(buf);
    // Byte 10 is the capacity. Checking it before the names are stored keeps a full message from
    // collecting strings that no entry will use.
    if (ngcp_array_msg_count(packet) >= ngcp_buf_bytes(buf)[10])
        return nullptr;
    uint16_t rawChannel = crcp_204_rx_sub_req_find_name(buf, channel, 1);
    if (!rawChannel)
        return nullptr;
    // The search covers finished entries only, so the channel name just stored is not found here;
    // if both names are equal and new, the text is stored twice.
    uint16_t rawDevice = crcp_204_rx_sub_req_find_name(buf, device, 1);
    if (!rawDevice)
        return nullptr;
    // The entry is allocated last, so a name that finds no room never leaves a half-filled entry
    // in the array.
    return crcp_204_rx_sub_req_alloc(buf, channel_id, rawChannel, rawDevice);
}

const crcp_204_rx_subscription* crcp_204_rx_sub_req_at_index(const ngcp_packet* packet, unsigned i)
{
    return entryAt<crcp_204_rx_subscription>(packet, i);
}

uint16_t crcp_204_rx_subscription_id(const crcp_204_rx_subscription* entry)
{
    return ngcp_get_u16(entry->id);
}

const char* crcp_204_rx_subscription_channel(const crcp_204_rx_subscription* entry, const ngcp_packet* packet)
{
    return subscriptionString(packet, entry->channel);
}

const char* crcp_204_rx_subscription_host(const crcp_204_rx_subscription* entry, const ngcp_packet* packet)
{
    return subscriptionString(packet, entry->host);
}

uint16_t crcp_204_rx_relabel_init(ngcp_packet_buf* buf, unsigned capacity)
{
    return ngcp_array_msg_buffer_init(buf, capacity, sizeof(crcp_204_rx_relabel));
}

crcp_204_rx_relabel* crcp_204_rx_relabel_alloc(ngcp_packet_buf* buf, uint16_t channel_id, uint16_t raw_name)
{
    // Id 0 is refused before an entry is taken, which leaves the count unchanged.
    if (channel_id == 0)
        return nullptr;
    auto* entry = allocEntry<crcp_204_rx_relabel>(buf);
    if (!entry)
        return nullptr;
    ngcp_put_u16(entry->id, channel_id);
    ngcp_put_raw16(entry->name, raw_name);
    return entry;
}

crcp_204_rx_relabel* crcp_204_rx_relabel_alloc_with_label(ngcp_packet_buf* buf, uint16_t channel_id, const char* name)
{
    if (channel_id == 0)
        return nullptr;
    const uint8_t* bytes = ngcp_buf_bytes(buf);
    // Byte 11 is the count and byte 10 the capacity. A full message is turned away before the name
    // uses up space, as in the subscription request.
    if (bytes[11] >= bytes[10])
        return nullptr;
    uint16_t raw = ngcp_store_string(buf, name);
    // A name that found no room must not go out as offset 0, which clears the channel's name.
    if (name && !raw)
        return nullptr;
    // A null name also gets this far, since only a name that was given and could not be stored is
    // refused.
    return crcp_204_rx_relabel_alloc(buf, channel_id, raw);
}

const crcp_204_rx_relabel* crcp_204_rx_relabel_at_index(const ngcp_packet* packet, unsigned i)
{
    return entryAt<crcp_204_rx_relabel>(packet, i);
}

uint16_t crcp_204_rx_relabel_id(const crcp_204_rx_relabel* entry)
{
    return ngcp_get_u16(entry->id);
}

const char* crcp_204_rx_relabel_name(const crcp_204_rx_relabel* entry, const ngcp_packet* packet)
{
    // The relabel entry's own size is passed here, as the string helpers above are tied to the
    // other two entry types.
    return ngcp_array_msg_buffer_get_string(packet, ngcp_get_raw16(entry->name), sizeof(crcp_204_rx_relabel));
}
