#pragma once
// Vendor messages that only the Halvard build carries: access (0xB0 status, 0xB1 control),
// encoding (0x82/0x83), sample-rate pull-up (0x84/0x85), system reset (0x90 control, 0x92
// status) and clear configuration (0x77 control, 0x78 status). Same head and byte order as the
// other vendor messages (conmon_corventa.h); the builders write version 0x071C.
//
// Builders zero every byte of the fixed part they lay out, so a body without a setter call never
// carries what the caller's buffer held before. Readers read inside the 1448-byte body buffer only.
#include "corventa/conmon_corventa.h"
#include "corventa/conmon_corventa_interface.h"
#include "platform/zup_error.h"

#include <cstdint>

#if !ZUP_REFLASHER_BUILD

enum : uint16_t {
    CONMON_CORVENTA_CLEAR_CONFIG_CONTROL = 0x77,
    CONMON_CORVENTA_CLEAR_CONFIG_STATUS = 0x78,
    CONMON_CORVENTA_ENC_STATUS = 0x82,
    CONMON_CORVENTA_ENC_CONTROL = 0x83,
    CONMON_CORVENTA_SRATE_PULLUP_STATUS = 0x84,
    CONMON_CORVENTA_SRATE_PULLUP_CONTROL = 0x85,
    CONMON_CORVENTA_SYS_RESET_CONTROL = 0x90,
    CONMON_CORVENTA_SYS_RESET_STATUS = 0x92,
    CONMON_CORVENTA_ACCESS_STATUS = 0xB0,
    CONMON_CORVENTA_ACCESS_CONTROL = 0xB1,
};

// Access: status {u16 mode (8)}; control (12 bytes) {u16 valid mask (8): 0x1 mode; u16 mode (10)}.
void conmon_corventa_init_access_status(uint8_t* body);
uint16_t conmon_corventa_access_status_get_mode(const uint8_t* body);
uint8_t* conmon_corventa_init_access_control(uint8_t* body, uint32_t congestion_delay);
void conmon_corventa_access_control_set_mode(uint8_t* body, uint16_t mode);
uint16_t conmon_corventa_access_control_get_size(const uint8_t* body);

// Encoding: control (16 bytes) {u32 valid mask (8): 0x1 encoding; u32 encoding (12)}; status
// {u16 list offset (8); u16 list count (10); u32 current (12); u32 after reboot (16); u16 mode (20);
// u16 zero (22); u32 encodings from the list offset (24)}.
uint8_t* conmon_corventa_init_enc_control(uint8_t* body, uint32_t congestion_delay);
// 0 leaves the body as it is.
void conmon_corventa_enc_control_set_encoding(uint8_t* body, uint16_t encoding);
uint16_t conmon_corventa_enc_control_get_size(const uint8_t* body);
// Returns the number of values written (those that fit the body buffer).
uint16_t conmon_corventa_init_enc_status(uint8_t* body, uint16_t mode, uint16_t current, uint16_t after_reboot,
                                         uint16_t count, const uint16_t* values);
uint16_t conmon_corventa_enc_status_get_size(const uint8_t* body);
// Mode from version 0x0501, else 1.
uint16_t conmon_corventa_enc_get_mode(const uint8_t* body);
uint16_t conmon_corventa_enc_get_current(const uint8_t* body);
uint16_t conmon_corventa_enc_get_new(const uint8_t* body);
// The list count when the list offset is non-zero and 4-aligned and the count non-zero, else 0.
uint16_t conmon_corventa_enc_get_available_count(const uint8_t* body);
// 0 for a value beyond the body buffer.
uint16_t conmon_corventa_enc_get_available(const uint8_t* body, uint16_t index);

