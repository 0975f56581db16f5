#pragma once
// One routing device: the client of one device's routing service (the host's local service over
// a unix socket or 127.0.0.1, or a device on the network found by DNS-SD). It belongs to a device
// set (nr_devices), which owns the sockets, request slots and seqnums; the device owns its
// addresses, channels, labels and capability values and a small state machine:
//
//   RESOLVING -> RESOLVED -> QUERYING -> ACTIVE, and ERROR from anywhere (nothing leaves ERROR).
//
// Every request is asynchronous: an operation builds one crcp request, sends it and returns its
// id; the reply comes back through the set's processing (nr_device_handle_response), updates the
// device and completes the request (completion callback). Changes of the device's data are
// reported through one change callback per reply, after the completions. Single-threaded; a
// callback must not close the device it is called for.
//
// A reply counts only when its sender equals one of the device's addresses whole (IPv4 address
// and port, or unix path); any other is logged and dropped, the request still pending.
#include "common/orvik_formats.h"
#include "common/orvik_sockets.h"
#include "common/orvik_version.h"
#include "env/zup_env.h"
#include "env/zup_interface_list.h"
#include "eventloop/zup_list.h"
#include "routing/libs/lib_ngcp/ngcp.h"
#include "socket/zup_sockaddr.h"

#include <cstdint>

struct nr_devices;
struct nr_device_addresses;
struct nr_device;
struct nr_txchannel;
struct nr_rxchannel;
struct nr_txlabel;
struct nr_txflows;
struct nr_rxflows;
struct nrm_rxflow_memory;

typedef void* nr_request_id;
#define ORVIK_NULL_REQUEST_ID nullptr

enum nr_device_state : uint32_t {
    NR_DEVICE_STATE_ERROR = 0,
    NR_DEVICE_STATE_RESOLVING = 1,
    NR_DEVICE_STATE_RESOLVED = 2,
    NR_DEVICE_STATE_QUERYING = 3,
    NR_DEVICE_STATE_ACTIVE = 4,
};

enum nr_device_component : uint32_t {
    NR_DEVICE_COMPONENT_TXCHANNELS = 0,
    NR_DEVICE_COMPONENT_RXCHANNELS = 1,
    NR_DEVICE_COMPONENT_TXLABELS = 2,
    NR_DEVICE_COMPONENT_TXFLOWS = 3,
    NR_DEVICE_COMPONENT_RXFLOWS = 4,
    NR_DEVICE_COMPONENT_PROPERTIES = 5,
    NR_DEVICE_COMPONENT_NAME = 6,
    NR_DEVICE_COMPONENT_COUNT = 7,
};

enum : uint32_t {
    NR_DEVICE_CHANGE_TXCHANNELS = 0x1,
    NR_DEVICE_CHANGE_RXCHANNELS = 0x2,
    NR_DEVICE_CHANGE_TXLABELS = 0x4,
    NR_DEVICE_CHANGE_TXFLOWS = 0x8,
    NR_DEVICE_CHANGE_RXFLOWS = 0x10,
    NR_DEVICE_CHANGE_PROPERTIES = 0x20,
    NR_DEVICE_CHANGE_NAME = 0x40,
    NR_DEVICE_CHANGE_STATE = 0x80,
    NR_DEVICE_CHANGE_STALE = 0x100,
    NR_DEVICE_CHANGE_STATUS = 0x200,
    NR_DEVICE_CHANGE_ADDRESSES = 0x400,
    NR_DEVICE_CHANGE_RXFLOW_ERROR_FLAGS = 0x800,
    NR_DEVICE_CHANGE_RXFLOW_EARLY_PACKETS = 0x1000,
    NR_DEVICE_CHANGE_RXFLOW_LATE_PACKETS = 0x2000,
    NR_DEVICE_CHANGE_RXFLOW_DROPPED_PACKETS = 0x4000,
    NR_DEVICE_CHANGE_RXFLOW_OUT_OF_ORDER_PACKETS = 0x8000,
    NR_DEVICE_CHANGE_RXFLOW_MAX_LATENCY = 0x10000,
};

enum : uint32_t {
    NR_DEVICE_STATUS_NAME_CONFLICT = 0x1,
    NR_DEVICE_STATUS_NO_ROUTING = 0x2,
    NR_DEVICE_STATUS_LOCKDOWN = 0x4,
};

