#pragma once
// The routing device record: one device's routing service as the device set and the address
// resolution see it (its set, addresses, state, names and versions, change reporting), the
// socket calls the device set makes, and the reply handler that completes a request with the
// mapped status of its reply. The device client's operations build on this record.
#include "common/orvik_sockets.h"
#include "common/orvik_version.h"
#include "env/zup_env.h"
#include "eventloop/zup_list.h"
#include "routing/libs/lib_ngcp/ngcp.h"
#include "socket/zup_sockaddr.h"

#include <cstdint>

struct nr_devices;
struct nr_device_addresses;
struct nr_device;

typedef void* nr_request_id;
#define ORVIK_NULL_REQUEST_ID nullptr

enum nr_device_state : uint32_t {
    NR_DEVICE_STATE_ERROR = 0,
    NR_DEVICE_STATE_RESOLVING = 1,
    NR_DEVICE_STATE_RESOLVED = 2,
    NR_DEVICE_STATE_QUERYING = 3,
    NR_DEVICE_STATE_ACTIVE = 4,
};

enum : uint32_t {
    NR_DEVICE_CHANGE_STATE = 0x80,
    NR_DEVICE_CHANGE_ADDRESSES = 0x400,
};

enum : uint16_t {
    k_crcp_default_port = 4440,
};
#define k_crcp_default_socket_path "/tmp/crcp"

#define NR_DEVICE_CONNECT_NAME_SIZE 40
#define NR_DEVICE_NAME_SIZE         32
#define NR_DEVICE_ACTION_SIZE       128

typedef void (*nr_device_changed_fn)(nr_device* device, uint32_t changes);

struct nr_device {
    nr_devices* devices;
    zup_env* env;
    zup_list_node node; // in the device set's list
    void* context;
    uint32_t local;
    nr_device_changed_fn changed_callback;
    nr_device_addresses* addresses;
    uint32_t state;
    orvik_version router_version;
    uint16_t protocol_version;
    uint32_t safe_mode; // the routing service advertises safe mode
    char connect_name[NR_DEVICE_CONNECT_NAME_SIZE];
    char advertised_name[NR_DEVICE_CONNECT_NAME_SIZE];
    char actual_name[NR_DEVICE_NAME_SIZE];
    char default_name[NR_DEVICE_NAME_SIZE];
    uint32_t collecting;
    uint32_t pending_changes;
    zup_error_t error;
    char action[NR_DEVICE_ACTION_SIZE];
};

// A device record of this set with an address list of address_count entries (1 or 2), linked into
// the set, state RESOLVED, protocol version 0x271E. NOMEMORY (nothing stays allocated),
// INVALIDPARAMETER.
[[nodiscard]] zup_error_t nr_device_new_record(nr_devices* devices, uint32_t address_count, const char* connect_name,
                                               nr_device** device);
// Unlinks the device (its requests freed without callbacks), stops its resolution, frees it.
void nr_device_close(nr_device* device);

// A local device: its actual name (NULL when empty); a remote one: advertised, else actual, else
// connect name (NULL when all are empty).
const char* nr_device_get_name(const nr_device* device);
nr_device_addresses* nr_device_get_sockaddrs(const nr_device* device);
uint32_t nr_device_get_state(const nr_device* device);
void nr_device_set_changed_callback(nr_device* device, nr_device_changed_fn callback);
// Nothing when the state is the current one; else stores state, error and action (cut to 127
// characters) and reports STATE.
void nr_device_set_state(nr_device* device, uint32_t state, zup_error_t error, const char* action);
// At once, or collected while a reply or socket event is being processed.
void nr_device_fire_changes(nr_device* device, uint32_t changes);

// The resolution's DNS-SD sockets, for the device set.
zup_error_t nr_device_get_sockets(nr_device* device, orvik_sockets* sockets);
// Ready resolution sockets: reports ADDRESSES when an address came, and RESOLVING becomes
// RESOLVED once an address is valid.
zup_error_t nr_device_process_sockets(nr_device* device, orvik_sockets* ready);
// A reply matched to one of this device's requests: a source port that matches none of the
// device's addresses completes the request with ADDRNOTAVAIL and puts the device into ERROR;
// otherwise the request completes with the reply's mapped status (0 for success and warnings).
void nr_device_handle_response(nr_device* device, nr_request_id id, const zup_sockaddr* source,
                               const ngcp_packet* reply);
