// Query range bodies.
#include "routing/libs/lib_crcp/crcp_query_range.h"

// Writes, reads and checks a packet body that lists ids as pairs of start and end. After the init
// call, ids are added one by one or as whole ranges, and the single-id path falls back on the
// range path when it cannot extend the last entry. A lone id is kept as {0, id}, so a start of 0
// marks a range of one.
void crcp_query_range_init(ngcp_packet_buf* buf)
{
    ngcp_array_msg_init(buf);
    ngcp_buf_bytes(buf)[10] = 0;
}

int crcp_query_range_add_range(ngcp_packet_buf* buf, uint16_t start, uint16_t end)
{
    if (start == 0 && end == 0)
        return 0;
    uint8_t* entry = ngcp_array_msg_alloc_entry(buf, sizeof(crcp_range));
    if (!entry)
        return 0;
    crcp_range_set(reinterpret_cast<crcp_range*>(entry), start, end);
    return 1;
}

int crcp_query_range_add_id(ngcp_packet_buf* buf, uint16_t id)
{
    if (id == 0)
        return 0;
    ngcp_packet* packet = ngcp_packet_from_buf(buf);
    unsigned count = ngcp_array_msg_count(packet);
    if (count > 0) {
        uint8_t* entry = ngcp_array_msg_entry_at_index_mutable(packet, count - 1, sizeof(crcp_range));
        if (entry) {
            auto* last = reinterpret_cast<crcp_range*>(entry);
            uint16_t start = crcp_range_start(last);
            uint16_t end = crcp_range_end(last);
            // Adding 5, 6 and 7 in turn gives {0, 5}, then {5, 6}, then {5, 7}, all in one entry.
            // Only the last entry is looked at, so ids must arrive in ascending order to be
            // merged.
            if (end != 0 && static_cast<uint32_t>(end) + 1 == id) {
                crcp_range_set(last, start == 0 ? end : start, id);
                return 1;
            }
        }
    }
    return crcp_query_range_add_range(buf, 0, id);
}

unsigned crcp_query_range_count(const ngcp_packet* packet)
{
    return ngcp_array_msg_count(packet);
}

const crcp_range* crcp_query_range_at_index(const ngcp_packet* packet, unsigned index)
{
    return reinterpret_cast<const crcp_range*>(ngcp_array_msg_entry_at_index(packet, index, sizeof(crcp_range)));
}

uint16_t crcp_query_range_validate(const ngcp_packet* packet)
{
    size_t size = ngcp_size(packet);
    if (size < NGCP_ARRAY_MSG_HEAD_SIZE)
        return CRCP_STATUS_MSG_SHORTER;
    size_t wanted = ngcp_array_msg_size(packet, sizeof(crcp_range));
    if (size < wanted)
        return CRCP_STATUS_MSG_SHORTER;
    if (size > wanted)
        return CRCP_STATUS_MSG_LONGER;
    return CRCP_STATUS_SUCCESS;
}
