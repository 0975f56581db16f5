#pragma once
// Node messages: the node query reply (0x1000), node relabel (0x1001), identity reply (0x1003),
// and the address list, reload-defaults, soft limits and receive port range bodies.
//
// Node query reply (44 bytes): u16 at 10 flags, 12 tx channels, 14 rx channels, 16 tx aliases,
// 18 tx slots, 20 rx slots (always); 22 max tx bundles, 24 max rx bundles, 26 max tx aliases,
// 28 max aliases per channel, 30 interfaces (version >= 0x2600); u32 at 32 node status
// (version > 0x2702); u16 at 36 rx flow error flags, 38 rx flow error fields (version > 0x2710);
// u32 at 40 zero. A field the reply's version (or size) does not give reads 0.
//
// Identity reply: u16 at 12 names block offset (20), 14 versions block offset (32), 16 info text,
// 18 debug text; names block at 20 (u8 5, u8 0, u16 name, default name, advertised name, domain);
// versions block at 32 (u8 4, u8 0, u16 0, u32 router version, u16 native crcp version, u16 a
// second version); name at 44 (32 bytes), default name at 76 (32 bytes); heap from 108.
//
// Address list: offset array at 10 (u8 n <= 20, u8 count, u16 offsets[n]) of IPv4 addresses.
// Reload defaults: data array at 10 (max 2, count 2) of the offsets of two data arrays of u16.
// Soft limits (32 bytes): u16 0 at 10, u16 16 at 12; block at 16: u32 valid bits, u32 mask,
// u16 first limit (0x1), u16 second limit (0x2), u32 third limit (0x4).
// Receive port range (0x3300): u16 minimum at 14, maximum at 16.
#include "platform/zup_error.h"
#include "routing/libs/lib_crcp/crcp_socket_address.h"
#include "routing/libs/lib_ngcp/ngcp_packet.h"

#include <cstddef>
#include <cstdint>

struct crcp_node_query_response {
    uint8_t head[10];
    uint8_t flags[2];
    uint8_t tx_channels[2];
    uint8_t rx_channels[2];
    uint8_t tx_aliases[2];
    uint8_t tx_slots[2];
    uint8_t rx_slots[2];
    uint8_t tx_max_bundles[2];
    uint8_t rx_max_bundles[2];
    uint8_t tx_max_aliases[2];
    uint8_t tx_max_channel_aliases[2];
    uint8_t interfaces[2];
    uint8_t status[4];
    uint8_t rxflow_error_flags[2];
    uint8_t rxflow_error_fields[2];
    uint8_t reserved[4];
};
static_assert(sizeof(crcp_node_query_response) == 44, "node query reply is 44 bytes on the wire");

enum : uint16_t {
    CRCP_NODE_NAME_MAX = 31,
    CRCP_ADDR_QUERY_MAX = 20,
    CRCP_IDENTITY_NAMES_AT = 20,
    CRCP_IDENTITY_VERSIONS_AT = 32,
    CRCP_IDENTITY_NAME_AT = 44,
    CRCP_IDENTITY_DEFAULT_NAME_AT = 76,
    CRCP_IDENTITY_SIZE = 108,
    CRCP_SOFT_LIMITS_SIZE = 32,
};

void crcp_node_query_response_init(ngcp_packet_buf* buf, uint16_t tx_channels, uint16_t rx_channels,
                                   uint16_t tx_aliases, uint16_t tx_slots, uint16_t rx_slots, uint16_t max_tx_bundles,
                                   uint16_t max_rx_bundles, uint16_t max_tx_aliases, uint16_t max_channel_aliases,
                                   uint16_t interfaces, uint16_t flags, uint32_t status);