enum : uint32_t {
    NR_DEVICE_CAPABILITY_CAN_RENAME = 0x1,
    NR_DEVICE_CAPABILITY_IDENTITY_QUERY = 0x100,
    NR_DEVICE_CAPABILITY_SIGNAL_REFLEVELS = 0x200,
};

// Capability query steps still to send after the node query.
enum : uint32_t {
    NR_DEVICE_QUERY_PROP_AVAIL = 0x1,
    NR_DEVICE_QUERY_NAMES = 0x2,
};

constexpr uint16_t k_crcp_default_port = 4440;
#define k_crcp_default_socket_path "/tmp/crcp"

#define NR_DEVICE_CONNECT_NAME_SIZE 40
#define NR_DEVICE_NAME_SIZE         32
#define NR_DEVICE_ACTION_SIZE       128
#define NR_DEVICE_ERROR_FIELDS      5
#define NR_DEVICE_PROPERTY_COUNT    16
#define NR_DEVICE_OPEN_SLOTS        2

typedef void (*nr_device_changed_fn)(nr_device* device, uint32_t changes);
typedef void (*nr_device_request_fn)(nr_device* device, nr_request_id id, uint32_t result);

struct nr_device_error_field {
    uint32_t first;
    uint32_t second;
    uint32_t* values; // maximum receive flows x interfaces, or NULL
};

// The property values in bit order (readable and writable masks use the same bits).
struct nr_device_properties {
    uint32_t readable;
    uint32_t writable;
    uint32_t tx_latency_ns;
    uint32_t tx_latency_min_ns;
    uint16_t tx_fpp;
    uint16_t tx_fpp_suggested;
    uint32_t rx_latency_ns;
    uint32_t rx_latency_max_ns;
    uint32_t rx_latency_min_ns;
    uint32_t rx_latency_network_ns;
    uint16_t rx_fpp;
    uint16_t rx_fpp_min;
    uint16_t rx_flow_default_slots;
    char clock_subdomain_name[16];
    uint32_t network_loopback;
    uint32_t nbcp_advert_scope;
    uint32_t tx_advert_scope;
    uint32_t aes67_mcast_prefix;
};

struct nr_device {
    nr_devices* devices;
    zup_env* env;
    zup_list_node node; // in the device set's list
    void* context;
    uint32_t local;
    nr_device_changed_fn changed_callback;
    nr_device_addresses* addresses;
    uint32_t state;
    uint32_t stale[NR_DEVICE_COMPONENT_COUNT];
    orvik_version router_version;
    uint16_t protocol_version;
    uint32_t safe_mode; // the routing service advertises safe mode
    char connect_name[NR_DEVICE_CONNECT_NAME_SIZE];
    char advertised_name[NR_DEVICE_CONNECT_NAME_SIZE];
    char actual_name[NR_DEVICE_NAME_SIZE];
    char default_name[NR_DEVICE_NAME_SIZE];
    uint32_t status_flags;
    uint32_t capability_flags;
    uint16_t num_interfaces;
    uint16_t num_txchannels;
    uint16_t num_rxchannels;
    nr_txchannel** txchannels;
    nr_rxchannel** rxchannels;
    nr_txlabel* txlabels; // max_txlabels entries, or NULL
    uint16_t max_txflows;
    uint16_t max_rxflows;
    uint16_t max_txlabels;
    uint16_t txflow_slots;
    uint16_t rxflow_slots;
    nr_txflows* txflows;
    nr_rxflows* rxflows;
    uint16_t rxflow_error_flags_available;
    uint16_t rxflow_error_fields_available;
    uint32_t rxflow_error_subsecond_range;
    uint32_t rxflow_error_flags_pair[2];
    uint16_t* rxflow_error_flags;
    nr_device_error_field rxflow_error_fields[NR_DEVICE_ERROR_FIELDS];
    nr_device_properties properties;
    uint16_t unicast_port_min;
    uint16_t unicast_port_max;
    nrm_rxflow_memory* rxflow_memory;
    uint32_t collecting;
    uint32_t pending_changes;
    uint32_t query_steps;
    zup_error_t error;
    char action[NR_DEVICE_ACTION_SIZE];
};

