#pragma once
// Module firmware files (".ovk", magic "CORV"; every number big-endian u32 unless noted).
//
// Version 1 (written only): "CORV", header size 24 + 12n, version 1, device code, product
// version, n; n descriptors {part id, offset, size}; the parts back to back.
// Version 2 (loaded only): "CORV", header size, version 2, device code, product version, folded
// byte sum, n; n descriptors {part id, offset, size} at 28. No models: loading gives one
// wildcard model that takes every part.
// Version 3 (loaded and written): 64-byte header {"CORV", header size, 3, minor version, device
// code, product version, file CRC (24), manufacturer id (28, 8 bytes), part table offset, count,
// descriptor size, model table offset, count, descriptor size, header CRC (60)}; part descriptors
// {part id, release version, offset, size}, model descriptors {model id (8), reserved, part
// mask}. Part offsets count from the header size.
//
// An ovk_file holds descriptors only: a part's bytes stay in its source file, which must stay
// readable and unchanged while the object is used. Diagnostics go to standard error.
//
// Loading reads nothing outside the bytes it holds and takes no part that lies outside the file
// (INVALIDDATA); rendering reports every failure it meets, so a damaged rendering is never taken
// for a good one.
#include "platform/zup_error.h"
#include "platform/zup_profile.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>

#define OVK_ID_SIZE       8
#define OVK_NAME_SIZE     128 // 127 characters and the terminator
#define OVK_DEVCODE_COUNT 21
#define OVK_PART_ID_COUNT 22 // "unknown" is id 22
#define OVK_MAGIC         "CORV"

extern const uint8_t OVK_MODEL_ID_ANY[OVK_ID_SIZE];
extern const uint8_t OVK_MFGC_ID_ANY[OVK_ID_SIZE];

struct ovk_file;

// Match filter flags, result criteria bits and present items.
enum : uint32_t {
    OVK_MATCH_DEVICE_CODE = 0x1,
    OVK_MATCH_MFGC_ID = 0x2,
    OVK_MATCH_MODEL_ID = 0x4,
};

struct ovk_match_filter {
    uint32_t flags;
    uint32_t device_code;
    uint8_t mfgc_id[OVK_ID_SIZE];
    uint8_t model_id[OVK_ID_SIZE];
};

struct ovk_match_model {
    uint8_t model_id[OVK_ID_SIZE];
    char model_name[OVK_NAME_SIZE];
    ovk_match_model* next;
};

struct ovk_match_result {
    uint32_t unmatched;
    uint32_t matched;
    uint32_t present;
    uint32_t device_code;
    uint8_t mfgc_id[OVK_ID_SIZE];
    char mfgc_name[OVK_NAME_SIZE];
    ovk_match_model* models; // the caller frees them (ovk_match_result_free_models)
};

// ---- Object and header ----
[[nodiscard]] zup_error_t ovk_new(ovk_file** file);
void ovk_free(ovk_file* file);
// Loads a version-2 or version-3 file into an empty object. NOMEMORY also when the file cannot be
// opened or the object already has a header; INVALIDDATA for fewer than 64 bytes, a failed check
// or a table or part that lies outside the bytes read or the file; INVALIDPARAMETER for a wrong
// magic; VERSION for another format version. After a failure the object is only freed.
[[nodiscard]] zup_error_t ovk_load(ovk_file* file, const char* path);
// Format version 3, minor 1, both checksums 0; replaces any header.
[[nodiscard]] zup_error_t ovk_create_header(ovk_file* file, uint32_t device_code, uint32_t product_version,
                                            const uint8_t* mfgc_id);
// The getters need a header.
uint32_t ovk_get_version(const ovk_file* file);
uint32_t ovk_get_version_minor(const ovk_file* file);
uint32_t ovk_get_device_code(const ovk_file* file);
uint32_t ovk_get_product_version(const ovk_file* file);
void ovk_set_product_version(ovk_file* file, uint32_t version);
const uint8_t* ovk_get_mfgc_id(const ovk_file* file);
void ovk_set_mfgc_id(ovk_file* file, const uint8_t* mfgc_id);
uint32_t ovk_get_crc(const ovk_file* file);
uint32_t ovk_get_header_crc(const ovk_file* file);

