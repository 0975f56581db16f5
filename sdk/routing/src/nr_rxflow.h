#pragma once
// Receive flows of a routing device: the table the device fills from receive-flow and template
// query replies (records lent through counted handles of kind 2, each embedding a routing-model
// receive flow), and configurations with which a caller creates, changes or deletes manual flows
// (also AES67 multicast streams), multicast templates and unicast templates; a successful commit
// consumes the configuration. Records lie in blocks that never move (nr_flow_table), so a handle
// stays valid while the table grows; clearing the table takes every record's handle away.
#include "routing/libs/lib_crcp/crcp_rx_template.h"
#include "routing/libs/lib_crcp/crcp_util.h"
#include "routing/model/nrm_idset.h"
#include "routing/model/nrm_types.h"
#include "routing/src/nr_device.h"
#include "routing/src/nr_flow_table.h"
#include "routing/src/orvik_aes67.h"

#include <cstdint>

using nr_rxflow_address = nr_flow_address;

struct nr_rxflow {
    nr_handle* handle;
    nr_device* device;
    nrm_rxflow flow;
    nrm_rxflow_buffers buffers;
    uint32_t allocated; // the buffers exist
};

struct nr_rxflows {
    nr_device* device;
    nr_flow_table table; // of nr_rxflow
    uint16_t max_slots;
};

enum : uint32_t {
    NR_RXFLOW_CONFIG_MANUAL = 1,
    NR_RXFLOW_CONFIG_MULTICAST_TEMPLATE = 2,
    NR_RXFLOW_CONFIG_UNICAST_TEMPLATE = 3,
};

enum : uint32_t {
    NR_RXFLOW_MODIFY_NEW = 0,
    NR_RXFLOW_MODIFY_REPLACE = 1,  // a template's associations
    NR_RXFLOW_MODIFY_CHANNELS = 2, // a manual flow's channels only
};

// Manual flags of the embedded flow.
enum : uint32_t {
    NR_RXFLOW_MANUAL_LATENCY = 0x10,
    NR_RXFLOW_MANUAL_MEDIA_CLOCK_OFFSET = 0x10000,
    NR_RXFLOW_MANUAL_AES67_STREAM_ID = 0x20000,
};

// Config flags of the embedded flow.
enum : uint16_t {
    NR_RXFLOW_CONFIG_PERSISTENT = 0x1,
    NR_RXFLOW_CONFIG_FLOW_SUB = 0x2,
};

// A template's receive channels fed by one transmit channel.
struct nr_rxflow_association {
    char tx_channel_name[NR_DEVICE_NAME_SIZE];
    nrm_idset channels; // sized for the device's receive channels
};

struct nr_rxflow_config {
    uint32_t kind;
    uint32_t modify;
    nr_device* device;
    nrm_rxflow flow;
    nrm_rxflow_buffers buffers;
    uint16_t num_associations;
    nr_rxflow_association* associations;
};

// Working areas of the template commit and the template readers, one per thread (two routing
// clients on two threads must not fill each other's lists); used only within one call.
extern thread_local crcp_rx_template_chans g_crcp_channels;
extern thread_local crcp_util_labels g_crcp_labels;

// ---- The table (used by the device) --------------------------------------------------------------

nr_rxflows* nr_rxflows_new(nr_device* device, nr_handles* handles, uint16_t max_slots);
void nr_rxflows_delete(nr_rxflows* flows);
// Receive channels of AES67 flows are told to drop their flow subscription; handles lose their
// records; the count becomes 0.
void nr_rxflows_clear(nr_rxflows* flows);
uint16_t nr_rxflows_num_flows(const nr_rxflows* flows);
// INVALIDPARAMETER past the count, 0x101 when no handle is free.
zup_error_t nr_rxflows_flow_at_index(nr_rxflows* flows, uint16_t index, nr_handle** handle);
// NOTFOUND, 0x101.
zup_error_t nr_rxflows_flow_with_id(nr_rxflows* flows, uint16_t id, nr_handle** handle);
// The first flow whose slots feed the channel; NOTFOUND, 0x101.
zup_error_t nr_rxflows_flow_with_channel(nr_rxflows* flows, const nr_rxchannel* channel, nr_handle** handle);
// The latency (us) of that flow, 0 when none.
uint32_t nr_rxflows_latency_us_for_channel(const nr_rxflows* flows, const nr_rxchannel* channel);
struct crcp_204_rx_bundle;
// Adds or updates the record of one bundle of a query reply. Counts beyond the table's limits set
// the device ERROR with 0x140; a missing status block (from 0x2600) is INVALIDDATA.
zup_error_t nr_rxflows_add_flow_internal(nr_rxflows* flows, const crcp_204_rx_bundle* bundle,
                                         const ngcp_packet* packet);