// How to open a device: a name to resolve, fixed addresses or interfaces (two slots each).
enum : uint32_t {
    NR_DEVICE_OPEN_ADDRESSES = 0x1,
    NR_DEVICE_OPEN_INTERFACES = 0x2,
};
struct nr_device_open_address {
    uint32_t address; // IPv4, network order; 0 = none
    uint16_t port;    // host order; 0 = 4440
};
struct nr_device_open_config {
    const char* name;
    uint32_t count;
    uint32_t mode;
    zup_interface_identifier interfaces[NR_DEVICE_OPEN_SLOTS];
    nr_device_open_address addresses[NR_DEVICE_OPEN_SLOTS];
};

// Batch items (the caller keeps the array alive until the request completes).
struct nr_device_subscription {
    uint16_t rxchannel_id;
    char tx_channel_name[NR_DEVICE_NAME_SIZE];
    char tx_device_name[NR_DEVICE_NAME_SIZE]; // both names empty: unsubscribe
};
struct nr_device_txlabel_item {
    uint16_t label_id;   // 0 = a new label
    uint16_t channel_id; // 0 = none
    char name[NR_DEVICE_NAME_SIZE];
};
struct nr_device_rxlabel_item {
    uint16_t channel_id;
    char name[NR_DEVICE_NAME_SIZE]; // empty = default name
};
struct nr_device_txflow_item {
    uint16_t flow_id;
    uint16_t num_slots; // 0 = delete the flow
    uint16_t slots[16]; // transmit channel ids, 0 = empty slot
};

struct nr_device_inet_address {
    uint32_t address; // network order
    uint16_t port;
};

// ---- Opening and closing -------------------------------------------------------------------------

// The local routing service on "/tmp/crcp".
[[nodiscard]] zup_error_t nr_device_open_local(nr_devices* devices, nr_device** device);
// A unix path ("/tmp/crcp" when NULL or empty); version 0 means 0x271E.
[[nodiscard]] zup_error_t nr_device_open_path(nr_devices* devices, const char* path, uint16_t version,
                                              nr_device** device);
// 127.0.0.1 on port (0 = 4440).
[[nodiscard]] zup_error_t nr_device_open_local_extended(nr_devices* devices, uint16_t port, uint16_t version,
                                                        nr_device** device);
// Always NOTSUPPORTED.
[[nodiscard]] zup_error_t nr_device_open_local_on_port(nr_devices* devices, uint16_t port, nr_device** device);
[[nodiscard]] zup_error_t nr_device_open_local_sockaddr(nr_devices* devices, const zup_sockaddr* address,
                                                        uint16_t version, nr_device** device);
[[nodiscard]] zup_error_t nr_device_open_remote(nr_devices* devices, const char* name, nr_device** device);
[[nodiscard]] zup_error_t nr_device_open_remote_on_interface(nr_devices* devices, const char* name,
                                                             uint32_t interface_index, nr_device** device);
[[nodiscard]] zup_error_t nr_device_open_remote_on_interfaces(nr_devices* devices, const char* name, uint32_t n,
                                                              const uint32_t* interface_indexes, nr_device** device);
// Only entries whose bit is set in mask; INVALIDPARAMETER when none is.
[[nodiscard]] zup_error_t nr_device_open_remote_on_interfaces_extended(nr_devices* devices, const char* name,
                                                                       uint32_t n, const uint32_t* interface_indexes,
                                                                       uint32_t mask, nr_device** device);
[[nodiscard]] zup_error_t nr_device_open_addresses(nr_devices* devices, uint32_t n, const uint32_t* addresses,
                                                   nr_device** device);
[[nodiscard]] zup_error_t nr_device_open_addresses_ports(nr_devices* devices, uint32_t n, const uint32_t* addresses,
                                                         const uint16_t* ports, nr_device** device);
// NOTFOUND when neither an address nor a resolution could start (nothing stays allocated).
[[nodiscard]] zup_error_t nr_device_open_with_config(nr_devices* devices, const nr_device_open_config* config,
                                                     nr_device** device);
