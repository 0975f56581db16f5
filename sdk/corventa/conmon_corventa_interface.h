#pragma once
// Variable-length vendor bodies (size info and offsets), and the interface status (type 0x11) and
// interface control (type 0x13) messages.
//
// A u16 offset field in a body holds the big-endian offset, from the start of the body, of a block
// or a NUL-terminated text appended behind the fixed part (0: none). Blocks with 32-bit fields
// start on a 4-byte boundary of the body; texts are not aligned. A received offset is resolved
// only inside the received length, and that length never counts beyond the body buffer.
#include "conmon/conmon_records.h"
#include "corventa/conmon_corventa.h"
#include "platform/zup_error.h"

#include <cstdint>

struct conmon_corventa_message_size_info {
    uint32_t max_size; // 0: the whole body buffer
    uint32_t used;     // the size to send
};

// The maximum becomes 1448 when it is 0; bytes used = start, or 8 for 0.
[[nodiscard]] zup_error_t init_message_size_info(conmon_corventa_message_size_info* info, uint32_t start);
// Reserves `size` bytes at the bytes used rounded up by the alignment mask (0 or 3), stores the
// offset in the big-endian field and hands out the address. NOMEMORY (nothing changed) past the
// maximum; size 0 stores offset 0.
[[nodiscard]] zup_error_t offset_allocate(uint8_t* body, conmon_corventa_message_size_info* info,
                                          uint32_t alignment_mask, uint32_t size, uint8_t* offset_field,
                                          uint8_t** pointer);
[[nodiscard]] zup_error_t offset_allocate_string(uint8_t* body, conmon_corventa_message_size_info* info,
                                                 const char* text, uint8_t* offset_field);
// NOTFOUND for offset 0, INVALIDPARAMETER for no output, TRUNCATED when offset + minimum size passes
// the received length, INVALIDDATA when the offset has a bit of the alignment mask set.
[[nodiscard]] zup_error_t offset_to_pointer(const uint8_t* body, uint32_t length, uint16_t offset,
                                            uint32_t minimum_size, const uint8_t** pointer, uint32_t alignment_mask);
// TRUNCATED (text NULL) when no NUL lies between the offset and the end of the received length.
[[nodiscard]] zup_error_t offset_to_string(const uint8_t* body, uint32_t length, uint16_t offset, const char** text);

// Interface status, device side: returns 20 + 52n, the size without texts.
uint16_t conmon_corventa_init_interface_status(uint8_t* body, uint16_t mode, uint16_t status_flags,
                                               const conmon_networks* networks);
void conmon_corventa_interface_status_add_interface_flag(uint8_t* body, uint16_t index, uint16_t flags);
void conmon_corventa_interface_status_set_reboot_config(uint8_t* body, uint16_t index, uint16_t reboot_flags,
                                                        uint32_t address, uint32_t netmask, uint32_t dns_server,
                                                        uint32_t gateway);
void conmon_corventa_interface_status_set_domain_name(uint8_t* body, conmon_corventa_message_size_info* info,
                                                      uint16_t index, const char* text);
void conmon_corventa_interface_status_set_reboot_domain_name(uint8_t* body, conmon_corventa_message_size_info* info,
                                                             uint16_t index, const char* text);

// Interface status readers.
uint16_t conmon_corventa_interface_status_num_interfaces(const uint8_t* body);
uint16_t conmon_corventa_interface_status_get_mode(const uint8_t* body);
uint16_t conmon_corventa_interface_status_get_flags(const uint8_t* body);
const uint8_t* conmon_corventa_interface_status_interface_at_index(const uint8_t* body, uint16_t index);
uint32_t conmon_corventa_interface_get_link_speed(const uint8_t* record, const uint8_t* body);
uint16_t conmon_corventa_interface_get_flags(const uint8_t* record, const uint8_t* body);
const uint8_t* conmon_corventa_interface_get_mac_address(const uint8_t* record, const uint8_t* body);
uint32_t conmon_corventa_interface_get_ip_address(const uint8_t* record, const uint8_t* body);
uint32_t conmon_corventa_interface_get_netmask(const uint8_t* record, const uint8_t* body);
uint32_t conmon_corventa_interface_get_dns_server(const uint8_t* record, const uint8_t* body);
uint32_t conmon_corventa_interface_get_gateway(const uint8_t* record, const uint8_t* body);
int conmon_corventa_interface_is_reboot_configured(const uint8_t* record, const uint8_t* body);
uint16_t conmon_corventa_interface_get_reboot_flags(const uint8_t* record, const uint8_t* body);
uint32_t conmon_corventa_interface_get_reboot_ip_address(const uint8_t* record, const uint8_t* body);
uint32_t conmon_corventa_interface_get_reboot_netmask(const uint8_t* record, const uint8_t* body);
uint32_t conmon_corventa_interface_get_reboot_dns_server(const uint8_t* record, const uint8_t* body);
uint32_t conmon_corventa_interface_get_reboot_gateway(const uint8_t* record, const uint8_t* body);
const char* conmon_corventa_interface_status_get_domain_name(const uint8_t* record, const uint8_t* body,
                                                             uint32_t length);
const char* conmon_corventa_interface_status_get_reboot_domain_name(const uint8_t* record, const uint8_t* body,
                                                                    uint32_t length);

// Interface control.
uint8_t* conmon_corventa_init_interface_control(uint8_t* body, uint32_t congestion_delay);
void conmon_corventa_interface_control_set_switch_redundancy(uint8_t* body, bool on);
uint16_t conmon_corventa_interface_control_get_mask(const uint8_t* body);
uint16_t conmon_corventa_interface_control_get_flags(const uint8_t* body);
void conmon_corventa_interface_control_set_link_local_enabled(uint8_t* body, uint16_t interface_index, bool enabled);
void conmon_corventa_interface_control_set_link_local_delayed(uint8_t* body, uint16_t interface_index, bool delayed);
void conmon_corventa_interface_control_set_dhcp_enabled(uint8_t* body, uint16_t interface_index, bool enabled);
void conmon_corventa_interface_control_set_interface_address_dynamic(uint8_t* body, uint16_t interface_index);
void conmon_corventa_interface_control_set_interface_address_static(uint8_t* body, uint16_t interface_index,
                                                                    uint32_t address, uint32_t netmask,
                                                                    uint32_t dns_server, uint32_t gateway);
void conmon_corventa_interface_control_set_interface_domain_name(uint8_t* body, conmon_corventa_message_size_info* info,
                                                                 uint16_t index, const char* text);
const char* conmon_corventa_interface_control_get_interface_domain_name(const uint8_t* body, uint16_t index,
                                                                        uint32_t length);
uint16_t conmon_corventa_interface_control_get_size(const uint8_t* body);
