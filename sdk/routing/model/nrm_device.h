#pragma once
// The routing model of one device: created for maximum counts, numbered, given current
// capabilities (every lookup, count and equality uses these), filled and compared by its users,
// deleted as a whole. Records stay valid until the device is deleted.
#include "platform/zup_error.h"
#include "routing/model/nrm_types.h"

// The record sizes of this build (sizeof of each record); returns sizes.
nrm_struct_sizes* nrm_struct_sizes_init_defaults(nrm_struct_sizes* sizes);

// INVALIDPARAMETER for a missing argument, INVALIDDATA for a size below its default, NOMEMORY
// (nothing stays allocated).
[[nodiscard]] zup_error_t nrm_device_new(const nrm_device_config* config, const nrm_struct_sizes* sizes,
                                         nrm_device** device);
void nrm_device_delete(nrm_device* device);
// Numbers every record 1..n over the maximum counts; 0.
zup_error_t nrm_device_initialise(nrm_device* device);
// 1; INVALIDDATA for a record size below its default. A broken table is fatal.
zup_error_t nrm_device_validate_tree(const nrm_device* device);
void nrm_device_terminate(nrm_device* device);
// INVALIDPARAMETER for NULL; INVALIDDATA (nothing changed) when a count passes its maximum.
[[nodiscard]] zup_error_t nrm_device_update_capabilities(nrm_device* device, const nrm_device_config* config);
uint16_t nrm_device_num_interfaces(const nrm_device* device);
const char* nrm_device_get_name(const nrm_device* device);
const char* nrm_device_get_default_name(const nrm_device* device);
int nrm_device_is_default_name(const nrm_device* device);
nrm_tx* nrm_device_get_tx(const nrm_device* device);
nrm_rx* nrm_device_get_rx(const nrm_device* device);
// Names compare exactly here; transmit and receive parts as their own equality says.
int nrm_device_equal_config(const nrm_device* a, const nrm_device* b);

// Transmit part (current counts).
uint16_t nrm_tx_num_channels(const nrm_tx* tx);
uint16_t nrm_tx_num_labels(const nrm_tx* tx);
uint16_t nrm_tx_num_flows(const nrm_tx* tx);
uint16_t nrm_tx_max_flow_slots(const nrm_tx* tx);
uint16_t nrm_tx_max_channel_labels(const nrm_tx* tx);
uint16_t nrm_tx_num_active_labels(const nrm_tx* tx);
uint16_t nrm_tx_num_active_flows(const nrm_tx* tx);
nrm_txchannel* nrm_tx_channel_at_index(const nrm_tx* tx, uint16_t index);
nrm_txlabel* nrm_tx_label_at_index(const nrm_tx* tx, uint16_t index);
nrm_txflow* nrm_tx_flow_at_index(const nrm_tx* tx, uint16_t index);
nrm_txchannel* nrm_tx_channel_with_id(const nrm_tx* tx, uint16_t id);
nrm_txlabel* nrm_tx_label_with_id(const nrm_tx* tx, uint16_t id);
nrm_txflow* nrm_tx_flow_with_id(const nrm_tx* tx, uint16_t id);
int nrm_tx_equal_config(const nrm_tx* a, const nrm_tx* b);

// Transmit records.
uint16_t nrm_txchannel_get_id(const nrm_txchannel* channel);
uint16_t nrm_txchannel_get_group_id(const nrm_txchannel* channel);
uint16_t nrm_txchannel_get_config_flags(const nrm_txchannel* channel);
uint16_t nrm_txchannel_get_status_flags(const nrm_txchannel* channel);
const char* nrm_txchannel_get_name(const nrm_txchannel* channel);
const orvik_formats* nrm_txchannel_get_formats(const nrm_txchannel* channel);
int nrm_txchannel_equal_config(const nrm_txchannel* a, const nrm_txchannel* b);

int nrm_txlabel_is_active(const nrm_txlabel* label);
uint16_t nrm_txlabel_get_id(const nrm_txlabel* label);
const char* nrm_txlabel_get_name(const nrm_txlabel* label);
nrm_txchannel* nrm_txlabel_get_channel(const nrm_txlabel* label);
int nrm_txlabel_equal_config(const nrm_txlabel* a, const nrm_txlabel* b);

