/*
 * Finds the sections of a configuration block by following 16-bit offsets from the head to the
 * application section and on to the audio section, with a bounds check at each step so that a
 * broken link reads as null. Reading takes the fixed head first, learns the total length from it,
 * loads the rest and then caches the section pointers. The block bytes remain the single source:
 * accessors recompute from them, and writing sends them out unchanged.
 */
#include "moduleconfig/module_config.h"

#include <cstring>

namespace {

uint16_t be16(const uint8_t* at)
{
    return static_cast<uint16_t>(at[0] << 8 | at[1]);
}

// The section named by the offset word at position within its parent, when the parent exists
// and the word lies inside the block.
uint8_t* child(uint8_t* block, uint8_t* parent, size_t position)
{
    // A null parent passes absence down, so an audio child is null when either the application or
    // the audio section is missing.
    if (!parent)
        return nullptr;
    const size_t word = static_cast<size_t>(parent - block) + position;
    // Both bytes of the offset word must fit: a parent at 24 with position 12 puts the word at
    // 36..37, so a total length of 38 is enough and 37 is not.
    if (word + 2 > module_config_total_length(block))
        return nullptr;
    return module_config_get_offset(block, be16(block + word));
}

uint8_t* appChild(uint8_t* block, size_t position)
{
    return child(block, module_config_get_app(block), position);
}

uint8_t* audioChild(uint8_t* block, size_t position)
{
    return child(block, module_config_get_audio(block), position);
}

} // namespace

uint16_t module_config_total_length(const uint8_t* block)
{
    return be16(block + 10);
}

uint8_t* module_config_get_offset(uint8_t* block, uint16_t offset)
{
    // The test covers just the first byte of a section: with a total length of 300, offset 299 is
    // accepted although a single byte remains, so whoever reads a section must check its extent.
    if (offset == 0 || offset >= module_config_total_length(block))
        return nullptr;
    return block + offset;
}

uint8_t* module_config_get_uboot(uint8_t* block)
{
    return child(block, block, 12);
}

uint8_t* module_config_get_app(uint8_t* block)
{
    return child(block, block, 14);
}

uint8_t* module_config_get_audio(uint8_t* block)
{
    return appChild(block, 12);
}

uint8_t* module_config_get_clock(uint8_t* block)
{
    return appChild(block, 14);
}

uint8_t* module_config_get_rxchannel_labels(uint8_t* block)
{
    return appChild(block, 16);
}

uint8_t* module_config_get_txchannel_labels(uint8_t* block)
{
    return appChild(block, 18);
}

uint8_t* module_config_get_hmi(uint8_t* block)
{
    return appChild(block, 20);
}

uint8_t* module_config_get_zadu(uint8_t* block)
{
    return appChild(block, 22);
}

uint8_t* module_config_get_manf_version(uint8_t* block)
{
    uint8_t* section = appChild(block, 28);
    // With a total length of 300 the section can start at 24 at the latest, as 24 + 276 = 300.
    if (section && static_cast<size_t>(section - block) + MC_MANF_VERSION_SIZE > module_config_total_length(block))
        return nullptr;
    return section;
}

uint8_t* module_config_get_device(uint8_t* block)
{
    return appChild(block, 30);
}

uint8_t* module_config_get_packet_bridge(uint8_t* block)
{
    return appChild(block, 32);
}

uint8_t* module_config_get_manf_mdns(uint8_t* block)
{
    return appChild(block, 34);
}

uint8_t* module_config_get_audio_srates(uint8_t* block)
{
    return audioChild(block, 12);
}

uint8_t* module_config_get_encodings_legacy(uint8_t* block)
{
    return audioChild(block, 14);
}

uint8_t* module_config_get_chan_encodings(uint8_t* block)
{
    return audioChild(block, 16);
}

uint8_t* module_config_get_encodings_custom(uint8_t* block)
{
    return audioChild(block, 22);
}

