// AES67 information blocks.
#include "routing/libs/lib_crcp/crcp_aes67.h"

#include <cstring>

// Writes and reads the optional AES67 block of a packet, in which a mask of present bits tells
// which of four fields hold a value. The writer derives the block's size from the mask. The reader
// takes a field only if the mask names it and the block is long enough to contain it, so a short
// block yields fewer fields.
void crcp_util_aes67_flow_info_init(crcp_aes67_flow_info* info)
{
    *info = crcp_aes67_flow_info{};
}

uint8_t* crcp_aes67_flow_info_write(ngcp_packet_buf* buf, uint8_t* data_word, const crcp_aes67_flow_info* info)
{
    // Bits outside the four known fields are dropped, so they neither affect the size nor reach
    // the packet.
    uint32_t present = info ? info->present & 0xF : 0;
    if (!buf || !present) {
        if (data_word)
            ngcp_put_raw16(data_word, 0);
        return nullptr;
    }
    // Mask 0x3 leaves nothing after the masking and takes 16 bytes; 0x5 leaves 0x4 and takes 28.
    size_t length = (present & ~(CRCP_AES67_ORIGIN | CRCP_AES67_SESSION_ID)) == 0 ? 16 : 28;
    uint8_t* block = ngcp_extensible_data_allocate_get(buf, length, NGCP_OFFSET_ALIGN_32, data_word);
    if (!block)
        return nullptr;
    // Copied without a byte swap, since the address is already in network order.
    if (present & CRCP_AES67_ORIGIN)
        std::memcpy(block + 4, &info->origin, 4);
    if (present & CRCP_AES67_SESSION_ID)
        ngcp_put_u64(block + 8, info->session_id);
    if (present & CRCP_AES67_SECOND)
        ngcp_put_u64(block + 16, info->second);
    if (present & CRCP_AES67_MEDIA_CLOCK_OFFSET)
        ngcp_put_u32(block + 24, info->media_clock_offset);
    ngcp_put_u16(block + 2, static_cast<uint16_t>(present));
    return block;
}

int crcp_aes67_flow_info_read(const ngcp_packet* packet, uint16_t raw, crcp_aes67_flow_info* info)
{
    if (!packet || raw == 0)
        return 0;
    const uint8_t* block = ngcp_extensible_data_resolve(packet, raw, 0);
    // Lengths count 16-bit words. A block of one word ends before the present field at byte 2.
    if (!block || ngcp_extensible_data_length(block) <= 1)
        return 0;
    // A null info just asks whether the block exists.
    if (!info)
        return 1;
    crcp_util_aes67_flow_info_init(info);
    size_t bytes = 2 * static_cast<size_t>(ngcp_extensible_data_length(block));
    uint32_t present = ngcp_get_u16(block + 2);
    // Each bound is the field's end: 4 + 4 = 8 here, then 16, 24 and 28. Bits enter info->present
    // one at a time, so it lists what was really read.
    if ((present & CRCP_AES67_ORIGIN) && bytes >= 8) {
        std::memcpy(&info->origin, block + 4, 4);
        info->present |= CRCP_AES67_ORIGIN;
    }
    if ((present & CRCP_AES67_SESSION_ID) && bytes >= 16) {
        info->session_id = ngcp_get_u64(block + 8);
        info->present |= CRCP_AES67_SESSION_ID;
    }
    if ((present & CRCP_AES67_SECOND) && bytes >= 24) {
        info->second = ngcp_get_u64(block + 16);
        info->present |= CRCP_AES67_SECOND;
    }
    if ((present & CRCP_AES67_MEDIA_CLOCK_OFFSET) && bytes >= 28) {
        info->media_clock_offset = ngcp_get_u32(block + 24);
        info->present |= CRCP_AES67_MEDIA_CLOCK_OFFSET;
    }
    return 1;
}
