#pragma once
// The per-packet label table: a text that several entries of one message name is stored once.
// Packet size and table count move together, so a builder that undoes a partial record restores
// both (`crcp_util_labels_checkpoint`).
#include "routing/libs/lib_ngcp/ngcp_packet.h"

#include <cstdint>

enum : uint32_t { CRCP_UTIL_LABELS_MAX = 64 };

struct crcp_util_label_slot {
    uint16_t raw_offset;
    const char* text; // the stored copy inside the packet
};

struct crcp_util_labels {
    uint32_t count;
    uint32_t capacity;
    crcp_util_label_slot slots[CRCP_UTIL_LABELS_MAX];
};

// Count 0 and the capacity (at most CRCP_UTIL_LABELS_MAX).
void crcp_util_labels_init(crcp_util_labels* labels, uint32_t capacity);
// Stores text (or reuses an equal one, ignoring case, when a table is given); *raw_offset is the
// text's offset, 0 for an empty or NULL text. 1 on success, 0 when the table or packet is full.
int crcp_util_add_label(ngcp_packet_buf* buf, crcp_util_labels* labels, const char* text, uint16_t* raw_offset);
// The raw offset of a recorded text equal to this one ignoring case, else 0.
uint16_t crcp_util_get_label(const ngcp_packet* packet, const crcp_util_labels* labels, const char* text);

// A builder's undo point: the packet size and the table count.
struct crcp_util_checkpoint {
    uint16_t size;
    uint32_t label_count;
};
crcp_util_checkpoint crcp_util_checkpoint_take(ngcp_packet_buf* buf, const crcp_util_labels* labels);
void crcp_util_checkpoint_restore(ngcp_packet_buf* buf, crcp_util_labels* labels, const crcp_util_checkpoint& point);
