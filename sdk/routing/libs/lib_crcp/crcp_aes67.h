#pragma once
// AES67 information block (extensible, 4-aligned; 8 words, or 14 when field 4 or 8 is present):
//   2 u16 present fields (1 origin address, 2 session id, 4 a second 64-bit value, 8 media clock
//     offset)   4 origin IPv4 address (network order)   8 u64 session id   16 u64 second value
//   24 u32 media clock offset
// Every field is read and written byte by byte: the block is only 4-aligned relative to the
// packet, so a 64-bit field is never read through a cast pointer.
#include "routing/libs/lib_ngcp/ngcp_packet.h"

#include <cstdint>

enum : uint32_t {
    CRCP_AES67_ORIGIN = 0x1,
    CRCP_AES67_SESSION_ID = 0x2,
    CRCP_AES67_SECOND = 0x4,
    CRCP_AES67_MEDIA_CLOCK_OFFSET = 0x8,
};

enum : uint16_t { CRCP_FLOW_CLASS_AES67 = 3 };

struct crcp_aes67_flow_info {
    uint32_t present;
    uint32_t origin; // network order
    uint64_t session_id;
    uint64_t second;
    uint32_t media_clock_offset;
};

void crcp_util_aes67_flow_info_init(crcp_aes67_flow_info* info);
// Gets or places the block named by data_word (a field of the packet being built) and writes the
// present fields; NULL (data word 0) without buffer, info or present field, or when no room.
uint8_t* crcp_aes67_flow_info_write(ngcp_packet_buf* buf, uint8_t* data_word, const crcp_aes67_flow_info* info);
// 1 when the block exists (and info filled with the present fields it holds), else 0.
int crcp_aes67_flow_info_read(const ngcp_packet* packet, uint16_t raw, crcp_aes67_flow_info* info);
