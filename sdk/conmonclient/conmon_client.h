#pragma once
// The control-and-monitoring client: a program's link to the host's control-and-monitoring
// service (UDP, 127.0.0.1:8900 unless configured otherwise). Over one connected socket it speaks
// the IPC protocol: it connects and names itself, learns the local device's identity and
// networks, keeps the connection alive, sends requests with completions and delivers the
// service's events. Its channel set sends and receives device messages on sockets of its own.
//
// The client starts no thread: it runs from its env's event loop, or from its owner's select()
// loop through conmon_client_get_sockets and conmon_client_process_sockets.
//
// Every request with a completion or a handle ends: an answer lost on the way (UDP) would keep
// its handle for ever, and enough of them would leave the owner with nothing but NOBUFS. One left
// unanswered for CONMON_CLIENT_REQUEST_TIMEOUT_S seconds beyond its own reply time-out (a control
// message's) completes with TIMEDOUT and frees its handle; an answer that comes later is logged
// as unhandled. The bound is longer than the few seconds after which owners cancel and send
// again on their own, so their retries come first. A manual Connect is bound the same way: left
// unanswered, the client sends Disconnect, closes, goes back to NO_CONNECTION and completes the
// connection handle with TIMEDOUT, as a refused Connect ends. With an event loop a timer of the
// client's does this, else the owner's passes (conmon_client_get_next_action_time names the time).
#include "common/orvik_sockets.h"
#include "common/orvik_version.h"
#include "conmon/conmon_message.h"
#include "conmon/conmon_records.h"
#include "env/zup_env.h"
#include "platform/zup_error.h"
#include "platform/zup_profile.h"
#include "socket/zup_sockaddr.h"
#include "socket/zup_time.h"

#include <cstdint>

#define CONMON_CLIENT_NAME_SIZE             32
#define CONMON_CLIENT_DEFAULT_PORT          8900
#define CONMON_CLIENT_DEFAULT_ENABLE_MASK   0x15Du
#define CONMON_CLIENT_DEFAULT_REQUEST_LIMIT 10
#define CONMON_CLIENT_SUBSCRIPTION_COUNT    96
#define CONMON_CLIENT_REQUEST_TIMEOUT_S     8
// Channel types that have sockets of their own: metering, serial and vendor broadcast.
#define CONMON_CLIENT_SOCKET_CHANNEL_MASK   0xA2u
#define CONMON_CLIENT_SERIAL_GROUP          "224.0.0.232"
#define CONMON_CLIENT_SERIAL_PORT           8705
#define CONMON_CLIENT_VENDOR_BROADCAST_PORT 8707

enum conmon_client_state_t : int {
    CONMON_CLIENT_NO_CONNECTION = 0,
    CONMON_CLIENT_CONNECTING = 1,
    CONMON_CLIENT_CONNECTED = 2,
    CONMON_CLIENT_RECONNECT_PENDING = 3,
};

struct conmon_client_config {
    char name[CONMON_CLIENT_NAME_SIZE];
    zup_sockaddr server_address;
    uint16_t ipc_version;
    uint32_t enable_mask;
    uint16_t metering_port;
    uint32_t vendor_broadcast_address; // network order
    uint32_t allow_metering_failure;
    uint32_t max_packets_per_process[CONMON_NUM_CHANNEL_TYPES];
};

struct conmon_client;
struct conmon_client_request_handle;

typedef void (*conmon_client_response_fn)(conmon_client* client, conmon_client_request_handle* handle,
                                          zup_error_t result);
typedef void (*conmon_client_callback_fn)(conmon_client* client);
typedef void (*conmon_client_control_message_fn)(conmon_client* client, const conmon_message_head* head,
                                                 const uint8_t* body);
typedef void (*conmon_client_monitoring_message_fn)(conmon_client* client, conmon_channel_type channel_type,
                                                    uint16_t direction, const conmon_message_head* head,
                                                    const uint8_t* body);
typedef void (*conmon_client_subscriptions_changed_fn)(conmon_client* client, uint16_t count,
                                                       const conmon_client_subscription* const* records);

struct conmon_client_request_handle {
    uint32_t active;
    uint16_t seqnum;
    uint16_t opcode;
    conmon_client_response_fn callback;
    void* context;
    zup_utime deadline; // SDK clock: completed with TIMEDOUT when no answer came by then
};

// The handle given for a request that was not sent to the service (no completion will run).
#define ORVIK_NULL_REQUEST_ID nullptr

