#pragma once
// Big-endian fields read and written byte by byte. Packet items are aligned relative to the
// packet's first byte, which can lie anywhere in memory, so no field is ever read through a
// cast pointer.
//
// A "raw" 16-bit value is the field as stored (still big-endian) held in a host integer: copied
// back into a packet it gives the same two bytes.
#include <cstdint>
#include <cstring>

inline uint16_t ngcp_get_u16(const uint8_t* at)
{
    return static_cast<uint16_t>(at[0] << 8 | at[1]);
}

inline uint32_t ngcp_get_u32(const uint8_t* at)
{
    return static_cast<uint32_t>(at[0]) << 24 | static_cast<uint32_t>(at[1]) << 16 | static_cast<uint32_t>(at[2]) << 8 |
           at[3];
}

inline uint64_t ngcp_get_u64(const uint8_t* at)
{
    return static_cast<uint64_t>(ngcp_get_u32(at)) << 32 | ngcp_get_u32(at + 4);
}

inline void ngcp_put_u16(uint8_t* at, uint16_t value)
{
    at[0] = static_cast<uint8_t>(value >> 8);
    at[1] = static_cast<uint8_t>(value);
}

inline void ngcp_put_u32(uint8_t* at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<uint8_t>(value >> (24 - 8 * i));
}

inline void ngcp_put_u64(uint8_t* at, uint64_t value)
{
    ngcp_put_u32(at, static_cast<uint32_t>(value >> 32));
    ngcp_put_u32(at + 4, static_cast<uint32_t>(value));
}

inline uint16_t ngcp_get_raw16(const uint8_t* at)
{
    uint16_t raw;
    std::memcpy(&raw, at, sizeof raw);
    return raw;
}

inline void ngcp_put_raw16(uint8_t* at, uint16_t raw)
{
    std::memcpy(at, &raw, sizeof raw);
}

inline uint16_t ngcp_raw_to_host(uint16_t raw)
{
    uint8_t bytes[2];
    std::memcpy(bytes, &raw, sizeof bytes);
    return ngcp_get_u16(bytes);
}

inline uint16_t ngcp_host_to_raw(uint16_t value)
{
    uint8_t bytes[2];
    ngcp_put_u16(bytes, value);
    return ngcp_get_raw16(bytes);
}
