#pragma once
// The module engine's public interface. Every function may be called from any thread. A request
// returns an engine result at once and hands out a 16-bit request id (never 0); its answer comes
// later as one call of the callback registered by nfa_init, on the engine thread, carrying the
// callback kind, the id and a payload. Callbacks with id 0 are raised by the engine unasked.
#include "KLIB/ktypes.h"
#include "fwupdate/nfu/src/nfa/nfa_debug.h"
#include "fwupdate/nfu/src/nfa/nfa_types.h"

#include <cstddef>
#include <cwchar>

const size_t NFA_DEVICE_NAME_SIZE = 32;
const size_t NFA_IF_NAME_LENGTH = 64;
const size_t NFA_FILE_NAME_LENGTH = 80;
const size_t NFA_CALLBACK_PAYLOAD_SIZE = 1384;

struct tag_nfa_api_param_t {
    u16 kind;
    u16 request_id;
    alignas(8) u8 payload[NFA_CALLBACK_PAYLOAD_SIZE];
};

typedef void (*NFA_CALLBACK)(short result, tag_nfa_api_param_t* record);

struct tag_nfa_param_device_info_t {
    char device_name[NFA_DEVICE_NAME_SIZE];
    u16 file_fit_flags; // how the .ovk file fits this module (0: it fits)
    u8 model_id[8];
    T_VERSION orvik_firmware_version;
    u32 orvik_firmware_build;
    T_VERSION orvik_software_version;
    u32 orvik_software_build;
    u8 manf_id[8];
    u8 manf_model_id[8];
    char model_name[32];
    T_VERSION manf_firmware_version;
    u32 manf_firmware_build;
    T_VERSION manf_software_version;
    u32 manf_software_build;
};

// Link-speed codes: 0 for 0, 1 for 10, 2 for 100, 3 for 1000 Mbit/s, 255 for anything else.
struct tag_nfa_param_device_stat_t {
    char device_name[NFA_DEVICE_NAME_SIZE];
    u8 mac[6];
    u8 ip_address[4];
    u8 redundancy;
    u8 primary_link_speed;
    u8 secondary_link_speed;
};

struct tag_nfa_param_update_status_t {
    char device_name[NFA_DEVICE_NAME_SIZE];
    u16 state; // 0 getting the file, 1 writing, 2 done or failed
    u16 percent;
};

struct tag_nfa_param_etherif_t {
    wchar_t name[NFA_IF_NAME_LENGTH];
    u8 mac[6];
};

struct tag_nfa_param_etherif_list_t {
    u64 count;
    tag_nfa_param_etherif_t* list; // the engine's, valid until the next list request or its end
};

// Payload of START_UPDATE; the device record keeps the one of its last flash request.
struct tag_nfa_start_update_t {
    char device_name[NFA_DEVICE_NAME_SIZE];
    wchar_t ovk_file_name[NFA_FILE_NAME_LENGTH];
    u8 override_flag;
    u8 override_value[8];
};

struct tag_nfa_reboot_request_t {
    char device_name[NFA_DEVICE_NAME_SIZE];
    u8 mode; // 0 or 1
};

// What the flash request aims at: flag 1 carries the manufacturer model id in value.
struct tag_nfa_override_t {
    u8 flag;
    u8 value[8];
};

// The TFTP server that serves the module firmware file, and the file relative to its folder.
struct tag_nfa_tftp_server_info_t {
    T_IPADDRESS address;
    u16 port;
    wchar_t folder[NFA_FILE_NAME_LENGTH]; // ends with '/' once stored
};

struct tag_nfa_ovk_file_t {
    wchar_t file_name[NFA_FILE_NAME_LENGTH];
};

// The device filter handed over at the end of a browse (DEVICE_LIST payload). A single all-zero
// id in the list means any model.
struct tag_nfa_dev_filter_info_t {
    u8 module_model_id[8];
    u8 manf_id[8];
    u8 override_flag;
    u8 model_id_count;
    u8 manf_model_ids[16][8];
};

static_assert(sizeof(tag_nfa_api_param_t) == 8 + NFA_CALLBACK_PAYLOAD_SIZE, "callback record");
static_assert(sizeof(tag_nfa_param_device_info_t) == 124, "DEVICE payload");
static_assert(sizeof(tag_nfa_param_device_stat_t) == 45, "DEVICE_STAT payload");
static_assert(sizeof(tag_nfa_param_update_status_t) == 36, "UPDATE_STATUS payload");
static_assert(sizeof(tag_nfa_param_etherif_t) == 264, "interface payload");
static_assert(sizeof(tag_nfa_param_etherif_list_t) == 16, "IF_LIST payload");
static_assert(sizeof(tag_nfa_start_update_t) == 364, "START_UPDATE payload");
static_assert(sizeof(tag_nfa_reboot_request_t) == 33, "REBOOT payload");
static_assert(sizeof(tag_nfa_dev_filter_info_t) == 146, "DEVICE_LIST payload");

struct OvkFileInfo;

[[nodiscard]] NFA_ERR nfa_init(NFA_CALLBACK callback, u16* request_id);
[[nodiscard]] NFA_ERR nfa_terminate();
[[nodiscard]] NFA_ERR nfa_set_tftp_server_info(const tag_nfa_tftp_server_info_t* info);
[[nodiscard]] NFA_ERR nfa_set_ovk_file(const tag_nfa_ovk_file_t* file);
[[nodiscard]] NFA_ERR nfa_set_override(const tag_nfa_override_t* override_info);
[[nodiscard]] NFA_ERR nfa_get_dev_filter_info(tag_nfa_dev_filter_info_t* filter);
[[nodiscard]] NFA_ERR nfa_get_ovk_file_info(const u8 manf_model_id[8], OvkFileInfo* info);
[[nodiscard]] NFA_ERR nfa_get_device_list(s16 duration, u16* request_id);
[[nodiscard]] NFA_ERR nfa_get_device_stat(const char* device_name, u16* request_id);
[[nodiscard]] NFA_ERR nfa_start_update(const char* device_name, u16* request_id);
[[nodiscard]] NFA_ERR nfa_get_update_status(const char* device_name, u16* request_id);
// Ends the flash of a module that the user gave up, at once, without waiting for the engine's own
// bounds: the module is ready again, the interface unlocked when no other module updates. Answered
// with UPDATE_STATUS (state 2) and NFA_ERR_TIMEOUT, or NFA_ERR_NOT_UPDATING when no flash of that
// module was under way.
[[nodiscard]] NFA_ERR nfa_give_up_update(const char* device_name, u16* request_id);
[[nodiscard]] NFA_ERR nfa_reboot_device(const tag_nfa_reboot_request_t* request, u16* request_id);
[[nodiscard]] NFA_ERR nfa_get_if_list(u16* request_id);
[[nodiscard]] NFA_ERR nfa_set_orvik_if(const tag_nfa_param_etherif_t* interface_info, u16* request_id);
[[nodiscard]] NFA_ERR nfa_get_orvik_if(u16* request_id);
// The file server sent a block of the module firmware file (any thread, no answer): a module being
// updated is fetching it, which counts as its progress as much as its upgrade status does.
void nfa_note_file_served();
// The developers' console: one command line (see "help").
int nfa_debug_func(const char* text, int flag);
