#pragma once
// Bounds-checked access at offsets into a byte range the SDK did not write itself (received
// messages and bodies). A read that does not lie wholly inside the range gives the caller's
// default, a write outside it writes nothing: no reader of outside bytes looks past what it was
// handed, whatever offsets and counts the bytes claim.
//
// Big-endian accessors serve device messages and vendor bodies, host-order ones the IPC messages
// between a client and a service on the same host. The layouts these serve place their fields by
// offset, so this is an offset view; every read goes through the SDK's bounded reader.
#include "platform/zup_reader.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

struct zup_bytes {
    const uint8_t* data;
    size_t size;
};

struct zup_bytes_out {
    uint8_t* data;
    size_t size;
};

inline zup_bytes zup_bytes_make(const void* data, size_t size)
{
    return zup_bytes{static_cast<const uint8_t*>(data), data ? size : 0};
}

inline zup_bytes_out zup_bytes_out_make(void* data, size_t size)
{
    return zup_bytes_out{static_cast<uint8_t*>(data), data ? size : 0};
}

// True when [offset, offset + width) lies inside a range of `size` bytes (no overflow).
inline bool zup_bytes_span_fits(size_t size, size_t offset, size_t width)
{
    return offset <= size && width <= size - offset;
}

inline bool zup_bytes_has(const zup_bytes* bytes, size_t offset, size_t width)
{
    return zup_bytes_span_fits(bytes->size, offset, width);
}

// The address of `width` bytes at offset, or NULL when they do not lie inside.
inline const uint8_t* zup_bytes_at(const zup_bytes* bytes, size_t offset, size_t width)
{
    return zup_bytes_has(bytes, offset, width) ? bytes->data + offset : nullptr;
}

// The SDK's reader over the bytes from offset on (empty when offset lies beyond the range).
inline zup_reader zup_bytes_reader_at(const zup_bytes* bytes, size_t offset)
{
    zup_reader reader = zup_reader_make(bytes->data, bytes->size);
    if (!zup_reader_skip(&reader, offset))
        reader.left = 0;
    return reader;
}

inline uint8_t zup_bytes_u8(const zup_bytes* bytes, size_t offset, uint8_t fallback = 0)
{
    zup_reader reader = zup_bytes_reader_at(bytes, offset);
    uint8_t value = fallback;
    return zup_reader_u8(&reader, &value) ? value : fallback;
}

inline uint16_t zup_bytes_u16_be(const zup_bytes* bytes, size_t offset, uint16_t fallback = 0)
{
    zup_reader reader = zup_bytes_reader_at(bytes, offset);
    uint16_t value = fallback;
    return zup_reader_u16_be(&reader, &value) ? value : fallback;
}

inline uint32_t zup_bytes_u32_be(const zup_bytes* bytes, size_t offset, uint32_t fallback = 0)
{
    zup_reader reader = zup_bytes_reader_at(bytes, offset);
    uint32_t value = fallback;
    return zup_reader_u32_be(&reader, &value) ? value : fallback;
}

inline uint16_t zup_bytes_u16_host(const zup_bytes* bytes, size_t offset, uint16_t fallback = 0)
{
    zup_reader reader = zup_bytes_reader_at(bytes, offset);
    uint16_t value = fallback;
    return zup_reader_u16_host(&reader, &value) ? value : fallback;
}

inline uint32_t zup_bytes_u32_host(const zup_bytes* bytes, size_t offset, uint32_t fallback = 0)
{
    zup_reader reader = zup_bytes_reader_at(bytes, offset);
    uint32_t value = fallback;
    return zup_reader_u32_host(&reader, &value) ? value : fallback;
}

// Copies `width` bytes at offset; false (out untouched) when they do not lie inside.
inline bool zup_bytes_copy(const zup_bytes* bytes, size_t offset, void* out, size_t width)
{
    zup_reader reader = zup_bytes_reader_at(bytes, offset);
    return zup_reader_copy(&reader, out, width);
}

// The offset of the first NUL in [offset, offset + width) cut to the range, or -1 when there is
// none: a text field is readable as a C text only when this is not -1.
inline ptrdiff_t zup_bytes_find_nul(const zup_bytes* bytes, size_t offset, size_t width)
{
    if (offset >= bytes->size)
        return -1;
    size_t room = bytes->size - offset;
    const void* nul = std::memchr(bytes->data + offset, 0, width < room ? width : room);
    return nul ? static_cast<const uint8_t*>(nul) - bytes->data : -1;
}

inline bool zup_bytes_out_has(const zup_bytes_out* bytes, size_t offset, size_t width)
{
    return zup_bytes_span_fits(bytes->size, offset, width);
}

inline uint8_t* zup_bytes_out_at(const zup_bytes_out* bytes, size_t offset, size_t width)
{
    return zup_bytes_out_has(bytes, offset, width) ? bytes->data + offset : nullptr;
}

inline void zup_bytes_put_u8(const zup_bytes_out* bytes, size_t offset, uint8_t value)
{
    if (zup_bytes_out_has(bytes, offset, 1))
        bytes->data[offset] = value;
}

inline void zup_bytes_put_u16_be(const zup_bytes_out* bytes, size_t offset, uint16_t value)
{
    if (!zup_bytes_out_has(bytes, offset, 2))
        return;
    bytes->data[offset] = static_cast<uint8_t>(value >> 8);
    bytes->data[offset + 1] = static_cast<uint8_t>(value);
}

inline void zup_bytes_put_u32_be(const zup_bytes_out* bytes, size_t offset, uint32_t value)
{
    if (!zup_bytes_out_has(bytes, offset, 4))
        return;
    for (int i = 0; i < 4; ++i)
        bytes->data[offset + static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (24 - 8 * i));
}

inline void zup_bytes_put_u16_host(const zup_bytes_out* bytes, size_t offset, uint16_t value)
{
    if (zup_bytes_out_has(bytes, offset, 2))
        std::memcpy(bytes->data + offset, &value, 2);
}

inline void zup_bytes_put_u32_host(const zup_bytes_out* bytes, size_t offset, uint32_t value)
{
    if (zup_bytes_out_has(bytes, offset, 4))
        std::memcpy(bytes->data + offset, &value, 4);
}

inline void zup_bytes_put(const zup_bytes_out* bytes, size_t offset, const void* data, size_t width)
{
    if (zup_bytes_out_has(bytes, offset, width))
        std::memcpy(bytes->data + offset, data, width);
}

inline void zup_bytes_fill(const zup_bytes_out* bytes, size_t offset, uint8_t value, size_t width)
{
    if (zup_bytes_out_has(bytes, offset, width))
        std::memset(bytes->data + offset, value, width);
}
