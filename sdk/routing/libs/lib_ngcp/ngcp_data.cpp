// Heap items with structure: data arrays, offset arrays and extensible blocks.
#include "routing/libs/lib_ngcp/ngcp_packet.h"

#include <cstring>

// Builds and reads three kinds of heap item. Data arrays and offset arrays start with a maximum
// byte and a count byte; extensible blocks start with their length in 16-bit words, and that first
// word counts as index 0. The resolve functions check that the length an item declares fits in the
// packet. The element and value readers then check just the index against that length, so they
// need an item that was resolved or allocated here.
uint8_t* ngcp_array_allocate(ngcp_packet_buf* buf, unsigned max, size_t element_size, unsigned align,
                             uint16_t* raw_offset)
{
    if (max == 0 || max > 0xFF || align > NGCP_OFFSET_ALIGN_64)
        return nullptr;
    size_t header = align == NGCP_OFFSET_ALIGN_64 ? 4 : 2;
    size_t length = header + max * element_size;
    uint8_t* at = nullptr;
    uint16_t raw = ngcp_offset_allocate(buf, length, NGCP_OFFSET_ALIGN_16, &at);
    if (!raw)
        return nullptr;
    std::memset(at, 0, length);
    // The clearing above has already set the count in byte 1 to 0.
    at[0] = static_cast<uint8_t>(max);
    if (raw_offset)
        *raw_offset = raw;
    return at;
}

unsigned ngcp_offset_array_add_element(uint8_t* array, uint16_t raw)
{
    unsigned count = array[1];
    // Byte 0 is the room reserved at allocation, so a full array refuses the element; the return
    // value is otherwise the new count, never 0.
    if (count >= array[0])
        return 0;
    ngcp_put_raw16(array + 2 + 2 * count, raw);
    array[1] = static_cast<uint8_t>(count + 1);
    return count + 1;
}

uint16_t ngcp_offset_array_allocate_element(ngcp_packet_buf* buf, uint8_t* array, size_t length, unsigned align,
                                            uint8_t** pointer)
{
    // Checked before allocating, or a full array would leave an item in the packet that no element
    // refers to.
    if (array[1] >= array[0])
        return 0;
    uint16_t raw = ngcp_offset_allocate(buf, length, align, pointer);
    if (!raw)
        return 0;
    ngcp_offset_array_add_element(array, raw);
    return raw;
}

void ngcp_offset_array_remove_last_element(ngcp_packet* /*packet*/, uint8_t* array)
{
    unsigned count = array[1];
    if (count == 0)
        return;
    --count;
    // Clears only the element; the item it referred to keeps its space in the packet.
    ngcp_put_raw16(array + 2 + 2 * count, 0);
    array[1] = static_cast<uint8_t>(count);
}

const uint8_t* ngcp_offset_array_resolve(const ngcp_packet* packet, uint16_t raw, uint16_t lower)
{
    size_t room = 0;
    const uint8_t* array = ngcp_offset_resolve_sized(packet, raw, lower, 0, NGCP_OFFSET_ALIGN_16, 2, &room);
    // The elements in use must fit, not the maximum: a count of 5 needs 2 + 10 = 12 bytes.
    if (!array || 2 + 2 * static_cast<size_t>(array[1]) > room)
        return nullptr;
    return array;
}

uint16_t ngcp_offset_array_element(const uint8_t* array, unsigned i)
{
    if (i >= array[1])
        return 0;
    return ngcp_get_raw16(array + 2 + 2 * i);
}

const uint8_t* ngcp_extensible_data_resolve(const ngcp_packet* packet, uint16_t raw, uint16_t lower)
{
    size_t room = 0;
    const uint8_t* block = ngcp_offset_resolve_sized(packet, raw, lower, 0, NGCP_OFFSET_ALIGN_16, 2, &room);
    // A first byte of 4 means 8 bytes, the first word included. A first byte of 0 passes, and the
    // value readers then return 0 for every index.
    if (!block || 2 * static_cast<size_t>(block[0]) > room)
        return nullptr;
    return block;
}

uint16_t ngcp_extensible_data_value(const uint8_t* block, unsigned index)
{
    if (!block || index >= block[0])
        return 0;
    return ngcp_get_u16(block + 2 * index);
}

uint32_t ngcp_extensible_data_value_dword(const uint8_t* block, unsigned index)
{
    // Both words must lie in the block: with 5 words, index 4 would also need word 5 and gives 0.
    if (!block || index % 2 != 0 || index + 1 >= block[0])
        return 0;
    return ngcp_get_u32(block + 2 * index);
}

const uint8_t* ngcp_extensible_data_offset(const uint8_t* block, unsigned index, const ngcp_packet* packet,
                                           unsigned align)
{
    uint16_t offset = ngcp_extensible_data_value(block, index);
    // The value was read in host order and goes back to raw form for the resolver. A block too
    // short for the index yields 0, which resolves to NULL like an unset offset.
    return ngcp_offset_resolve(packet, ngcp_host_to_raw(offset), 0, align, 1);
}

const uint8_t* ngcp_extensible_data_offset_array_index(const uint8_t* block, unsigned index, const ngcp_packet* packet,
                                                       unsigned element, unsigned align)
{
    uint16_t offset = ngcp_extensible_data_value(block, index);
    const uint8_t* array = ngcp_offset_array_resolve(packet, ngcp_host_to_raw(offset), 0);
    if (!array)
        return nullptr;
    return ngcp_offset_resolve(packet, ngcp_offset_array_element(array, element), 0, align, 1);
}

void ngcp_extensible_data_set_value(uint8_t* block, unsigned index, uint16_t value)
{
    if (block && index < block[0])
        ngcp_put_u16(block + 2 * index, value);
}

uint8_t* ngcp_extensible_data_allocate_get(ngcp_packet_buf* buf, size_t length, unsigned align, uint8_t* offset_field)
{
    // The length in words has to fit the block's first byte.
    if (!offset_field || length / 2 > 0xFF)
        return nullptr;
    uint16_t existing = ngcp_get_raw16(offset_field);
    if (existing != 0) {
        const uint8_t* block = ngcp_extensible_data_resolve(ngcp_packet_from_buf(buf), existing, 0);
        // An existing block is never extended, as other items may follow it; one shorter than
        // asked for is refused.
        if (!block || block[0] < length / 2)
            return nullptr;
        return ngcp_buf_mutable(buf, block);
    }
    uint8_t* at = nullptr;
    uint16_t raw = ngcp_offset_allocate(buf, length, align, &at);
    if (!raw)
        return nullptr;
    std::memset(at, 0, length);
    at[0] = static_cast<uint8_t>(length / 2);
    // Written only after the allocation succeeded, so on failure the field still reads as unset.
    ngcp_put_raw16(offset_field, raw);
    return at;
}
