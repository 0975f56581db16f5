#pragma once
// The routing model's records: the plain-data picture of one device's routing configuration
// (transmit channels, labels and flows, receive channels and flows) with the counts the device
// supports. All ids are 1-based (record i of a kind has id i + 1; 0 is none). Names are 32-byte
// texts, empty when not set.
//
// Record blocks are allocated with the record sizes of `nrm_struct_sizes` as strides (a caller
// with longer records passes larger sizes), so records, slot entries, interface entries and
// interface states are always reached through tables of pointers, never by indexing a record
// array. Every table also knows its own length (`*_capacity`), and every index into it is checked
// against that length: the counts in a record are data (read from a device) and may say more.
#include "common/orvik_formats.h"
#include "routing/model/nrm_idset.h"
#include "socket/zup_sockaddr.h"

#include <cstdint>

#define NRM_NAME_SIZE 32

struct nrm_device;
struct nrm_tx;
struct nrm_rx;
struct nrm_txchannel;
struct nrm_rxflow;

// Thirteen record sizes, in this order.
struct nrm_struct_sizes {
    uint32_t txchannel;
    uint32_t txlabel;
    uint32_t txflow_slot;
    uint32_t txflow_interface;
    uint32_t txflow;
    uint32_t rxchannel_interface;
    uint32_t rxchannel;
    uint32_t rxflow_slot;
    uint32_t rxflow_interface;
    uint32_t rxflow;
    uint32_t tx;
    uint32_t rx;
    uint32_t device;
};

// The transmit part's five counts and the receive part's three, as they lie in a configuration.
struct nrm_tx_counts {
    uint16_t channels;
    uint16_t labels;
    uint16_t flows;
    uint16_t flow_slots;
    uint16_t channel_labels;
};

struct nrm_rx_counts {
    uint16_t flow_slots;
    uint16_t channels;
    uint16_t flows;
};

// Nine u16 counts: interfaces; transmit channels, labels, flows, slots per flow, labels per
// channel; slots per receive flow, receive channels, receive flows.
struct nrm_device_config {
    uint16_t num_interfaces;
    nrm_tx_counts tx;
    nrm_rx_counts rx;
};
static_assert(sizeof(nrm_device_config) == 18, "nine u16 counts");

// One interface of a flow: its address and whether the flow is active there (1).
struct nrm_flow_interface {
    zup_sockaddr address;
    uint8_t status;
};

// A transmit flow's slot: the channel carried in it, or none.
struct nrm_txslot {
    nrm_txchannel* channel;
};

struct nrm_txchannel {
    nrm_tx* owner;
    uint16_t id;
    uint16_t group_id;
    uint16_t config_flags;
    uint16_t status_flags;
    int16_t signal_reference_level;
    char name[NRM_NAME_SIZE];
    orvik_formats formats;
};

struct nrm_txlabel {
    nrm_tx* owner;
    uint16_t id;
    char name[NRM_NAME_SIZE];
    nrm_txchannel* channel; // active when set
};

struct nrm_txflow {
    nrm_tx* owner;
    uint16_t id;
    uint32_t manual_flags; // 0: a dynamic flow, set up by the device itself
    uint32_t config_flags; // bit 0: may be advertised
    uint32_t status_flags;
    char name[NRM_NAME_SIZE];
    uint16_t num_slots; // active with at least one slot
    uint16_t num_interfaces;
    orvik_format format;
    uint32_t latency_ns;
    uint16_t fpp;
    uint16_t flow_class; // 1: may be advertised
    uint64_t aes67_session_id;
    uint32_t sap_origin_address; // IPv4, network order
    uint32_t media_clock_offset;
    uint8_t media_payload_type;
    char rx_device[NRM_NAME_SIZE];
    char rx_flow[NRM_NAME_SIZE];
    nrm_txslot** slots;
    uint16_t slot_capacity;
    nrm_flow_interface** interfaces;
    uint16_t interface_capacity;
};

struct nrm_rxchannel {
    nrm_rx* owner;
    uint16_t id;
    uint16_t persistent_fields; // 0x20: the flow association persists; 0x08 goes with it
    uint16_t channel_flags;     // bit 0: may subscribe to a channel of its own device
    int16_t signal_reference_level;
    orvik_formats formats;
    char name[NRM_NAME_SIZE];
    uint16_t config_flags; // bit 0 muted, bit 1 disabled
    nrm_rxflow* flow;
    uint16_t flow_slot_id; // 1-based slot of that flow
    char subscribed_channel[NRM_NAME_SIZE];
    char subscribed_device[NRM_NAME_SIZE];
    uint8_t status;
    uint16_t num_interfaces;
    uint8_t** interface_states; // 1 = connected on that interface
    uint16_t interface_capacity;
};

// Copied and cleared as one unit.
struct nrm_rxflow_aes67 {
    uint16_t flow_class; // 0 unknown, 1 native, 2 AES67
    uint64_t session_id;
    uint64_t session_version;
    uint32_t transmitter_address; // IPv4, network order
    uint32_t media_clock_offset;
};

struct nrm_rxflow {
    nrm_rx* owner;
    uint16_t id;
    uint16_t config_flags; // bit 0 persistent; bit 1 flow subscription
    uint32_t manual_flags;
    char name[NRM_NAME_SIZE];
    orvik_format format;
    uint16_t unnamed; // carried under change bit 0x0008
    uint32_t latency_ns;
    char tx_device[NRM_NAME_SIZE];
    char tx_flow[NRM_NAME_SIZE];
    nrm_rxflow_aes67 aes67;
    uint16_t num_slots;
    uint16_t max_slots;
    nrm_idset** slots;
    uint16_t num_interfaces;
    uint16_t max_interfaces;
    nrm_flow_interface** interfaces;
    uint16_t status_word;
    uint8_t status; // non-zero: active
    // The lengths of the two tables (a device's flows have tables but max_slots and
    // max_interfaces 0).
    uint16_t slot_capacity;
    uint16_t interface_capacity;
};

// A block of count records of one stride and the table that points at each.
struct nrm_block {
    void* records;
    void** table;
    uint32_t count;
};

struct nrm_tx {
    nrm_device* owner;
    const nrm_tx_counts* max;
    const nrm_tx_counts* current;
    nrm_txchannel** channels;
    nrm_txlabel** labels;
    nrm_txflow** flows;
    nrm_block channel_block;
    nrm_block label_block;
    nrm_block flow_block;
    nrm_block slot_block;
    nrm_block interface_block;
};

struct nrm_rx {
    nrm_device* owner;
    const nrm_rx_counts* max;
    const nrm_rx_counts* current;
    uint16_t requested_fpp;
    uint32_t goal_latency_ns;
    nrm_rxchannel** channels;
    nrm_rxflow** flows;
    nrm_block channel_block;
    nrm_block flow_block;
    nrm_block channel_state_block;
    nrm_block slot_block;
    nrm_block interface_block;
    uint8_t* slot_bytes;
};

struct nrm_device {
    nrm_device_config max;
    nrm_device_config current;
    nrm_struct_sizes sizes;
    char name[NRM_NAME_SIZE];
    char default_name[NRM_NAME_SIZE];
    nrm_tx* tx;
    nrm_rx* rx;
};

// The storage of one receive flow's slot sets and interface entries.
struct nrm_rxflow_buffers {
    nrm_rxflow* flow;
    nrm_idset* slot_sets;
    uint8_t* slot_bytes;
    nrm_flow_interface* interface_entries;
};

// One flow and its buffers in one piece.
struct nrm_rxflow_memory {
    nrm_rxflow flow;
    nrm_rxflow_buffers buffers;
};
