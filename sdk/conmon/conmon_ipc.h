#pragma once
// The IPC protocol between a control-and-monitoring client and the host's service: one datagram
// is one message, a 10-byte head and an opcode's body, every field in the host's byte order
// (IPv4 addresses stay in network order; an embedded device message keeps its big-endian head).
// A message's layout follows its own version word (0x1000 to 0x1500).
//
// Plain functions over caller buffers, for both sides of the protocol. Writers take a buffer of at
// least CONMON_IPC_MAX_MESSAGE_SIZE bytes, fill the head and the body and set the size field.
// Readers take a message that conmon_ipc_validate accepted with its received length, so the size
// field is that length: they read nothing beyond it.
#include "common/orvik_version.h"
#include "conmon/conmon_message.h"
#include "conmon/conmon_records.h"
#include "conmon/conmon_text.h"
#include "platform/zup_error.h"
#include "socket/zup_time.h"

#include <cstddef>
#include <cstdint>

#define CONMON_IPC_HEAD_SIZE 10
// The largest message a writer here makes: a list of 96 subscriptions and then some.
#define CONMON_IPC_MAX_MESSAGE_SIZE 8192

inline constexpr uint16_t CONMON_IPC_VERSION_1_0 = 0x1000;
inline constexpr uint16_t CONMON_IPC_VERSION_1_1 = 0x1100; // ports in Register/Subscribe, 72-byte subscription records
inline constexpr uint16_t CONMON_IPC_VERSION_1_2 = 0x1200; // Connect response and Networks Changed with 36-byte records
inline constexpr uint16_t CONMON_IPC_VERSION_1_3 = 0x1300; // connection counts in subscription records
inline constexpr uint16_t CONMON_IPC_VERSION_1_4 = 0x1400; // 44-byte Connect request, server version
inline constexpr uint16_t CONMON_IPC_VERSION_1_5 = 0x1500; // the newest: responses and events never carry more
inline constexpr uint16_t CONMON_IPC_VERSION_CURRENT = CONMON_IPC_VERSION_1_5;

inline constexpr uint16_t CONMON_IPC_STATUS_REQUEST = 0;
inline constexpr uint16_t CONMON_IPC_STATUS_RESPONSE = 1;
inline constexpr uint16_t CONMON_IPC_STATUS_EVENT = 2;
inline constexpr uint16_t CONMON_IPC_STATUS_INVALID_VERSION = 3;
inline constexpr uint16_t CONMON_IPC_STATUS_INVALID_SIZE = 4;
inline constexpr uint16_t CONMON_IPC_STATUS_INVALID_OPCODE = 5;
inline constexpr uint16_t CONMON_IPC_STATUS_INVALID_STATUS = 6;
inline constexpr uint16_t CONMON_IPC_STATUS_INVALID_DATA = 7;
inline constexpr uint16_t CONMON_IPC_STATUS_INTERNAL_ERROR = 8;
inline constexpr uint16_t CONMON_IPC_STATUS_NOT_SUPPORTED = 9;
inline constexpr uint16_t CONMON_IPC_STATUS_TIMEOUT = 10;
inline constexpr uint16_t CONMON_IPC_STATUS_INVALID_STATE = 11;
inline constexpr uint16_t CONMON_IPC_STATUS_NO_BUFFERS = 12;
inline constexpr uint16_t CONMON_IPC_STATUS_NOT_FOUND = 13; // Reflasher build only
inline constexpr uint16_t CONMON_IPC_STATUS_MASK = 0x0FFF;
inline constexpr uint16_t CONMON_IPC_STATUS_NO_RESPONSE = 0xF000; // a request that wants no response

