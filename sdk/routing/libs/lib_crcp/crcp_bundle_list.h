#pragma once
// The flow list body both flow kinds share: a preallocated array message of 2-byte entries, each
// the offset of one flow record (4-aligned, resolved above the entries; 0 is skipped). Used by the
// transmit and receive flow modules only.
#include "routing/libs/lib_crcp/crcp_socket_address.h"
#include "routing/libs/lib_ngcp/ngcp_packet.h"

#include <cstddef>
#include <cstdint>

// Where a record's variable part lies: its fixed part, the number of u16 fields after it (the
// address and channel or slot offsets), and whether a status offset follows them.
struct crcp_bundle_layout {
    size_t fixed;
    size_t count_at_a;
    size_t count_at_b;
};

uint16_t crcp_bundle_list_init(ngcp_packet_buf* buf, unsigned capacity);
// Places a zeroed record of length bytes and lists it; NULL when the list or the packet is full.
uint8_t* crcp_bundle_list_alloc(ngcp_packet_buf* buf, size_t length);
uint16_t crcp_bundle_list_lower(const ngcp_packet* packet);
// Record i when its entry is non-zero, the record's fixed part and offset arrays lie inside and
// its format is the short form.
const uint8_t* crcp_bundle_list_at_index(const ngcp_packet* packet, unsigned i, const crcp_bundle_layout& layout,
                                         size_t minimum);
// 1 when the list fits the packet and every listed record lies inside, status field included when
// with_status.
int crcp_bundle_list_validate(const ngcp_packet* packet, const crcp_bundle_layout& layout, bool with_status);
// The number of u16 fields between the fixed part and the status offset.
size_t crcp_bundle_words(const uint8_t* record, const crcp_bundle_layout& layout);

// Socket address slot i of a record (addresses start at `at`, `count` of them).
const crcp_sockaddr* crcp_bundle_addr(const uint8_t* record, const ngcp_packet* packet, size_t at, unsigned count,
                                      unsigned i);
int crcp_bundle_set_addr(uint8_t* record, ngcp_packet_buf* buf, size_t at, unsigned count, unsigned i,
                         const crcp_sockaddr* address);
