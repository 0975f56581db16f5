#pragma once
// The record behind a conmon_client handle and the steps its source files share.
#include "conmon_channel.h"
#include "conmon_client.h"
#include "conmon/conmon_ipc.h"

// The IPC buffers: the largest message this client sends or accepts.
#define CONMON_CLIENT_IPC_BUFFER_SIZE 6940
static_assert(CONMON_CLIENT_IPC_BUFFER_SIZE <= CONMON_IPC_MAX_MESSAGE_SIZE, "writers need no more than the buffer");

struct conmon_client {
    zup_env* env;
    conmon_client_config config;
    conmon_channels* channels;
    int auto_connect;
    zup_socket_t socket;
    int state;
    uint16_t next_seqnum;
    zup_utime next_keepalive;
    zup_utime next_timeout;
    zup_timer_event* keepalive_timer;
    zup_timer_event* timeout_timer;
    zup_timer_event* request_timer; // armed for the earliest request deadline
    zup_utime keepalive_interval;
    zup_utime timeout_interval;

    // Connection data, valid while CONNECTED.
    uint16_t server_flags;
    orvik_version server_version;
    uint32_t server_build;
    char device_name[CONMON_DEVICE_NAME_SIZE];
    char dns_domain_name[CONMON_DNS_DOMAIN_NAME_SIZE];
    orvik_instance_id instance_id;
    conmon_networks networks;
    zup_interface interfaces[CONMON_MAX_NETWORKS];

    // The Named Channel Message being delivered, NULL outside its callback.
    const uint8_t* delivering;

    uint32_t request_limit;
    uint32_t requests_in_use;
    uint32_t next_handle;
    conmon_client_request_handle* handles;
    conmon_client_request_handle connection_handle;

    int tx_metering;
    conmon_client_subscriptions* tx_subscriptions;
    conmon_client_subscriptions* rx_subscriptions;
    int global_subscriptions[CONMON_NUM_CHANNEL_TYPES];
    conmon_client_control_message_fn control_callback;
    conmon_client_monitoring_message_fn monitoring_callbacks[CONMON_NUM_CHANNEL_TYPES][2];

    void* context;
    conmon_client_callback_fn sockets_changed;
    conmon_client_callback_fn state_changed;
    conmon_client_callback_fn networks_changed;
    conmon_client_callback_fn device_name_changed;
    conmon_client_callback_fn dns_domain_name_changed;
    conmon_client_subscriptions_changed_fn subscriptions_changed;

    // The writers may use up to CONMON_IPC_MAX_MESSAGE_SIZE; what is sent is at most 6940 bytes.
    uint8_t request[CONMON_IPC_MAX_MESSAGE_SIZE];
    uint8_t received[CONMON_CLIENT_IPC_BUFFER_SIZE];
    conmon_message message;
};

inline zup_log_t* conmon_client_log(const conmon_client* client)
{
    return client->env ? client->env->log : nullptr;
}

inline zup_event_loop* conmon_client_loop(const conmon_client* client)
{
    return client->env ? client->env->loop : nullptr;
}

// Connection (conmon_client.cpp).
void conmon_client_to_state(conmon_client* client, int state, int notify, const char* function, const char* reason);
void conmon_client_tear_down(conmon_client* client, int send_disconnect, zup_error_t result, int notify);
// The first step of a tear-down: the IPC socket closed (Disconnect sent when asked), channels' too.
void conmon_client_close_socket(conmon_client* client, int send_disconnect, int notify);
void conmon_client_release_connection_handle(conmon_client* client, zup_error_t result, int notify);
void conmon_client_rearm_keepalive(conmon_client* client);
void conmon_client_rearm_timeout(conmon_client* client);
void conmon_client_send_keepalive(conmon_client* client);
void conmon_client_timeout_action(conmon_client* client);
[[nodiscard]] zup_error_t conmon_client_attempt(conmon_client* client, conmon_client_response_fn fn, int notify);
// Sends the request buffer (its size field) with a sequence number; the request's seqnum.
[[nodiscard]] zup_error_t conmon_client_send_raw(conmon_client* client);
[[nodiscard]] zup_error_t conmon_client_send_connection(conmon_client* client, conmon_client_response_fn fn);
// Fetches the host interfaces of the networks; then opens or updates the channel sockets.
zup_error_t conmon_client_lookup_interfaces(conmon_client* client);

// Receive path (conmon_client_receive.cpp).
zup_error_t conmon_client_process_message(conmon_client* client, size_t length);

// Requests (conmon_client_requests.cpp).
void conmon_client_release_handle(conmon_client* client, conmon_client_request_handle* handle);
void conmon_client_complete(conmon_client* client, conmon_client_request_handle* handle, zup_error_t result);
void conmon_client_release_all_handles(conmon_client* client);
void conmon_client_handle_answer(conmon_client* client, conmon_client_request_handle* handle);
// Completes with TIMEDOUT every request whose deadline has passed, and ends a manual Connect left
// unanswered as a refused one ends; re-arms the request timer.
void conmon_client_expire_requests(conmon_client* client);
// With an event loop: the request timer armed for the earliest deadline, or resting.
void conmon_client_arm_request_timer(conmon_client* client);
// The earliest deadline of a request in flight, ZUP_UTIME_ZERO when none is.
void conmon_client_next_request_deadline(const conmon_client* client, zup_utime* time);

// Events and delivery (conmon_client_events.cpp).
void conmon_client_handle_event(conmon_client* client);
void conmon_client_channel_message(conmon_channel* channel, const conmon_message* message, void* context);
// Applies a subscription list; fills the changed records (room for 96) and answers their count.
uint16_t conmon_client_apply_subscriptions(conmon_client* client, const conmon_client_subscription** changed);
