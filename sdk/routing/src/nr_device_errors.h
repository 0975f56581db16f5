#pragma once
// Per-flow receive error statistics of a routing device: flags and five fields (0 early, 1 late,
// 2 out of order, 3 dropped packets, 4 maximum latency), each an array of maximum receive flows x
// interfaces values made by the capability query when the device reports them.
#include "routing/src/nr_device.h"

#include <cstdint>

// INVALIDSTATE unless ACTIVE.
[[nodiscard]] zup_error_t nr_device_update_rxflow_error_flags(nr_device* device, nr_device_request_fn callback,
                                                              nr_request_id* id, uint16_t flag);
// INVALIDPARAMETER for a field above 4.
[[nodiscard]] zup_error_t nr_device_update_rxflow_error_fields(nr_device* device, nr_device_request_fn callback,
                                                               nr_request_id* id, uint32_t field, uint16_t flag);
uint16_t nr_device_available_rxflow_error_flags(const nr_device* device);
uint16_t nr_device_available_rxflow_error_fields(const nr_device* device);
uint32_t nr_device_rxflow_error_subsecond_range(const nr_device* device);
// NOTSUPPORTED without the array.
zup_error_t nr_device_get_rxflow_error_flags(const nr_device* device, const uint16_t** values, const uint32_t** pair);
zup_error_t nr_device_get_rxflow_error_fields(const nr_device* device, uint32_t field, const uint32_t** values,
                                              uint32_t pair[2]);