uint16_t nrm_txflow_is_active(const nrm_txflow* flow);
int nrm_txflow_is_dynamic(const nrm_txflow* flow);
uint16_t nrm_txflow_get_id(const nrm_txflow* flow);
const char* nrm_txflow_get_name(const nrm_txflow* flow); // NULL when empty
uint16_t nrm_txflow_num_interfaces(const nrm_txflow* flow);
uint16_t nrm_txflow_num_slots(const nrm_txflow* flow);
const orvik_format* nrm_txflow_get_format(const nrm_txflow* flow);
uint32_t nrm_txflow_get_latency_ns(const nrm_txflow* flow);
uint16_t nrm_txflow_get_fpp(const nrm_txflow* flow);
uint16_t nrm_txflow_get_flow_class(const nrm_txflow* flow);
uint32_t nrm_txflow_get_media_clock_offset(const nrm_txflow* flow);
void nrm_txflow_set_media_clock_offset(nrm_txflow* flow, uint32_t value);
uint8_t nrm_txflow_get_media_payload_type(const nrm_txflow* flow);
void nrm_txflow_set_media_payload_type(nrm_txflow* flow, uint8_t value);
uint64_t nrm_txflow_get_rtp_sdp_session_id(const nrm_txflow* flow);
void nrm_txflow_set_rtp_sdp_session_id(nrm_txflow* flow, uint64_t value);
uint32_t nrm_txflow_get_rtp_sap_origin_addr(const nrm_txflow* flow);
void nrm_txflow_set_rtp_sap_origin_addr(nrm_txflow* flow, uint32_t value);
uint32_t nrm_txflow_get_manual_flags(const nrm_txflow* flow);
uint32_t nrm_txflow_get_config_flags(const nrm_txflow* flow);
uint32_t nrm_txflow_get_status_flags(const nrm_txflow* flow);
const char* nrm_txflow_get_rx_device(const nrm_txflow* flow); // NULL when empty
const char* nrm_txflow_get_rx_flow(const nrm_txflow* flow);   // NULL when empty
int nrm_txflow_equal_config(const nrm_txflow* a, const nrm_txflow* b);
// Index below the table's length, else NULL (0 for the state).
nrm_txchannel* nrm_txflow_channel_at_slot(const nrm_txflow* flow, uint16_t slot);
nrm_flow_interface* nrm_txflow_address_on_interface(const nrm_txflow* flow, uint16_t index);
uint8_t nrm_txflow_status_on_interface(const nrm_txflow* flow, uint16_t index);
uint16_t nrm_txflow_num_active_interfaces(const nrm_txflow* flow);
uint16_t nrm_txflow_active_interface_map(const nrm_txflow* flow);
int nrm_txflow_can_advertise(const nrm_txflow* flow);

// Receive part (current counts).
nrm_device* nrm_rx_get_device(const nrm_rx* rx);
uint16_t nrm_rx_num_channels(const nrm_rx* rx);
uint16_t nrm_rx_num_flows(const nrm_rx* rx);
uint16_t nrm_rx_max_flow_slots(const nrm_rx* rx);
nrm_rxchannel* nrm_rx_channel_at_index(const nrm_rx* rx, uint16_t index);
nrm_rxflow* nrm_rx_flow_at_index(const nrm_rx* rx, uint16_t index);
nrm_rxchannel* nrm_rx_channel_with_id(const nrm_rx* rx, uint16_t id);
nrm_rxflow* nrm_rx_flow_with_id(const nrm_rx* rx, uint16_t id);
uint32_t nrm_rx_get_goal_latency_ns(const nrm_rx* rx);
uint16_t nrm_rx_get_requested_fpp(const nrm_rx* rx);
int nrm_rx_equal_config(const nrm_rx* a, const nrm_rx* b);

// Receive channels.
nrm_rx* nrm_rxchannel_get_rx(const nrm_rxchannel* channel);
uint16_t nrm_rxchannel_get_id(const nrm_rxchannel* channel);
const char* nrm_rxchannel_get_name(const nrm_rxchannel* channel);
uint16_t nrm_rxchannel_get_config_flags(const nrm_rxchannel* channel);
const orvik_formats* nrm_rxchannel_get_formats(const nrm_rxchannel* channel);
const char* nrm_rxchannel_get_subscribed_channel(const nrm_rxchannel* channel); // NULL when empty
const char* nrm_rxchannel_get_subscribed_device(const nrm_rxchannel* channel);  // NULL when empty
uint8_t nrm_rxchannel_get_status(const nrm_rxchannel* channel);
nrm_rxflow* nrm_rxchannel_get_flow(const nrm_rxchannel* channel);
uint16_t nrm_rxchannel_get_flow_slot_id(const nrm_rxchannel* channel);
uint16_t nrm_rxchannel_num_interfaces(const nrm_rxchannel* channel);
uint8_t nrm_rxchannel_status_on_interface(const nrm_rxchannel* channel, uint16_t index);
// The persistent-field flags, without 0x20 and 0x08 unless the channel's flow has a template and
// is persistent.
uint16_t nrm_rxchannel_get_persistent_fields(const nrm_rxchannel* channel);
int nrm_rxchannel_equal_config(const nrm_rxchannel* a, const nrm_rxchannel* b);
