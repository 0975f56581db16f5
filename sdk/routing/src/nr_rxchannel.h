#pragma once
// One receive channel of a routing device: name, formats, mute and enable state, reference
// level, the transmit channel it subscribes to and the subscription's state per interface.
// Created stale with id 0 by its device, refreshed from each receive channel record of a query
// reply; its change requests (subscribe, rename, mute) mark it stale again.
#include "common/orvik_formats.h"
#include "routing/libs/lib_crcp/crcp_channel_format.h"
#include "routing/libs/lib_crcp/crcp_rx_channel.h"
#include "routing/model/nrm_types.h"
#include "routing/src/nr_device.h"

#include <cstdint>

#define NR_RXCHANNEL_INTERFACES 2

struct nr_rxchannel {
    nrm_rxchannel record;
    uint32_t flowsub_schedule_remove;
    nr_device* device;
    orvik_legacy_encodings legacy;
    uint16_t associated_flow_id;
    uint8_t connections_supported;
    uint8_t connections_active;
    char subscription[64];
    uint8_t interface_state_storage[NR_RXCHANNEL_INTERFACES];
    uint8_t* interface_state_table[NR_RXCHANNEL_INTERFACES];
    uint32_t stale;
};

nr_rxchannel* nr_rxchannel_new(nr_device* device);
void nr_rxchannel_delete(nr_rxchannel* channel);
// Refreshes the channel from a record of a query reply; sets *changed on a change. INVALIDPARAMETER
// for a label or subscription names that break the name rules.
zup_error_t nr_rxchannel_update(nr_rxchannel* channel, const crcp_204_rx_channel* record, const ngcp_packet* packet,
                                int* changed);
zup_error_t nr_rxchannel_update_subscription(nr_rxchannel* channel, uint16_t flow_id, const char* channel_name,
                                             const char* device_name, uint8_t status, int* changed);
// Both names: a subscription (device "." is the channel's own device); otherwise unsubscribe.
[[nodiscard]] zup_error_t nr_rxchannel_subscribe(nr_rxchannel* channel, nr_device_request_fn callback,
                                                 nr_request_id* id, const char* device_name, const char* channel_name);
// NULL: back to the default name.
[[nodiscard]] zup_error_t nr_rxchannel_set_name(nr_rxchannel* channel, nr_device_request_fn callback, nr_request_id* id,
                                                const char* name);
[[nodiscard]] zup_error_t nr_rxchannel_set_muted(nr_rxchannel* channel, nr_device_request_fn callback,
                                                 nr_request_id* id, int muted);
int nr_rxchannel_is_stale(const nr_rxchannel* channel);
void nr_rxchannel_mark_stale(nr_rxchannel* channel);
// 1 when the channel was not stale before.
int nr_rxchannel_mark_stale_inner(nr_rxchannel* channel, int propagate);
int nr_rxchannel_can_subscribe_to_self(const nr_rxchannel* channel);

nr_device* nr_rxchannel_get_device(const nr_rxchannel* channel);
uint16_t nr_rxchannel_get_id(const nr_rxchannel* channel);
const char* nr_rxchannel_get_name(const nr_rxchannel* channel);
uint16_t nr_rxchannel_get_associated_flow_id(const nr_rxchannel* channel);
uint8_t nr_rxchannel_get_status(const nr_rxchannel* channel);
// NULL when not subscribed.
const char* nr_rxchannel_get_subscription(const nr_rxchannel* channel);
const char* nr_rxchannel_get_subscription_channel(const nr_rxchannel* channel);
const char* nr_rxchannel_get_subscription_device(const nr_rxchannel* channel);
uint16_t nr_rxchannel_get_flow_slot_id(const nr_rxchannel* channel);
void nr_rxchannel_set_flow_slot_id(nr_rxchannel* channel, uint16_t slot);
uint32_t nr_rxchannel_get_flowsub_schedule_remove(const nr_rxchannel* channel);
void nr_rxchannel_set_flowsub_schedule_remove(nr_rxchannel* channel, uint32_t mark);
uint8_t nr_rxchannel_get_connections_available(const nr_rxchannel* channel);
uint8_t nr_rxchannel_get_connections_active(const nr_rxchannel* channel);
// The latency of the receive flow carrying the channel (nr_device_rxflow_latency_us_for_channel);
// 0 for NULL, or while no flow carries it.
uint32_t nr_rxchannel_get_subscription_latency_us(const nr_rxchannel* channel);
// The state of interface i (1 connected), 0 beyond the channel's interfaces.
uint8_t nr_rxchannel_get_interface_state(const nr_rxchannel* channel, unsigned i);
int nr_rxchannel_is_muted(const nr_rxchannel* channel);
int nr_rxchannel_is_enabled(const nr_rxchannel* channel);
int16_t nr_rxchannel_get_signal_reflevel(const nr_rxchannel* channel);
const orvik_formats* nr_rxchannel_get_formats(const nr_rxchannel* channel);
uint32_t nr_rxchannel_get_sample_rate(const nr_rxchannel* channel);
uint16_t nr_rxchannel_num_encodings(const nr_rxchannel* channel);
uint16_t nr_rxchannel_encoding_at_index(const nr_rxchannel* channel, uint16_t index);
zup_error_t nr_rxchannel_get_preferred_format(const nr_rxchannel* channel, crcp_channel_format* format);
