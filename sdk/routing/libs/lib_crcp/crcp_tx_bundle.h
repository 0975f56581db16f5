#pragma once
// Transmit flows (0x2200 response, 0x2201 request and response): a flow list body of record
// offsets.
//
// Transmit flow record (4-aligned; 18 + 2 x (a + c) bytes):
//   0 u16 id   2 u16 flags   4 short channel format (8 bytes)   12 u16 addresses a
//   14 u16 channels c   16 u16 x a address offsets   16 + 2a u16 x c channel ids (0 empty)
//   16 + 2(a + c) u16 offset of the status block (replies from version 0x2601 on)
// A record with no addresses and no channels carries only its id (a deletion).
//
// Status block (extensible, 4-aligned, 10 words): 1 status, 2 destination router name offset,
// 3 destination flow name offset, 4 frames per packet, 5 flow label offset, 6-7 u32 latency,
// 8 flow class (3 AES67), 9 class data (for class 3 the AES67 block's offset).
#include "routing/libs/lib_crcp/crcp_aes67.h"
#include "routing/libs/lib_crcp/crcp_channel_format.h"
#include "routing/libs/lib_crcp/crcp_socket_address.h"
#include "routing/libs/lib_ngcp/ngcp_packet.h"

#include <cstdint>

struct crcp_204_tx_bundle; // a record inside a packet, read through the functions below

uint16_t crcp_204_tx_bundles_init(ngcp_packet_buf* buf, unsigned capacity);
crcp_204_tx_bundle* crcp_204_tx_bundles_alloc(ngcp_packet_buf* buf, uint16_t id, const crcp_channel_format* format,
                                              unsigned addresses, unsigned channels);
// NULL when the entry is 0 or the record (its fixed part and offset arrays) does not resolve.
const crcp_204_tx_bundle* crcp_204_tx_bundles_at_index(const ngcp_packet* packet, unsigned i);
unsigned crcp_204_tx_bundles_count(const ngcp_packet* packet);
int crcp_204_tx_bundles_validate(const ngcp_packet* packet);

uint16_t crcp_204_tx_bundle_id(const crcp_204_tx_bundle* record);
uint16_t crcp_204_tx_bundle_flags(const crcp_204_tx_bundle* record);
void crcp_204_tx_bundle_set_flags(crcp_204_tx_bundle* record, uint16_t flags);
const crcp_channel_format* crcp_204_tx_bundle_format(const crcp_204_tx_bundle* record);
uint16_t crcp_204_tx_bundle_naddr(const crcp_204_tx_bundle* record);
uint16_t crcp_204_tx_bundle_nchan(const crcp_204_tx_bundle* record);
const crcp_sockaddr* crcp_204_tx_bundle_addr(const crcp_204_tx_bundle* record, const ngcp_packet* packet, unsigned i);
int crcp_204_tx_bundle_set_addr(crcp_204_tx_bundle* record, ngcp_packet_buf* buf, unsigned i,
                                const crcp_sockaddr* address);
uint16_t crcp_204_tx_bundle_chan_id(const crcp_204_tx_bundle* record, unsigned i);
int crcp_204_tx_bundle_set_chan_id(crcp_204_tx_bundle* record, unsigned i, uint16_t id);

const uint8_t* crcp_tx_bundle_status(const crcp_204_tx_bundle* record, const ngcp_packet* packet);
int crcp_tx_bundle_set_status(crcp_204_tx_bundle* record, ngcp_packet_buf* buf, uint16_t status);
int crcp_tx_bundle_set_fpp(crcp_204_tx_bundle* record, ngcp_packet_buf* buf, uint16_t fpp);
int crcp_tx_bundle_set_latency(crcp_204_tx_bundle* record, ngcp_packet_buf* buf, uint32_t latency);
int crcp_tx_bundle_set_flow_label(crcp_204_tx_bundle* record, ngcp_packet_buf* buf, const char* label);
int crcp_tx_bundle_set_flow_class(crcp_204_tx_bundle* record, ngcp_packet_buf* buf, uint16_t flow_class);
int crcp_tx_bundle_set_dest(crcp_204_tx_bundle* record, ngcp_packet_buf* buf, const char* router, const char* flow);
int crcp_tx_bundle_set_flow_class_aes67(crcp_204_tx_bundle* record, ngcp_packet_buf* buf,
                                        const crcp_aes67_flow_info* info);
uint16_t crcp_tx_bundle_status_status(const uint8_t* block);
uint16_t crcp_tx_bundle_status_flow_class(const uint8_t* block);
uint16_t crcp_tx_bundle_status_fpp(const uint8_t* block);
uint32_t crcp_tx_bundle_status_latency(const uint8_t* block);
const char* crcp_tx_bundle_status_flow_label(const uint8_t* block, const ngcp_packet* packet);
const char* crcp_tx_bundle_status_dest_router(const uint8_t* block, const ngcp_packet* packet);
const char* crcp_tx_bundle_status_dest_bundle(const uint8_t* block, const ngcp_packet* packet);
int crcp_tx_bundle_status_aes67(const uint8_t* block, const ngcp_packet* packet, crcp_aes67_flow_info* info);
