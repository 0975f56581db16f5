#pragma once
// The records behind ovk_file, shared by its source files.
#include "ovkfile/ovk_file.h"

struct ovk_header {
    uint32_t device_code;
    uint32_t product_version;
    uint8_t mfgc_id[OVK_ID_SIZE];
    uint32_t checksum; // file CRC (version 3) or folded byte sum (version 2)
    uint32_t header_checksum;
    uint32_t version;
    uint32_t version_minor;
};

struct ovk_part_descriptor {
    uint32_t part_id;
    uint32_t release_version;
    char* path;      // owned copy, or NULL
    uint32_t offset; // from base
    uint32_t base;   // header size of the source file; 0 for an added part
    uint32_t size;
    uint32_t seq_num;
    ovk_part_descriptor* next;
};

struct ovk_model_descriptor {
    uint8_t model_id[OVK_ID_SIZE];
    uint32_t part_mask;
    ovk_model_descriptor* next;
};

struct ovk_file {
    ovk_header* header;
    ovk_part_descriptor* parts;
    ovk_model_descriptor* models;
};

#define OVK_COPY_BLOCK 4096

inline uint32_t ovk_be32(const uint8_t* at)
{
    return static_cast<uint32_t>(at[0]) << 24 | static_cast<uint32_t>(at[1]) << 16 | static_cast<uint32_t>(at[2]) << 8 |
           at[3];
}

inline void ovk_put_be32(uint8_t* at, uint32_t value)
{
    at[0] = static_cast<uint8_t>(value >> 24);
    at[1] = static_cast<uint8_t>(value >> 16);
    at[2] = static_cast<uint8_t>(value >> 8);
    at[3] = static_cast<uint8_t>(value);
}

// Appends to the end of the lists; NOMEMORY leaves them unchanged.
zup_error_t ovk_append_part(ovk_file* file, uint32_t part_id, uint32_t release_version, const char* path,
                            uint32_t offset, uint32_t base, uint32_t size, uint32_t seq_num);
zup_error_t ovk_append_model(ovk_file* file, const uint8_t* model_id, uint32_t part_mask);
const ovk_part_descriptor* ovk_find_part(const ovk_file* file, uint32_t seq_num);
