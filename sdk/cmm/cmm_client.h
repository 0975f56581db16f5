#pragma once
// The client of the host's conmon manager service (UDP 127.0.0.1, port 8850 unless set): it
// registers this process (name, pid, whether it holds the configuration lock), keeps the
// service's information, interface options and state as the service pushes them, and sends
// SET_CONFIG requests that choose the primary and secondary interface and take or give up the
// lock. Every change reaches the owner through one callback with change bits and an SDK error.
//
// With an event loop in its env the client lives in the loop; without, the owner watches
// cmm_client_get_socket and calls cmm_client_process when it is readable or the next action time
// has come. The client never reconnects on its own: after a reset the owner connects again.
#include "cmm/cmmp.h"
#include "env/zup_env.h"
#include "ngcp2/ngcp2_client.h"

#include <cstdint>

#define CMM_CLIENT_DEFAULT_PORT 8850

struct cmm_client;

enum : int {
    CMM_CLIENT_CONNECTION_STATE_DISCONNECTED = 0,
    CMM_CLIENT_CONNECTION_STATE_CONNECTING = 1,
    CMM_CLIENT_CONNECTION_STATE_CONNECTED = 2, // the service's information has arrived
};

enum : uint32_t {
    CMM_CLIENT_CHANGE_REQUEST_COMPLETED = 1,
    CMM_CLIENT_CHANGE_CONNECTION_STATE = 2,
    CMM_CLIENT_CHANGE_LOCKING = 4, // the own locking flag changed
    CMM_CLIENT_CHANGE_OPTIONS = 8,
    CMM_CLIENT_CHANGE_STATE = 0x10,
};

struct cmm_client_event_info_t {
    uint32_t changes;
    int error;
};

typedef void (*cmm_client_event_fn)(cmm_client* client, const cmm_client_event_info_t* info);

cmm_client* cmm_client_new(zup_env* env);
// The socket is closed by cmm_client_terminate, not here.
void cmm_client_delete(cmm_client* client);
// Takes effect at the next cmm_client_init; 0 means 8850.
[[nodiscard]] zup_error_t cmm_client_set_server_port(cmm_client* client, uint16_t port);
// Opens the socket to the service and sets up keepalives (Null every 10 s, silence limit 31 s).
// The process name is cut to 63 characters.
[[nodiscard]] zup_error_t cmm_client_init(cmm_client* client, const char* process_name);
void cmm_client_terminate(cmm_client* client);

// One request at a time: a second Connect or SET_CONFIG while one is in flight gives INVALIDSTATE.
[[nodiscard]] zup_error_t cmm_client_connect(cmm_client* client);
[[nodiscard]] zup_error_t cmm_client_disconnect(cmm_client* client);
[[nodiscard]] zup_error_t cmm_client_set_system_config(cmm_client* client, const cmm_system_config* system_config);
int cmm_client_has_active_request(const cmm_client* client);
[[nodiscard]] zup_error_t cmm_client_cancel_active_request(cmm_client* client);

[[nodiscard]] zup_error_t cmm_client_process(cmm_client* client, zup_utime* next);
[[nodiscard]] zup_error_t cmm_client_get_next_action_time(const cmm_client* client, zup_utime* time);
[[nodiscard]] zup_error_t cmm_client_set_sleeping(cmm_client* client, int sleeping);

int cmm_client_get_connection_state(const cmm_client* client);
zup_socket_t cmm_client_get_socket(const cmm_client* client);
void* cmm_client_get_context(const cmm_client* client);
void cmm_client_set_context(cmm_client* client, void* context);
cmm_client_event_fn cmm_client_get_event_cb(const cmm_client* client);
void cmm_client_set_event_cb(cmm_client* client, cmm_client_event_fn fn);
const cmm_process* cmm_client_get_process(const cmm_client* client);
// Each record while it is valid, else NULL.
const cmm_info* cmm_client_get_system_info(const cmm_client* client);
const cmm_options* cmm_client_get_system_options(const cmm_client* client);
const cmm_state* cmm_client_get_system_state(const cmm_client* client);
// A configuration the owner may fill before a SET_CONFIG request.
cmm_config* cmm_client_get_temp_config(cmm_client* client);
