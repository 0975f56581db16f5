// Channel formats, short and long.
#include "routing/libs/lib_crcp/crcp_channel_format.h"

#include <cstring>

namespace {

// Reads and writes channel formats in place, as bytes in packet order, with the capacity byte
// deciding which fields exist and where the footer starts. A sender either initialises a short
// format and sets its rate and encoding, or allocates a long one, appends encodings and fills the
// footer. A receiver goes through crcp_channel_format_resolve first, because the getters trust the
// capacity and do not know the packet's size. The capacity must stay as allocated: changing it
// later would move the footer.
const uint8_t* bytesOf(const crcp_channel_format* format)
{
    return reinterpret_cast<const uint8_t*>(format);
}

uint8_t* bytesOf(crcp_channel_format* format)
{
    return reinterpret_cast<uint8_t*>(format);
}

// The footer's field at `at` (2 native, 4 native PCM, 6 PCM map); 0 in the short form.
uint16_t footerField(const crcp_channel_format* format, size_t at)
{
    unsigned n = format->capacity;
    if (n == 0)
        return 0;
    // With capacity 3 the footer starts at 6 + 6 = 12, so the native encoding is at 14, native PCM
    // at 16 and the PCM map at 18, ending at the full length of 20.
    return ngcp_get_u16(bytesOf(format) + 6 + 2 * n + at);
}

// Does nothing on a short format: it has no footer, and the write would land beyond its 8 bytes.
void setFooterField(crcp_channel_format* format, size_t at, uint16_t value)
{
    unsigned n = format->capacity;
    if (n != 0)
        ngcp_put_u16(bytesOf(format) + 6 + 2 * n + at, value);
}

} // namespace

size_t crcp_channel_format_length(unsigned capacity)
{
    // The long form is 6 bytes, n encodings and an 8-byte footer. Capacity 0 needs its own case,
    // as the formula would give 14 instead of 8.
    return capacity == 0 ? sizeof(crcp_channel_format) : 14 + 2 * static_cast<size_t>(capacity);
}

const crcp_channel_format* crcp_channel_format_resolve(const ngcp_packet* packet, uint16_t raw, uint16_t lower)
{
    size_t room = 0;
    const uint8_t* at =
        ngcp_offset_resolve_sized(packet, raw, lower, 0, NGCP_OFFSET_ALIGN_32, sizeof(crcp_channel_format), &room);
    if (!at)
        return nullptr;
    auto* format = reinterpret_cast<const crcp_channel_format*>(at);
    // The first 8 bytes had to be present before the capacity could be read; now the length it
    // implies is checked too. Capacity 1 already needs 16 bytes.
    return crcp_channel_format_length(format->capacity) <= room ? format : nullptr;
}

void crcp_channel_format_init(crcp_channel_format* format)
{
    std::memset(format, 0, sizeof *format);
}

void crcp_channel_format_set_rate(crcp_channel_format* format, uint32_t rate)
{
    ngcp_put_u32(format->rate, rate);
}

void crcp_channel_format_set_encoding(crcp_channel_format* format, uint16_t encoding)
{
    // Writes the first encoding slot and leaves the count alone, so it does not change what
    // encoding_count reports.
    ngcp_put_u16(format->encoding, encoding);
}

uint32_t crcp_channel_format_rate(const crcp_channel_format* format)
{
    return ngcp_get_u32(format->rate);
}

uint16_t crcp_channel_format_encoding(const crcp_channel_format* format)
{
    return ngcp_get_u16(format->encoding);
}

unsigned crcp_channel_format_encoding_count(const crcp_channel_format* format)
{
    return format->count;
}

uint16_t crcp_channel_format_encoding_at_index(const crcp_channel_format* format, unsigned i)
{
    // A received count may exceed the capacity, so both limit the index. With capacity 2 and count
    // 5, index 3 gives 0 instead of footer bytes.
    unsigned room = format->capacity == 0 ? 1 : format->capacity;
    if (i >= format->count || i >= room)
        return 0;
    return ngcp_get_u16(bytesOf(format) + 6 + 2 * i);
}

uint16_t crcp_channel_format_native_encoding(const crcp_channel_format* format)
{
    return footerField(format, 2);
}

uint16_t crcp_channel_format_pcm_native(const crcp_channel_format* format)
{
    return footerField(format, 4);
}

uint16_t crcp_channel_format_pcm_map(const crcp_channel_format* format)
{
    return footerField(format, 6);
}

uint16_t crcp_channel_format_avail_alloc(ngcp_packet_buf* buf, crcp_channel_format** format, unsigned n)
{
    // The capacity is stored in one byte, and 0 would mean the short form.
    if (n == 0 || n > 0xFF)
        return 0;
    size_t length = crcp_channel_format_length(n);
    uint8_t* at = nullptr;
    uint16_t raw = ngcp_offset_allocate(buf, length, NGCP_OFFSET_ALIGN_32, &at);
    if (!raw)
        return 0;
    std::memset(at, 0, length);
    at[4] = static_cast<uint8_t>(n);
    at[6 + 2 * n] = CRCP_CHANNEL_FORMAT_FOOTER_MARK;
    if (format)
        *format = reinterpret_cast<crcp_channel_format*>(at);
    return raw;
}

unsigned crcp_channel_format_avail_add_encoding(crcp_channel_format* format, uint16_t encoding)
{
    unsigned count = format->count;
    if (count >= format->capacity)
        return 0;
    ngcp_put_u16(bytesOf(format) + 6 + 2 * count, encoding);
    format->count = static_cast<uint8_t>(count + 1);
    // The result is the new count, so the first encoding returns 1 and 0 is left to mean a full
    // list or a short format.
    return count + 1;
}

void crcp_channel_format_avail_set_native_encoding(crcp_channel_format* format, uint16_t encoding)
{
    setFooterField(format, 2, encoding);
}

void crcp_channel_format_avail_set_pcm(crcp_channel_format* format, uint16_t native_pcm, uint16_t pcm_map)
{
    setFooterField(format, 4, native_pcm);
    setFooterField(format, 6, pcm_map);
}
