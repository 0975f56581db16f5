#pragma once
// Receive channel, subscription and relabel bodies (array messages; offsets resolve above the
// entries).
//
// Receive channel entry (20 bytes, 0x3000 response):
//   0 u16 id              2 u16 flags (0x0008 may subscribe to its own device, 0x0010 muted,
//                              0x0020 disabled, 0x0100 an extra block may follow)
//   4 u16 offset of the channel format      6 u16 offset of the subscribed transmit channel name
//   8 u16 offset of the subscribed device  10 u16 offset of the channel's name
//  12 u8 supported connections (bit i: interface i)   13 u8 active connections
//  14 u16 subscription status  16 u16 offset of the connection status bytes
//  18 u16 offset of the extra block
// Connection status: one byte per interface up to the highest supported bit.
// Extra block (extensible, 4-aligned): word 1 reference level (i16 dBu), word 2 physical id.
// Subscription entry (6 bytes, 0x3010): u16 receive channel id, u16 offset of the transmit channel
//   name, u16 offset of the device name ("." this device); both 0 unsubscribe.
// Relabel entry (4 bytes, 0x3001): u16 receive channel id (never 0), u16 offset of the name (0
//   clears it).
#include "routing/libs/lib_crcp/crcp_channel_format.h"
#include "routing/libs/lib_ngcp/ngcp_packet.h"

#include <cstdint>

enum : uint16_t {
    CRCP_RX_CHANNEL_SELF_SUBSCRIBE = 0x0008,
    CRCP_RX_CHANNEL_MUTED = 0x0010,
    CRCP_RX_CHANNEL_DISABLED = 0x0020,
    CRCP_RX_CHANNEL_HAS_EXTRA = 0x0100,
};

struct crcp_204_rx_channel {
    uint8_t id[2];
    uint8_t flags[2];
    uint8_t format[2];
    uint8_t subscribed_channel[2];
    uint8_t subscribed_host[2];
    uint8_t name[2];
    uint8_t connections_supported;
    uint8_t connections_active;
    uint8_t status[2];
    uint8_t connection_status[2];
    uint8_t extra[2];
};
static_assert(sizeof(crcp_204_rx_channel) == 20, "receive channel entry is 20 bytes on the wire");

struct crcp_204_rx_subscription {
    uint8_t id[2];
    uint8_t channel[2];
    uint8_t host[2];
};
static_assert(sizeof(crcp_204_rx_subscription) == 6, "subscription entry is 6 bytes on the wire");

struct crcp_204_rx_relabel {
    uint8_t id[2];
    uint8_t name[2];
};
static_assert(sizeof(crcp_204_rx_relabel) == 4, "relabel entry is 4 bytes on the wire");

uint16_t crcp_204_rx_channels_init(ngcp_packet_buf* buf, unsigned capacity);
crcp_204_rx_channel* crcp_204_rx_channels_alloc(ngcp_packet_buf* buf, uint16_t id);
const crcp_204_rx_channel* crcp_204_rx_channels_at_index(const ngcp_packet* packet, unsigned i);
uint16_t crcp_204_rx_channel_id(const crcp_204_rx_channel* entry);
uint16_t crcp_204_rx_channel_flags(const crcp_204_rx_channel* entry);
uint16_t crcp_204_rx_channel_status(const crcp_204_rx_channel* entry);
const crcp_channel_format* crcp_204_rx_channel_format(const crcp_204_rx_channel* entry, const ngcp_packet* packet);
const char* crcp_204_rx_channel_label(const crcp_204_rx_channel* entry, const ngcp_packet* packet);
const char* crcp_204_rx_channel_subscribed_channel(const crcp_204_rx_channel* entry, const ngcp_packet* packet);
const char* crcp_204_rx_channel_subscribed_host(const crcp_204_rx_channel* entry, const ngcp_packet* packet);
// Builder's setters of a receive channel entry (the router's side).
void crcp_204_rx_channel_set_flags(crcp_204_rx_channel* entry, uint16_t flags);
void crcp_204_rx_channel_set_status(crcp_204_rx_channel* entry, uint16_t status);
void crcp_204_rx_channel_set_offsets(crcp_204_rx_channel* entry, uint16_t raw_format, uint16_t raw_channel,
                                     uint16_t raw_host, uint16_t raw_name);