// ---- Parts and models ----
uint32_t ovk_count_parts(const ovk_file* file);
uint32_t ovk_count_models(const ovk_file* file);
uint32_t ovk_get_firm_size(const ovk_file* file);
// Each output may be NULL; offset is the absolute position in the source file.
[[nodiscard]] zup_error_t ovk_get_part_details(const ovk_file* file, uint32_t seq_num, uint32_t* part_id,
                                               const char** path, uint32_t* offset, uint32_t* size,
                                               uint32_t* release_version);
// A part made of the whole file at path. INVALIDPARAMETER when it cannot be opened.
[[nodiscard]] zup_error_t ovk_add_part(ovk_file* file, uint32_t part_id, uint32_t release_version, const char* path,
                                       uint32_t* seq_num);
// Copies the part's bytes to the stream; nothing when no part has that number.
void ovk_save_part(const ovk_file* file, uint32_t seq_num, FILE* stream);
[[nodiscard]] zup_error_t ovk_create_model(ovk_file* file, const uint8_t* model_id);
[[nodiscard]] zup_error_t ovk_attach_model_to_part(ovk_file* file, const uint8_t* model_id, uint32_t seq_num);
[[nodiscard]] zup_error_t ovk_remove_model(ovk_file* file, const uint8_t* model_id);
int ovk_model_id_equal(const uint8_t* a, const uint8_t* b);
int ovk_does_model_support_part_with_model(const ovk_file* file, const uint8_t* model_id, uint32_t position,
                                           uint8_t* matching_model_id);
int ovk_does_model_support_part(const ovk_file* file, const uint8_t* model_id, uint32_t position);
[[nodiscard]] zup_error_t ovk_update_zero_model_id(ovk_file* file, const uint8_t* model_id);

// ---- Rendering ----
// Version 1: parts back to back, no checksum. 0, or the first failure: INVALIDPARAMETER without
// a header, NOTFOUND for a source that cannot be opened, TRUNCATED for one shorter than its part,
// the mapped system error of a failed read, seek or write.
[[nodiscard]] zup_error_t ovk_render_v1(const ovk_file* file, FILE* stream);
// Version 3 with both CRCs; the stream is open for reading and writing at its start. The first
// failure as for version 1 (also of the read-back), else the flush result (0 or the mapped
// system error). The header record takes both CRCs.
[[nodiscard]] zup_error_t ovk_render_v3(ovk_file* file, FILE* stream);

// ---- Matching ----
// NULL filter: no criteria. 0 when a model (version 3) or a supported part (version 2) was found.
[[nodiscard]] zup_error_t ovk_match(const ovk_file* file, const ovk_match_filter* filter, ovk_match_result* result);
void ovk_match_result_free_models(ovk_match_result* result);

// ---- Names ----
uint32_t ovk_dev_id_to_devcode(const uint8_t* model_id);
const char* ovk_devcode_to_name(uint32_t device_code);
const char* ovk_devcode_to_friendly_name(uint32_t device_code);
uint32_t ovk_name_to_devcode(const char* name);
const char* ovk_part_id_to_name(uint32_t part_id);
uint32_t ovk_part_name_to_id(const char* name);
uint32_t ovk_id_from_string(const char* text, const char* const* table, uint32_t fallback);
void orvik_version8888_expand(uint32_t version, uint8_t* a, uint8_t* b, uint8_t* c, uint8_t* d);

// ---- Dumps (standard output) ----
void ovk_dump(const ovk_file* file);
int ovk_dump_mfgc_id(char* text, const uint8_t* id);

// Reading the ids of a chip configuration block ("capu" part; stream at the part's start). The
// count of outputs filled, 0 on any failure. Each output may be NULL.
int extract_grab_pavane_ids(FILE* stream, uint8_t* mfgc_id, uint8_t* model_id, char* mfgc_name, char* model_name);
