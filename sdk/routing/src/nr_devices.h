#pragma once
// The transport under every routing device of a program: the datagram sockets (UDP, and a unix
// socket for a local service), a fixed pool of request slots claimed in rotation, the sequence
// number that ties a reply to its request, the list of open devices and the handle table. Driven
// from the owner's select() loop: nr_devices_get_sockets, wait up to nr_devices_get_next_action_time,
// nr_devices_process.
//
// A reply is matched to its request by seqnum and opcode: a datagram carrying a pending seqnum with
// another opcode is dropped (logged). Every request ends: a message without a reply for
// NR_DEVICES_REPLY_TIMEOUT_S seconds is sent once more when it only reads (a query, which the
// device may answer twice without harm), else, and after that second try, the request completes
// with TIMEDOUT and its slot is free. With an event loop in the env the set keeps a timer of its
// own for this; without one the owner's nr_devices_process passes do it.
//
// A received datagram is dispatched only when its size field lies from 10 to the bytes received
// (others are logged at Debug and dropped), so reply handlers may read up to the size field.
#include "common/orvik_sockets.h"
#include "env/zup_env.h"
#include "eventloop/zup_list.h"
#include "routing/libs/lib_ngcp/ngcp.h"
#include "routing/src/nr_device.h"
#include "routing/src/nr_handle.h"
#include "socket/zup_interface.h"
#include "socket/zup_socket.h"

#include <cstdint>

struct nr_device_addresses;
struct zup_timer_event;

enum : int {
    NR_DEVICES_PROTOCOL_UNIX = 1,
    NR_DEVICES_PROTOCOL_INET = 2,
};

enum : uint32_t {
    NR_DEVICES_DEFAULT_REQUEST_LIMIT = 16,
    NR_DEVICES_RECEIVE_SIZE = 1400,
    NR_DEVICES_REPLY_TIMEOUT_S = 4,
};

typedef void (*nr_devices_sockets_changed_fn)(nr_devices* devices);
typedef void (*nr_request_callback)(nr_device* device, nr_request_id id, uint32_t result);

struct nr_request {
    uint32_t active;
    uint16_t seqnum;
    uint16_t opcode;    // of the message sent last: its reply carries the same
    uint32_t resent;    // that message went out a second time
    zup_utime deadline; // the SDK clock's time at which that message has had no reply
    nr_device* device;
    nr_request_callback callback;
    uint32_t code;
    uint32_t result;
    uint8_t batch_data[8];
    ngcp_packet_buf packet;
    uint32_t context;
};

struct nr_devices {
    zup_env* env;
    nr_handles* handles;
    void* context;
    nr_devices_sockets_changed_fn sockets_changed;
    uint32_t request_limit;
    uint32_t request_count;
    uint32_t request_next;
    nr_request* requests;
    uint16_t seqnum;
    zup_socket_t inet_socket;
    zup_socket_t unix_socket;
    zup_list devices;
    zup_interface localhost;
    uint32_t processing;
    uint32_t sockets_changed_pending;
    uint8_t receive_buffer[NR_DEVICES_RECEIVE_SIZE];
    zup_sockaddr sender;
    char error_text[513];
    zup_timer_event* timer; // with an event loop: armed for the earliest deadline
};