uint8_t crcp_rx_channel_connections_supported(const crcp_204_rx_channel* entry);
uint8_t crcp_rx_channel_connections_active(const crcp_204_rx_channel* entry);
unsigned crcp_rx_channel_connections_supported_max(const crcp_204_rx_channel* entry);
void crcp_204_rx_channel_set_connections(crcp_204_rx_channel* entry, uint8_t supported, uint8_t active);
const uint8_t* crcp_204_rx_channel_connection_status(const crcp_204_rx_channel* entry, const ngcp_packet* packet);
// Byte i when interface i is supported and the bytes exist, else 0xFF.
uint8_t crcp_204_rx_channel_connection_status_for_intf(const crcp_204_rx_channel* entry, const ngcp_packet* packet,
                                                       unsigned i);
int crcp_204_rx_channel_set_connection_status_for_intf(crcp_204_rx_channel* entry, ngcp_packet_buf* buf, uint8_t status,
                                                       unsigned i);

const uint8_t* crcp_rx_channel_extra(const crcp_204_rx_channel* entry, const ngcp_packet* packet);
int crcp_rx_channel_extra_has_dbu(const uint8_t* block);
int16_t crcp_rx_channel_extra_dbu(const uint8_t* block);
int crcp_rx_channel_extra_has_physical_id(const uint8_t* block);
uint16_t crcp_rx_channel_extra_physical_id(const uint8_t* block);
// Each gets or places the extra block (2 words for the level, 4 for the physical id, so a sender of
// both sets the physical id first); 0 when the packet is full or an existing block is too short.
int crcp_rx_channel_set_dbu(crcp_204_rx_channel* entry, ngcp_packet_buf* buf, int16_t level);
int crcp_rx_channel_set_physical_id(crcp_204_rx_channel* entry, ngcp_packet_buf* buf, uint16_t id);

uint16_t crcp_204_rx_sub_req_init(ngcp_packet_buf* buf, unsigned capacity);
crcp_204_rx_subscription* crcp_204_rx_sub_req_alloc(ngcp_packet_buf* buf, uint16_t channel_id, uint16_t raw_channel,
                                                    uint16_t raw_device);
// An unsubscription for no names; fails for a device without a channel name or the reverse; else
// each name is reused from earlier entries (ignoring case) or stored.
crcp_204_rx_subscription* crcp_204_rx_sub_req_alloc_str(ngcp_packet_buf* buf, uint16_t channel_id, const char* channel,
                                                        const char* device);
uint16_t crcp_204_rx_sub_req_find_name(ngcp_packet_buf* buf, const char* text, int store);
const crcp_204_rx_subscription* crcp_204_rx_sub_req_at_index(const ngcp_packet* packet, unsigned i);
uint16_t crcp_204_rx_subscription_id(const crcp_204_rx_subscription* entry);
const char* crcp_204_rx_subscription_channel(const crcp_204_rx_subscription* entry, const ngcp_packet* packet);
const char* crcp_204_rx_subscription_host(const crcp_204_rx_subscription* entry, const ngcp_packet* packet);

uint16_t crcp_204_rx_relabel_init(ngcp_packet_buf* buf, unsigned capacity);
crcp_204_rx_relabel* crcp_204_rx_relabel_alloc(ngcp_packet_buf* buf, uint16_t channel_id, uint16_t raw_name);
crcp_204_rx_relabel* crcp_204_rx_relabel_alloc_with_label(ngcp_packet_buf* buf, uint16_t channel_id, const char* name);
const crcp_204_rx_relabel* crcp_204_rx_relabel_at_index(const ngcp_packet* packet, unsigned i);
uint16_t crcp_204_rx_relabel_id(const crcp_204_rx_relabel* entry);
const char* crcp_204_rx_relabel_name(const crcp_204_rx_relabel* entry, const ngcp_packet* packet);