inline constexpr uint16_t CONMON_IPC_OPCODE_NULL = 0x0000;
inline constexpr uint16_t CONMON_IPC_OPCODE_CONNECT = 0x0100;
inline constexpr uint16_t CONMON_IPC_OPCODE_DISCONNECT = 0x0101;
inline constexpr uint16_t CONMON_IPC_OPCODE_SET_ORVIK_DEVICE_NAME = 0x0200;
inline constexpr uint16_t CONMON_IPC_OPCODE_SET_REMOTE_CONTROL_ALLOWED = 0x0210;
inline constexpr uint16_t CONMON_IPC_OPCODE_REGISTER = 0x0300;
inline constexpr uint16_t CONMON_IPC_OPCODE_DEREGISTER = 0x0301;
inline constexpr uint16_t CONMON_IPC_OPCODE_SUBSCRIBE = 0x0310;
inline constexpr uint16_t CONMON_IPC_OPCODE_UNSUBSCRIBE = 0x0311;
inline constexpr uint16_t CONMON_IPC_OPCODE_ENABLE_TX_METERING = 0x0320;
inline constexpr uint16_t CONMON_IPC_OPCODE_DISABLE_TX_METERING = 0x0321;
inline constexpr uint16_t CONMON_IPC_OPCODE_SEND_MESSAGE = 0x0400;
inline constexpr uint16_t CONMON_IPC_OPCODE_NETWORKS_CHANGED = 0x0500;
inline constexpr uint16_t CONMON_IPC_OPCODE_ORVIK_DEVICE_NAME_CHANGED = 0x0501;
inline constexpr uint16_t CONMON_IPC_OPCODE_DNS_DOMAIN_NAME_CHANGED = 0x0502;
inline constexpr uint16_t CONMON_IPC_OPCODE_CHANNEL_MESSAGE = 0x0510;
inline constexpr uint16_t CONMON_IPC_OPCODE_NAMED_CHANNEL_MESSAGE = 0x0511;
inline constexpr uint16_t CONMON_IPC_OPCODE_LEGACY_METERING_ADDRESSES = 0x0520;
inline constexpr uint16_t CONMON_IPC_OPCODE_SUBSCRIPTIONS_CHANGED = 0x0521;

// Bit 0 of the server flags: the service honours the no-response mark.
#define CONMON_IPC_SERVER_FLAG_NO_RESPONSE 0x0001
// Network record sizes of the two layouts.
#define CONMON_IPC_NETWORK_1_2_0_SIZE 36
#define CONMON_IPC_NETWORK_1_0_0_SIZE 88

extern const conmon_uint16_map CONMON_IPC_STATUS_MAP[];
extern const conmon_uint16_map CONMON_IPC_OPCODE_MAP[];

// The in-memory form of one entry of the legacy metering-addresses event (64 bytes).
struct conmon_ipc_legacy_subscription_address {
    uint8_t unused[32];
    orvik_instance_id instance_id;
    uint8_t unused2[2];
    conmon_endpoint_addresses addresses;
};
static_assert(sizeof(conmon_ipc_legacy_subscription_address) == 64, "the legacy entry's size");

// Head.
uint16_t conmon_ipc_get_version(const uint8_t* msg);
uint16_t conmon_ipc_get_size(const uint8_t* msg);
uint16_t conmon_ipc_get_seqnum(const uint8_t* msg);
uint16_t conmon_ipc_get_opcode(const uint8_t* msg);
uint16_t conmon_ipc_get_status(const uint8_t* msg);
void conmon_ipc_set_seqnum(uint8_t* msg, uint16_t seqnum);
void conmon_ipc_set_status(uint8_t* msg, uint16_t status);
void conmon_ipc_init_request(uint8_t* msg, uint16_t version, uint16_t seqnum, uint16_t opcode);
void conmon_ipc_init_response(uint8_t* msg, const uint8_t* request);
void conmon_ipc_init_event(uint8_t* msg, uint16_t version, uint16_t seqnum, uint16_t opcode);

// Client side: requests written, responses and events read.
void conmon_ipc_write_connect_request(uint8_t* msg, uint16_t version, uint16_t seqnum, const char* client_name,
                                      uint16_t keepalive);
void conmon_ipc_read_connect_response(const uint8_t* msg, uint16_t* server_flags, orvik_version* server_version,
                                      uint32_t* server_build, char* device_name, char* dns_domain_name,
                                      orvik_instance_id* instance_id, conmon_networks* networks);
