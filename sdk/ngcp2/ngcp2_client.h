#pragma once
// The client side of the local-service datagram protocol: one UDP socket to one service on the
// host, a fixed set of request slots paired with responses by sequence number, a connection state
// driven by Connect and Disconnect, events pushed by the service, and keepalives that notice a
// vanished service (a Null request every send interval; silence longer than the receive timeout
// disconnects, except while sleeping).
//
// Loop mode: the socket and two keepalive timers live in the environment's event loop. Loop-less:
// the owner calls ngcp2_client_process when the socket is readable or the next action time has
// come. Either way every callback runs on the owner's thread, inside a process call, a request
// send or a keepalive timer; it may cancel slots and send requests, but must not process again
// (the message it holds lives in the receive buffer). There is no time-out per request: a request
// whose response never comes stays active until its owner cancels it.
#include "common/orvik_id.h"
#include "env/zup_env.h"
#include "ngcp2/ngcp2_message.h"
#include "socket/zup_socket.h"
#include "socket/zup_time.h"

#include <cstdint>

struct ngcp2_client;
struct ngcp2_client_request;

typedef uint32_t ngcp2_client_flags_t;

enum : ngcp2_client_flags_t {
    NGCP2_CLIENT_FLAG_SERVER_ADDRESS = 1, // sendto/recvfrom, and datagrams from others dropped
    NGCP2_CLIENT_FLAG_KEEPALIVES = 2,
};

enum ngcp2_client_state : int {
    NGCP2_CLIENT_STATE_DISCONNECTED = 0,
    NGCP2_CLIENT_STATE_CONNECTING = 1,
    NGCP2_CLIENT_STATE_CONNECTED = 2,
    NGCP2_CLIENT_STATE_DISCONNECTING = 3,
};

enum : int {
    NGCP2_CLIENT_REQUEST_STATE_INACTIVE = 0,
    NGCP2_CLIENT_REQUEST_STATE_ACTIVE = 1,
};

enum : uint32_t {
    NGCP2_CLIENT_EVENT_STATE_CHANGED = 1,
    NGCP2_CLIENT_EVENT_DISCONNECTED = 2,
    NGCP2_CLIENT_EVENT_RESPONSE = 4,
    NGCP2_CLIENT_EVENT_MESSAGE = 8,
};

// Valid only during the callback.
struct ngcp2_client_event_info {
    uint32_t flags;
    ngcp2_client_request* request; // or NULL
    const ngcp2_message* message;  // a response or event in the receive buffer, or NULL
    int error;
};

typedef void (*ngcp2_client_event_fn)(ngcp2_client* client, const ngcp2_client_event_info* info);

// NULL when loop mode is asked of an env without event loop, or when memory runs out. A request
// limit of 0 means 1.
ngcp2_client* ngcp2_client_new(zup_env* env, int loop_mode, int header_version, uint16_t request_limit);
void ngcp2_client_delete(ngcp2_client* client);
// Binds the caller's socket (never closed here). Without a client id: device id zero and the
// socket's local port as process id. In loop mode the socket is registered for reads.
[[nodiscard]] zup_error_t ngcp2_client_initialise(ngcp2_client* client, const orvik_instance_id* client_id,
                                                  zup_socket_t socket, int connect_required, int disconnect_waits,
                                                  const zup_sockaddr* server_address);
[[nodiscard]] zup_error_t ngcp2_client_set_keepalives(ngcp2_client* client, uint16_t message_version,
                                                      const zup_utime* send_interval, const zup_utime* recv_timeout);
// Unhooks the socket and timers from the loop; socket -1 and sequence counter 0. State, flags
// and slots are left as they are.
void ngcp2_client_terminate(ngcp2_client* client);

int ngcp2_client_get_state(const ngcp2_client* client);
void* ngcp2_client_get_context(const ngcp2_client* client);
void ngcp2_client_set_context(ngcp2_client* client, void* context);
ngcp2_client_event_fn ngcp2_client_get_event_cb(const ngcp2_client* client);
void ngcp2_client_set_event_cb(ngcp2_client* client, ngcp2_client_event_fn fn);
uint16_t ngcp2_client_get_request_limit(const ngcp2_client* client);
uint16_t ngcp2_client_num_requests_pending(const ngcp2_client* client);
int ngcp2_client_is_sleeping(const ngcp2_client* client);
// INVALIDSTATE unless DISCONNECTED; the caller must have released its requests.
[[nodiscard]] zup_error_t ngcp2_client_set_request_limit(ngcp2_client* client, uint16_t limit);
// While sleeping, silence does not disconnect.
void ngcp2_client_set_sleeping(ngcp2_client* client, int sleeping);

// The lowest inactive slot made active; NOBUFS when every slot is active.
[[nodiscard]] zup_error_t ngcp2_client_allocate_request(ngcp2_client* client, ngcp2_client_request** request);
ngcp2_client_request* ngcp2_client_request_at_index(ngcp2_client* client, uint16_t i);
void ngcp2_client_request_release(ngcp2_client_request* request);
void ngcp2_client_request_cancel(ngcp2_client_request* request);
uint16_t ngcp2_client_request_get_index(const ngcp2_client_request* request);
int ngcp2_client_request_is_active(const ngcp2_client_request* request);
ngcp2_message* ngcp2_client_request_get_message(ngcp2_client_request* request);
const ngcp2_message* ngcp2_client_request_get_const_message(const ngcp2_client_request* request);
// Checks the connection rules, sends, and moves the state for Connect and Disconnect.
[[nodiscard]] zup_error_t ngcp2_client_request_send(ngcp2_client_request* request);
// Gives the message the next sequence number and sends its first size bytes.
[[nodiscard]] zup_error_t ngcp2_client_send_message(ngcp2_client* client, ngcp2_message* message);

// Reads every waiting datagram. CONNRESET when the host refused our datagrams (the client is then
// DISCONNECTED), another receive error as it came. Loop-less, next (when given) gets the time the
// owner must call again, or zero.
[[nodiscard]] zup_error_t ngcp2_client_process(ngcp2_client* client, zup_utime* next);
[[nodiscard]] zup_error_t ngcp2_client_get_next_action_time(const ngcp2_client* client, zup_utime* time);