// Adds or updates the record of one template read into a model flow; *record is the record.
zup_error_t nr_rxflows_add_template_internal(nr_rxflows* flows, const nrm_rxflow* templ, nr_rxflow** record);
// The record with that id, NULL when none (not lent).
nr_rxflow* nr_rxflows_record_with_id(const nr_rxflows* flows, uint16_t id);

// The record a held receive flow handle names; NULL for a NULL, foreign or stale handle.
const nr_rxflow* nr_rxflow_record(const nr_handle* handle);

// ---- Accessors (0x100 for a NULL, foreign or stale handle) ---------------------------------------

zup_error_t nr_rxflow_get_id(const nr_handle* handle, uint16_t* id);
// NULL when empty.
zup_error_t nr_rxflow_get_name(const nr_handle* handle, const char** name);
zup_error_t nr_rxflow_is_manual(const nr_handle* handle, int* manual);
zup_error_t nr_rxflow_is_persistent(const nr_handle* handle, int* persistent);
zup_error_t nr_rxflow_is_multicast_template(const nr_handle* handle, int* is_template);
zup_error_t nr_rxflow_is_unicast_template(const nr_handle* handle, int* is_template);
// NODATA when the flow has no interface addresses.
zup_error_t nr_rxflow_is_multicast(const nr_handle* handle, int* multicast);
zup_error_t nr_rxflow_get_format(const nr_handle* handle, uint32_t* samplerate, uint16_t* encoding);
zup_error_t nr_rxflow_get_tx_device_name(const nr_handle* handle, const char** name);
zup_error_t nr_rxflow_get_tx_flow_name(const nr_handle* handle, const char** name);
zup_error_t nr_rxflow_get_latency_us(const nr_handle* handle, uint32_t* latency_us);
zup_error_t nr_rxflow_get_flow_class(const nr_handle* handle, uint16_t* flow_class);
// VERSION below request version 0x2600.
zup_error_t nr_rxflow_get_connections_active(const nr_handle* handle, uint16_t* bits);
zup_error_t nr_rxflow_num_slots(const nr_handle* handle, uint16_t* count);
zup_error_t nr_rxflow_num_slot_channels(const nr_handle* handle, uint16_t slot, uint16_t* count);
zup_error_t nr_rxflow_slot_channel_at_index(const nr_handle* handle, uint16_t slot, uint16_t index,
                                            nr_rxchannel** channel);
zup_error_t nr_rxflow_num_interfaces(const nr_handle* handle, uint16_t* count);
zup_error_t nr_rxflow_address_at_index(const nr_handle* handle, uint16_t index, nr_rxflow_address* address);
// The device's receive-flow error statistics of this flow on one interface, and the array's pair of
// values from the last reply (two entries, when given); NODATA when the device keeps none.
zup_error_t nr_rxflow_get_error_flags(const nr_handle* handle, uint16_t interface_index, uint16_t* flags,
                                      uint32_t* pair);
zup_error_t nr_rxflow_get_error_field_uint32(const nr_handle* handle, uint16_t interface_index, uint32_t field,
                                             uint32_t* value, uint32_t* pair);
zup_error_t nr_rxflow_get_aes67_media_clock_offset(const nr_handle* handle, uint32_t* offset);
zup_error_t nr_rxflow_get_aes67_sdp_session_id(const nr_handle* handle, uint64_t* session_id);
zup_error_t nr_rxflow_get_aes67_sdp_origin_addr(const nr_handle* handle, uint32_t* address);
zup_error_t nr_rxflow_release(nr_handle** handle);

// ---- Changes -------------------------------------------------------------------------------------

// Flows the device made for subscriptions cannot be deleted (INVALIDPARAMETER); releases the
// handle once sent.
[[nodiscard]] zup_error_t nr_rxflow_delete(nr_handle** handle, nr_device_request_fn callback, nr_request_id* id);
// A manual configuration (or any on a device below request version 0x2700) goes as one receive
// bundle, a template as a template message. Validation failures of a bundle (VERSION, an AES67
// stream without its clock offset and stream id) free the configuration; other failures leave it
// with the caller. A message that cannot be built whole is not sent.
[[nodiscard]] zup_error_t nr_rxflow_config_commit(nr_rxflow_config* config, nr_device_request_fn callback,
                                                  nr_request_id* id);

