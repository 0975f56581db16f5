#pragma once
// Vendor messages of the network-audio maker: every body starts with an 8-byte vendor head
// {u16 version, u16 type, u32 congestion delay}, all fields big-endian (IPv4 addresses stay in
// network order). A received body is read by its own version word: a field added in a later
// format version reads as its default below that version.
//
// Builders write into a caller's body buffer and return the size to send. Readers take the body
// buffer (CONMON_MESSAGE_MAX_BODY_SIZE bytes, as a channel or the IPC layer hands it over) and
// never look outside it: an offset or count in the body that points past it gives the default.
// The Halvard build writes format version 0x071C and lacks the lock-status readers, the per-port
// flag readers and the per-port and per-version unicast-delay setters.
#include "conmon/conmon_message.h"
#include "platform/zup_profile.h"

#include <cstdint>

#define CONMON_VENDOR_ID_CORVENTA_TOKEN "Corventa"
extern const uint8_t* const CONMON_VENDOR_ID_CORVENTA;

#define CONMON_CORVENTA_MESSAGE_HEAD_SIZE 8
#if ZUP_REFLASHER_BUILD
#define CONMON_CORVENTA_MESSAGE_VERSION 0x071F
#else
#define CONMON_CORVENTA_MESSAGE_VERSION 0x071C
#endif

// Vendor message types.
enum : uint16_t {
    CONMON_CORVENTA_INTERFACE_STATUS = 0x11,
    CONMON_CORVENTA_INTERFACE_CONTROL = 0x13,
    CONMON_CORVENTA_CLOCKING_STATUS = 0x20,
    CONMON_CORVENTA_CLOCKING_CONTROL = 0x21,
    CONMON_CORVENTA_VERSIONS_STATUS = 0x60,
    CONMON_CORVENTA_VERSIONS_QUERY = 0x61,
    CONMON_CORVENTA_UPGRADE_STATUS = 0x70,
    CONMON_CORVENTA_UPGRADE_CONTROL = 0x71,
    CONMON_CORVENTA_UPGRADE_CONTROL_V3 = 0x75,
    CONMON_CORVENTA_SRATE_STATUS = 0x80,
    CONMON_CORVENTA_SRATE_CONTROL = 0x81,
    CONMON_CORVENTA_MANF_VERSIONS_STATUS = 0xC0,
    CONMON_CORVENTA_MANF_VERSIONS_QUERY = 0xC1,
    CONMON_CORVENTA_LOCK_STATUS_QUERY = 0x1008,
    CONMON_CORVENTA_LOCK_STATUS = 0x1009,
};

extern const char* const CONMON_CORVENTA_UNKNOWN;
extern const char* const CONMON_CORVENTA_PORT_STATE_STRINGS[10];
extern const char* const CONMON_CORVENTA_CLOCK_STATE_STRINGS[4];
extern const char* const CONMON_CORVENTA_SERVO_STATE_STRINGS[7];
extern const char* const CONMON_CORVENTA_CLOCK_SOURCE_STRINGS[11];

// Head and query.
uint16_t conmon_corventa_message_get_head_size();
uint16_t conmon_corventa_message_get_version(const uint8_t* body);
uint16_t conmon_corventa_message_get_type(const uint8_t* body);
uint32_t conmon_corventa_message_get_congestion_delay(const uint8_t* body);
void conmon_corventa_message_head_initialise(uint8_t* body, uint16_t type, uint32_t congestion_delay);
void conmon_corventa_init_query_message(uint8_t* body, uint16_t type, uint32_t congestion_delay);
uint16_t conmon_corventa_query_message_get_size(const uint8_t* body);

#if ZUP_REFLASHER_BUILD
// Lock status.
int conmon_corventa_get_lock_status(const uint8_t* body);
uint16_t conmon_corventa_get_lock_reset_status(const uint8_t* body);
uint16_t conmon_corventa_get_lock_reset_num_uuids(const uint8_t* body);
uint16_t conmon_corventa_get_lock_reset_uuid_size(const uint8_t* body);
const uint8_t* conmon_corventa_get_lock_reset_uuid_at_index(const uint8_t* body, uint16_t index);
#endif

// Clocking status, device side: returns the size up to the end of the extension block.
uint16_t conmon_corventa_init_clocking_status(uint8_t* body, uint16_t num_ports, uint8_t** ports, uint8_t** extension);
uint16_t conmon_corventa_init_clocking_status_ext2(uint8_t* body, uint16_t num_records, uint16_t offset,
                                                   uint8_t** header, uint8_t** records);

