#pragma once
// Device browse: DNS-SD browsing in the domain "local" for up to six service types (devices in
// normal operation, their media channels, their control-and-monitoring service, devices in safe
// or upgrade mode, and endpoints over TCP). Every advertisement is resolved (at most a resolve
// limit at once, each with a time-out on the SDK clock), its TXT record decoded and the result
// entered into the browse tree (nb_browse_tree.h), whose changes reach the node-changed callback.
// The seventh type (0x40) listens for SAP announcements of AES67 streams (nb_browse_sap.h), which
// reach the same callback as NB_BROWSE_NODE_AES67 nodes and stay out of the tree.
//
// Starts no thread and never blocks: the owner adds the browse's sockets to its select() set
// (nb_browse_get_sockets) and hands the ready set to nb_browse_process, which also gives the
// absolute time (SDK clock) by which it wants to run again. Single-threaded.
//
// Connections: SHARED runs every operation on one DNS-SD connection, which needs a daemon that
// shares connections (version 1610100 or later); with any other daemon (Avahi reports 0) the
// default and any request for SHARED are SEPARATE: each browse and resolve has its own socket.
#include "browse/nb_browse_sap.h"
#include "browse/nb_browse_tree.h"
#include "common/orvik_sockets.h"
#include "env/zup_env.h"

#include <cstdint>

enum nb_type_index : uint32_t {
    NB_TYPE_INDEX_MEDIA_DEVICE = 0,
    NB_TYPE_INDEX_MEDIA_CHANNEL = 1,
    NB_TYPE_INDEX_CONMON_DEVICE = 2,
    NB_TYPE_INDEX_SAFE_MODE = 3,
    NB_TYPE_INDEX_UPGRADE_MODE = 4,
    NB_TYPE_INDEX_VIA_DEVICE = 5,
    NB_TYPE_INDEX_AES67_DEVICE = 6,
    NB_NUM_TYPE_INDEXES = 7,
};

enum nb_dnssd_connection_mode : int {
    NB_DNSSD_CONNECTION_MODE_DEFAULT = 0,
    NB_DNSSD_CONNECTION_MODE_SHARED = 1,
    NB_DNSSD_CONNECTION_MODE_SEPARATE = 2,
};

struct nb_resolve;
typedef struct nb_browse nb_browse;

typedef void (*nb_browse_resolved_fn)(nb_resolve* resolve, const char* host, uint16_t port, uint16_t txt_length,
                                      const unsigned char* txt);
typedef void (*nb_browse_lost_fn)(nb_browse* browse, uint32_t network, const char* name);

// One row per type index.
struct nb_index_info {
    const char* label;
    int tcp;
    const char* service; // NULL for the SAP row
    const char* regtype; // as browsed, with protocol and trailing dot
    nb_browse_resolved_fn resolved;
    nb_browse_lost_fn lost;
    uint32_t name_limit; // an instance name is accepted when shorter
};

extern const nb_index_info NB_INDEX_INFOS[NB_NUM_TYPE_INDEXES];

// The row of a reported service type (exact comparison), or NB_NUM_TYPE_INDEXES.
uint32_t nb_browse_index_for_service_name(const char* regtype);

typedef void (*nb_browse_network_changed_fn)(nb_browse* browse);
typedef void (*nb_browse_sockets_changed_fn)(nb_browse* browse);

// ---- Creation and configuration ----
[[nodiscard]] zup_error_t nb_browse_new(zup_env* env, uint32_t browse_types, nb_browse** browse);
void nb_browse_delete(nb_browse* browse);
void nb_browse_config_init_defaults(nb_browse_config* config);
[[nodiscard]] zup_error_t nb_browse_start(nb_browse* browse);
// INVALIDPARAMETER for more than two slots.
[[nodiscard]] zup_error_t nb_browse_start_config(nb_browse* browse, const nb_browse_config* config);
void nb_browse_stop(nb_browse* browse);
const nb_browse_config* nb_browse_get_config(const nb_browse* browse);
uint32_t nb_browse_num_interface_indexes(const nb_browse* browse);
uint32_t nb_browse_interface_index_at_index(const nb_browse* browse, uint32_t index);
uint32_t nb_browse_using_localhost(const nb_browse* browse);
[[nodiscard]] zup_error_t nb_browse_set_subtype(nb_browse* browse, const char* subtype);
[[nodiscard]] zup_error_t nb_browse_set_id64_filter(nb_browse* browse, const orvik_id64* id);
// SHARED where the daemon cannot share connections selects SEPARATE (logged); modes above 2 are
// INVALIDPARAMETER.
[[nodiscard]] zup_error_t nb_browse_set_dnssd_connection_mode(nb_browse* browse, int mode);
int nb_browse_dnssd_connection_mode(const nb_browse* browse);
int nb_browse_dnssd_default_connection_mode();
uint32_t nb_browse_get_min_sockets(const nb_browse* browse);
uint32_t nb_browse_get_max_sockets(const nb_browse* browse);
[[nodiscard]] zup_error_t nb_browse_set_max_sockets(nb_browse* browse, uint32_t total);
void nb_browse_set_context(nb_browse* browse, void* context);
void* nb_browse_get_context(const nb_browse* browse);
void nb_browse_set_node_changed_callback(nb_browse* browse, nb_browse_node_changed_fn fn);
void nb_browse_set_network_changed_callback(nb_browse* browse, nb_browse_network_changed_fn fn);
void nb_browse_set_sockets_changed_callback(nb_browse* browse, nb_browse_sockets_changed_fn fn);
nb_browse_node_changed_fn nb_browse_get_node_changed_callback(const nb_browse* browse);
nb_browse_network_changed_fn nb_browse_get_network_changed_callback(const nb_browse* browse);
nb_browse_sockets_changed_fn nb_browse_get_sockets_changed_callback(const nb_browse* browse);
nb_browse_network* nb_browse_get_network(const nb_browse* browse);
// The SAP part (AES67 discovery), made with the browse.
nb_browse_sap* nb_browse_get_sap(const nb_browse* browse);

// ---- Running ----
[[nodiscard]] zup_error_t nb_browse_get_sockets(const nb_browse* browse, orvik_sockets* sockets);
// ready is required (and is changed); next_timeout may be NULL: an absolute SDK-clock time, or
// {0, 0} when nothing is resolving.
[[nodiscard]] zup_error_t nb_browse_process(nb_browse* browse, orvik_sockets* ready, zup_utime* next_timeout);

// ---- Keeping the tree fresh ----
[[nodiscard]] zup_error_t nb_browse_device_reconfirm(nb_browse_device* device, uint32_t types, int with_channels);
[[nodiscard]] zup_error_t nb_browse_channel_reconfirm(nb_browse_channel* channel, int with_labels);
[[nodiscard]] zup_error_t nb_browse_label_reconfirm(nb_browse_label* label);
[[nodiscard]] zup_error_t nb_browse_reconfirm_device_on_network(nb_browse* browse, const char* device_name,
                                                                uint32_t network, uint32_t types);
[[nodiscard]] zup_error_t nb_browse_reconfirm_channel_or_label_on_network(nb_browse* browse, const char* name,
                                                                          const char* device_name, uint32_t network);
#if HALVARD_PROFILE_REFLASHER
[[nodiscard]] zup_error_t nb_browse_device_reresolve(nb_browse_device* device, uint32_t types);
[[nodiscard]] zup_error_t nb_browse_reresolve_device_on_network(nb_browse* browse, const char* device_name,
                                                                uint32_t network, uint32_t types);
#endif
