#pragma once
// The conmon manager's records: the host interfaces the network-audio stack may use (options), the
// primary and secondary interface chosen (configuration), the service's information and state,
// and the client processes connected to it, one of which may hold the configuration lock.
// Plain values that callers copy; every record is zeroed before it is filled, so records compare
// byte for byte.
#include "common/orvik_version.h"
#include "env/zup_log.h"
#include "platform/zup_error.h"

#include <cstddef>
#include <cstdint>
#include <cwchar>

#define CMM_INTERFACE_NAME_SIZE 64 // wide characters with the terminator
#define CMM_MAC_ADDRESS_SIZE    6
#define CMM_PROCESS_NAME_SIZE   64
#define CMM_DEVICE_NAME_SIZE    32
#define CMM_MAX_OPTIONS         16
#define CMM_MAX_CONFIG          2
#define CMM_MAX_PROCESSES       16

struct cmm_interface {
    wchar_t name[CMM_INTERFACE_NAME_SIZE];
    uint8_t mac_address[CMM_MAC_ADDRESS_SIZE];
};

// The unconfigured slot.
extern const cmm_interface k_cmm_interface_zero;

struct cmm_process {
    char name[CMM_PROCESS_NAME_SIZE];
    uint32_t id;                    // the operating-system pid
    uint32_t locking_configuration; // 1: this process holds the configuration lock
};

struct cmm_info {
    orvik_version version;
    uint16_t max_orvik_networks;
};

struct cmm_options {
    uint16_t count;
    cmm_interface interfaces[CMM_MAX_OPTIONS];
};

// Slot 0 the primary interface, slot 1 the secondary.
struct cmm_config {
    uint16_t count;
    cmm_interface interfaces[CMM_MAX_CONFIG];
};

extern const char* const CMM_INTERFACE_NAMES[CMM_MAX_CONFIG];

enum : uint16_t {
    CMM_SYSTEM_STATUS_UNKNOWN = 0,
    CMM_SYSTEM_STATUS_READY = 1,
    CMM_SYSTEM_STATUS_CHANGING = 2,
    CMM_SYSTEM_STATUS_INVALID_CONFIG = 3,
    CMM_SYSTEM_STATUS_OPTIONS_CHANGED = 4,
};

struct cmm_state {
    uint16_t system_status;
    char orvik_device_name[CMM_DEVICE_NAME_SIZE];
    cmm_config current_config;
    cmm_config pending_config; // meaningful only while the status is Changing
    uint16_t num_processes;
    cmm_process processes[CMM_MAX_PROCESSES];
};

enum : uint16_t {
    CMM_SYSTEM_CONFIG_VALID_CONFIG = 1,
    CMM_SYSTEM_CONFIG_VALID_LOCK = 2,
};

// The argument of a SET_CONFIG request.
struct cmm_system_config {
    uint16_t valid;
    cmm_config* config; // the caller's
    uint32_t lock;
};

const wchar_t* cmm_interface_get_name(const cmm_interface* interface);
const uint8_t* cmm_interface_get_mac_address(const cmm_interface* interface);
int cmm_interface_equals(const cmm_interface* a, const cmm_interface* b);
int cmm_interface_is_configured(const cmm_interface* interface);

const char* cmm_process_get_name(const cmm_process* process);
uint32_t cmm_process_get_id(const cmm_process* process);
uint32_t cmm_process_is_locking_configuration(const cmm_process* process);
int cmm_process_equals(const cmm_process* a, const cmm_process* b);

void cmm_info_get_version(const cmm_info* info, orvik_version* version);
uint16_t cmm_info_max_orvik_networks(const cmm_info* info);

uint16_t cmm_options_num_interfaces(const cmm_options* options);
const cmm_interface* cmm_options_interface_at_index(const cmm_options* options, size_t i);
const cmm_interface* cmm_options_interface_with_name(const cmm_options* options, const wchar_t* name);
const cmm_interface* cmm_options_interface_with_mac_address(const cmm_options* options, const uint8_t* mac);
// Lists the host's interfaces that may carry network audio: not loopback, multicast, wired
// Ethernet, or wireless when allowed (Halvard build: also kind 4 when wireless is allowed).
[[nodiscard]] zup_error_t cmm_options_update_interfaces(cmm_options* options, int allow_wireless);

cmm_config* cmm_config_new();
void cmm_config_delete(cmm_config* config);
void cmm_config_reset(cmm_config* config);
uint16_t cmm_config_num_interfaces(const cmm_config* config);
const cmm_interface* cmm_config_interface_at_index(const cmm_config* config, size_t i);
const cmm_interface* cmm_config_interface_with_mac_address(const cmm_config* config, const uint8_t* mac);
[[nodiscard]] zup_error_t cmm_config_add_interface(cmm_config* config, const cmm_options* options, const uint8_t* mac);
[[nodiscard]] zup_error_t cmm_config_add_null_interface(cmm_config* config);
// Both slots are compared, whatever the count.
int cmm_config_equals(const cmm_config* a, const cmm_config* b);
// 1 when acceptable: at most 2 interfaces and the service's maximum, no slot repeated, and at
// least one interface found among the options.
int cmm_config_validate(const cmm_config* config, const cmm_info* info, const cmm_options* options);

uint16_t cmm_state_get_system_status(const cmm_state* state);
const char* cmm_state_get_orvik_device_name(const cmm_state* state);
const cmm_config* cmm_state_get_current_config(const cmm_state* state);
const cmm_config* cmm_state_get_pending_config(const cmm_state* state);
uint16_t cmm_state_num_processes(const cmm_state* state);
const cmm_process* cmm_state_process_at_index(const cmm_state* state, size_t i);

// "Unknown", "Ready", "Changing", "Invalid Config", "Options Changed"; "???" for others.
const char* cmm_system_status_to_string(uint16_t status);

// Log dumps at the caller's level, each line starting with prefix (NULL: empty).
void cmm_log_options(zup_log_t* log, int level, const cmm_options* options, const char* prefix);
void cmm_log_config(zup_log_t* log, int level, const cmm_config* config, const char* prefix);
void cmm_log_system_config(zup_log_t* log, int level, const cmm_system_config* system_config, const char* prefix);
void cmm_log_state(zup_log_t* log, int level, const cmm_state* state, const char* prefix);
