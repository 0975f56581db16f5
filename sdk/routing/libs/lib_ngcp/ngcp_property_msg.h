#pragma once
// Property messages: array messages of 4-byte entries {u16 key, u16 value}. When bit 15 of the key
// is set the value is the offset of the property's data in the heap, otherwise the value itself.
// Queries are growing messages of 2-byte {u16 key} entries; availability replies growing messages
// of 4-byte {key, value} entries.
#include "routing/libs/lib_ngcp/ngcp_packet.h"

#include <cstddef>
#include <cstdint>

enum : uint16_t { NGCP_PROP_KEY_HAS_DATA = 0x8000 };

struct ngcp_prop {
    uint8_t key[2];
    uint8_t value[2];
};
static_assert(sizeof(ngcp_prop) == 4, "property entry is 4 bytes on the wire");

uint16_t ngcp_props_init(ngcp_packet_buf* buf, unsigned capacity);
ngcp_prop* ngcp_props_alloc(ngcp_packet_buf* buf, uint16_t key, uint16_t raw_value);
// Only for keys without bit 15.
ngcp_prop* ngcp_props_alloc_value(ngcp_packet_buf* buf, uint16_t key, uint16_t value);
// Only for keys with bit 15.
ngcp_prop* ngcp_props_alloc_offset(ngcp_packet_buf* buf, uint16_t key, uint16_t raw_offset);
ngcp_prop* ngcp_props_alloc_data(ngcp_packet_buf* buf, uint16_t key, size_t length, unsigned align, const void* data);
void ngcp_props_query_init(ngcp_packet_buf* buf);
uint8_t* ngcp_props_query_alloc(ngcp_packet_buf* buf, uint16_t key);
ngcp_prop* ngcp_props_avail_resp_alloc(ngcp_packet_buf* buf, uint16_t key, uint16_t value);

const ngcp_prop* ngcp_props_at_index(const ngcp_packet* packet, unsigned index);
const ngcp_prop* ngcp_props_by_key(const ngcp_packet* packet, uint16_t key);
const ngcp_prop* ngcp_props_by_valint(const ngcp_packet* packet, uint16_t value);
uint16_t ngcp_prop_key(const ngcp_prop* entry);
uint16_t ngcp_prop_valint(const ngcp_prop* entry);
uint16_t ngcp_prop_offset(const ngcp_prop* entry);
// The entry's data (lower bound: the end of the entries), NULL for offset 0 or no resolve.
const uint8_t* ngcp_prop_data(const ngcp_packet* packet, const ngcp_prop* entry, unsigned align, size_t min_size);
// Key i of a property query, 0 when absent.
uint16_t ngcp_props_query_key_at_index(const ngcp_packet* packet, unsigned index);
