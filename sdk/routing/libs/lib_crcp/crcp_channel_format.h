#pragma once
// Channel format (placed 4-byte aligned):
//
//   0      u32        sample rate in Hz
//   4      u8         list capacity n (0 in the short form)
//   5      u8         list count
//   6      u16 x max(n, 1) encodings
//   6 + 2n 8 bytes    footer, only when n > 0: u8 4, u8 0, u16 native encoding,
//                     u16 native PCM encoding, u16 PCM map
//
// The short form is 8 bytes (rate, 0, count, one encoding); the long form (a channel's available
// formats) 14 + 2n bytes. Encodings and the PCM map follow `orvik_formats`.
#include "routing/libs/lib_ngcp/ngcp_packet.h"

#include <cstddef>
#include <cstdint>

struct crcp_channel_format {
    uint8_t rate[4];
    uint8_t capacity;
    uint8_t count;
    uint8_t encoding[2];
};
static_assert(sizeof(crcp_channel_format) == 8, "short channel format is 8 bytes on the wire");

enum : uint8_t { CRCP_CHANNEL_FORMAT_FOOTER_MARK = 4 };

// The bytes a format with this capacity takes.
size_t crcp_channel_format_length(unsigned capacity);
// A received format at an offset: 4-byte aligned, and wholly inside the packet in the form its
// capacity gives; NULL otherwise.
const crcp_channel_format* crcp_channel_format_resolve(const ngcp_packet* packet, uint16_t raw, uint16_t lower);

void crcp_channel_format_init(crcp_channel_format* format);
void crcp_channel_format_set_rate(crcp_channel_format* format, uint32_t rate);
void crcp_channel_format_set_encoding(crcp_channel_format* format, uint16_t encoding);
uint32_t crcp_channel_format_rate(const crcp_channel_format* format);
uint16_t crcp_channel_format_encoding(const crcp_channel_format* format);
unsigned crcp_channel_format_encoding_count(const crcp_channel_format* format);
// Encoding i of the list; 0 beyond the count or the list's room.
uint16_t crcp_channel_format_encoding_at_index(const crcp_channel_format* format, unsigned i);
uint16_t crcp_channel_format_native_encoding(const crcp_channel_format* format);
uint16_t crcp_channel_format_pcm_native(const crcp_channel_format* format);
uint16_t crcp_channel_format_pcm_map(const crcp_channel_format* format);

// Places a zeroed long form with capacity n (4-byte aligned); its raw offset or 0.
uint16_t crcp_channel_format_avail_alloc(ngcp_packet_buf* buf, crcp_channel_format** format, unsigned n);
unsigned crcp_channel_format_avail_add_encoding(crcp_channel_format* format, uint16_t encoding);
void crcp_channel_format_avail_set_native_encoding(crcp_channel_format* format, uint16_t encoding);
void crcp_channel_format_avail_set_pcm(crcp_channel_format* format, uint16_t native_pcm, uint16_t pcm_map);