// Call this again after changing an offset in the block, since the cached pointers do not follow
// such edits.
void mc_buffer_update_ptrs(mc_buffer* buffer)
{
    uint8_t* block = buffer->block;
    buffer->start = block;
    buffer->app = module_config_get_app(block);
    buffer->audio = module_config_get_audio(block);
    buffer->audio_srates = module_config_get_audio_srates(block);
    buffer->manf_mdns = module_config_get_manf_mdns(block);
    buffer->packet_bridge = module_config_get_packet_bridge(block);
    buffer->uboot = module_config_get_uboot(block);
    buffer->encodings_legacy = module_config_get_encodings_legacy(block);
    buffer->encodings_custom = module_config_get_encodings_custom(block);
    buffer->clock = module_config_get_clock(block);
    buffer->hmi = module_config_get_hmi(block);
    buffer->zadu = module_config_get_zadu(block);
    buffer->device = module_config_get_device(block);
    buffer->rxchannel_labels = module_config_get_rxchannel_labels(block);
    buffer->txchannel_labels = module_config_get_txchannel_labels(block);
    buffer->chan_encodings = module_config_get_chan_encodings(block);
    buffer->manf_version = module_config_get_manf_version(block);
}

zup_error_t mc_buffer_read_binary(mc_buffer* buffer, FILE* stream)
{
    if (!buffer || !stream)
        return ZUP_ERR_INVALIDPARAMETER;
    const size_t head = std::fread(buffer->block, 1, MC_BLOCK_HEAD_SIZE, stream);
    if (head < MC_BLOCK_HEAD_SIZE) {
        std::fprintf(stderr, "Error reading header: only read %ld of %ld bytes\n", static_cast<long>(head),
                     static_cast<long>(MC_BLOCK_HEAD_SIZE));
        return ZUP_ERR_INVALIDDATA;
    }
    const uint8_t version = buffer->block[8];
    if (version < 2) {
        std::fprintf(stderr, "Error: header version %d < minimum supported version (2)\n", version);
        return ZUP_ERR_INVALIDDATA;
    }
    const size_t total = module_config_total_length(buffer->block);
    // Must come before the unsigned subtraction below, where a total of 5 would wrap to a huge
    // body length. A total of exactly 12 passes and leads to a body read of 0 bytes.
    if (total < MC_BLOCK_HEAD_SIZE) {
        std::fprintf(stderr, "Error: total length %ld < header length (%ld)\n", static_cast<long>(total),
                     static_cast<long>(MC_BLOCK_HEAD_SIZE));
        return ZUP_ERR_INVALIDDATA;
    }
    const size_t wanted = total - MC_BLOCK_HEAD_SIZE;
    // A total of 300 asks for 288 more bytes. The total is at most 65535, so the body cannot run
    // past the 65536-byte block.
    const size_t body = std::fread(buffer->block + MC_BLOCK_HEAD_SIZE, 1, wanted, stream);
    if (body < wanted) {
        std::fprintf(stderr, "Error: only read %ld of %ld bytes\n", static_cast<long>(body), static_cast<long>(wanted));
        return ZUP_ERR_INVALIDDATA;
    }
    // Left until the whole body has arrived. After a failure above, the block can hold new bytes
    // under old pointers, so neither should be used.
    mc_buffer_update_ptrs(buffer);
    return ZUP_ERR_SUCCESS;
}

zup_error_t mc_buffer_write_binary(const mc_buffer* buffer, FILE* stream)
{
    if (!buffer || !stream)
        return ZUP_ERR_INVALIDPARAMETER;
    const size_t total = module_config_total_length(buffer->block);
    // The length comes from the block, so a zeroed record writes nothing and succeeds. Success
    // means stdio took the bytes; a buffered write can still fail at flush or close.
    if (std::fwrite(buffer->block, 1, total, stream) < total)
        return zup_error_get_last();
    return ZUP_ERR_SUCCESS;
}

uint8_t parse_hex(char c)
{
    if (c >= '0' && c <= '9')
        return static_cast<uint8_t>(c - '0');
    if (c >= 'A' && c <= 'F')
        return static_cast<uint8_t>(c - 'A' + 10);
    if (c >= 'a' && c <= 'f')
        return static_cast<uint8_t>(c - 'a' + 10);
    return 0;
}

void parse_id64(const char* text, uint8_t* id)
{
    if (!text || !id || std::strlen(text) != 16)
        return;
    // The pair "1A" gives 1 << 4 | 10 = 0x1A. A character that is not a hex digit counts as 0
    // without any report, and id needs room for 8 bytes.
    for (size_t i = 0; i < 8; ++i)
        id[i] = static_cast<uint8_t>(parse_hex(text[2 * i]) << 4 | parse_hex(text[2 * i + 1]));
}
