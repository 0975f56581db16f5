#pragma once
// The body heap of a local-service message: typed fields appended at the end of the body, each at
// an even offset with an even allocation (32-bit quantities 4-aligned from the body start), and
// found again through 16-bit offsets that other fields store. Fill bytes carry no meaning.
//
// Appending: an append that would end beyond the maximum body gives MSGSIZE and changes nothing.
// Reading: a message from outside is read only inside its body (the size field minus the head),
// and a field that does not lie wholly inside it (a length, count or string that runs past the
// end, a u32 not wholly inside, a size field beyond the packet) is refused with INVALIDPARAMETER,
// the status of an out-of-body offset.
#include "ngcp2/ngcp2_message.h"
#include "platform/zup_error.h"
#include "socket/zup_sockaddr.h"

#include <cstddef>
#include <cstdint>
#include <cwchar>

// A writable handle on a stored array: items are raw big-endian words the caller swaps itself.
struct ngcp2_heap_array {
    uint16_t offset;  // the count word's heap offset
    uint16_t count16; // items in 16-bit units (N of an array16, 2N of an array32)
    uint16_t count32; // items in 32-bit units (0 of an array16, N of an array32)
    uint8_t* items;   // the first item in the body
};

struct ngcp2_heap_const_array {
    uint16_t count16;
    uint16_t count32;
    const uint8_t* items;
};

// Big-endian words at a heap offset, unchecked: for offsets the caller has just allocated.
void ngcp2_heap_put_uint16(ngcp2_message* message, uint16_t offset, uint16_t value);
uint16_t ngcp2_heap_get_uint16(const ngcp2_message* message, uint16_t offset);
void ngcp2_heap_put_uint32(ngcp2_message* message, uint16_t offset, uint32_t value);
uint32_t ngcp2_heap_get_uint32(const ngcp2_message* message, uint16_t offset);

// Item i of an array handle, converted from big-endian (the handle's bounds are the caller's).
uint16_t ngcp2_heap_array_item16(const ngcp2_heap_const_array* view, uint16_t i);
void ngcp2_heap_array_put16(const ngcp2_heap_array* handle, uint16_t i, uint16_t value);

[[nodiscard]] zup_error_t ngcp2_heap_write_sized_raw(ngcp2_message* message, uint16_t length, const void* data,
                                                     uint16_t* offset);
[[nodiscard]] zup_error_t ngcp2_heap_read_sized_raw(const ngcp2_message* message, uint16_t offset, uint16_t* length,
                                                    void* dst);
[[nodiscard]] zup_error_t ngcp2_heap_write_fixed_raw(ngcp2_message* message, uint16_t length, const void* data,
                                                     uint16_t* offset);
[[nodiscard]] zup_error_t ngcp2_heap_read_fixed_raw(const ngcp2_message* message, uint16_t offset, uint16_t length,
                                                    void* dst);
[[nodiscard]] zup_error_t ngcp2_heap_write_uint32(ngcp2_message* message, uint32_t value, uint16_t* offset);
[[nodiscard]] zup_error_t ngcp2_heap_read_uint32(const ngcp2_message* message, uint16_t offset, uint32_t* value);
[[nodiscard]] zup_error_t ngcp2_heap_write_str(ngcp2_message* message, const char* text, uint16_t* offset);
// The text in the body; NULL when the offset is odd, outside the body or the text has no NUL in it.
const char* ngcp2_heap_get_str(const ngcp2_message* message, uint16_t offset);
// Copies at most *size - 1 characters and a NUL; *size becomes the stored text's full length.
[[nodiscard]] zup_error_t ngcp2_heap_read_str(const ngcp2_message* message, uint16_t offset, char* dst, size_t* size);
[[nodiscard]] zup_error_t ngcp2_heap_write_wcs32(ngcp2_message* message, const wchar_t* text, uint16_t* offset);
// *count: the capacity with the terminator (at least 1) in, the characters copied out.
[[nodiscard]] zup_error_t ngcp2_heap_read_wcs32(const ngcp2_message* message, uint16_t offset, wchar_t* dst,
                                                size_t* count);
[[nodiscard]] zup_error_t ngcp2_heap_alloc_array16(ngcp2_message* message, uint16_t n, ngcp2_heap_array* handle);
[[nodiscard]] zup_error_t ngcp2_heap_update_array16(ngcp2_message* message, uint16_t offset, ngcp2_heap_array* handle);
[[nodiscard]] zup_error_t ngcp2_heap_get_array16(const ngcp2_message* message, uint16_t offset,
                                                 ngcp2_heap_const_array* view);
[[nodiscard]] zup_error_t ngcp2_heap_alloc_array32(ngcp2_message* message, uint16_t n, ngcp2_heap_array* handle);
[[nodiscard]] zup_error_t ngcp2_heap_get_array32(const ngcp2_message* message, uint16_t offset,
                                                 ngcp2_heap_const_array* view);
[[nodiscard]] zup_error_t ngcp2_heap_write_array16(ngcp2_message* message, uint16_t n, const uint16_t* values,
                                                   uint16_t* offset);
// *n: the capacity in, the stored count out; copies min(capacity, stored count) items.
[[nodiscard]] zup_error_t ngcp2_heap_read_array16(const ngcp2_message* message, uint16_t offset, uint16_t* n,
                                                  uint16_t* values);
[[nodiscard]] zup_error_t ngcp2_heap_write_array32(ngcp2_message* message, uint16_t n, const uint32_t* values,
                                                   uint16_t* offset);
[[nodiscard]] zup_error_t ngcp2_heap_read_array32(const ngcp2_message* message, uint16_t offset, uint16_t* n,
                                                  uint32_t* values);
// The null address (family 0) or IPv4; any other family gives NOTSUPPORTED.
[[nodiscard]] zup_error_t ngcp2_heap_write_sockaddr(ngcp2_message* message, const zup_sockaddr* address,
                                                    uint16_t* offset);
// Family word 2: IPv4; 0: the null address; anything else INVALIDDATA.
[[nodiscard]] zup_error_t ngcp2_heap_read_sockaddr(const ngcp2_message* message, uint16_t offset,
                                                   zup_sockaddr* address);
