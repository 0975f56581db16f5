#pragma once
// Transmit flows of a routing device: the table the device fills from transmit-flow query
// replies (records lent through counted handles of kind 1), and configurations with which a
// caller creates a flow or replaces a manual flow's channels; a successful commit consumes the
// configuration. Records lie in blocks that never move (nr_flow_table), so a handle stays valid
// while the table grows; clearing the table takes every record's handle away.
#include "routing/src/nr_device.h"
#include "routing/src/nr_flow_table.h"
#include "routing/src/nr_handle.h"

#include <cstdint>

using nr_txflow_address = nr_flow_address;

struct nr_txflow {
    nr_handle* handle;
    nr_device* device;
    uint16_t id;
    uint16_t flags; // 0x01 made by the device, 0x02 persistent, 0x10 not advertised
    uint16_t num_slots;
    uint16_t num_addresses;
    uint16_t flow_class; // 1 normal, 2 AES67, 0 other
    uint64_t aes67_session_id;
    uint32_t aes67_origin;
    uint32_t aes67_media_clock_offset;
    char name[NR_DEVICE_NAME_SIZE];
    char dest_device[NR_DEVICE_NAME_SIZE];
    char dest_flow[NR_DEVICE_NAME_SIZE];
    uint32_t samplerate;
    uint16_t encoding;
    uint16_t fpp;
    uint32_t latency_ns;
    nr_txchannel** slots; // the table's maximum slots
    nr_txflow_address* addresses;
};

struct nr_txflows {
    nr_device* device;
    nr_flow_table table; // of nr_txflow
    uint16_t max_slots;
};

enum : uint32_t {
    NR_TXFLOW_CONFIG_NEW = 1,
    NR_TXFLOW_CONFIG_REPLACE = 2,
};

struct nr_txflow_config {
    uint32_t kind;
    nr_device* device;
    uint16_t id;
    uint16_t flags;
    uint16_t num_slots;
    uint16_t num_interfaces;
    uint16_t flow_class;
    char name[NR_DEVICE_NAME_SIZE];
    uint32_t samplerate;
    uint16_t encoding;
    uint16_t fpp;
    uint32_t latency_ns;
    nr_txchannel** slots;
    nr_txflow_address* addresses;
};

// ---- The table (used by the device) --------------------------------------------------------------

nr_txflows* nr_txflows_new(nr_device* device, nr_handles* handles, uint16_t max_slots);
void nr_txflows_delete(nr_txflows* flows);
void nr_txflows_clear(nr_txflows* flows);
uint16_t nr_txflows_num_flows(const nr_txflows* flows);
// INVALIDPARAMETER past the count, 0x101 when no handle is free.
zup_error_t nr_txflows_flow_at_index(nr_txflows* flows, uint16_t index, nr_handle** handle);
// NOTFOUND, 0x101.
zup_error_t nr_txflows_flow_with_id(nr_txflows* flows, uint16_t id, nr_handle** handle);
struct crcp_204_tx_bundle;
// Adds or updates the record of one bundle of a query reply. NOMEMORY (growth also sets the
// device ERROR "AddTxFlow: No Memory"); a bundle with more channels than the maximum slots sets
// the device ERROR with 0x140 ("AddTxFlow: NumSlots > MaxSlots").
zup_error_t nr_txflows_add_flow_internal(nr_txflows* flows, const crcp_204_tx_bundle* bundle,
                                         const ngcp_packet* packet);

// The record a held transmit flow handle names; NULL for a NULL, foreign or stale handle.
const nr_txflow* nr_txflow_record(const nr_handle* handle);

// ---- Accessors (0x100 for a NULL, foreign or stale handle) ---------------------------------------

