#pragma once
// Transmit channel, transmit label and reference level bodies. Each is an array message; offsets
// in entries resolve with the lower bound 12 + count x entry size, so no heap item can overlap
// the entries.
//
// Transmit channel entry (8 bytes, 0x2000 response): u16 id, u16 flags (0x0002 enabled, 0x0004
//   advertised, 0x0008 muted, 0x0100 has a reference level), u16 offset of the formats (a channel
//   format, 4-aligned), u16 offset of the canonical name.
// Transmit label entry (6 bytes, 0x2010 response, 0x2011 request): u16 label id, u16 channel id
//   (0 removes the label), u16 offset of the text (0 for none).
// Reference level entry (6 bytes, 0x2032/0x2033, growing): u16 first id, u16 last id (id range
//   rules), i16 level in dBu.
#include "routing/libs/lib_crcp/crcp_channel_format.h"
#include "routing/libs/lib_ngcp/ngcp_packet.h"

#include <cstdint>

enum : uint16_t {
    CRCP_TX_CHANNEL_ENABLED = 0x0002,
    CRCP_TX_CHANNEL_ADVERTISED = 0x0004,
    CRCP_TX_CHANNEL_MUTED = 0x0008,
    CRCP_TX_CHANNEL_HAS_DBU = 0x0100,
};

struct crcp_204_tx_channel {
    uint8_t id[2];
    uint8_t flags[2];
    uint8_t format[2];
    uint8_t name[2];
};
static_assert(sizeof(crcp_204_tx_channel) == 8, "transmit channel entry is 8 bytes on the wire");

struct crcp_tx_alias {
    uint8_t id[2];
    uint8_t channel[2];
    uint8_t label[2];
};
static_assert(sizeof(crcp_tx_alias) == 6, "transmit label entry is 6 bytes on the wire");

struct crcp_tx_channel_dbu {
    uint8_t first[2];
    uint8_t last[2];
    uint8_t level[2];
};
static_assert(sizeof(crcp_tx_channel_dbu) == 6, "reference level entry is 6 bytes on the wire");

uint16_t crcp_204_tx_channels_init(ngcp_packet_buf* buf, unsigned capacity);
crcp_204_tx_channel* crcp_204_tx_channels_alloc(ngcp_packet_buf* buf, uint16_t id, uint16_t flags, uint16_t raw_format,
                                                uint16_t raw_name);
const crcp_204_tx_channel* crcp_204_tx_channels_at_index(const ngcp_packet* packet, unsigned i);
uint16_t crcp_204_tx_channel_id(const crcp_204_tx_channel* entry);
uint16_t crcp_204_tx_channel_flags(const crcp_204_tx_channel* entry);
const crcp_channel_format* crcp_204_tx_channel_format(const crcp_204_tx_channel* entry, const ngcp_packet* packet);
const char* crcp_204_tx_channel_label(const crcp_204_tx_channel* entry, const ngcp_packet* packet);

uint16_t crcp_tx_aliases_init(ngcp_packet_buf* buf, unsigned capacity);
crcp_tx_alias* crcp_tx_aliases_alloc(ngcp_packet_buf* buf, uint16_t label_id, uint16_t channel_id, uint16_t raw_text);
// The text is stored only when the channel id is non-zero (a removal carries no text).
crcp_tx_alias* crcp_tx_aliases_alloc_with_label(ngcp_packet_buf* buf, uint16_t label_id, uint16_t channel_id,
                                                const char* text);
const crcp_tx_alias* crcp_tx_aliases_at_index(const ngcp_packet* packet, unsigned i);
uint16_t crcp_tx_alias_id(const crcp_tx_alias* entry);
uint16_t crcp_tx_alias_channel_id(const crcp_tx_alias* entry);
const char* crcp_tx_alias_label(const crcp_tx_alias* entry, const ngcp_packet* packet);
// 1 when the packet holds its entries and every text offset resolves to a text, else 0.
int crcp_tx_aliases_validate(const ngcp_packet* packet);

void crcp_tx_channel_dbu_init(ngcp_packet_buf* buf);
crcp_tx_channel_dbu* crcp_tx_channel_dbu_alloc(ngcp_packet_buf* buf, uint16_t first, uint16_t last, int16_t level);
// NULL for an empty range; widens the last entry when it has the same level and the ranges join.
crcp_tx_channel_dbu* crcp_tx_channel_dbu_append(ngcp_packet_buf* buf, uint16_t first, uint16_t last, int16_t level);
unsigned crcp_tx_channel_dbu_count(const ngcp_packet* packet);
const crcp_tx_channel_dbu* crcp_tx_channel_dbu_at_index(const ngcp_packet* packet, unsigned i);
uint16_t crcp_tx_channel_dbu_first(const crcp_tx_channel_dbu* entry);
uint16_t crcp_tx_channel_dbu_last(const crcp_tx_channel_dbu* entry);
int16_t crcp_tx_channel_dbu_level(const crcp_tx_channel_dbu* entry);