void conmon_ipc_read_networks_changed(const uint8_t* msg, conmon_networks* networks);
void conmon_ipc_write_register_messages_request(uint8_t* msg, uint16_t version, uint16_t seqnum, bool register_,
                                                conmon_channel_type channel_type, uint16_t direction, uint16_t port);
void conmon_ipc_write_subscribe_request(uint8_t* msg, uint16_t version, uint16_t seqnum,
                                        conmon_channel_type channel_type, const char* device_name, uint16_t port);
void conmon_ipc_write_unsubscribe_request(uint8_t* msg, uint16_t version, uint16_t seqnum,
                                          conmon_channel_type channel_type, const char* device_name, uint16_t port);
void conmon_ipc_read_subscription_changes(const uint8_t* msg, uint16_t* direction, uint16_t* count);
[[nodiscard]] zup_error_t conmon_ipc_read_subscription_change(const uint8_t* msg, uint16_t index,
                                                              conmon_client_subscription* subscription);
// INVALIDPARAMETER (nothing written) for a body over 1448 bytes.
[[nodiscard]] zup_error_t conmon_ipc_write_send_message(uint8_t* msg, uint16_t version, uint16_t seqnum,
                                                        conmon_channel_type channel_type, const zup_utime* timeout,
                                                        const char* target_name, uint16_t message_class,
                                                        const uint8_t* vendor_id, const void* body, uint16_t body_size);
void conmon_ipc_write_set_tx_metering_enabled_request(uint8_t* msg, uint16_t version, uint16_t seqnum, bool enable);
void conmon_ipc_write_set_orvik_device_name_request(uint8_t* msg, uint16_t version, uint16_t seqnum, const char* name);
void conmon_ipc_write_set_remote_control_allowed_request(uint8_t* msg, uint16_t version, uint16_t seqnum, bool allowed);
// Also reads the Set Orvik Device Name request and response (same layout).
void conmon_ipc_read_orvik_device_name_changed(const uint8_t* msg, char* name);
void conmon_ipc_read_dns_domain_name_changed(const uint8_t* msg, char* name);
// Channel Message and Named Channel Message events: the embedded device message (whose size
// validation put between 24 and 1472 bytes inside the message) and, for the named form, the
// source device name inside the message.
void conmon_ipc_read_channel_message(const uint8_t* msg, conmon_channel_type* channel_type, uint16_t* direction,
                                     const conmon_message_head** message);
void conmon_ipc_read_named_channel_message(const uint8_t* msg, conmon_channel_type* channel_type, uint16_t* direction,
                                           const char** source_name, const conmon_message_head** message);
void conmon_ipc_legacy_read_subscription_counts(const uint8_t* msg, conmon_channel_type* channel_type,
                                                uint16_t* direction, uint16_t* num_subscriptions,
                                                uint16_t* num_addresses);
[[nodiscard]] zup_error_t conmon_ipc_legacy_read_subscription_address(const uint8_t* msg, uint16_t index,
                                                                      conmon_ipc_legacy_subscription_address* out);
char* conmon_subscription_infos_to_string(uint16_t count, const conmon_ipc_legacy_subscription_address* const* infos,
                                          char* buffer, size_t size);

// Service side: requests read, responses and events written.
void conmon_ipc_read_connect_request(const uint8_t* msg, const char** client_name, uint16_t* keepalive);
void conmon_ipc_write_connect_response(uint8_t* msg, const uint8_t* request, uint16_t server_flags,
                                       const orvik_version* server_version, uint32_t server_build,
                                       const char* device_name, const char* dns_domain_name,
                                       const orvik_instance_id* instance_id, const conmon_networks* networks);
void conmon_ipc_write_networks_changed(uint8_t* msg, uint16_t version, uint16_t seqnum,
                                       const conmon_networks* networks);
void conmon_ipc_read_register(const uint8_t* msg, conmon_channel_type* channel_type, uint16_t* direction,
                              uint16_t* port);
void conmon_ipc_write_register_messages_response(uint8_t* msg, const uint8_t* request);
void conmon_ipc_read_subscribe_request(const uint8_t* msg, conmon_client_rx_subscription_id* id);
void conmon_ipc_write_subscribe_response(uint8_t* msg, const uint8_t* request,
                                         const conmon_client_subscription* subscription);