// NOMEMORY, or the socket's error.
[[nodiscard]] zup_error_t nr_devices_new(zup_env* env, nr_devices** devices);
// INVALIDPARAMETER for NULL, INVALIDSTATE while a device is open.
zup_error_t nr_devices_delete(nr_devices* devices);
// 1 the unix socket, 2 the UDP socket (each once); else INVALIDPARAMETER.
[[nodiscard]] zup_error_t nr_devices_enable_protocol(nr_devices* devices, int protocol);
zup_error_t nr_devices_get_sockets(nr_devices* devices, orvik_sockets* sockets);
// Receives and dispatches every pending datagram, then ends the requests whose time is up
// (nr_devices_process_timeouts); NOTCONN without the UDP socket.
zup_error_t nr_devices_process(nr_devices* devices, orvik_sockets* ready);
// Resends or ends (TIMEDOUT) every request whose message has had no reply in time.
void nr_devices_process_timeouts(nr_devices* devices);
// The earliest deadline of a pending request (SDK clock), ZUP_UTIME_ZERO when none is pending.
void nr_devices_get_next_action_time(const nr_devices* devices, zup_utime* time);
// Dispatches one datagram as received from sender (at most 1400 bytes are taken, as a receive
// would), exactly as nr_devices_process does for each datagram it reads.
void nr_devices_dispatch_datagram(nr_devices* devices, const uint8_t* bytes, size_t length, const zup_sockaddr* sender);
void nr_devices_set_sockets_changed_callback(nr_devices* devices, nr_devices_sockets_changed_fn callback);
nr_devices_sockets_changed_fn nr_devices_get_sockets_changed_callback(const nr_devices* devices);
zup_env* nr_devices_get_env(const nr_devices* devices);
nr_handles* nr_devices_get_handles(const nr_devices* devices);
const zup_interface* nr_devices_get_localhost(const nr_devices* devices);
void* nr_devices_get_context(const nr_devices* devices);
void nr_devices_set_context(nr_devices* devices, void* context);
uint32_t nr_devices_get_request_limit(const nr_devices* devices);
uint32_t nr_devices_num_requests_pending(const nr_devices* devices);
// INVALIDPARAMETER for 0, INVALIDSTATE while requests are pending, NOMEMORY keeps the old slots.
zup_error_t nr_devices_set_request_limit(nr_devices* devices, uint32_t limit);
zup_error_t nr_devices_set_num_handles(nr_devices* devices, uint32_t count);
uint32_t nr_devices_get_num_handles(const nr_devices* devices);
void nr_devices_on_device_created(nr_devices* devices, nr_device* device);
void nr_devices_on_device_deleting(nr_devices* devices, nr_device* device);
void nr_devices_on_sockets_changed(nr_devices* devices);

// NOBUFS when every slot is in use.
[[nodiscard]] zup_error_t nr_devices_allocate_request(nr_devices* devices, nr_device* device,
                                                      nr_request_callback callback, nr_request_id* id);
ngcp_packet_buf* nr_devices_get_request_packet(nr_devices* devices, nr_request_id id);
// Stamps the next seqnum and sends: on the unix socket to a device whose first address is a unix
// path, else on the UDP socket to every address (0 when one send succeeded). A unix path that a
// user other than root or this process's owns is refused with ACCES (nr_check_local_service_path).
// With an id the request's opcode and deadline are the message's.
[[nodiscard]] zup_error_t nr_devices_send_message(nr_devices* devices, nr_request_id id, ngcp_packet_buf* buf,
                                                  const nr_device_addresses* addresses);
zup_error_t nr_devices_set_request_code(nr_devices* devices, nr_request_id id, uint32_t code);
uint32_t nr_devices_get_request_code(nr_devices* devices, nr_request_id id);
// The opcode of the request's last message (0 for an unknown id).
uint16_t nr_devices_get_request_opcode(nr_devices* devices, nr_request_id id);
zup_error_t nr_devices_set_request_result(nr_devices* devices, nr_request_id id, uint32_t result);
uint8_t* nr_devices_get_batch_data(nr_devices* devices, nr_request_id id);
zup_error_t nr_devices_set_request_context(nr_devices* devices, nr_request_id id, uint32_t context);
uint32_t nr_devices_get_request_context(nr_devices* devices, nr_request_id id);
// The slot is freed first, then the callback runs with the slot's own result when it has one.
zup_error_t nr_devices_complete_request(nr_devices* devices, nr_request_id id, uint32_t result);
int nr_devices_is_request_active(nr_devices* devices, nr_request_id id);
zup_error_t nr_devices_cancel_request(nr_devices* devices, nr_request_id id);