// ---- Configuration ----
conmon_client_config* conmon_client_config_new(const char* name);
conmon_client_config* conmon_client_config_init_defaults(conmon_client_config* config, const char* name);
void conmon_client_config_delete(conmon_client_config* config);
void conmon_client_config_set_server_address(conmon_client_config* config, const zup_sockaddr* address);
[[nodiscard]] zup_error_t conmon_client_config_set_server_port(conmon_client_config* config, uint16_t port);
[[nodiscard]] zup_error_t conmon_client_config_set_server_unix_path(conmon_client_config* config, const char* path);
void conmon_client_config_set_ipc_version(conmon_client_config* config, uint16_t version);
void conmon_client_config_set_metering_channel_enabled(conmon_client_config* config, int enabled);
void conmon_client_config_set_serial_channel_enabled(conmon_client_config* config, int enabled);
void conmon_client_config_set_vendor_broadcast_channel_enabled(conmon_client_config* config, int enabled);
void conmon_client_config_set_metering_channel_port(conmon_client_config* config, uint16_t port);
void conmon_client_config_set_vendor_broadcast_channel_address(conmon_client_config* config, uint32_t address);
void conmon_client_config_allow_metering_channel_init_failure(conmon_client_config* config, int allow);
void conmon_client_config_set_max_metering_packets_per_process(conmon_client_config* config, uint32_t count);
void conmon_client_config_set_max_serial_packets_per_process(conmon_client_config* config, uint32_t count);
void conmon_client_config_set_max_vendor_broadcast_packets_per_process(conmon_client_config* config, uint32_t count);

// ---- Creation and connection ----
[[nodiscard]] zup_error_t conmon_client_new(zup_env* env, conmon_client** client, const char* name);
[[nodiscard]] zup_error_t conmon_client_new_extended(zup_env* env, const char* name, const zup_sockaddr* server,
                                                     uint16_t ipc_version, conmon_client** client);
[[nodiscard]] zup_error_t conmon_client_new_config(zup_env* env, const conmon_client_config* config,
                                                   conmon_client** client);
zup_error_t conmon_client_delete(conmon_client* client);
[[nodiscard]] zup_error_t conmon_client_connect(conmon_client* client, conmon_client_response_fn fn,
                                                conmon_client_request_handle** handle);
[[nodiscard]] zup_error_t conmon_client_auto_connect(conmon_client* client);
zup_error_t conmon_client_disconnect(conmon_client* client);
#if ZUP_REFLASHER_BUILD
[[nodiscard]] zup_error_t conmon_client_set_server_port(conmon_client* client, uint16_t port);
const char* conmon_client_get_client_name(const conmon_client* client);
#endif
int conmon_client_state(const conmon_client* client);
const char* conmon_client_state_to_string(int state);

// ---- Owner's loop ----
zup_socket_t conmon_client_get_socket(const conmon_client* client);
[[nodiscard]] zup_error_t conmon_client_get_sockets(conmon_client* client, orvik_sockets* sockets);
zup_error_t conmon_client_process(conmon_client* client);
zup_error_t conmon_client_process_sockets(conmon_client* client, const orvik_sockets* ready, zup_utime* next_action);
[[nodiscard]] zup_error_t conmon_client_get_next_action_time(const conmon_client* client, zup_utime* time);
void conmon_client_set_sockets_changed_callback(conmon_client* client, conmon_client_callback_fn fn);

// ---- Connection data (NULL unless CONNECTED) ----
const orvik_version* conmon_client_get_server_version(const conmon_client* client);
const uint32_t* conmon_client_get_server_version_build(const conmon_client* client);
const conmon_networks* conmon_client_get_networks(const conmon_client* client);
const char* conmon_client_get_orvik_device_name(const conmon_client* client);
const char* conmon_client_get_dns_domain_name(const conmon_client* client);
const orvik_instance_id* conmon_client_get_instance_id(const conmon_client* client);
int conmon_client_is_metering_channel_active(const conmon_client* client);
uint16_t conmon_client_get_ipc_version(const conmon_client* client);

// ---- Owner callbacks and context ----
void conmon_client_set_connection_state_changed_callback(conmon_client* client, conmon_client_callback_fn fn);
void conmon_client_set_networks_changed_callback(conmon_client* client, conmon_client_callback_fn fn);
void conmon_client_set_orvik_device_name_changed_callback(conmon_client* client, conmon_client_callback_fn fn);
void conmon_client_set_dns_domain_name_changed_callback(conmon_client* client, conmon_client_callback_fn fn);
void conmon_client_set_subscriptions_changed_callback(conmon_client* client, conmon_client_subscriptions_changed_fn fn);
void conmon_client_set_context(conmon_client* client, void* context);
void* conmon_client_context(const conmon_client* client);

