#pragma once
// Commands that change a routing device (name, lockdown, store and clear, reference level, delete
// all flows) and the batches that apply many subscriptions, labels or transmit flows: 16
// subscriptions, 16 transmit labels, 32 receive labels, 32 flows (as many as fit) a message.
#include "routing/src/nr_device.h"

#include <cstdint>

// A non-empty name must be a valid device name (INVALIDDATA); NULL or "" asks for the default
// name. Without an id pointer nothing waits for the reply.
[[nodiscard]] zup_error_t nr_device_set_name(nr_device* device, nr_device_request_fn callback, nr_request_id* id,
                                             const char* name);
// Renames without waiting and closes; a failed send leaves the device open in ERROR.
[[nodiscard]] zup_error_t nr_device_close_rename(nr_device* device, const char* name);
// Local devices only (else INVALIDSTATE).
[[nodiscard]] zup_error_t nr_device_set_lockdown(nr_device* device, int set, nr_device_request_fn callback,
                                                 nr_request_id* id);
[[nodiscard]] zup_error_t nr_device_store_config(nr_device* device, nr_device_request_fn callback, nr_request_id* id);
[[nodiscard]] zup_error_t nr_device_clear_config(nr_device* device, nr_device_request_fn callback, nr_request_id* id);
// One level for every transmit channel.
[[nodiscard]] zup_error_t nr_device_set_txchannel_signal_reflevel(nr_device* device, nr_device_request_fn callback,
                                                                  nr_request_id* id, int16_t level);
[[nodiscard]] zup_error_t nr_device_delete_all_txflows(nr_device* device, nr_device_request_fn callback,
                                                       nr_request_id* id);
[[nodiscard]] zup_error_t nr_device_delete_all_rxflows(nr_device* device, nr_device_request_fn callback,
                                                       nr_request_id* id);

// Batches: RESOLVED or ACTIVE with a callback and an id pointer (else INVALIDSTATE); count 0 or no
// items INVALIDPARAMETER; the first bad item's error, nothing sent. A message that cannot be built
// whole is not sent (MSGSIZE): an all-unsubscribe batch goes as one range message or not at all.
[[nodiscard]] zup_error_t nr_device_batch_subscribe(nr_device* device, nr_device_request_fn callback, nr_request_id* id,
                                                    uint16_t count, const nr_device_subscription* items);
[[nodiscard]] zup_error_t nr_device_batch_txlabel(nr_device* device, nr_device_request_fn callback, nr_request_id* id,
                                                  uint16_t count, const nr_device_txlabel_item* items);
[[nodiscard]] zup_error_t nr_device_batch_rxlabel(nr_device* device, nr_device_request_fn callback, nr_request_id* id,
                                                  uint16_t count, const nr_device_rxlabel_item* items);
[[nodiscard]] zup_error_t nr_device_batch_txflow(nr_device* device, nr_device_request_fn callback, nr_request_id* id,
                                                 uint16_t count, const nr_device_txflow_item* items);
