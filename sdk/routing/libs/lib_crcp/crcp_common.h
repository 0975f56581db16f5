#pragma once
// What every routing-control message shares: the ngcp head at version `k_crcp_version_curr`, the
// opcodes, the statuses, labels, and id ranges.
//
// Id range (4 bytes, u16 start, u16 end; ids are 1-based, 0 is no id), against a limit (the
// highest id that exists):
//   {0, 0} empty;  {0, e} the single id e;  {s, 0} or {s, e > limit} s to limit;  {s, e} s to e.
#include "routing/libs/lib_ngcp/ngcp.h"

#include <cstddef>
#include <cstdint>

enum : uint16_t { k_crcp_version_curr = 0x271E };

// Reply versions from which optional fields exist.
enum : uint16_t {
    CRCP_VERSION_NODE_QUERY_MAXIMA = 0x2600,        // >=
    CRCP_VERSION_NODE_QUERY_STATUS = 0x2702,        // >
    CRCP_VERSION_NODE_QUERY_RXFLOW_ERRORS = 0x2710, // >
    CRCP_VERSION_TX_FLOW_STATUS = 0x2600,           // >
    CRCP_VERSION_RX_FLOW_STATUS = 0x2600,           // >=
};

enum crcp_opcode : uint16_t {
    CRCP_OPCODE_PING = 0x0000,
    CRCP_OPCODE_ROUTER_QUERY = 0x1000,
    CRCP_OPCODE_NODE_RELABEL = 0x1001,
    CRCP_OPCODE_NAMES_QUERY = 0x1002,
    CRCP_OPCODE_IDENTITY_QUERY = 0x1003,
    CRCP_OPCODE_PROPERTIES_GET = 0x1100,
    CRCP_OPCODE_PROPERTIES_SET = 0x1101,
    CRCP_OPCODE_PROPERTIES_AVAIL = 0x1102,
    CRCP_OPCODE_LOCKDOWN_SET = 0x1601,
    CRCP_OPCODE_LOCKDOWN_CLEAR = 0x1602,
    CRCP_OPCODE_CONFIG_STORE = 0x1F01,
    CRCP_OPCODE_CONFIG_RELOAD = 0x1F11,
    CRCP_OPCODE_CONFIG_CLEAR = 0x1F12,
    CRCP_OPCODE_TX_CHANNELS = 0x2000,
    CRCP_OPCODE_TX_LABELS = 0x2010,
    CRCP_OPCODE_TX_LABELS_SET = 0x2011,
    CRCP_OPCODE_TX_CHANNELS_ENABLE = 0x2020,
    CRCP_OPCODE_TX_CHANNELS_DISABLE = 0x2021,
    CRCP_OPCODE_TX_CHANNELS_ADVERTISE = 0x2022,
    CRCP_OPCODE_TX_CHANNELS_UNADVERTISE = 0x2023,
    CRCP_OPCODE_TX_CHANNELS_UNMUTE = 0x2030,
    CRCP_OPCODE_TX_CHANNELS_MUTE = 0x2031,
    CRCP_OPCODE_TX_DBU = 0x2032,
    CRCP_OPCODE_TX_DBU_SET = 0x2033,
    CRCP_OPCODE_TX_FLOWS = 0x2200,
    CRCP_OPCODE_TX_FLOWS_SET = 0x2201,
    CRCP_OPCODE_TX_FLOWS_DELETE_ALL = 0x2202,
    CRCP_OPCODE_RX_CHANNELS = 0x3000,
    CRCP_OPCODE_RX_RELABEL = 0x3001,
    CRCP_OPCODE_RX_SUBSCRIBE = 0x3010,
    CRCP_OPCODE_RX_UNSUBSCRIBE = 0x3014,
    CRCP_OPCODE_RX_CHANNELS_UNMUTE = 0x3030,
    CRCP_OPCODE_RX_CHANNELS_MUTE = 0x3031,
    CRCP_OPCODE_RX_FLOWS = 0x3200,
    CRCP_OPCODE_RX_FLOWS_SET = 0x3201,
    CRCP_OPCODE_RX_FLOWS_DELETE_ALL = 0x3202,
    CRCP_OPCODE_RX_PROPERTIES_CHANGED = 0x3210,
    CRCP_OPCODE_RX_FLOW_TEMPLATES = 0x3240,
    CRCP_OPCODE_RX_FLOW_TEMPLATES_COMMIT = 0x3241,
    CRCP_OPCODE_RX_PORT_RANGE = 0x3300,
    CRCP_OPCODE_RX_FLOW_ERROR_FLAGS = 0x4000,
    CRCP_OPCODE_RX_FLOW_ERROR_FIELD_0 = 0x4010,
    CRCP_OPCODE_RX_FLOW_ERROR_FIELD_1 = 0x4011,
    CRCP_OPCODE_RX_FLOW_ERROR_FIELD_2 = 0x4012,
    CRCP_OPCODE_RX_FLOW_ERROR_FIELD_3 = 0x4013,
    CRCP_OPCODE_RX_FLOW_ERROR_FIELD_4 = 0x4020,
};

enum : uint16_t {
    CRCP_STATUS_SUCCESS = 0x0001,
    CRCP_STATUS_MORE_FOLLOWS = 0x0112, // low 12 bits of a warning: ask again from the next id
    CRCP_STATUS_MSG_SHORTER = 0x0022,
    CRCP_STATUS_MSG_LONGER = 0x0023,
    CRCP_STATUS_BAD_PARAMETER = 0x0102,
    CRCP_STATUS_LABEL_ON_OTHER_CHANNEL = 0x0103,
};

void crcp_msg_head_init(ngcp_head* head, uint16_t seqnum, uint16_t opcode);
void crcp_msg_head_init_vers(ngcp_head* head, uint16_t version, uint16_t seqnum, uint16_t opcode);

// A non-empty text of at most 32 characters without '.', '=' or '@'.
int crcp_is_valid_label(const char* text);

struct crcp_range {
    uint8_t start[2];
    uint8_t end[2];
};
static_assert(sizeof(crcp_range) == 4, "id range is 4 bytes on the wire");

// A host-order {start, end} pair.
struct crcp_util_range {
    uint16_t start;
    uint16_t end;
};

void crcp_range_set(crcp_range* range, uint16_t start, uint16_t end);
uint16_t crcp_range_start(const crcp_range* range);
uint16_t crcp_range_end(const crcp_range* range);
// 1 when {start, end} joined the stored range (or was empty), 0 when they cannot be joined.
int crcp_range_merge(crcp_range* range, uint16_t start, uint16_t end);
int crcp_util_range_merge(crcp_util_range* pair, uint16_t start, uint16_t end);
int crcp_util_range_empty(uint16_t start, uint16_t end);
// The number of ids the stored range names under limit; out = first | last << 16 (0 when empty).
uint32_t crcp_util_normalise_range(const crcp_range* range, uint32_t* out, uint16_t limit);

// A fixed field of a received packet: 0 when the field does not lie wholly inside the size.
uint16_t crcp_packet_u16(const ngcp_packet* packet, size_t at);
uint32_t crcp_packet_u32(const ngcp_packet* packet, size_t at);
// The field as stored (raw), 0 when it does not lie inside.
uint16_t crcp_packet_raw16(const ngcp_packet* packet, size_t at);
