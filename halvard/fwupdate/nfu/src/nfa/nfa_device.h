#pragma once
// The engine's device table: one record per network-audio module found in the current scan,
// keyed by its device name (first 32 characters). The browse part makes records, the
// control-and-monitoring part fills them and moves them through their states, the request
// procedures read them. Engine thread only.
#include "KLIB/ktypes.h"
#include "fwupdate/nfu/src/nfa/nfa_api.h"
#include "socket/zup_time.h"

#include <cstdio>

// Record states.
enum : u32 {
    NFA_DEVICE_STATE_MADE = 0,
    NFA_DEVICE_STATE_QUERYING = 1,
    NFA_DEVICE_STATE_READY = 2,
    NFA_DEVICE_STATE_FLASH_SENT = 3,
    NFA_DEVICE_STATE_UPGRADING = 4,
    NFA_DEVICE_STATE_REBOOTING = 5,
    NFA_DEVICE_STATE_QUERY_FAILED = 6,
};

// Received and unsupported bits.
enum : u32 {
    NFA_DEVICE_CONMON_VERSION = 0x1,
    NFA_DEVICE_CONMON_INTERFACE = 0x2,
    NFA_DEVICE_CONMON_MANUFACTURER = 0x4,
    NFA_DEVICE_CONMON_ALL = 0x7,
};

// Manufacturer capability flags.
enum : u32 {
    VKR_HAREMOTE = 0x1,
    VKR_HAREMOTE_ACT = 0x2,
    VKR_HAREMOTE_RST = 0x4,
    VKR_SPIETHER_ACT = 0x8,
};

// Interface flags of the record.
enum : u16 {
    NFA_DEVICE_IF_SWITCH_REDUNDANCY = 0x1,
    NFA_DEVICE_IF_SWITCH_REDUNDANCY_REBOOT = 0x2,
};

struct nfa_device_version_t {
    T_VERSION version;
    u32 build;
};

struct nfa_device_interface_t {
    u8 address[4];
    u8 netmask[4];
    u8 dns_server[4];
    u8 gateway[4];
    u8 reboot_address[4];
    u8 reboot_netmask[4];
    u8 reboot_dns_server[4];
    u8 reboot_gateway[4];
    u32 reboot_configured;
    u16 flags;
    u16 reboot_flags;
    s32 link_speed; // Mbit/s
    u8 mac[6];
    u16 port_state;
};

// The module's upgrade status as the control-and-monitoring messages report it.
struct nfa_upgrade_status_info_t {
    u16 state; // 0 none, 1 get file, 4 write, 2 done, 3 fail
    u16 last_error;
    u32 progress_done;
    u32 progress_total;
    u8 manufacturer_id[8];
    u8 model_id[8];
};

struct nfa_device_t {
    char name[NFA_DEVICE_NAME_SIZE];
    u8 model_id[8];
    nfa_device_version_t orvik_firmware;
    nfa_device_version_t orvik_software;
    u32 capability_flags;
    u32 status; // 0x1 capability partition error, 0x2 user partition error
    u32 upgrade_version;
    u16 conmon_message_version;
    u8 manf_id[8];
    char manf_name[32];
    u8 manf_model_id[8];
    char model_name[32];
    u32 model_version; // 8.8.16
    nfa_device_version_t manf_firmware;
    nfa_device_version_t manf_software;
    u32 manf_capability_flags;
    u8 serial_id[8];
    nfa_device_interface_t interfaces[2];
    u16 interface_count;
    u16 interface_flags;
    nfa_upgrade_status_info_t upgrade_status;
    u32 upgrade_status_received;
    zup_utime upgrade_progress; // SDK clock: the flash request, then the module's last upgrade status
    u32 upgrade_given_up;       // ended for want of progress or by the user; the stored status reads as failed
    // The engine ended a flash the module had taken up (given up, or for want of progress): the
    // module may still report that flash's sequence (write, done or fail) until its own end, and
    // none of it is a later flash's. Cleared by that end, or by the module's next "get file".
    u32 ended_sequence_open;
    tag_nfa_start_update_t start_record;
    u32 flash_serial; // counts the flash requests sent: a watch follows only the flash it was made for
    u32 received;
    u32 unsupported;
    u32 state;
    u32 query_retry_count;
    u16 request_ids[2]; // [0] pending flash request, [1] pending reboot request
};

u32 nfa_device_system_setup();
u32 nfa_device_system_clean();
u32 nfa_device_delete_all();
[[nodiscard]] u32 nfa_device_create(const char* name);
// 0 deleted, 13 no such record (a status, not a failure).
[[nodiscard]] u32 nfa_device_delete(const char* name);
nfa_device_t* nfa_device_get(const char* name);
[[nodiscard]] u32 nfa_device_set_state(nfa_device_t* record, u32 state);
[[nodiscard]] u32 nfa_device_set_request_id(nfa_device_t* record, u16 id, u32 index);
int nfa_device_is_completed(const nfa_device_t* record);
int nfa_device_is_upgrading();
[[nodiscard]] u32 nfa_device_get_stat(tag_nfa_param_device_stat_t* stat);
// The record at an index of the table (in the order made), NULL beyond it.
nfa_device_t* nfa_device_at(u32 index);
u32 nfa_device_count();
[[nodiscard]] u32 nfa_device_print_list(FILE* out);
[[nodiscard]] u32 nfa_device_print_info(FILE* out, u32 index);

// The link-speed code of a speed in Mbit/s.
u8 nfa_device_link_speed_code(s32 speed);
