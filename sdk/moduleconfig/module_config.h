#pragma once
// Module configuration blocks: the packed description of a module's build that its firmware
// carries ("cap1" parts of module firmware files).
//
// Every number is an unsigned 16-bit big-endian value and every offset counts from the block
// start (0: section absent). Head: name (8 bytes, not read), version (1; 2 and above accepted),
// one byte not read, total length (2, head included), then the offsets of the boot-loader (12)
// and application (14) sections. The application section holds at 12..35 the offsets of audio
// (12), clock (14), receive labels (16), transmit labels (18), front panel (20), zadu (22),
// manufacturer version (28), device (30), packet bridge (32) and manufacturer mDNS (34); the
// audio section those of sample rates (12), legacy encodings (14), channel encodings (16) and
// custom encodings (22). Manufacturer version section: 4 bytes not read, manufacturer id (8),
// model id (8), manufacturer name (128), model name (128).
//
// The block comes from outside, so nothing in it is trusted: a section whose offset lies outside
// the total length, or whose parent's offset word does, reads as absent, and the manufacturer
// version section counts only when all of its 276 bytes lie inside.
#include "platform/zup_error.h"
#include "platform/zup_profile.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>

#define MC_BLOCK_HEAD_SIZE         12
#define MC_BLOCK_AREA_SIZE         65536 // any 16-bit total length fits
#define MC_MANF_VERSION_SIZE       276
#define MC_MANF_VERSION_MFGC_ID    4
#define MC_MANF_VERSION_MODEL_ID   12
#define MC_MANF_VERSION_MFGC_NAME  20
#define MC_MANF_VERSION_MODEL_NAME 148
#define MC_NAME_FIELD_SIZE         128

// One block and pointers to its sections (NULL when absent). The caller allocates it zeroed and
// frees it; the pointers point into block and stay valid until the record is refilled.
struct mc_buffer {
    uint8_t* start;
    uint8_t* app;
    uint8_t* audio;
    uint8_t* audio_srates;
    uint8_t* manf_mdns;
    uint8_t* packet_bridge;
    uint8_t* uboot;
    uint8_t* encodings_legacy;
    uint8_t* encodings_custom;
    uint8_t* clock;
    uint8_t* hmi;
    uint8_t* zadu;
    uint8_t* device;
    uint8_t* rxchannel_labels;
    uint8_t* txchannel_labels;
    uint8_t* chan_encodings;
    uint8_t* manf_version;
    uint8_t block[MC_BLOCK_AREA_SIZE];
};

// Reads one block from the stream's current position and leaves the stream just after it.
// INVALIDDATA (with a line on standard error) for a short head, a version below 2, a total
// length below 12 or a short body; the section pointers then keep their earlier values.
[[nodiscard]] zup_error_t mc_buffer_read_binary(mc_buffer* buffer, FILE* stream);
// Writes total-length bytes as they are; the mapped system error when fewer were written.
[[nodiscard]] zup_error_t mc_buffer_write_binary(const mc_buffer* buffer, FILE* stream);
// Sets every section pointer from the offsets in the block.
void mc_buffer_update_ptrs(mc_buffer* buffer);

// The accessors take a block whose total length (bytes 10..11) tells how many bytes of it may be
// looked at; a block read by mc_buffer_read_binary always qualifies.
// NULL for offset 0 or one at or past the total length, else block + offset.
uint8_t* module_config_get_offset(uint8_t* block, uint16_t offset);
uint16_t module_config_total_length(const uint8_t* block);
uint8_t* module_config_get_app(uint8_t* block);
uint8_t* module_config_get_uboot(uint8_t* block);
uint8_t* module_config_get_audio(uint8_t* block);
uint8_t* module_config_get_clock(uint8_t* block);
uint8_t* module_config_get_rxchannel_labels(uint8_t* block);
uint8_t* module_config_get_txchannel_labels(uint8_t* block);
uint8_t* module_config_get_hmi(uint8_t* block);
uint8_t* module_config_get_zadu(uint8_t* block);
// NULL also when the section's 276 bytes do not all lie inside the block.
uint8_t* module_config_get_manf_version(uint8_t* block);
uint8_t* module_config_get_device(uint8_t* block);
uint8_t* module_config_get_packet_bridge(uint8_t* block);
uint8_t* module_config_get_manf_mdns(uint8_t* block);
uint8_t* module_config_get_audio_srates(uint8_t* block);
uint8_t* module_config_get_encodings_legacy(uint8_t* block);
uint8_t* module_config_get_chan_encodings(uint8_t* block);
uint8_t* module_config_get_encodings_custom(uint8_t* block);

// Exactly 16 characters: each pair becomes one byte, first character the high nibble. Any other
// length leaves the output untouched.
void parse_id64(const char* text, uint8_t* id);
// '0'..'9', 'A'..'F', 'a'..'f' give their value; anything else 0.
uint8_t parse_hex(char c);
