#pragma once
// A routing device's flow tables: counts and lookups that lend flow records through handles
// (INVALIDPARAMETER while the device has no table of that direction).
#include "routing/src/nr_device.h"
#include "routing/src/nr_handle.h"

#include <cstdint>

uint16_t nr_device_num_txflows(const nr_device* device);
zup_error_t nr_device_txflow_at_index(nr_device* device, uint16_t index, nr_handle** handle);
zup_error_t nr_device_txflow_with_id(nr_device* device, uint16_t id, nr_handle** handle);

uint16_t nr_device_num_rxflows(const nr_device* device);
zup_error_t nr_device_rxflow_at_index(nr_device* device, uint16_t index, nr_handle** handle);
zup_error_t nr_device_rxflow_with_id(nr_device* device, uint16_t id, nr_handle** handle);
zup_error_t nr_device_rxflow_with_channel(nr_device* device, const nr_rxchannel* channel, nr_handle** handle);
uint32_t nr_device_rxflow_latency_us_for_channel(const nr_device* device, const nr_rxchannel* channel);