// Sample-rate pull-up: control (32 bytes) {u32 valid mask (8): 0x1 pull-up, 0x2 subdomain; u32
// pull-up (12); char subdomain[16] (16)}; status {u16 list offset (8); u16 list count (10); u32
// current (12); u32 after reboot (16); u16 mode (20); u16 zero (22); u32 known flags (24); u32
// flags (28); char subdomain[16] (32); u32 values from the list offset (48)}. Flags from
// version 0x070F, subdomains from 0x0711.
uint8_t* conmon_corventa_init_srate_pullup_control(uint8_t* body, uint32_t congestion_delay);
void conmon_corventa_srate_pullup_control_set_rate(uint8_t* body, uint32_t value);
// Below version 0x0711 nothing; else at most 15 characters and a NUL (NULL: empty).
void conmon_corventa_srate_pullup_control_set_subdomain(uint8_t* body, const char* name);
uint16_t conmon_corventa_srate_pullup_control_get_size(const uint8_t* body);
// Returns the number of values written (those that fit the body buffer).
uint16_t conmon_corventa_init_srate_pullup_status(uint8_t* body, uint16_t mode, uint32_t current, uint32_t after_reboot,
                                                  uint16_t count, const uint32_t* values);
void conmon_corventa_srate_pullup_status_set_flags(uint8_t* body, uint32_t flags);
void conmon_corventa_srate_pullup_status_set_subdomain(uint8_t* body, const char* name);
uint16_t conmon_corventa_srate_pullup_status_get_size(const uint8_t* body);
uint16_t conmon_corventa_srate_pullup_get_mode(const uint8_t* body);
uint32_t conmon_corventa_srate_pullup_get_current(const uint8_t* body);
uint32_t conmon_corventa_srate_pullup_get_new(const uint8_t* body);
uint32_t conmon_corventa_srate_pullup_get_flags_known(const uint8_t* body);
uint32_t conmon_corventa_srate_pullup_get_flags(const uint8_t* body);
int conmon_corventa_srate_pullup_has_subdomain(const uint8_t* body);
// NULL below version 0x0711, for an empty name, or when the field holds no NUL.
const char* conmon_corventa_srate_pullup_get_subdomain(const uint8_t* body);
uint16_t conmon_corventa_srate_pullup_get_available_count(const uint8_t* body);
uint32_t conmon_corventa_srate_pullup_get_available(const uint8_t* body, uint16_t index);

// System reset: control (12 bytes) {u16 valid mask (8): 0x1 mode; u16 mode (10)}; status (12
// bytes) {u16 mode (8)}.
uint8_t* conmon_corventa_init_sys_reset_control(uint8_t* body, uint32_t congestion_delay);
void conmon_corventa_sys_reset_control_set_mode(uint8_t* body, uint16_t mode);
uint16_t conmon_corventa_sys_reset_control_get_size(const uint8_t* body);
void conmon_corventa_init_sys_reset_status(uint8_t* body, uint16_t mode);
uint16_t conmon_corventa_sys_reset_status_get_size(const uint8_t* body);
uint16_t conmon_corventa_sys_reset_status_get_mode(const uint8_t* body);

// Clear configuration: control (12 bytes, size info) {u32 action (8)}; status (16 bytes)
// {u32 first (8); u32 second (12)}.
void conmon_corventa_init_clear_config_control(uint8_t* body, conmon_corventa_message_size_info* info,
                                               uint32_t congestion_delay);
// INVALIDPARAMETER for a NULL body or size info.
[[nodiscard]] zup_error_t conmon_corventa_clear_config_control_set_action(uint8_t* body,
                                                                          conmon_corventa_message_size_info* info,
                                                                          uint32_t action);
void conmon_corventa_init_clear_config_status(uint8_t* body, uint32_t first, uint32_t second);
uint16_t conmon_corventa_clear_config_status_get_size(const uint8_t* body);
// INVALIDPARAMETER for a NULL body or output.
[[nodiscard]] zup_error_t conmon_corventa_clear_config_status_get_status(const uint8_t* body, uint32_t size,
                                                                         uint32_t* first, uint32_t* second);

#endif