zup_error_t nr_txflow_get_id(const nr_handle* handle, uint16_t* id);
zup_error_t nr_txflow_get_name(const nr_handle* handle, const char** name);
zup_error_t nr_txflow_is_manual(const nr_handle* handle, int* manual);
zup_error_t nr_txflow_is_persistent(const nr_handle* handle, int* persistent);
zup_error_t nr_txflow_is_advertised(const nr_handle* handle, int* advertised);
zup_error_t nr_txflow_get_format(const nr_handle* handle, uint32_t* samplerate, uint16_t* encoding);
zup_error_t nr_txflow_get_latency_us(const nr_handle* handle, uint32_t* latency_us);
zup_error_t nr_txflow_get_fpp(const nr_handle* handle, uint16_t* fpp);
zup_error_t nr_txflow_get_destination(const nr_handle* handle, const char** device_name, const char** flow_name);
zup_error_t nr_txflow_num_slots(const nr_handle* handle, uint16_t* count);
zup_error_t nr_txflow_channel_at_slot(const nr_handle* handle, uint16_t slot, nr_txchannel** channel);
zup_error_t nr_txflow_num_interfaces(const nr_handle* handle, uint16_t* count);
zup_error_t nr_txflow_address_at_index(const nr_handle* handle, uint16_t index, nr_txflow_address* address);
zup_error_t nr_txflow_get_flow_class(const nr_handle* handle, uint16_t* flow_class);
zup_error_t nr_txflow_get_aes67_media_clock_offset(const nr_handle* handle, uint32_t* offset);
zup_error_t nr_txflow_get_aes67_sdp_origin_addr(const nr_handle* handle, uint32_t* address);
zup_error_t nr_txflow_get_aes67_sdp_session_id(const nr_handle* handle, uint64_t* session_id);
zup_error_t nr_txflow_release(nr_handle** handle);

// ---- Changes -------------------------------------------------------------------------------------

// Manual flows only (else INVALIDPARAMETER); releases the handle once sent.
[[nodiscard]] zup_error_t nr_txflow_delete(nr_handle** handle, nr_device_request_fn callback, nr_request_id* id);
[[nodiscard]] zup_error_t nr_txflow_replace_channels(const nr_handle* handle, nr_txflow_config** config);
// Slot count 1..the device's maximum transmit flow slots, else INVALIDPARAMETER.
[[nodiscard]] zup_error_t nr_txflow_config_new(nr_device* device, uint16_t id, uint16_t num_slots,
                                               nr_txflow_config** config);
[[nodiscard]] zup_error_t nr_txflow_config_new_aes67_multicast(nr_device* device, uint16_t id, uint16_t num_slots,
                                                               nr_txflow_config** config);
void nr_txflow_config_discard(nr_txflow_config* config);
zup_error_t nr_txflow_config_set_name(nr_txflow_config* config, const char* name);
const char* nr_txflow_config_get_name(const nr_txflow_config* config);
zup_error_t nr_txflow_config_set_samplerate(nr_txflow_config* config, uint32_t samplerate);
zup_error_t nr_txflow_config_set_encoding(nr_txflow_config* config, uint16_t encoding);
zup_error_t nr_txflow_config_set_latency_us(nr_txflow_config* config, uint32_t latency_us);
zup_error_t nr_txflow_config_set_fpp(nr_txflow_config* config, uint16_t fpp);
// New flows only (else INVALIDSTATE).
zup_error_t nr_txflow_config_set_advertised(nr_txflow_config* config, int advertised);
zup_error_t nr_txflow_config_set_persistent(nr_txflow_config* config, int persistent);
zup_error_t nr_txflow_config_set_flow_class(nr_txflow_config* config, uint16_t flow_class);
uint16_t nr_txflow_config_num_slots(const nr_txflow_config* config);
nr_txchannel* nr_txflow_config_channel_at_slot(const nr_txflow_config* config, uint16_t slot);
// A channel occupies at most one slot: it leaves every other slot.
zup_error_t nr_txflow_config_add_channel(nr_txflow_config* config, nr_txchannel* channel, uint16_t slot);
zup_error_t nr_txflow_config_remove_channel(nr_txflow_config* config, const nr_txchannel* channel);
zup_error_t nr_txflow_config_set_channel_at_slot(nr_txflow_config* config, uint16_t slot, nr_txchannel* channel);
// NULL keeps the interface's address and sets its port 0.
zup_error_t nr_txflow_config_set_address(nr_txflow_config* config, uint16_t interface_index,
                                         const nr_txflow_address* address);
// Sends the change; on success the configuration is freed and TXFLOWS marked stale. A message that
// cannot be built whole is not sent (MSGSIZE) and the configuration stays with the caller.
[[nodiscard]] zup_error_t nr_txflow_config_commit(nr_txflow_config* config, nr_device_request_fn callback,
                                                  nr_request_id* id);
