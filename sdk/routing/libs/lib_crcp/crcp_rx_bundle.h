#pragma once
// Receive flows (0x3200 response, 0x3201 request and response) and the receive flow error query.
//
// Receive flow record (4-aligned; 20 + 2 x (a + s) bytes):
//   0 u16 id   2 u16 flags   4 short channel format (8 bytes)   12 u16 addresses a
//   14 u16 slots s   16 u16 channel map width w (16-bit words)   18 u16 x a address offsets
//   18 + 2a u16 x s channel map offsets   18 + 2(a + s) u16 status block offset (from 0x2600)
// Channel map: w words, bit (c - 1) mod 16 of word (c - 1) / 16 set when receive channel c takes
// its audio from that slot; 2-aligned.
//
// Status block (16 bytes, 4-aligned): 0 u16 subscription status, 2 u16 receiving interfaces,
// 4 u8 length in words (8), 5 u8 0, 6 u16 0, 8 u32 latency ns, 12 u16 flow class (when the
// length is at least 8; 3 AES67), 14 u16 class data (for class 3 the AES67 block's offset).
//
// Error query (0x4000, 0x4010 to 0x4013, 0x4020; 16 bytes): u16 at 10 flag, 12 the value 1, 14 0.
#include "routing/libs/lib_crcp/crcp_aes67.h"
#include "routing/libs/lib_crcp/crcp_channel_format.h"
#include "routing/libs/lib_crcp/crcp_socket_address.h"
#include "routing/libs/lib_ngcp/ngcp_packet.h"

#include <cstdint>

struct crcp_204_rx_bundle; // a record inside a packet

struct crcp_rx_bundle_status_block {
    uint8_t subscription[2];
    uint8_t receiving[2];
    uint8_t length;
    uint8_t zero;
    uint8_t reserved[2];
    uint8_t latency_ns[4];
    uint8_t flow_class[2];
    uint8_t flow_class_data[2];
};
static_assert(sizeof(crcp_rx_bundle_status_block) == 16, "receive flow status block is 16 bytes on the wire");

uint16_t crcp_204_rx_bundles_init(ngcp_packet_buf* buf, unsigned capacity);
crcp_204_rx_bundle* crcp_204_rx_bundles_alloc(ngcp_packet_buf* buf, uint16_t id, const crcp_channel_format* format,
                                              unsigned addresses, unsigned slots, unsigned width);
const crcp_204_rx_bundle* crcp_204_rx_bundles_at_index(const ngcp_packet* packet, unsigned i);
unsigned crcp_204_rx_bundles_count(const ngcp_packet* packet);
int crcp_204_rx_bundles_validate(const ngcp_packet* packet);

uint16_t crcp_204_rx_bundle_id(const crcp_204_rx_bundle* record);
uint16_t crcp_204_rx_bundle_flags(const crcp_204_rx_bundle* record);
void crcp_204_rx_bundle_set_flags(crcp_204_rx_bundle* record, uint16_t flags);
const crcp_channel_format* crcp_204_rx_bundle_format(const crcp_204_rx_bundle* record);
uint16_t crcp_204_rx_bundle_naddr(const crcp_204_rx_bundle* record);
uint16_t crcp_204_rx_bundle_nchan(const crcp_204_rx_bundle* record);
uint16_t crcp_204_rx_bundle_map_width(const crcp_204_rx_bundle* record);
const crcp_sockaddr* crcp_204_rx_bundle_addr(const crcp_204_rx_bundle* record, const ngcp_packet* packet, unsigned i);
int crcp_204_rx_bundle_set_addr(crcp_204_rx_bundle* record, ngcp_packet_buf* buf, unsigned i,
                                const crcp_sockaddr* address);
// Slot i's map when it resolves with 2 x width bytes.
const uint8_t* crcp_204_rx_bundle_chan_map(const crcp_204_rx_bundle* record, const ngcp_packet* packet, unsigned i);
uint8_t* crcp_204_rx_bundle_chan_map_editable(crcp_204_rx_bundle* record, ngcp_packet_buf* buf, unsigned i);
// Channel c (1-based) of a map; c must lie within the map's width (16 x width).
int crcp_rx_channel_map_has_chan(const uint8_t* map, unsigned c);
uint16_t crcp_rx_channel_map_get_word(const uint8_t* map, unsigned i);
void crcp_rx_channel_map_set_has_chan(uint8_t* map, unsigned c);

const crcp_rx_bundle_status_block* crcp_rx_bundle_status(const crcp_204_rx_bundle* record, const ngcp_packet* packet);
int crcp_rx_bundle_set_status(crcp_204_rx_bundle* record, ngcp_packet_buf* buf, uint16_t subscription,
                              uint16_t receiving, uint32_t latency_ns);
int crcp_rx_bundle_set_flow_class(crcp_204_rx_bundle* record, ngcp_packet_buf* buf, uint16_t flow_class,
                                  uint16_t raw_data);
int crcp_rx_bundle_set_flow_class_aes67(crcp_204_rx_bundle* record, ngcp_packet_buf* buf,
                                        const crcp_aes67_flow_info* info);
uint16_t crcp_rx_bundle_status_subscription(const crcp_rx_bundle_status_block* block);
uint16_t crcp_rx_bundle_status_receiving(const crcp_rx_bundle_status_block* block);
uint32_t crcp_rx_bundle_status_latency_ns(const crcp_rx_bundle_status_block* block);
uint16_t crcp_rx_bundle_status_flow_class(const crcp_rx_bundle_status_block* block);
int crcp_rx_bundle_status_aes67(const crcp_rx_bundle_status_block* block, const ngcp_packet* packet,
                                crcp_aes67_flow_info* info);

uint16_t crcp_rx_bundles_error_query_init(ngcp_packet_buf* buf, uint16_t flag);
