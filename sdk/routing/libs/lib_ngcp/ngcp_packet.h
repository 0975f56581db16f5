#pragma once
// The body of a version 1 packet: fixed fields, then a heap of variable items reached through
// 16-bit offsets from the packet's first byte (0 = absent).
//
// Placing an item raises the packet size to the item's alignment (the pad bytes keep whatever the
// buffer held) and grows it by the item's length; builders place fixed parts first.
//
// Alignment codes 0..3 stand for 1, 2, 4 and 8 bytes; an offset is aligned when it is a multiple
// of that, counted from the packet's first byte.
//
// Items:
//   string              bytes ending in NUL (alignment 1)
//   data array          u8 max, u8 count, (2 pad bytes for alignment code 3), elements; placed
//                       2-aligned and zero-filled
//   offset array        u8 max, u8 count, u16 offsets[max]
//   extensible block    u8 length in 16-bit words (the first word included), u8 0, u16 words;
//                       a word at or beyond the length reads as 0
//   array message body  u8 capacity at 10, u8 count at 11, fixed-size entries from 12; heap items
//                       of such a message lie at or above 12 + count x entry size
//
// Readers never trust a received offset: each is resolved against its lower bound, the packet
// size and the item's size and alignment, and a refusal is logged through nt_log at Notice
// ("%s: offset %u not in range %u .. %u" and its siblings) and gives NULL.
#include "routing/libs/lib_ngcp/ngcp.h"

#include <cstddef>
#include <cstdint>

enum : unsigned {
    NGCP_OFFSET_ALIGN_8 = 0,
    NGCP_OFFSET_ALIGN_16 = 1,
    NGCP_OFFSET_ALIGN_32 = 2,
    NGCP_OFFSET_ALIGN_64 = 3,
};

enum : uint16_t { NGCP_ARRAY_MSG_HEAD_SIZE = 12 };

// Resolving received offsets. `raw` is the offset field as stored; lower under 10 counts as 10;
// upper 0 (or above the size) means the packet size.
const uint8_t* ngcp_offset_resolve_sized(const ngcp_packet* packet, uint16_t raw, uint16_t lower, uint16_t upper,
                                         unsigned align, size_t min_size, size_t* available);
const uint8_t* ngcp_offset_resolve(const ngcp_packet* packet, uint16_t raw, uint16_t lower, unsigned align,
                                   size_t min_size);
// A string that ends within the packet; its length without the NUL.
const char* ngcp_offset_resolve_str_len(const ngcp_packet* packet, uint16_t raw, uint16_t lower, size_t* length);
// A string that ends inside the window [lower, upper) (upper 0: the packet's end).
const char* ngcp_get_string(const ngcp_packet* packet, uint16_t raw, uint16_t lower, uint16_t upper, size_t* length);
// An offset the builder itself made: only checked to lie inside the buffer's capacity.
uint8_t* ngcp_offset_resolve_writeable(ngcp_packet_buf* buf, uint16_t raw);
// The raw offset of pointer from base, 0 when pointer lies before base.
uint16_t ngcp_offset_calculate(const void* base, const void* pointer);
// -1 before the packet, 1 beyond packet + size, else 0.
int ngcp_packet_validate_ptr(const ngcp_packet* packet, const void* pointer);

// Placing heap items; each returns the raw offset (0 on failure or for length 0).
uint16_t ngcp_offset_allocate(ngcp_packet_buf* buf, size_t length, unsigned align, uint8_t** pointer);
uint16_t ngcp_offset_allocate_data(ngcp_packet_buf* buf, size_t length, unsigned align, const void* source);
// NULL or empty text stores nothing (0).
uint16_t ngcp_offset_allocate_string(ngcp_packet_buf* buf, const char* text);
// NULL gives 0; an empty text is stored as one NUL.
uint16_t ngcp_store_string(ngcp_packet_buf* buf, const char* text);
uint16_t ngcp_store_string_p(ngcp_packet_buf* buf, const char* text, char** stored);

// Data and offset arrays.
uint8_t* ngcp_array_allocate(ngcp_packet_buf* buf, unsigned max, size_t element_size, unsigned align,
                             uint16_t* raw_offset);