nr_device_open_config* nr_device_open_config_new(const char* name);
void nr_device_open_config_free(nr_device_open_config* config);
void nr_device_open_config_init(nr_device_open_config* config, const char* name);
void nr_device_open_config_enable_interface_by_index(nr_device_open_config* config, uint32_t slot, uint32_t index);
void nr_device_open_config_enable_interface_by_name(nr_device_open_config* config, uint32_t slot, const char* name);
void nr_device_open_config_enable_address(nr_device_open_config* config, uint32_t slot, uint32_t address,
                                          uint16_t port);

// A device record of this set with an address list of address_count entries (1 or 2), linked into
// the set, state RESOLVED, protocol version 0x271E; the addresses are the caller's to set.
// NOMEMORY (nothing stays allocated), INVALIDPARAMETER.
[[nodiscard]] zup_error_t nr_device_new_record(nr_devices* devices, uint32_t address_count, const char* connect_name,
                                               nr_device** device);
// Unlinks the device (its requests freed without callbacks), stops its resolution, frees it and
// everything it owns.
void nr_device_close(nr_device* device);

// ---- Identity, state and versions ----------------------------------------------------------------

// A local device: its actual name (NULL when empty); a remote one: advertised, else actual, else
// connect name (NULL when all are empty).
const char* nr_device_get_name(const nr_device* device);
const char* nr_device_get_actual_name(const nr_device* device);
// The advertised name when set, else the actual name (NULL when empty).
const char* nr_device_get_advertised_name(const nr_device* device);
const char* nr_device_get_connect_name(const nr_device* device);
const char* nr_device_get_default_name(const nr_device* device);
int nr_device_is_local(const nr_device* device);
int nr_device_is_local_connection(const nr_device* device);
nr_devices* nr_device_get_devices(const nr_device* device);
zup_env* nr_device_get_env(const nr_device* device);
zup_list_node* nr_device_get_list_node(nr_device* device);
void nr_device_set_context(nr_device* device, void* context);
void* nr_device_get_context(const nr_device* device);
void nr_device_set_changed_callback(nr_device* device, nr_device_changed_fn callback);
nr_device_changed_fn nr_device_get_changed_callback(const nr_device* device);

uint32_t nr_device_get_state(const nr_device* device);
zup_error_t nr_device_get_error_state_error(const nr_device* device);
// NULL when empty.
const char* nr_device_get_error_state_action(const nr_device* device);
// The device's protocol version, never above 0x271E.
uint16_t nr_device_get_request_version(const nr_device* device);
// INVALIDPARAMETER for NULL, INVALIDSTATE before RESOLVED.
zup_error_t nr_device_get_protocol_version(const nr_device* device, orvik_version* version);
zup_error_t nr_device_get_zadu_version(const nr_device* device, uint32_t* version);

// Nothing when the state is the current one; else stores state, error and action (cut to 127
// characters) and reports STATE.
void nr_device_set_state(nr_device* device, uint32_t state, zup_error_t error, const char* action);
// At once, or collected while a reply or socket event is being processed.
void nr_device_fire_changes(nr_device* device, uint32_t changes);

// ---- Addresses and sockets -----------------------------------------------------------------------

// The first address (zeros when not IPv4); INVALIDPARAMETER, INVALIDSTATE before RESOLVED.
zup_error_t nr_device_get_address(const nr_device* device, nr_device_inet_address* address);
// Up to *n entries; *n becomes the number of addresses.
zup_error_t nr_device_get_addresses(const nr_device* device, uint32_t* n, nr_device_inet_address* addresses);
nr_device_addresses* nr_device_get_sockaddrs(const nr_device* device);
// The resolution's DNS-SD sockets, for the device set.
zup_error_t nr_device_get_sockets(nr_device* device, orvik_sockets* sockets);
// Ready resolution sockets: reports ADDRESSES when an address came, and RESOLVING becomes
// RESOLVED once an address is valid.
zup_error_t nr_device_process_sockets(nr_device* device, orvik_sockets* ready);

// ---- Capabilities (ACTIVE only; values are 0 in other states) ------------------------------------

