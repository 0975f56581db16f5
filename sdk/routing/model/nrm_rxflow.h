#pragma once
// Receive flows of the routing model: getters, modes, the masked copy, status copy, clearing,
// equality and the filtered comparison of manual configurations, and the storage of flows that
// live outside a device (`nrm_rxflow_buffers`, `nrm_rxflow_memory`).
//
// Inside the model two null interface addresses are equal (in equality and in the masked copy):
// identical configurations compare equal and a copy reports 0x0400 only on a real change.
#include "platform/zup_error.h"
#include "routing/model/nrm_types.h"

// Modes (first match wins).
enum : int {
    NRM_RXFLOW_MODE_NONE = 0,
    NRM_RXFLOW_MODE_MANUAL = 1,          // manual flags non-zero, all of 0x780
    NRM_RXFLOW_MODE_STATIC_TEMPLATE = 2, // manual flags non-zero, both of 0x60
    NRM_RXFLOW_MODE_DYNAMIC_TEMPLATE = 3,
    NRM_RXFLOW_MODE_AUTO_FLOW = 4,   // no manual flags, transmitting device and flow named
    NRM_RXFLOW_MODE_AUTO_DEVICE = 5, // no manual flags, transmitting device named, some slot
};

// Change bits: fields of the masked copy, what changed, manual flags, compared fields.
enum : uint32_t {
    NRM_RXFLOW_CHANGE_PERSISTENT = 0x0001,
    NRM_RXFLOW_CHANGE_NAME = 0x0002,
    NRM_RXFLOW_CHANGE_FORMAT = 0x0004,
    NRM_RXFLOW_CHANGE_UNNAMED = 0x0008,
    NRM_RXFLOW_CHANGE_LATENCY = 0x0010,
    NRM_RXFLOW_CHANGE_TX_DEVICE = 0x0020,
    NRM_RXFLOW_CHANGE_TX_FLOW = 0x0040,
    NRM_RXFLOW_CHANGE_NUM_SLOTS = 0x0080,
    NRM_RXFLOW_CHANGE_NUM_INTERFACES = 0x0100,
    NRM_RXFLOW_CHANGE_SLOTS = 0x0200,
    NRM_RXFLOW_CHANGE_INTERFACES = 0x0400,
    NRM_RXFLOW_CHANGE_AES67 = 0x4000,
    NRM_RXFLOW_CHANGE_FLOW_SUBSCRIPTION = 0x8000,
    NRM_RXFLOW_MANUAL_MEDIA_CLOCK_OFFSET = 0x10000,
    NRM_RXFLOW_MANUAL_AES67_STREAM_ID = 0x20000,
    NRM_RXFLOW_CHANGE_ALL = 0x3C7FF,
};

struct nrm_rxflow_filter {
    uint32_t include; // 0: all bits
    uint32_t exclude;
    uint32_t stop; // non-zero: stop at the first difference
};

extern const nrm_rxflow_filter NRM_RXFLOW_FILTER_DEFAULT;  // {0, 0, 0}
extern const nrm_rxflow_filter NRM_RXFLOW_FILTER_EQUALITY; // {0, 0, 1}