// Clocking status readers.
uint16_t conmon_corventa_clocking_status_get_clock_state(const uint8_t* body);
uint16_t conmon_corventa_clocking_status_get_servo_state(const uint8_t* body);
uint16_t conmon_corventa_clocking_status_get_clock_source(const uint8_t* body);
int conmon_corventa_clocking_status_is_clock_preferred(const uint8_t* body);
uint8_t conmon_corventa_clocking_status_get_clock_stratum(const uint8_t* body);
uint32_t conmon_corventa_clocking_status_get_drift(const uint8_t* body);
const uint8_t* conmon_corventa_clocking_status_get_uuid(const uint8_t* body);
const uint8_t* conmon_corventa_clocking_status_get_master_uuid(const uint8_t* body);
const uint8_t* conmon_corventa_clocking_status_get_grandmaster_uuid(const uint8_t* body);
uint32_t conmon_corventa_clocking_status_get_max_drift(const uint8_t* body);
uint16_t conmon_corventa_clocking_status_get_capabilities(const uint8_t* body);
uint16_t conmon_corventa_clocking_status_get_subdomain_index(const uint8_t* body);
uint16_t conmon_corventa_clocking_status_get_subdomain(const uint8_t* body);
const char* conmon_corventa_clocking_status_get_subdomain_name(const uint8_t* body);
int conmon_corventa_clocking_status_get_unicast_delay_requests(const uint8_t* body);
int conmon_corventa_clocking_status_get_multicast_ports_enabled(const uint8_t* body);
int conmon_corventa_clocking_status_get_slave_only_enabled(const uint8_t* body);
uint16_t conmon_corventa_clocking_status_get_mute_flags(const uint8_t* body);
uint16_t conmon_corventa_clocking_status_get_ext_wc_state(const uint8_t* body);
uint16_t conmon_corventa_clocking_status_num_ports(const uint8_t* body);
const uint8_t* conmon_corventa_clocking_status_port_at_index(const uint8_t* body, uint16_t index);
uint16_t conmon_corventa_clocking_status_total_num_ports(const uint8_t* body);
const uint8_t* conmon_corventa_port_status_ext2_get_port_at_index(const uint8_t* body, uint16_t index);
const uint8_t* conmon_corventa_port_status_ext2_get_port_at_port_id(const uint8_t* body, uint16_t port_id);
uint16_t conmon_corventa_clocking_status_get_v2_port_state(const uint8_t* body);

// Port readers: a 4-byte port entry, or a per-port record of the second extension (or NULL).
uint16_t conmon_corventa_port_status_get_port_state(const uint8_t* port);
uint16_t conmon_corventa_clocking_status_get_port_state(const uint8_t* body, const uint8_t* record);
uint16_t conmon_corventa_clocking_status_get_port_flags(const uint8_t* body, const uint8_t* record);
uint16_t conmon_corventa_clocking_status_get_port_id(const uint8_t* body, const uint8_t* record);
uint8_t conmon_corventa_clocking_status_get_port_ptp_version(const uint8_t* body, const uint8_t* record);
uint8_t conmon_corventa_clocking_status_get_port_transport_layer(const uint8_t* body, const uint8_t* record);
uint8_t conmon_corventa_clocking_status_get_port_path_type(const uint8_t* body, const uint8_t* record);
uint32_t conmon_corventa_clocking_status_get_port_interface_index(const uint8_t* body, const uint8_t* record);
#if ZUP_REFLASHER_BUILD
// 0 unknown, 1 disabled / down / without unicast delay requests, 2 the opposite.
int conmon_corventa_clocking_status_get_port_flag_user_disabled(const uint8_t* body, const uint8_t* record);
int conmon_corventa_clocking_status_get_port_flag_link_down(const uint8_t* body, const uint8_t* record);
int conmon_corventa_clocking_status_get_port_flag_unicast_delay_request(const uint8_t* body, const uint8_t* record);
#endif

// Clocking control, host side (always 40 bytes).
uint8_t* conmon_corventa_init_clocking_control(uint8_t* body, uint32_t congestion_delay);
uint16_t conmon_corventa_clocking_control_get_size(const uint8_t* body);
void conmon_corventa_clocking_control_set_source(uint8_t* body, uint16_t source);
void conmon_corventa_clocking_control_set_preferred(uint8_t* body, bool preferred);
void conmon_corventa_clocking_control_set_subdomain(uint8_t* body, uint16_t index);
void conmon_corventa_clocking_control_set_subdomain_name(uint8_t* body, const char* name);
void conmon_corventa_clocking_control_set_unicast_delay_requests(uint8_t* body, bool enabled);
void conmon_corventa_clocking_control_set_multicast_ports_enabled(uint8_t* body, bool enabled);
void conmon_corventa_clocking_control_set_slave_only_enabled(uint8_t* body, bool enabled);
void conmon_corventa_clocking_control_set_version_specific_ports_enabled(uint8_t* body, uint8_t ptp_version,
                                                                         bool enabled);
void conmon_corventa_clocking_control_set_transport_layer_ports_enabled(uint8_t* body, uint8_t transport_layer,
                                                                        bool enabled);
void conmon_corventa_clocking_control_set_port_id_enabled(uint8_t* body, uint16_t port_id, bool enabled);
#if ZUP_REFLASHER_BUILD
void conmon_corventa_clocking_control_set_port_unicast_delay_requests(uint8_t* body, uint16_t port_id, bool enabled);
void conmon_corventa_clocking_control_set_version_specific_unicast_delay_requests(uint8_t* body, uint8_t ptp_version,
                                                                                  bool enabled);
#endif

const char* conmon_corventa_port_state_string(uint16_t value);
const char* conmon_corventa_clock_state_string(uint16_t value);
const char* conmon_corventa_servo_state_string(uint16_t value);
const char* conmon_corventa_clock_source_string(uint16_t value);
