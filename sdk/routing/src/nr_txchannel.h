#pragma once
// One transmit channel of a routing device (canonical name, formats, enable, mute, reference
// level) and the device's table of transmit labels: further names under which other devices may
// subscribe to a transmit channel. A label can move between channels, so the table belongs to the
// device, one entry per possible label (entry i has label id i + 1).
#include "common/orvik_formats.h"
#include "routing/libs/lib_crcp/crcp_channel_format.h"
#include "routing/libs/lib_crcp/crcp_tx_channel.h"
#include "routing/model/nrm_types.h"
#include "routing/src/nr_device.h"

#include <cstdint>

enum : uint16_t {
    NR_TXCHANNEL_ENABLED = 0x1,
    NR_TXCHANNEL_ADVERTISED = 0x2,
    NR_TXCHANNEL_MUTED = 0x4,
};

enum : uint32_t {
    NR_TXCHANNEL_NAME_CANONICAL = 0x1,
    NR_TXCHANNEL_NAME_LABEL = 0x2,
};

struct nr_txchannel {
    nrm_txchannel record; // config_flags hold the NR_TXCHANNEL_* bits
    nr_device* device;
    orvik_legacy_encodings legacy;
    uint32_t stale;
};

struct nr_txlabel {
    uint16_t id;
    char name[NR_DEVICE_NAME_SIZE];
    uint32_t stale;
    nr_txchannel* channel; // NULL: the entry is free
};

struct nr_txlabel_info {
    nr_txchannel* channel;
    uint16_t id;
    char name[NR_DEVICE_NAME_SIZE];
};

// {changed, keep stale}: keep stale 0 clears an entry's stale flag, 1 sets it on a change.
struct nr_txlabel_changed {
    int changed;
    int keep_stale;
};

nr_txchannel* nr_txchannel_new(nr_device* device);
void nr_txchannel_delete(nr_txchannel* channel);
void nr_txchannel_clear_txlabels(nr_txchannel* channel);
zup_error_t nr_txchannel_update(nr_txchannel* channel, const crcp_204_tx_channel* record, const ngcp_packet* packet,
                                int* changed);
nr_device* nr_txchannel_get_device(const nr_txchannel* channel);
uint16_t nr_txchannel_get_id(const nr_txchannel* channel);
const char* nr_txchannel_get_canonical_name(const nr_txchannel* channel);
int nr_txchannel_is_stale(const nr_txchannel* channel);
void nr_txchannel_mark_stale(nr_txchannel* channel);
int nr_txchannel_mark_stale_inner(nr_txchannel* channel, int propagate);
void nr_txchannel_set_flag_internal(nr_txchannel* channel, uint16_t bits, int on);
int nr_txchannel_has_label(const nr_txchannel* channel, const char* name);
int nr_txchannel_has_name(const nr_txchannel* channel, const char* name, uint32_t which);
int nr_txchannel_is_enabled(const nr_txchannel* channel);
int nr_txchannel_is_muted(const nr_txchannel* channel);
// 0x7FFE for NULL or a channel never updated; 0x7FFF when not reported.
int16_t nr_txchannel_get_signal_reflevel(const nr_txchannel* channel);
[[nodiscard]] zup_error_t nr_txchannel_set_enabled(nr_txchannel* channel, nr_device_request_fn callback,
                                                   nr_request_id* id, int enabled);
[[nodiscard]] zup_error_t nr_txchannel_set_muted(nr_txchannel* channel, nr_device_request_fn callback,
                                                 nr_request_id* id, int muted);
[[nodiscard]] zup_error_t nr_txchannel_set_signal_reflevel(nr_txchannel* channel, nr_device_request_fn callback,
                                                           nr_request_id* id, int16_t level);
const orvik_formats* nr_txchannel_get_formats(const nr_txchannel* channel);
uint32_t nr_txchannel_get_sample_rate(const nr_txchannel* channel);
uint16_t nr_txchannel_num_encodings(const nr_txchannel* channel);
uint16_t nr_txchannel_encoding_at_index(const nr_txchannel* channel, uint16_t index);
zup_error_t nr_txchannel_get_preferred_format(const nr_txchannel* channel, crcp_channel_format* format);
// The first transmit channel with that canonical name (which bit 0) or label (bit 1).
nr_txchannel* nr_device_txchannel_with_name(const nr_device* device, const char* name, uint32_t which);

// Label requests (flags bit 0: move a label another channel has). 0x150/0x151 for a canonical
// channel name, 0x152 for a label of another channel, 0x153 for a label that does not exist; adding
// a label the channel has already sends nothing.
[[nodiscard]] zup_error_t nr_txchannel_add_txlabel(nr_txchannel* channel, nr_device_request_fn callback,
                                                   nr_request_id* id, const char* name, uint32_t flags);
[[nodiscard]] zup_error_t nr_txchannel_replace_txlabel(nr_txchannel* channel, nr_device_request_fn callback,
                                                       nr_request_id* id, const char* old_name, const char* new_name,
                                                       uint32_t flags);
[[nodiscard]] zup_error_t nr_txchannel_remove_txlabel(nr_txchannel* channel, nr_device_request_fn callback,
                                                      nr_request_id* id, const char* name);
[[nodiscard]] zup_error_t nr_device_remove_txlabel_with_id(nr_device* device, nr_device_request_fn callback,
                                                           nr_request_id* id, uint16_t label_id);

// ---- Labels --------------------------------------------------------------------------------------

// INVALIDSTATE unless QUERYING, INVALIDDATA without a label maximum, ALREADY, NOMEMORY.
[[nodiscard]] zup_error_t nr_txlabels_new(nr_device* device);
zup_error_t nr_txlabel_set(nr_device* device, uint16_t label_id, uint16_t channel_id, const char* name,
                           nr_txlabel_changed* changed);
// RANGE for an id outside 1..maximum, INVALIDPARAMETER for a name that cannot be stored.
zup_error_t nr_txlabel_set_inner(nr_device* device, uint16_t label_id, nr_txchannel* channel, const char* name,
                                 nr_txlabel_changed* changed);
// RANGE, NOTFOUND for a free entry.
zup_error_t nr_txlabel_get_by_id(const nr_device* device, uint16_t label_id, nr_txlabel_info* info);
// Every active label in id order: writes up to *count, then *count is the number found.
zup_error_t nr_txlabels_get(const nr_device* device, uint16_t* count, nr_txlabel_info* labels);
zup_error_t nr_txlabels_get_for_channel(const nr_txchannel* channel, uint16_t* count, nr_txlabel_info* labels);
void nr_txlabels_clear_labels_for_channel(nr_device* device, const nr_txchannel* channel);
uint16_t nr_txlabels_id_for_name(const nr_device* device, const char* name);
nr_txchannel* nr_txlabels_channel_for_name(const nr_device* device, const char* name, uint16_t* id);
// RANGE for a bad id; marks the entry and the TXLABELS component stale.
zup_error_t nr_txlabel_mark_stale(nr_device* device, uint16_t label_id);
// The device's forwarders to the label table: nr_txlabels_get, nr_txlabel_get_by_id and
// nr_txlabel_mark_stale.
zup_error_t nr_device_get_txlabels(const nr_device* device, uint16_t* count, nr_txlabel_info* labels);
zup_error_t nr_device_txlabel_with_id(const nr_device* device, uint16_t label_id, nr_txlabel_info* info);
zup_error_t nr_device_mark_txlabel_stale(nr_device* device, uint16_t label_id);