uint16_t crcp_node_query_flags(const ngcp_packet* packet);
uint16_t crcp_node_query_tx_channels(const ngcp_packet* packet);
uint16_t crcp_node_query_rx_channels(const ngcp_packet* packet);
uint16_t crcp_node_query_tx_aliases(const ngcp_packet* packet);
uint16_t crcp_node_query_tx_slots(const ngcp_packet* packet);
uint16_t crcp_node_query_rx_slots(const ngcp_packet* packet);
uint16_t crcp_node_query_tx_max_bund(const ngcp_packet* packet);
uint16_t crcp_node_query_rx_max_bund(const ngcp_packet* packet);
uint16_t crcp_node_query_tx_max_aliases(const ngcp_packet* packet);
uint16_t crcp_node_query_tx_max_chan_aliases(const ngcp_packet* packet);
uint16_t crcp_node_query_intfs(const ngcp_packet* packet);
int crcp_node_query_has_status(const ngcp_packet* packet);
uint32_t crcp_node_query_status(const ngcp_packet* packet);
int crcp_node_query_has_rxflow_errors(const ngcp_packet* packet);
uint16_t crcp_node_query_per_rxflow_error_flags(const ngcp_packet* packet);
uint16_t crcp_node_query_per_rxflow_error_fields(const ngcp_packet* packet);

// 0 for a name of 32 characters or more; else the name with its NUL from offset 10, 1. NULL is
// the empty name (the default name).
int crcp_node_relabel_req_init(ngcp_packet_buf* buf, const char* name);
const char* crcp_node_relabel_req_label(const ngcp_packet* packet);

void crcp_identity_query_response_init(ngcp_packet_buf* buf, uint32_t router_version, uint16_t second_version);
// A default or advertised name given as the name's own pointer points at the name; NULL leaves it
// absent. 0 when a name is refused by the name rules or finds no room, else 1.
int crcp_identity_query_response_set_names(ngcp_packet_buf* buf, const char* name, const char* default_name,
                                           const char* advertised_name);
int crcp_identity_query_response_set_domain(ngcp_packet_buf* buf, const char* domain);
int crcp_identity_query_response_set_info(ngcp_packet_buf* buf, const char* text);
int crcp_identity_query_response_set_debug(ngcp_packet_buf* buf, const char* text);
const uint8_t* crcp_identity_query_response_names(const ngcp_packet* packet);
const uint8_t* crcp_identity_query_response_versions(const ngcp_packet* packet);
const char* crcp_identity_query_response_name(const ngcp_packet* packet, const uint8_t* names);
const char* crcp_identity_query_response_name_default(const ngcp_packet* packet, const uint8_t* names);
const char* crcp_identity_query_response_name_advertised(const ngcp_packet* packet, const uint8_t* names);
const char* crcp_identity_query_response_name_domain(const ngcp_packet* packet, const uint8_t* names);
const char* crcp_identity_query_response_info(const ngcp_packet* packet);
const char* crcp_identity_query_response_debug(const ngcp_packet* packet);
uint32_t crcp_identity_query_response_version_router(const uint8_t* versions);
uint16_t crcp_identity_query_response_version_crcp_native(const uint8_t* versions);
uint16_t crcp_identity_query_response_version_second(const uint8_t* versions);

uint16_t crcp_addr_query_resp_init(ngcp_packet_buf* buf, unsigned n);
uint16_t crcp_addr_query_resp_inaddr_add(ngcp_packet_buf* buf, const uint32_t* raw_address, uint16_t port);
unsigned crcp_addr_query_resp_count(const ngcp_packet* packet);
const crcp_sockaddr* crcp_addr_query_resp_addr(const ngcp_packet* packet, unsigned i);

[[nodiscard]] zup_error_t crcp_reload_defaults_response_init(ngcp_packet_buf* buf, unsigned count1,
                                                             const uint16_t* list1, unsigned count2,
                                                             const uint16_t* list2);
// Each count holds the caller's capacity on input and the list's count on output.
[[nodiscard]] zup_error_t crcp_reload_defaults_response_parse(const ngcp_packet* packet, unsigned* count1,
                                                              uint16_t* values1, unsigned* count2, uint16_t* values2);

struct crcp_soft_limits {
    uint32_t valid;
    uint32_t mask;
    uint16_t first;
    uint16_t second;
    uint32_t third;
};
uint16_t crcp_soft_limit_init(ngcp_packet_buf* buf, const crcp_soft_limits* limits);
int crcp_soft_limits_from_packet(const ngcp_packet* packet, crcp_soft_limits* limits);

uint16_t crcp_rx_port_range_static_min(const ngcp_packet* packet);
uint16_t crcp_rx_port_range_static_max(const ngcp_packet* packet);