// ---- Requests ----
uint32_t conmon_client_request_limit(const conmon_client* client);
uint32_t conmon_client_requests_pending(const conmon_client* client);
uint32_t conmon_client_set_request_limit(conmon_client* client, uint32_t limit);
void* conmon_client_request_get_context(conmon_client* client, const conmon_client_request_handle* handle);
void conmon_client_request_set_context(conmon_client* client, conmon_client_request_handle* handle, void* context);
void conmon_client_request_cancel(conmon_client* client, conmon_client_request_handle* handle);

[[nodiscard]] zup_error_t conmon_client_send_noop(conmon_client* client, conmon_client_response_fn fn,
                                                  conmon_client_request_handle** handle);
[[nodiscard]] zup_error_t conmon_client_set_orvik_device_name(conmon_client* client, conmon_client_response_fn fn,
                                                              conmon_client_request_handle** handle, const char* name);
[[nodiscard]] zup_error_t conmon_client_set_remote_control_allowed(conmon_client* client, conmon_client_response_fn fn,
                                                                   conmon_client_request_handle** handle,
                                                                   uint16_t allowed);
[[nodiscard]] zup_error_t conmon_client_register_control_messages(conmon_client* client, conmon_client_response_fn fn,
                                                                  conmon_client_request_handle** handle,
                                                                  conmon_client_control_message_fn callback);
[[nodiscard]] zup_error_t
conmon_client_register_monitoring_messages(conmon_client* client, conmon_client_response_fn fn,
                                           conmon_client_request_handle** handle, conmon_channel_type channel_type,
                                           uint16_t direction, conmon_client_monitoring_message_fn callback);
[[nodiscard]] zup_error_t conmon_client_send_control_message(conmon_client* client, conmon_client_response_fn fn,
                                                             conmon_client_request_handle** handle, const char* target,
                                                             uint16_t message_class, const uint8_t* vendor_id,
                                                             const void* body, uint16_t body_size,
                                                             const zup_utime* timeout);
[[nodiscard]] zup_error_t conmon_client_send_monitoring_message(conmon_client* client, conmon_client_response_fn fn,
                                                                conmon_client_request_handle** handle,
                                                                conmon_channel_type channel_type,
                                                                uint16_t message_class, const uint8_t* vendor_id,
                                                                const void* body, uint16_t body_size);
[[nodiscard]] zup_error_t conmon_client_set_tx_metering_enabled(conmon_client* client, conmon_client_response_fn fn,
                                                                conmon_client_request_handle** handle, int enabled);
[[nodiscard]] zup_error_t conmon_client_subscribe(conmon_client* client, conmon_client_response_fn fn,
                                                  conmon_client_request_handle** handle,
                                                  conmon_channel_type channel_type, const char* device_name);
[[nodiscard]] zup_error_t conmon_client_unsubscribe(conmon_client* client, conmon_client_response_fn fn,
                                                    conmon_client_request_handle** handle,
                                                    conmon_channel_type channel_type, const char* device_name);
[[nodiscard]] zup_error_t conmon_client_subscribe_global(conmon_client* client, conmon_client_response_fn fn,
                                                         conmon_client_request_handle** handle,
                                                         conmon_channel_type channel_type);
[[nodiscard]] zup_error_t conmon_client_unsubscribe_global(conmon_client* client, conmon_client_response_fn fn,
                                                           conmon_client_request_handle** handle,
                                                           conmon_channel_type channel_type);

// ---- Callbacks, subscriptions and names ----
[[nodiscard]] zup_error_t conmon_client_get_control_messages_cb(const conmon_client* client,
                                                                conmon_client_control_message_fn* fn);
[[nodiscard]] zup_error_t conmon_client_get_monitoring_messages_cb(const conmon_client* client,
                                                                   conmon_channel_type channel_type, uint16_t direction,
                                                                   conmon_client_monitoring_message_fn* fn);
int conmon_client_is_subscribed_global(const conmon_client* client, conmon_channel_type channel_type);
int conmon_client_is_tx_metering_enabled(const conmon_client* client);
const conmon_client_subscription*
conmon_client_get_subscription(conmon_client* client, conmon_channel_type channel_type, const char* device_name);
uint16_t conmon_client_max_subscriptions(const conmon_client* client);
const conmon_client_subscription* conmon_client_subscription_at_index(conmon_client* client, uint16_t index);
const char* conmon_client_device_name_for_instance_id(const conmon_client* client, const orvik_instance_id* id);
const orvik_instance_id* conmon_client_instance_id_for_device_name(const conmon_client* client, const char* name);