[[nodiscard]] zup_error_t nr_rxflow_config_new_manual(nr_device* device, uint16_t id, uint16_t num_slots,
                                                      nr_rxflow_config** config);
[[nodiscard]] zup_error_t nr_rxflow_config_new_aes67_multicast(nr_device* device, uint16_t id, uint16_t num_slots,
                                                               nr_rxflow_config** config);
[[nodiscard]] zup_error_t nr_rxflow_config_new_unicast(nr_device* device, uint16_t id, const char* tx_device_name,
                                                       uint16_t num_slots, nr_rxflow_config** config);
[[nodiscard]] zup_error_t nr_rxflow_config_new_multicast(nr_device* device, uint16_t id, const char* tx_device_name,
                                                         const char* tx_flow_name, nr_rxflow_config** config);
[[nodiscard]] zup_error_t nr_rxflow_modify_manual_channels(const nr_handle* handle, nr_rxflow_config** config);
[[nodiscard]] zup_error_t nr_rxflow_replace_associations(const nr_handle* handle, nr_rxflow_config** config);
void nr_rxflow_config_discard(nr_rxflow_config* config);

int nr_rxflow_config_is_multicast_template(const nr_rxflow_config* config);
int nr_rxflow_config_is_unicast_template(const nr_rxflow_config* config);
uint16_t nr_rxflow_config_num_slots(const nr_rxflow_config* config);
uint32_t nr_rxflow_config_get_samplerate(const nr_rxflow_config* config);
uint16_t nr_rxflow_config_get_encoding(const nr_rxflow_config* config);
const char* nr_rxflow_config_get_tx_device_name(const nr_rxflow_config* config);
const char* nr_rxflow_config_get_tx_flow_name(const nr_rxflow_config* config);
uint16_t nr_rxflow_config_num_slot_channels(const nr_rxflow_config* config, uint16_t slot);
nr_rxchannel* nr_rxflow_config_slot_channel_at_index(const nr_rxflow_config* config, uint16_t slot, uint16_t index);
zup_error_t nr_rxflow_config_set_encoding(nr_rxflow_config* config, uint16_t encoding);
zup_error_t nr_rxflow_config_set_persistent(nr_rxflow_config* config, int persistent);
zup_error_t nr_rxflow_config_set_flow_sub(nr_rxflow_config* config, int flow_sub);

// Templates (kind 2 or 3).
zup_error_t nr_rxflow_config_add_associated_channel(nr_rxflow_config* config, const nr_rxchannel* channel,
                                                    const char* tx_channel_name);
const nr_rxflow_association* nr_rxflow_config_get_associated_channel_subscription(const nr_rxflow_config* config,
                                                                                  const nr_rxchannel* channel);
zup_error_t nr_rxflow_config_remove_associated_channel(nr_rxflow_config* config, const nr_rxchannel* channel);

// Manual slots (kind 1): a channel feeds from at most one slot.
zup_error_t nr_rxflow_config_add_manual_channel(nr_rxflow_config* config, const nr_rxchannel* channel, uint16_t slot);
zup_error_t nr_rxflow_config_remove_manual_channel(nr_rxflow_config* config, const nr_rxchannel* channel);
zup_error_t nr_rxflow_config_clear_slot(nr_rxflow_config* config, uint16_t slot);

// Manual settings (kind 1, new or replacing).
zup_error_t nr_rxflow_config_set_address(nr_rxflow_config* config, uint16_t interface_index,
                                         const nr_rxflow_address* address);
zup_error_t nr_rxflow_config_set_aes67_address(nr_rxflow_config* config, uint16_t interface_index,
                                               const nr_rxflow_address* address);
zup_error_t nr_rxflow_config_set_aes67_media_clock_offset(nr_rxflow_config* config, uint32_t offset);
zup_error_t nr_rxflow_config_set_aes67_stream_id(nr_rxflow_config* config, uint64_t session_id, uint32_t origin);
zup_error_t nr_rxflow_config_set_flow_class(nr_rxflow_config* config, uint16_t flow_class);
zup_error_t nr_rxflow_config_add_aes67_channel(nr_rxflow_config* config, const nr_rxchannel* channel, uint16_t slot);
zup_error_t nr_rxflow_config_set_aes67_params_from_sap(nr_rxflow_config* config, const orvik_sdp_descriptor* sdp);
// RANGE outside the device's receive latency limits.
zup_error_t nr_rxflow_config_set_latency_us(nr_rxflow_config* config, uint32_t latency_us);