inline unsigned ngcp_array_max(const uint8_t* array)
{
    return array[0];
}
inline unsigned ngcp_array_count(const uint8_t* array)
{
    return array[1];
}
unsigned ngcp_offset_array_add_element(uint8_t* array, uint16_t raw);
uint16_t ngcp_offset_array_allocate_element(ngcp_packet_buf* buf, uint8_t* array, size_t length, unsigned align,
                                            uint8_t** pointer);
void ngcp_offset_array_remove_last_element(ngcp_packet* packet, uint8_t* array);
// The array (2-aligned) when its header and count slots lie within the packet.
const uint8_t* ngcp_offset_array_resolve(const ngcp_packet* packet, uint16_t raw, uint16_t lower);
// Slot i of a resolved offset array (raw), 0 when i >= count.
uint16_t ngcp_offset_array_element(const uint8_t* array, unsigned i);

// Extensible blocks.
const uint8_t* ngcp_extensible_data_resolve(const ngcp_packet* packet, uint16_t raw, uint16_t lower);
inline unsigned ngcp_extensible_data_length(const uint8_t* block)
{
    return block[0];
}
uint16_t ngcp_extensible_data_value(const uint8_t* block, unsigned index);
uint32_t ngcp_extensible_data_value_dword(const uint8_t* block, unsigned index);
const uint8_t* ngcp_extensible_data_offset(const uint8_t* block, unsigned index, const ngcp_packet* packet,
                                           unsigned align);
const uint8_t* ngcp_extensible_data_offset_array_index(const uint8_t* block, unsigned index, const ngcp_packet* packet,
                                                       unsigned element, unsigned align);
// Word index of a block being built (nothing beyond its length).
void ngcp_extensible_data_set_value(uint8_t* block, unsigned index, uint16_t value);
// Returns the block the field names (when it has at least length / 2 words) or places a new one of
// length bytes, zero-filled, and stores its offset into the field. NULL for no field, a block too
// short, or no room.
uint8_t* ngcp_extensible_data_allocate_get(ngcp_packet_buf* buf, size_t length, unsigned align, uint8_t* offset_field);

// Array messages. Growing mode: size 12, count 0, an entry appended at a time (the capacity byte
// is not written). Preallocated mode: capacity entries reserved, heap items after them.
void ngcp_array_msg_init(ngcp_packet_buf* buf);
uint8_t* ngcp_array_msg_alloc_entry(ngcp_packet_buf* buf, size_t entry_size);
uint16_t ngcp_array_msg_buffer_init(ngcp_packet_buf* buf, unsigned capacity, size_t entry_size);
uint8_t* ngcp_array_msg_buffer_alloc_entry(ngcp_packet_buf* buf, size_t entry_size);
unsigned ngcp_array_msg_count(const ngcp_packet* packet);
size_t ngcp_array_msg_size(const ngcp_packet* packet, size_t entry_size);
// Entry index when index < count and the entry lies within the packet, else NULL.
const uint8_t* ngcp_array_msg_entry_at_index(const ngcp_packet* packet, unsigned index, size_t entry_size);
uint8_t* ngcp_array_msg_entry_at_index_mutable(ngcp_packet* packet, unsigned index, size_t entry_size);
void ngcp_array_msg_decrement(ngcp_packet_buf* buf);
// The lowest heap offset of an array message (12 + count x entry size, at most 0xFFFF).
uint16_t ngcp_array_msg_heap_lower(const ngcp_packet* packet, size_t entry_size);
const uint8_t* ngcp_array_msg_buffer_get_data(const ngcp_packet* packet, uint16_t raw, size_t entry_size,
                                              unsigned align, size_t min_size);
const char* ngcp_array_msg_buffer_get_string(const ngcp_packet* packet, uint16_t raw, size_t entry_size);

// The mutable address of a pointer into a buffer's packet that a reader returned const.
inline uint8_t* ngcp_buf_mutable(ngcp_packet_buf* buf, const uint8_t* at)
{
    uint8_t* bytes = ngcp_buf_bytes(buf);
    return bytes + (at - bytes);
}
