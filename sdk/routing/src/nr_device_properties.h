#pragma once
// A routing device's properties: latencies, frames per packet, default receive flow slots, clock
// subdomain, network loopback, advertisement scopes and the AES67 multicast prefix, with the
// manual unicast receive port range. Read as the PROPERTIES component; getters give 0 (NULL for
// the text) unless the device is ACTIVE. Setters send one property-set message; a change of a
// transmit or receive value may ask the device to reload (request code 1).
#include "routing/src/nr_device.h"

#include <cstdint>

// Reads PROPERTIES when stale (else 0 and a NULL id), then the port range.
[[nodiscard]] zup_error_t nr_device_update_properties(nr_device* device, nr_device_request_fn callback,
                                                      nr_request_id* id);

uint32_t nr_device_get_tx_latency_us(const nr_device* device);
uint32_t nr_device_get_tx_latency_min_us(const nr_device* device);
uint16_t nr_device_get_tx_fpp(const nr_device* device);
uint16_t nr_device_get_tx_fpp_suggested(const nr_device* device);
uint32_t nr_device_get_rx_latency_us(const nr_device* device);
uint32_t nr_device_get_rx_latency_max_us(const nr_device* device);
uint32_t nr_device_get_rx_latency_max_ns(const nr_device* device);
uint32_t nr_device_get_rx_latency_min_us(const nr_device* device);
uint32_t nr_device_get_rx_latency_min_ns(const nr_device* device);
uint32_t nr_device_get_rx_latency_network_us(const nr_device* device);
uint16_t nr_device_get_rx_fpp(const nr_device* device);
uint16_t nr_device_get_rx_fpp_min(const nr_device* device);
uint16_t nr_device_get_rx_flow_default_slots(const nr_device* device);
const char* nr_device_get_clock_subdomain_name(const nr_device* device);
// In every state.
uint32_t nr_device_get_network_loopback(const nr_device* device);
int nr_device_has_network_loopback(const nr_device* device);
uint32_t nr_device_get_nbcp_advert_scope(const nr_device* device);
uint32_t nr_device_get_tx_advert_scope(const nr_device* device);
// NOTSUPPORTED unless readable, INVALIDPARAMETER unless ACTIVE; the prefix's upper 16 bits.
zup_error_t nr_device_get_aes67_mcast_prefix(const nr_device* device, uint32_t* prefix);
int nr_device_can_set_advert_scope(const nr_device* device);
int nr_device_can_set_unicast_performance(const nr_device* device);
// INVALIDSTATE unless ACTIVE, VERSION below request version 0x2600.
zup_error_t nr_device_get_manual_unicast_receive_port_range(const nr_device* device, uint16_t* minimum,
                                                            uint16_t* maximum);
int nr_device_is_valid_manual_unicast_port(const nr_device* device, uint16_t port);
int nr_device_will_reconfigure_self(const nr_device* device);

// VERSION at request version 0x2600 and below.
[[nodiscard]] zup_error_t nr_device_set_tx_performance_us(nr_device* device, uint32_t latency_us, uint16_t fpp,
                                                          nr_device_request_fn callback, nr_request_id* id);
[[nodiscard]] zup_error_t nr_device_set_rx_performance_us(nr_device* device, uint32_t latency_us, uint16_t fpp,
                                                          nr_device_request_fn callback, nr_request_id* id);
[[nodiscard]] zup_error_t nr_device_set_unicast_performance_us(nr_device* device, uint32_t latency_us, uint16_t fpp,
                                                               nr_device_request_fn callback, nr_request_id* id);
[[nodiscard]] zup_error_t nr_device_set_rx_flow_default_slots(nr_device* device, uint16_t slots,
                                                              nr_device_request_fn callback, nr_request_id* id);
// With reload: VERSION below request version 0x2601.
[[nodiscard]] zup_error_t nr_device_set_rx_latency(nr_device* device, uint32_t latency_us, int reload,
                                                   nr_device_request_fn callback, nr_request_id* id);
[[nodiscard]] zup_error_t nr_device_set_rx_latency_network_us(nr_device* device, uint32_t latency_us, int reload,
                                                              nr_device_request_fn callback, nr_request_id* id);
[[nodiscard]] zup_error_t nr_device_set_rx_fpp(nr_device* device, uint16_t fpp, int reload,
                                               nr_device_request_fn callback, nr_request_id* id);
// Each scope when given and below 4; INVALIDPARAMETER when none is, NOTSUPPORTED unless both are
// writable on an ACTIVE device.
[[nodiscard]] zup_error_t nr_device_set_advert_scope(nr_device* device, const uint32_t* nbcp_scope,
                                                     const uint32_t* tx_scope, nr_device_request_fn callback,
                                                     nr_request_id* id);
[[nodiscard]] zup_error_t nr_device_set_network_loopback(nr_device* device, int on, nr_device_request_fn callback,
                                                         nr_request_id* id);
// NOTSUPPORTED unless writable, INVALIDDATA outside 239/255.x; a prefix that was not sent leaves
// the previous one.
[[nodiscard]] zup_error_t nr_device_set_aes67_mcast_prefix(nr_device* device, nr_device_request_fn callback,
                                                           nr_request_id* id, uint32_t prefix);
