#pragma once
// The capability part of a module firmware file holds a module-configuration block (big-endian):
// its header names the boot-loader (offset at byte 12) and application (byte 14) sections; the
// application section names the audio (12), clock (14), receive labels (16), transmit labels
// (18), human-machine interface (20), audio processing (22) and manufacturer version (28)
// sections; the audio section names the sample rates (12), legacy encodings (14) and channel
// encodings (16). Offsets count from the block's start, 0 means absent.
//
// The manufacturer version section: manufacturer id u8[8] at 4, manufacturer model id u8[8] at
// 12, model name (NUL-terminated) at 148, software version major, minor, u16 bugfix, u32 build at
// 276, firmware version the same at 284; 292 bytes in all.
//
// Every offset word and the manufacturer section must lie inside the part: a block that points
// outside is refused (NFA_ERR_OVK_FORMAT) instead of being read past its end.
#include "KLIB/ktypes.h"
#include "fwupdate/nfu/src/nfa/nfa_types.h"

#include <cstddef>

// Pointers into the block, NULL for an absent section.
struct mc_buffer_view {
    const u8* block;
    size_t size;
    const u8* boot_loader;
    const u8* application;
    const u8* audio;
    const u8* audio_sample_rates;
    const u8* legacy_encodings;
    const u8* clock;
    const u8* hmi;
    const u8* zadu;
    const u8* rx_labels;
    const u8* tx_labels;
    const u8* channel_encodings;
    const u8* manf_version;
};

// What the file check takes from the capability part; the builds are always 0.
struct nfa_cap_part_info_t {
    u8 manf_id[8];
    u8 manf_model_id[8];
    char model_name[32];
    T_VERSION manf_firmware_version;
    u32 manf_firmware_build;
    T_VERSION manf_software_version;
    u32 manf_software_build;
};

const size_t NFA_MC_MANF_VERSION_SIZE = 292;

// Fills the section pointers of view (block and size set by the caller). False when an offset
// word or a section that is read lies outside the block.
bool mc_buffer_update_ptrs(mc_buffer_view* view);
// 0, or NFA_ERR_OVK_FORMAT (sign-extended) when the block points outside itself.
int nfa_mc_analyze_cap_part(const u8* bytes, size_t size, nfa_cap_part_info_t* info);
// The id as 16 uppercase hexadecimal digits, in one buffer that every call overwrites.
const char* nfa_mc_ovkId_to_str(const u8* ovkId);
