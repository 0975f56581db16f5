// The per-packet label table.
#include "routing/libs/lib_crcp/crcp_util.h"
#include "common/orvik_names.h"

// Lets several entries of one message share a single stored copy of a text. Adding searches the
// table first and places a new copy in the packet only when nothing matches, then records its
// offset and address. The slots point into the packet buffer, so a table belongs to that buffer
// and has to be rolled back together with the packet size.
void crcp_util_labels_init(crcp_util_labels* labels, uint32_t capacity)
{
    labels->count = 0;
    labels->capacity = capacity < CRCP_UTIL_LABELS_MAX ? capacity : CRCP_UTIL_LABELS_MAX;
}

uint16_t crcp_util_get_label(const ngcp_packet* /*packet*/, const crcp_util_labels* labels, const char* text)
{
    if (!labels || !text)
        return 0;
    for (uint32_t i = 0; i < labels->count && i < CRCP_UTIL_LABELS_MAX; ++i) {
        if (orvik_name_equals(labels->slots[i].text, text))
            return labels->slots[i].raw_offset;
    }
    return 0;
}

int crcp_util_add_label(ngcp_packet_buf* buf, crcp_util_labels* labels, const char* text, uint16_t* raw_offset)
{
    uint16_t offset = 0;
    int result = 1;
    if (text && *text) {
        if (!labels) {
            offset = ngcp_store_string(buf, text);
        } else {
            offset = crcp_util_get_label(ngcp_packet_from_buf(buf), labels, text);
            // A full table refuses a new text even if the packet still has room; recorded texts go
            // on succeeding.
            if (!offset && labels->count < labels->capacity) {
                char* stored = nullptr;
                offset = ngcp_store_string_p(buf, text, &stored);
                if (offset)
                    labels->slots[labels->count++] = crcp_util_label_slot{offset, stored};
            }
        }
        result = offset ? 1 : 0;
    }
    if (raw_offset)
        *raw_offset = offset;
    return result;
}

crcp_util_checkpoint crcp_util_checkpoint_take(ngcp_packet_buf* buf, const crcp_util_labels* labels)
{
    return crcp_util_checkpoint{ngcp_size(ngcp_packet_from_buf(buf)), labels ? labels->count : 0};
}

void crcp_util_checkpoint_restore(ngcp_packet_buf* buf, crcp_util_labels* labels, const crcp_util_checkpoint& point)
{
    ngcp_set_size(ngcp_packet_from_buf(buf), point.size);
    // Slots past the restored size must go too, or a later search would return offsets whose bytes
    // the next stored item overwrites.
    if (labels)
        labels->count = point.label_count;
}
