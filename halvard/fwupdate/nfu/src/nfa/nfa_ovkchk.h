#pragma once
// The engine's check of a module firmware file (".ovk", magic "CORV", formats 2 and 3, at most
// 8 MiB, device code 9, maker "Velkor" or any) and what it derives from it: the device filter of
// a browse, the file information for one manufacturer model and the file-fit flags of a module.
//
// Format 3 header (big-endian): magic at 0, header length 4, format version 8, flags 12, device
// code 16, product version 20 (major, minor, u16 bugfix), file CRC 24 (CRC-32 of the whole file
// with this field as zero), manufacturer id 28 (8 bytes), part descriptors at 36 (offset, count
// 1..16, size), model descriptors at 48 (offset, count 1..16, size). A part descriptor is part
// id, release version, offset (from the header length), size; a model descriptor is the
// manufacturer model id (8 bytes) and at 12 the part mask.
// Format 2 header: magic, header length, version 2, device code 12, product version 16, checksum
// 20 (byte sum of the file without it, folded to 16 bits), part count 24, then 12-byte part
// descriptors (id, offset, size) from 28.
//
// Everything is read through the bounds-checked reader, and only inside the file as read: a
// header, descriptor, capability part or section that lies outside gives NFA_ERR_OVK_FORMAT.
// One lock (nfa_ovkchk_hold) serialises the checks and the derivations after them: the image and
// the id texts are shared by the facade's thread and the engine thread.
#include "KLIB/ktypes.h"
#include "fwupdate/nfu/src/nfa/nfa_api.h"
#include "fwupdate/nfu/src/nfa/nfa_types.h"

#include <cstddef>
#include <cwchar>
#include <mutex>

const size_t NFA_OVK_MAX_FILE_SIZE = 8u * 1024u * 1024u;
const size_t NFA_OVK_PATH_LENGTH = 160;
const int NFA_OVK_MAX_MODELS = 16;

// Part bits of a model entry.
enum : u16 {
    NFA_OVK_PART_BOOT = 0x01,   // part id 6
    NFA_OVK_PART_FPGAR3 = 0x02, // part id 12: the network-audio firmware version
    NFA_OVK_PART_IMAGE = 0x04,  // part id 1: the network-audio software version
    NFA_OVK_PART_USER = 0x08,   // part id 11
    NFA_OVK_PART_CAP1 = 0x10,   // part id 9: the capability part
};

// File-fit flags of a module.
enum : u16 {
    NFA_OVK_FIT_NO_FILE = 0x0001,
    NFA_OVK_FIT_WILDCARD_AMBIGUOUS = 0x0002,
    NFA_OVK_FIT_MODULE_MODEL = 0x0010,
    NFA_OVK_FIT_MANUFACTURER = 0x0020,
    NFA_OVK_FIT_NO_MODEL = 0x0040,
};

struct OvkModelInfo {
    u8 manf_model_id[8]; // all zero: a wildcard entry
    u16 parts;
    u16 reserved;
    T_VERSION orvik_firmware_version;
    u32 orvik_firmware_build;
    T_VERSION orvik_software_version;
    u32 orvik_software_build;
    T_VERSION manf_firmware_version;
    u32 manf_firmware_build;
    T_VERSION manf_software_version;
    u32 manf_software_build;
};

struct OvkFileInfo {
    wchar_t path[NFA_OVK_PATH_LENGTH];
    u8 infoExist; // 1 when the check succeeded
    u32 format_version;
    u32 flags;
    T_VERSION product_version;
    u8 module_model_id[8]; // "Slky2", the model of device code 9
    u8 manf_id[8];
    u8 model_count;
    OvkModelInfo models[NFA_OVK_MAX_MODELS];
};

// Held around a check and the use of its result, by every caller.
std::unique_lock<std::recursive_mutex> nfa_ovkchk_hold();

// Checks the file at path and fills info; an engine result (sign-extended).
int nfa_ovkchk_ovkfile(const wchar_t* ovkFilePath, OvkFileInfo* lpsOvkFileInfo);
// The same over a file already in memory (size of at most 8 MiB); path only names it in info.
int nfa_ovkchk_image(const u8* data, size_t size, const wchar_t* ovkFilePath, OvkFileInfo* lpsOvkFileInfo);
int nfa_ovkchk_get_filter(const tag_nfa_override_t* lpsOverride, const OvkFileInfo* lpsAllOvkFileInfo,
                          tag_nfa_dev_filter_info_t* lpsFilterInfo);
int nfa_ovkchk_grep_fileinfo(const u8* manfModelId, const OvkFileInfo* lpsAllOvkFileInfo,
                             OvkFileInfo* lpsGrepOvkFileInfo);
int nfa_ovkchk_devinfo(const tag_nfa_override_t* lpsOverride, const OvkFileInfo* lpsAllOvkFileInfo,
                       tag_nfa_param_device_info_t* lpsDevinfo);
int nfa_ovkchk_is_match_id(const u8* ovkId1, const u8* ovkId2);

// CRC-32 (IEEE 802.3, reflected 0xEDB88320): continue from crc (start with 0xFFFFFFFF), complement
// at the end.
u32 nfa_ovkchk_crc32_update(u32 crc, const u8* bytes, size_t size);