// NOBUFS (nothing written) when the list would not fit CONMON_IPC_MAX_MESSAGE_SIZE.
[[nodiscard]] zup_error_t conmon_ipc_write_subscriptions_changed(uint8_t* msg, uint16_t version, uint16_t seqnum,
                                                                 uint16_t direction, uint16_t count,
                                                                 const conmon_client_subscription* const* records);
void conmon_ipc_write_subscription(uint8_t* msg, uint16_t index, const conmon_client_subscription* subscription);
void conmon_ipc_read_set_remote_control_allowed(const uint8_t* msg, uint16_t* allowed);
void conmon_ipc_read_send_message(const uint8_t* msg, conmon_channel_type* channel_type, zup_utime* timeout,
                                  const char** target_name, const conmon_message_head** message);
void conmon_ipc_write_set_orvik_device_name_response(uint8_t* msg, const uint8_t* request, const char* name);
void conmon_ipc_write_orvik_device_name_changed(uint8_t* msg, uint16_t version, uint16_t seqnum, const char* name);
void conmon_ipc_write_dns_domain_name_changed(uint8_t* msg, uint16_t version, uint16_t seqnum, const char* name);
// INVALIDPARAMETER (nothing written) for a device message outside 24..1472 bytes.
[[nodiscard]] zup_error_t conmon_ipc_write_channel_message(uint8_t* msg, uint16_t version, uint16_t seqnum,
                                                           conmon_channel_type channel_type, uint16_t direction,
                                                           const conmon_message* message);
[[nodiscard]] zup_error_t conmon_ipc_write_named_channel_message(uint8_t* msg, uint16_t version, uint16_t seqnum,
                                                                 conmon_channel_type channel_type, uint16_t direction,
                                                                 const char* source_name,
                                                                 const conmon_message* message);
// NOBUFS (nothing written) when the event would not fit CONMON_IPC_MAX_MESSAGE_SIZE.
[[nodiscard]] zup_error_t
conmon_ipc_legacy_write_metering_addresses(uint8_t* msg, uint16_t version, uint16_t seqnum, uint16_t direction,
                                           uint16_t count, const conmon_ipc_legacy_subscription_address* const* infos);
// The size written, or 0 when it would not fit.
uint16_t conmon_ipc_legacy_write_subscription_addresses(uint8_t* msg, conmon_channel_type channel_type,
                                                        uint16_t direction, uint16_t count,
                                                        const conmon_ipc_legacy_subscription_address* const* infos);

// Network records; the 1.2.0 pair does nothing for a record size below 36.
void conmon_ipc_write_network_1_2_0(const conmon_network* network, uint8_t* record, uint16_t record_size);
void conmon_ipc_write_network_1_0_0(const conmon_network* network, uint8_t* record);
void conmon_ipc_read_network_1_2_0(conmon_network* network, const uint8_t* record, uint16_t record_size);
void conmon_ipc_read_network_1_0_0(conmon_network* network, const uint8_t* record);

// Common.
uint16_t conmon_ipc_validate(const uint8_t* msg, size_t received_length);
// 1 when a NUL lies within the first 32 bytes.
int conmon_ipc_validate_device_name(const char* text);
uint16_t conmon_ipc_validate_subscriptions(const uint8_t* msg);
zup_error_t conmon_ipc_status_to_error(uint16_t status);
uint16_t conmon_ipc_status_from_error(zup_error_t error, uint16_t success_status);
const char* conmon_ipc_status_to_string(uint16_t status);
const char* conmon_ipc_opcode_to_string(uint16_t opcode);
void conmon_ipc_log_message(zup_log_t* log, int level, const uint8_t* msg, const char* prefix);
void conmon_ipc_log_subscriptions(zup_log_t* log, int level, const uint8_t* msg, const char* prefix);
void conmon_ipc_log_legacy_subscription_addresses(zup_log_t* log, int level, const uint8_t* msg, const char* prefix);
