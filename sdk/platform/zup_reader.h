#pragma once
// The SDK's one way to read bytes it did not write itself (kernel replies, datagrams, files): a
// cursor over a range that every read checks first. A read that does not fit fails, leaves the
// cursor where it was and writes nothing.
#include <cstddef>
#include <cstdint>
#include <cstring>

struct zup_reader {
    const uint8_t* at;
    size_t left;
};

inline zup_reader zup_reader_make(const void* bytes, size_t length)
{
    return zup_reader{static_cast<const uint8_t*>(bytes), bytes ? length : 0};
}

inline size_t zup_reader_left(const zup_reader* reader)
{
    return reader->left;
}

inline bool zup_reader_skip(zup_reader* reader, size_t count)
{
    if (count > reader->left)
        return false;
    reader->at += count;
    reader->left -= count;
    return true;
}

// Copies count bytes out as they stand (host-order records such as kernel headers).
inline bool zup_reader_copy(zup_reader* reader, void* out, size_t count)
{
    if (count > reader->left)
        return false;
    std::memcpy(out, reader->at, count);
    return zup_reader_skip(reader, count);
}

// Splits the next count bytes off as a reader of their own.
inline bool zup_reader_split(zup_reader* reader, size_t count, zup_reader* part)
{
    if (count > reader->left)
        return false;
    *part = zup_reader{reader->at, count};
    return zup_reader_skip(reader, count);
}

inline bool zup_reader_u8(zup_reader* reader, uint8_t* value)
{
    return zup_reader_copy(reader, value, 1);
}

inline bool zup_reader_u16_host(zup_reader* reader, uint16_t* value)
{
    return zup_reader_copy(reader, value, sizeof *value);
}

inline bool zup_reader_u32_host(zup_reader* reader, uint32_t* value)
{
    return zup_reader_copy(reader, value, sizeof *value);
}

inline bool zup_reader_u16_be(zup_reader* reader, uint16_t* value)
{
    uint8_t bytes[2];
    if (!zup_reader_copy(reader, bytes, sizeof bytes))
        return false;
    *value = static_cast<uint16_t>(bytes[0] << 8 | bytes[1]);
    return true;
}

inline bool zup_reader_u32_be(zup_reader* reader, uint32_t* value)
{
    uint8_t bytes[4];
    if (!zup_reader_copy(reader, bytes, sizeof bytes))
        return false;
    *value = static_cast<uint32_t>(bytes[0]) << 24 | static_cast<uint32_t>(bytes[1]) << 16 |
             static_cast<uint32_t>(bytes[2]) << 8 | bytes[3];
    return true;
}
