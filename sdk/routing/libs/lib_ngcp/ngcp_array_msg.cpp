// Array messages: a counted list of fixed-size entries from offset 12, heap items after them.
#include "routing/libs/lib_ngcp/ngcp_packet.h"

#include <cstring>

namespace {

// Builds and reads messages made of a count byte and equal-sized entries, in two forms. The
// growing form moves the packet size with each entry, so nothing may be stored behind the entries
// while more are to come. The buffer form reserves room for a fixed number of entries up front,
// which lets heap items be stored before all entries are filled. Readers use the count and the
// packet size, not the reserved number.
enum : size_t { CAPACITY_AT = 10, COUNT_AT = 11 };

} // namespace

void ngcp_array_msg_init(ngcp_packet_buf* buf)
{
    ngcp_set_msg_size(buf, NGCP_ARRAY_MSG_HEAD_SIZE);
    ngcp_buf_bytes(buf)[COUNT_AT] = 0;
}

uint8_t* ngcp_array_msg_alloc_entry(ngcp_packet_buf* buf, size_t entry_size)
{
    uint8_t* bytes = ngcp_buf_bytes(buf);
    unsigned count = bytes[COUNT_AT];
    if (count >= 0xFF)
        return nullptr;
    size_t at = NGCP_ARRAY_MSG_HEAD_SIZE + count * entry_size;
    // Sets the size to the end of the new entry: with 6-byte entries the third starts at 24 and
    // the size becomes 30.
    if (!ngcp_set_msg_size(buf, static_cast<uint32_t>(at + entry_size)))
        return nullptr;
    std::memset(bytes + at, 0, entry_size);
    bytes[COUNT_AT] = static_cast<uint8_t>(count + 1);
    return bytes + at;
}

uint16_t ngcp_array_msg_buffer_init(ngcp_packet_buf* buf, unsigned capacity, size_t entry_size)
{
    if (capacity > 0xFF)
        return 0;
    // Four 8-byte entries give a size of 44, and the first heap item is placed from there on.
    uint16_t size = ngcp_set_msg_size(buf, static_cast<uint32_t>(NGCP_ARRAY_MSG_HEAD_SIZE + capacity * entry_size));
    if (!size)
        return 0;
    uint8_t* bytes = ngcp_buf_bytes(buf);
    bytes[CAPACITY_AT] = static_cast<uint8_t>(capacity);
    bytes[COUNT_AT] = 0;
    return size;
}

uint8_t* ngcp_array_msg_buffer_alloc_entry(ngcp_packet_buf* buf, size_t entry_size)
{
    uint8_t* bytes = ngcp_buf_bytes(buf);
    unsigned count = bytes[COUNT_AT];
    // The size stays as it is, because the buffer init already counted this entry's room.
    if (count >= bytes[CAPACITY_AT])
        return nullptr;
    uint8_t* entry = bytes + NGCP_ARRAY_MSG_HEAD_SIZE + count * entry_size;
    std::memset(entry, 0, entry_size);
    bytes[COUNT_AT] = static_cast<uint8_t>(count + 1);
    return entry;
}

unsigned ngcp_array_msg_count(const ngcp_packet* packet)
{
    if (ngcp_size(packet) < NGCP_ARRAY_MSG_HEAD_SIZE)
        return 0;
    return ngcp_bytes(packet)[COUNT_AT];
}

size_t ngcp_array_msg_size(const ngcp_packet* packet, size_t entry_size)
{
    return NGCP_ARRAY_MSG_HEAD_SIZE + ngcp_array_msg_count(packet) * entry_size;
}

const uint8_t* ngcp_array_msg_entry_at_index(const ngcp_packet* packet, unsigned index, size_t entry_size)
{
    if (!packet || index >= ngcp_array_msg_count(packet))
        return nullptr;
    size_t at = NGCP_ARRAY_MSG_HEAD_SIZE + index * entry_size;
    // The count byte may promise more than the packet holds: with size 24, count 3 and 8-byte
    // entries, index 1 would end at 28 and gives NULL.
    if (at + entry_size > ngcp_size(packet))
        return nullptr;
    return ngcp_bytes(packet) + at;
}

uint8_t* ngcp_array_msg_entry_at_index_mutable(ngcp_packet* packet, unsigned index, size_t entry_size)
{
    const uint8_t* entry = ngcp_array_msg_entry_at_index(packet, index, entry_size);
    if (!entry)
        return nullptr;
    uint8_t* bytes = ngcp_bytes(packet);
    return bytes + (entry - bytes);
}

void ngcp_array_msg_decrement(ngcp_packet_buf* buf)
{
    uint8_t* bytes = ngcp_buf_bytes(buf);
    // The size is not lowered; the next allocation takes the same place and clears it.
    if (bytes[COUNT_AT] != 0)
        --bytes[COUNT_AT];
}

uint16_t ngcp_array_msg_heap_lower(const ngcp_packet* packet, size_t entry_size)
{
    size_t lower = ngcp_array_msg_size(packet, entry_size);
    // Capped instead of cut to 16 bits, which could yield a low bound; at 0xFFFF no offset
    // resolves.
    return lower > 0xFFFF ? 0xFFFF : static_cast<uint16_t>(lower);
}

const uint8_t* ngcp_array_msg_buffer_get_data(const ngcp_packet* packet, uint16_t raw, size_t entry_size,
                                              unsigned align, size_t min_size)
{
    return ngcp_offset_resolve(packet, raw, ngcp_array_msg_heap_lower(packet, entry_size), align, min_size);
}

const char* ngcp_array_msg_buffer_get_string(const ngcp_packet* packet, uint16_t raw, size_t entry_size)
{
    return ngcp_offset_resolve_str_len(packet, raw, ngcp_array_msg_heap_lower(packet, entry_size), nullptr);
}
