#pragma once
// The views every vendor reader and builder works through: the 1448-byte body buffer, so no
// offset or count inside a body leads outside it.
#include "conmon/conmon_message.h"
#include "corventa/conmon_corventa.h"
#include "platform/zup_bytes.h"

#include <cstdint>
#include <cstring>

namespace conmon_corventa_detail {

constexpr size_t kBodySize = CONMON_MESSAGE_MAX_BODY_SIZE;

inline zup_bytes in(const uint8_t* body)
{
    return zup_bytes_make(body, kBodySize);
}

inline zup_bytes_out out(uint8_t* body)
{
    return zup_bytes_out_make(body, kBodySize);
}

inline uint16_t u16(const uint8_t* body, size_t offset, uint16_t fallback = 0)
{
    const zup_bytes bytes = in(body);
    return zup_bytes_u16_be(&bytes, offset, fallback);
}

inline uint32_t u32(const uint8_t* body, size_t offset, uint32_t fallback = 0)
{
    const zup_bytes bytes = in(body);
    return zup_bytes_u32_be(&bytes, offset, fallback);
}

inline uint8_t u8(const uint8_t* body, size_t offset)
{
    const zup_bytes bytes = in(body);
    return zup_bytes_u8(&bytes, offset);
}

// An IPv4 address as it stands in the body (network order), handed over unchanged.
inline uint32_t address(const uint8_t* body, size_t offset)
{
    const zup_bytes bytes = in(body);
    uint32_t value = 0;
    zup_bytes_copy(&bytes, offset, &value, sizeof value);
    return value;
}

inline void putU16(uint8_t* body, size_t offset, uint16_t value)
{
    const zup_bytes_out bytes = out(body);
    zup_bytes_put_u16_be(&bytes, offset, value);
}

inline void putU32(uint8_t* body, size_t offset, uint32_t value)
{
    const zup_bytes_out bytes = out(body);
    zup_bytes_put_u32_be(&bytes, offset, value);
}

inline void putU8(uint8_t* body, size_t offset, uint8_t value)
{
    const zup_bytes_out bytes = out(body);
    zup_bytes_put_u8(&bytes, offset, value);
}

inline void putAddress(uint8_t* body, size_t offset, uint32_t value)
{
    const zup_bytes_out bytes = out(body);
    zup_bytes_put(&bytes, offset, &value, sizeof value);
}

inline void zero(uint8_t* body, size_t offset, size_t width)
{
    const zup_bytes_out bytes = out(body);
    zup_bytes_fill(&bytes, offset, 0, width);
}

// A text field: zeroed, then the text cut to width - 1 characters (NULL stores an empty text).
inline void putText(uint8_t* body, size_t offset, size_t width, const char* text)
{
    const zup_bytes_out bytes = out(body);
    zup_bytes_fill(&bytes, offset, 0, width);
    if (text)
        zup_bytes_put(&bytes, offset, text, strnlen(text, width - 1));
}

// The address of `width` bytes at offset inside the buffer, or NULL.
inline const uint8_t* at(const uint8_t* body, size_t offset, size_t width)
{
    const zup_bytes bytes = in(body);
    return zup_bytes_at(&bytes, offset, width);
}

// A text field readable as a C text: a NUL within the field, inside the buffer; NULL otherwise,
// and for an empty text when `empty_is_null`.
inline const char* text(const uint8_t* body, size_t offset, size_t width, bool empty_is_null)
{
    const zup_bytes bytes = in(body);
    if (zup_bytes_find_nul(&bytes, offset, width) < 0)
        return nullptr;
    if (empty_is_null && body[offset] == '\0')
        return nullptr;
    return reinterpret_cast<const char*>(body + offset);
}

// The offset of a pointer handed out by a reader, or SIZE_MAX when it does not lie in the buffer.
inline size_t offsetOf(const uint8_t* body, const uint8_t* pointer)
{
    const auto start = reinterpret_cast<uintptr_t>(body);
    const auto where = reinterpret_cast<uintptr_t>(pointer);
    if (!pointer || where < start || where - start >= kBodySize)
        return SIZE_MAX;
    return where - start;
}

inline uint16_t version(const uint8_t* body)
{
    return u16(body, 0);
}

// Statuses of a setting with a list of the values available (sample rate, encoding, pull-up):
// u16 list offset (8), u16 list count (10), u32 current (12), u32 after reboot (16), u16 mode (20),
// u16 zero (22). Writes the fixed part with the count that fits behind list_at and returns it; the
// caller writes the list.
inline uint16_t initListStatus(uint8_t* body, uint16_t type, uint16_t list_at, uint16_t mode, uint32_t current,
                               uint32_t after_reboot, uint16_t count)
{
    const size_t room = (kBodySize - list_at) / 4;
    const auto written = static_cast<uint16_t>(count < room ? count : room);
    putU16(body, 0, CONMON_CORVENTA_MESSAGE_VERSION);
    putU16(body, 2, type);
    putU32(body, 4, 0);
    putU16(body, 8, list_at);
    putU16(body, 10, written);
    putU32(body, 12, current);
    putU32(body, 16, after_reboot);
    putU16(body, 20, mode);
    putU16(body, 22, 0);
    return written;
}

inline uint16_t listStatusSize(const uint8_t* body)
{
    return static_cast<uint16_t>(u16(body, 8) + 4 * u16(body, 10));
}

// The list count when the list offset is non-zero and 4-aligned and the count non-zero, else 0.
inline uint16_t listStatusAvailableCount(const uint8_t* body)
{
    const uint16_t offset = u16(body, 8);
    const uint16_t count = u16(body, 10);
    return count != 0 && offset != 0 && offset % 4 == 0 ? count : 0;
}

// The index-th list value, read at the offset with its two low bits cleared (0 past the buffer).
inline uint32_t listStatusAvailable(const uint8_t* body, uint16_t index)
{
    return u32(body, (u16(body, 8) & ~3u) + 4 * static_cast<size_t>(index));
}

} // namespace conmon_corventa_detail