uint16_t nr_device_num_interfaces(const nr_device* device);
uint16_t nr_device_num_txchannels(const nr_device* device);
uint16_t nr_device_num_rxchannels(const nr_device* device);
uint16_t nr_device_get_num_rxchannels(const nr_device* device);
uint16_t nr_device_max_txflow_slots(const nr_device* device);
uint16_t nr_device_max_rxflow_slots(const nr_device* device);
// INVALIDSTATE unless ACTIVE, VERSION below request version 0x2600.
zup_error_t nr_device_max_txflows(const nr_device* device, uint16_t* value);
zup_error_t nr_device_max_rxflows(const nr_device* device, uint16_t* value);
zup_error_t nr_device_max_txlabels(const nr_device* device, uint16_t* value);
// INVALIDPARAMETER for NULL, INVALIDSTATE unless ACTIVE.
zup_error_t nr_device_get_status_flags(const nr_device* device, uint32_t* flags);
zup_error_t nr_device_can_rename(const nr_device* device, bool* can);
int nr_device_has_signal_reference_levels(const nr_device* device);
int nr_device_supports_rx_templates(const nr_device* device);

// ---- Channels ------------------------------------------------------------------------------------

// ACTIVE only: ids 1..count, indexes 0..count-1; NULL otherwise.
nr_txchannel* nr_device_get_txchannel_by_id(const nr_device* device, uint16_t id);
nr_rxchannel* nr_device_get_rxchannel(const nr_device* device, uint16_t index);
// INVALIDSTATE unless ACTIVE.
zup_error_t nr_device_get_txchannels(const nr_device* device, uint16_t* count, nr_txchannel*** channels);
zup_error_t nr_device_get_rxchannels(const nr_device* device, uint16_t* count, nr_rxchannel*** channels);
// No state test; NULL outside the range.
nr_txchannel* nr_device_txchannel_at_index(const nr_device* device, uint16_t index);
nr_rxchannel* nr_device_rxchannel_at_index(const nr_device* device, uint16_t index);
nr_txchannel* nr_device_txchannel_with_id(const nr_device* device, uint16_t id);
nr_rxchannel* nr_device_rxchannel_with_id(const nr_device* device, uint16_t id);

// ---- Stale components ----------------------------------------------------------------------------

// Marks the component (and, on an ACTIVE device, its items) stale; reports STALE on a change.
void nr_device_mark_component_stale(nr_device* device, uint32_t component);
// The inner form used by the channel, label and flow objects.
void nr_device_mark_component_stale_inner(nr_device* device, uint32_t component, int mark_items, int changed);
void nr_device_clear_component_stale(nr_device* device, uint32_t component);
int nr_device_is_component_stale(const nr_device* device, uint32_t component);

// ---- Requests ------------------------------------------------------------------------------------

// Opcode 0x0000; its reply completes with 0.
[[nodiscard]] zup_error_t nr_device_ping(nr_device* device, nr_device_request_fn callback, nr_request_id* id);
// Opcode 0x1F12 with no request waiting; the device goes to ERROR "Device was reset".
[[nodiscard]] zup_error_t nr_device_reset(nr_device* device);
// The node query, then PROP_AVAIL and NAMES on the same request. INVALIDSTATE before RESOLVED.
[[nodiscard]] zup_error_t nr_device_query_capabilities(nr_device* device, nr_device_request_fn callback,
                                                       nr_request_id* id);
// The NAMES query on its own. INVALIDSTATE before RESOLVED.
[[nodiscard]] zup_error_t nr_device_update_name(nr_device* device, nr_device_request_fn callback, nr_request_id* id);
// Reads a stale component (0..5); with nothing to send returns 0 and a NULL id, and no callback
// follows. INVALIDSTATE unless ACTIVE, INVALIDPARAMETER for another component.
[[nodiscard]] zup_error_t nr_device_update_component(nr_device* device, nr_device_request_fn callback,
                                                     nr_request_id* id, uint32_t component);
int nr_device_is_request_active(nr_device* device, nr_request_id id);
// Frees the request without calling its callback.
zup_error_t nr_device_cancel_request(nr_device* device, nr_request_id id);

// A request head with the request version, seqnum 0 and the opcode.
void nr_device_init_packet(const nr_device* device, ngcp_packet_buf* buf, uint16_t opcode);
// A reply matched to one of this device's requests by the device set.
void nr_device_handle_response(nr_device* device, nr_request_id id, const zup_sockaddr* source,
                               const ngcp_packet* reply);
