#pragma once
// A read-only TFTP server (RFC 1350, octet mode) on an SDK environment's event loop. The server
// listens on one datagram socket; every accepted read request becomes a zup_tftp_server_request
// with a socket of its own (the client sees a new port) that sends the file in 512-byte blocks,
// resends an unanswered block once after the retry timeout and ends a silent transfer after the
// abort timeout with TIMEDOUT (defaults 2 s and 5 s, on the SDK clock).
//
// Outside input never leaves the root: an absolute name, a ".." component, a backslash or a
// control byte is refused as ACCES (ERROR code 2) where the file would be opened. A request
// listens only to its client's address and port: another sender gets ERROR code 5 (unless it
// sent an ERROR, which is never answered) and changes nothing. A read request repeated by the client of a transfer still SENDING is a retransmission
// and is dropped. A read error ends the transfer with an error datagram, never with a short block
// that would look like the end of the file. The ACK of the short last block completes the
// transfer also when its number wrapped to 0.
//
// The owner hears of each new request (accept callback, non-zero accepts; NULL accepts all) and
// of each state change and acknowledged block (event callback, request in its new state). A
// request in COMPLETED or ERROR stays listed, socket and file closed, until the owner releases
// it, which it may do from inside its callbacks. Single-threaded: everything runs on the thread
// that runs the environment's loop.
#include "env/zup_env.h"
#include "socket/zup_sockaddr.h"
#include "socket/zup_time.h"
#include "tftp/zup_tftp_message.h"

#include <cstddef>
#include <cstdint>

#define ZUP_TFTP_ROOT_SIZE    4096 // 4095 characters and the terminator
#define ZUP_TFTP_DEFAULT_PORT 69

inline constexpr zup_utime ZUP_TFTP_DEFAULT_RETRY_TIMEOUT{2, 0};
inline constexpr zup_utime ZUP_TFTP_DEFAULT_ABORT_TIMEOUT{5, 0};

enum zup_tftp_request_state : int {
    ZUP_TFTP_REQUEST_STATE_NONE = 0,
    ZUP_TFTP_REQUEST_STATE_SENDING = 1,
    ZUP_TFTP_REQUEST_STATE_COMPLETED = 2,
    ZUP_TFTP_REQUEST_STATE_ERROR = 3,
};

struct zup_tftp_server;
struct zup_tftp_server_request;

typedef int (*zup_tftp_server_request_accept_fn)(zup_tftp_server_request* request);
typedef void (*zup_tftp_server_request_event_fn)(zup_tftp_server_request* request);

zup_tftp_server* zup_tftp_server__new(zup_env* env);
// INVALIDPARAMETER for a NULL server or root, an empty root or one of 4096 characters or more.
// address NULL: any IPv4 address, port 69; timeouts NULL: the defaults. A bind or registration
// failure terminates the server and is returned.
[[nodiscard]] zup_error_t zup_tftp_server__init(zup_tftp_server* server, const zup_sockaddr* address,
                                                const zup_utime* retry_timeout, const zup_utime* abort_timeout,
                                                const char* root);
void zup_tftp_server__set_request_accept_callback(zup_tftp_server* server, zup_tftp_server_request_accept_fn fn);
void zup_tftp_server__set_request_event_callback(zup_tftp_server* server, zup_tftp_server_request_event_fn fn);
void zup_tftp_server__set_context(zup_tftp_server* server, void* context);
void* zup_tftp_server__get_context(const zup_tftp_server* server);
// Drops that percentage of received datagrams and reports that percentage of sends as done
// without sending (0: off). For tests of the retry paths.
void zup_tftp_server__set_simulated_failure_probability(zup_tftp_server* server, uint32_t percent);
// The address the listening socket is bound to (port 0 asked: the port it got).
[[nodiscard]] zup_error_t zup_tftp_server__get_address(const zup_tftp_server* server, zup_sockaddr* address);
// Releases every request, first to last, then closes the listening socket.
void zup_tftp_server__terminate(zup_tftp_server* server);
void zup_tftp_server__delete(zup_tftp_server* server);

void* zup_tftp_server_request__get_context(const zup_tftp_server_request* request);
void zup_tftp_server_request__set_context(zup_tftp_server_request* request, void* context);
zup_tftp_server* zup_tftp_server_request__get_server(const zup_tftp_server_request* request);
uint32_t zup_tftp_server_request__get_type(const zup_tftp_server_request* request);
// The name as received.
const char* zup_tftp_server_request__get_filename(const zup_tftp_server_request* request);
const zup_sockaddr* zup_tftp_server_request__get_client_addr(const zup_tftp_server_request* request);
const zup_sockaddr* zup_tftp_server_request__get_server_addr(const zup_tftp_server_request* request);
int zup_tftp_server_request__get_state(const zup_tftp_server_request* request);
zup_error_t zup_tftp_server_request__get_error(const zup_tftp_server_request* request);
// Bytes in acknowledged blocks.
uint32_t zup_tftp_server_request__num_bytes_transferred(const zup_tftp_server_request* request);
// Stops it and frees it; inside one of its own callbacks the freeing waits until that returns.
void zup_tftp_server_request__release(zup_tftp_server_request* request);

// True when a requested name stays inside the root: not empty, not absolute, no ".." component,
// no backslash, no control byte.
bool zup_tftp_name_stays_inside(const char* name);
// The file a requested name opens: root, "/" and the name. ACCES for a name that would leave the
// root, INVALIDDATA when the path does not fit in size bytes.
[[nodiscard]] zup_error_t zup_tftp_path_of(const char* root, const char* name, char* path, size_t size);
