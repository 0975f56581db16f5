// Head, labels and id ranges.
#include "routing/libs/lib_crcp/crcp_common.h"

#include <cstring>

// Writes message heads, checks labels, and joins and resolves id ranges. A stored range is lifted
// into a host-order pair for merging and written back when the merge succeeds;
// crcp_util_normalise_range later turns it into concrete ids under a limit. The packet readers at
// the end answer 0 for a field that does not fit, so callers can read fields of short replies
// without their own size checks.
void crcp_msg_head_init(ngcp_head* head, uint16_t seqnum, uint16_t opcode)
{
    ngcp_init(head, k_crcp_version_curr, seqnum, opcode);
}

void crcp_msg_head_init_vers(ngcp_head* head, uint16_t version, uint16_t seqnum, uint16_t opcode)
{
    ngcp_init(head, version, seqnum, opcode);
}

int crcp_is_valid_label(const char* text)
{
    if (!text || !*text)
        return 0;
    size_t length = std::strlen(text);
    // strlen counts bytes, so a character encoded in several bytes uses up more than one of the
    // 32.
    if (length > 32)
        return 0;
    return std::strpbrk(text, ".=@") == nullptr ? 1 : 0;
}

void crcp_range_set(crcp_range* range, uint16_t start, uint16_t end)
{
    ngcp_put_u16(range->start, start);
    ngcp_put_u16(range->end, end);
}

uint16_t crcp_range_start(const crcp_range* range)
{
    return ngcp_get_u16(range->start);
}

uint16_t crcp_range_end(const crcp_range* range)
{
    return ngcp_get_u16(range->end);
}

int crcp_range_merge(crcp_range* range, uint16_t start, uint16_t end)
{
    crcp_util_range pair{crcp_range_start(range), crcp_range_end(range)};
    if (!crcp_util_range_merge(&pair, start, end))
        return 0;
    crcp_range_set(range, pair.start, pair.end);
    return 1;
}

int crcp_util_range_empty(uint16_t start, uint16_t end)
{
    if (start == 0 && end == 0)
        return 1;
    // A reversed pair such as {5, 3} is empty, while {5, 0} and {0, 5} are not: the zero there
    // marks an open end or a single id.
    return start != 0 && end != 0 && end < start ? 1 : 0;
}

int crcp_util_range_merge(crcp_util_range* pair, uint16_t start, uint16_t end)
{
    if (crcp_util_range_empty(start, end))
        return 1;
    if (crcp_util_range_empty(pair->start, pair->end)) {
        pair->start = start;
        pair->end = end;
        return 1;
    }
    // A single id {0, 5} becomes {5, 5} so that both sides compare as plain intervals. This stays
    // in the pair even if the merge fails, but names the same id.
    if (pair->start == 0)
        pair->start = pair->end;
    if (start == 0)
        start = end;
    // 32 bits keep the + 1 below from wrapping to 0 when an end is 65535.
    uint32_t storedStart = pair->start;
    uint32_t storedEnd = pair->end;
    if (start < storedStart) {
        // Touching ranges join, gaps do not: against a stored {6, 9}, {2, 5} gives {2, 9}, but {2,
        // 4} would leave out 5 and is refused.
        if (end != 0 && static_cast<uint32_t>(end) + 1 < storedStart)
            return 0;
        pair->start = start;
        if (storedEnd != 0) {
            if (end == 0)
                pair->end = 0;
            else if (end > storedEnd)
                pair->end = end;
        }
        return 1;
    }
    if (storedEnd == 0)
        return 1;
    if (start > storedEnd + 1)
        return 0;
    if (end == 0 || end > storedEnd)
        pair->end = end;
    return 1;
}

uint32_t crcp_util_normalise_range(const crcp_range* range, uint32_t* out, uint16_t limit)
{
    uint32_t start = crcp_range_start(range);
    uint32_t end = crcp_range_end(range);
    uint32_t first = 0;
    uint32_t last = 0;
    // With limit 8, {0, 5} gives id 5 alone, {3, 20} gives 3 to 8, and {0, 9}, {9, 0} and {5, 3}
    // give nothing.
    if (start == 0) {
        if (end != 0 && end <= limit)
            first = last = end;
    } else if (end == 0 || end > limit) {
        if (start <= limit) {
            first = start;
            last = limit;
        }
    } else if (end >= start && start <= limit) {
        first = start;
        last = end;
    }
    if (first == 0) {
        if (out)
            *out = 0;
        return 0;
    }
    // For 3 to 8 this stores 0x00080003 and the function returns 6.
    if (out)
        *out = first | last << 16;
    return last - first + 1;
}

uint16_t crcp_packet_u16(const ngcp_packet* packet, size_t at)
{
    if (!packet || at + 2 > ngcp_size(packet))
        return 0;
    return ngcp_get_u16(ngcp_bytes(packet) + at);
}

uint32_t crcp_packet_u32(const ngcp_packet* packet, size_t at)
{
    if (!packet || at + 4 > ngcp_size(packet))
        return 0;
    return ngcp_get_u32(ngcp_bytes(packet) + at);
}

uint16_t crcp_packet_raw16(const ngcp_packet* packet, size_t at)
{
    if (!packet || at + 2 > ngcp_size(packet))
        return 0;
    // The bytes stay in stored order, the form the offset resolvers take.
    return ngcp_get_raw16(ngcp_bytes(packet) + at);
}
