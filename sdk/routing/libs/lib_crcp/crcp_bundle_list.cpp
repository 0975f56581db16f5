// The flow list body and socket address slots shared by both flow kinds.
#include "routing/libs/lib_crcp/crcp_bundle_list.h"

#include <cstring>

namespace {

// Builds and reads a list whose entries are offsets to flow records placed further on in the same
// packet. A sender calls init once, then alloc for a record, and fills its address slots with
// crcp_bundle_set_addr. A receiver runs validate first, then takes records by index and addresses
// by slot. Both reading paths pass crcp_bundle_list_lower as the floor for offsets, so an offset
// that points back into the head or the entries is refused.
enum : size_t { ENTRY = 2, FORMAT_CAPACITY_AT = 8 };

// The pointer must lie inside the packet: a position past the end would make the difference
// negative and the cast would turn it into a huge size.
size_t roomFrom(const ngcp_packet* packet, const uint8_t* at)
{
    return static_cast<size_t>(ngcp_size(packet) - (at - ngcp_bytes(packet)));
}

} // namespace

uint16_t crcp_bundle_list_init(ngcp_packet_buf* buf, unsigned capacity)
{
    return ngcp_array_msg_buffer_init(buf, capacity, ENTRY);
}

uint8_t* crcp_bundle_list_alloc(ngcp_packet_buf* buf, size_t length)
{
    const uint8_t* bytes = ngcp_buf_bytes(buf);
    // bytes[10] is the capacity and bytes[11] the count. Testing them first keeps a full list from
    // spending packet space on a record that could not be listed.
    if (bytes[11] >= bytes[10])
        return nullptr;
    uint8_t* record = nullptr;
    uint16_t raw = ngcp_offset_allocate(buf, length, NGCP_OFFSET_ALIGN_32, &record);
    if (!raw)
        return nullptr;
    // Zero means no address in a slot and the short form in the format's capacity byte, so fields
    // the caller leaves unset already read correctly.
    std::memset(record, 0, length);
    // The entry is taken after the record has its space, so a failed allocation does not use up a
    // list entry.
    uint8_t* entry = ngcp_array_msg_buffer_alloc_entry(buf, ENTRY);
    ngcp_put_raw16(entry, raw);
    return record;
}

uint16_t crcp_bundle_list_lower(const ngcp_packet* packet)
{
    return ngcp_array_msg_heap_lower(packet, ENTRY);
}

size_t crcp_bundle_words(const uint8_t* record, const crcp_bundle_layout& layout)
{
    return static_cast<size_t>(ngcp_get_u16(record + layout.count_at_a)) + ngcp_get_u16(record + layout.count_at_b);
}

// The minimum has to reach both count fields and the format's capacity byte, since they are read
// as soon as the record resolves.
const uint8_t* crcp_bundle_list_at_index(const ngcp_packet* packet, unsigned i, const crcp_bundle_layout& layout,
                                         size_t minimum)
{
    const uint8_t* entry = ngcp_array_msg_entry_at_index(packet, i, ENTRY);
    if (!entry)
        return nullptr;
    size_t room = 0;
    const uint8_t* record = ngcp_offset_resolve_sized(packet, ngcp_get_raw16(entry), crcp_bundle_list_lower(packet), 0,
                                                      NGCP_OFFSET_ALIGN_32, minimum, &room);
    // The counts come from the packet, so the arrays they claim are measured against the room
    // left. With a fixed part of 16 and counts of 2 and 4, the record needs 16 + 2 * 6 = 28 bytes.
    if (!record || layout.fixed + 2 * crcp_bundle_words(record, layout) > room)
        return nullptr;
    // The record holds a short format (8 bytes): one that claims a list and footer would have
    // them read from beyond it.
    if (record[FORMAT_CAPACITY_AT] != 0)
        return nullptr;
    return record;
}

int crcp_bundle_list_validate(const ngcp_packet* packet, const crcp_bundle_layout& layout, bool with_status)
{
    if (!packet || ngcp_size(packet) < NGCP_ARRAY_MSG_HEAD_SIZE ||
        ngcp_size(packet) < ngcp_array_msg_size(packet, ENTRY))
        return 0;
    unsigned count = ngcp_array_msg_count(packet);
    for (unsigned i = 0; i < count; ++i) {
        const uint8_t* entry = ngcp_array_msg_entry_at_index(packet, i, ENTRY);
        if (ngcp_get_raw16(entry) == 0)
            continue;
        const uint8_t* record = crcp_bundle_list_at_index(packet, i, layout, layout.fixed);
        if (!record)
            return 0;
        // The lookup above covers the offset arrays but not the 2-byte status offset behind them,
        // so the full length is measured again with it.
        size_t needed = layout.fixed + 2 * crcp_bundle_words(record, layout) + (with_status ? 2 : 0);
        if (needed > roomFrom(packet, record))
            return 0;
    }
    return 1;
}

const crcp_sockaddr* crcp_bundle_addr(const uint8_t* record, const ngcp_packet* packet, size_t at, unsigned count,
                                      unsigned i)
{
    if (i >= count)
        return nullptr;
    uint16_t raw = ngcp_get_raw16(record + at + 2 * i);
    if (raw == 0)
        return nullptr;
    return crcp_sockaddr_resolve(packet, raw, crcp_bundle_list_lower(packet));
}

// A null address stores 0 and so clears the slot. On failure the slot keeps its old value, because
// it is written last.
int crcp_bundle_set_addr(uint8_t* record, ngcp_packet_buf* buf, size_t at, unsigned count, unsigned i,
                         const crcp_sockaddr* address)
{
    if (i >= count)
        return 0;
    uint16_t raw = 0;
    if (address) {
        size_t length = address->length;
        // The length is the address's own claim; the upper bound stops the copy from reading past
        // the struct.
        if (length < CRCP_SOCKADDR_UNSPEC_SIZE || length > sizeof(crcp_sockaddr))
            return 0;
        raw = ngcp_offset_allocate_data(buf, length, NGCP_OFFSET_ALIGN_32, address);
        if (!raw)
            return 0;
    }
    ngcp_put_raw16(record + at + 2 * i, raw);
    return 1;
}