nrm_rx* nrm_rxflow_get_rx(const nrm_rxflow* flow);
uint16_t nrm_rxflow_get_id(const nrm_rxflow* flow);
int nrm_rxflow_is_active(const nrm_rxflow* flow);
uint8_t nrm_rxflow_get_status(const nrm_rxflow* flow);
int nrm_rxflow_get_mode(const nrm_rxflow* flow);
int nrm_rxflow_has_template(const nrm_rxflow* flow);
int nrm_rxflow_is_persistent(const nrm_rxflow* flow);
uint16_t nrm_rxflow_get_config_flags(const nrm_rxflow* flow);
uint32_t nrm_rxflow_get_manual_flags(const nrm_rxflow* flow);
uint16_t nrm_rxflow_num_slots(const nrm_rxflow* flow);
uint16_t nrm_rxflow_num_interfaces(const nrm_rxflow* flow);
const orvik_format* nrm_rxflow_get_format(const nrm_rxflow* flow);
const char* nrm_rxflow_get_tx_device(const nrm_rxflow* flow);
const char* nrm_rxflow_get_tx_flow(const nrm_rxflow* flow);
uint32_t nrm_rxflow_get_latency_ns(const nrm_rxflow* flow);
uint16_t nrm_rxflow_get_flow_class(const nrm_rxflow* flow);
uint32_t nrm_rxflow_get_media_clock_offset(const nrm_rxflow* flow);
void nrm_rxflow_set_media_clock_offset(nrm_rxflow* flow, uint32_t value);
uint64_t nrm_rxflow_get_rtp_sdp_session_id(const nrm_rxflow* flow);
void nrm_rxflow_set_rtp_sdp_session_id(nrm_rxflow* flow, uint64_t value);
uint64_t nrm_rxflow_get_rtp_sdp_session_version(const nrm_rxflow* flow);
void nrm_rxflow_set_rtp_sdp_session_version(nrm_rxflow* flow, uint64_t value);
uint32_t nrm_rxflow_get_rtp_transmitter_addr(const nrm_rxflow* flow);
void nrm_rxflow_set_rtp_transmitter_addr(nrm_rxflow* flow, uint32_t value);
// Index below the table's length, else NULL (0 for the state).
nrm_idset* nrm_rxflow_channels_at_slot(const nrm_rxflow* flow, uint16_t slot);
nrm_flow_interface* nrm_rxflow_address_on_interface(const nrm_rxflow* flow, uint16_t index);
uint8_t nrm_rxflow_status_on_interface(const nrm_rxflow* flow, uint16_t index);

// Copies the fields of field_mask that differ and merges the manual flags under manual_mask;
// *changed gets the copied fields' bits, *manual_changed the manual bits that changed (each when
// given).
void nrm_rxflow_copy_config_masked(nrm_rxflow* dst, const nrm_rxflow* src, uint32_t field_mask, uint32_t manual_mask,
                                   uint32_t* changed, uint32_t* manual_changed);
void nrm_rxflow_copy_config(nrm_rxflow* dst, const nrm_rxflow* src, uint32_t* changed);
// Interface states and the flow status; 0x0400 when any changed.
void nrm_rxflow_copy_status(nrm_rxflow* dst, const nrm_rxflow* src, uint32_t* changed);
void nrm_rxflow_clear_config(nrm_rxflow* flow);
void nrm_rxflow_clear_status(nrm_rxflow* flow);
int nrm_rxflow_equal_config(const nrm_rxflow* a, const nrm_rxflow* b);
int nrm_rxflow_equal_manual_config(const nrm_rxflow* a, const nrm_rxflow* b);
// The differing bits among the manual fields the filter selects (NULL: the default filter).
uint32_t nrm_rxflow_compare_manual_config(const nrm_rxflow* a, const nrm_rxflow* b, const nrm_rxflow_filter* filter);
void nrm_rxflow_remove_channel_from_slots_except(nrm_rxflow* flow, uint16_t channel_id, uint16_t kept_slot_index);

// Storage of a flow outside a device.
nrm_rxflow_memory* nrm_rxflow_memory_new(uint16_t max_slots, uint16_t max_interfaces, uint16_t max_channel_id);
void nrm_rxflow_memory_delete(nrm_rxflow_memory* memory);
[[nodiscard]] zup_error_t nrm_rxflow_buffers_alloc(nrm_rxflow* flow, nrm_rxflow_buffers* buffers, uint16_t max_slots,
                                                   uint16_t max_interfaces, uint16_t max_channel_id);
void nrm_rxflow_buffers_delete(nrm_rxflow_buffers* buffers);
// INVALIDPARAMETER for 0; an existing storage of the same size is kept (0), of another INVALIDSTATE.
[[nodiscard]] zup_error_t nrm_rxflow_buffers_update_slots(nrm_rxflow_buffers* buffers, uint16_t max_slots,
                                                          uint16_t max_channel_id);
[[nodiscard]] zup_error_t nrm_rxflow_buffers_update_interfaces(nrm_rxflow_buffers* buffers, uint16_t max_interfaces);

// Inside the model: two null addresses are equal, else zup_sockaddr_equal.
int nrm_address_equal(const zup_sockaddr* a, const zup_sockaddr* b);
// Names of labels, flows and subscriptions: equal ignoring case.
int nrm_name_equal(const char* a, const char* b);
