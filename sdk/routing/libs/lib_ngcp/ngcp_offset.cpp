// Offsets into a packet: resolving received ones against range, size and alignment, and placing
// heap items in a buffer being built.
#include "routing/libs/lib_ngcp/ngcp_packet.h"
#include "env/nt_log.h"

#include <cstring>

namespace {

// Turns offsets stored in a packet into pointers, and hands out new offsets while one is being
// built. Reading goes through one shared check of range, remaining room and alignment, and strings
// must also end before the limit. Building goes through ngcp_offset_allocate, which raises the
// packet size past the new item; the data and string functions copy into the space it returns.
// Offset 0 stands for "none" when reading and for failure when allocating.
const char* const RESOLVE_SIZED = "ngcp_offset_resolve_sized";
const char* const RESOLVE_STR_LEN = "ngcp_offset_resolve_str_len";

const uint8_t* resolve(const char* operation, const ngcp_packet* packet, uint16_t raw, uint16_t lower, uint16_t upper,
                       unsigned align, size_t min_size, size_t* available)
{
    // An absent offset is an ordinary case, so it returns NULL without a log line, unlike the
    // refusals below.
    if (!packet || raw == 0 || align > NGCP_OFFSET_ALIGN_64)
        return nullptr;
    uint16_t offset = ngcp_raw_to_host(raw);
    // Keeps an offset from pointing into the head, even when the caller passes 0 as the lower
    // bound.
    if (lower < NGCP_HEAD_SIZE)
        lower = NGCP_HEAD_SIZE;
    uint16_t limit = ngcp_size(packet);
    // An upper bound of 0 means the packet size alone is the limit; any other value can only
    // narrow it.
    if (upper != 0) {
        if (upper <= lower) {
            nt_log(NT_LOG_NOTICE, "%s: upper bound %u < lower bound %u", operation, upper, lower);
            return nullptr;
        }
        if (upper < limit)
            limit = upper;
    }
    if (offset < lower || offset >= limit) {
        nt_log(NT_LOG_NOTICE, "%s: offset %u not in range %u .. %u", operation, offset, lower, limit);
        return nullptr;
    }
    // Cannot wrap, since the offset is now known to be below the limit. This is the space up to
    // the limit, not the item's length: offset 30 with limit 44 gives 14, and callers compare
    // declared lengths with it.
    size_t room = static_cast<size_t>(limit - offset);
    if (room < min_size) {
        nt_log(NT_LOG_NOTICE, "%s: max size %u < min size %u", operation, static_cast<unsigned>(room),
               static_cast<unsigned>(min_size));
        return nullptr;
    }
    // The alignment is a power of two given as its exponent: 2 gives mask 3, so offset 30 is
    // refused and 32 passes. It is measured from the packet's first byte, not from the memory
    // address.
    unsigned mask = (1u << align) - 1;
    if ((offset & mask) != 0) {
        nt_log(NT_LOG_NOTICE, "%s: offset %u mismatched alignment %u (%x)", operation, offset, align, mask);
        return nullptr;
    }
    if (available)
        *available = room;
    return ngcp_bytes(packet) + offset;
}

const char* terminatedString(const char* operation, const ngcp_packet* packet, uint16_t raw, uint16_t lower,
                             uint16_t upper, size_t* length)
{
    size_t room = 0;
    const uint8_t* at = resolve(operation, packet, raw, lower, upper, NGCP_OFFSET_ALIGN_8, 1, &room);
    if (!at)
        return nullptr;
    // The search ends at the limit, so a text without a NUL is refused instead of being read on
    // past it.
    const void* nul = std::memchr(at, 0, room);
    if (!nul) {
        nt_log(NT_LOG_NOTICE, "%s: string offset %u does not terminate within packet len %u", operation,
               ngcp_raw_to_host(raw), ngcp_size(packet));
        return nullptr;
    }
    if (length)
        *length = static_cast<size_t>(static_cast<const uint8_t*>(nul) - at);
    return reinterpret_cast<const char*>(at);
}

} // namespace

const uint8_t* ngcp_offset_resolve_sized(const ngcp_packet* packet, uint16_t raw, uint16_t lower, uint16_t upper,
                                         unsigned align, size_t min_size, size_t* available)
{
    return resolve(RESOLVE_SIZED, packet, raw, lower, upper, align, min_size, available);
}

const uint8_t* ngcp_offset_resolve(const ngcp_packet* packet, uint16_t raw, uint16_t lower, unsigned align,
                                   size_t min_size)
{
    return resolve(RESOLVE_SIZED, packet, raw, lower, 0, align, min_size, nullptr);
}

const char* ngcp_offset_resolve_str_len(const ngcp_packet* packet, uint16_t raw, uint16_t lower, size_t* length)
{
    return terminatedString(RESOLVE_STR_LEN, packet, raw, lower, 0, length);
}

const char* ngcp_get_string(const ngcp_packet* packet, uint16_t raw, uint16_t lower, uint16_t upper, size_t* length)
{
    return terminatedString(RESOLVE_STR_LEN, packet, raw, lower, upper, length);
}

uint8_t* ngcp_offset_resolve_writeable(ngcp_packet_buf* buf, uint16_t raw)
{
    uint16_t offset = ngcp_raw_to_host(raw);
    // Compared with the capacity, not the packet size, so a place beyond the current end is
    // accepted as well.
    if (offset == 0 || offset >= ngcp_packet_buf_infer_size(buf))
        return nullptr;
    return ngcp_buf_bytes(buf) + offset;
}

uint16_t ngcp_offset_calculate(const void* base, const void* pointer)
{
    auto from = reinterpret_cast<uintptr_t>(base);
    auto to = reinterpret_cast<uintptr_t>(pointer);
    // Gives 0 for a pointer before the base or too far away for 16 bits; a pointer equal to the
    // base gives 0 too.
    if (to < from || to - from > 0xFFFF)
        return 0;
    return ngcp_host_to_raw(static_cast<uint16_t>(to - from));
}

int ngcp_packet_validate_ptr(const ngcp_packet* packet, const void* pointer)
{
    auto from = reinterpret_cast<uintptr_t>(packet);
    auto to = reinterpret_cast<uintptr_t>(pointer);
    if (to < from)
        return -1;
    // The position just past the last byte still counts as inside; -1 means before the packet and
    // 1 means beyond it.
    return to - from > ngcp_size(packet) ? 1 : 0;
}

uint16_t ngcp_offset_allocate(ngcp_packet_buf* buf, size_t length, unsigned align, uint8_t** pointer)
{
    if (length == 0 || align > NGCP_OFFSET_ALIGN_64)
        return 0;
    uint32_t capacity = ngcp_packet_buf_infer_size(buf);
    ngcp_head* head = ngcp_head_from_buf(buf);
    uint32_t mask = (1u << align) - 1;
    // Rounds the current size up to the alignment: size 29 with exponent 2 starts the item at 32,
    // and 6 bytes then bring the size to 38.
    uint32_t start = (static_cast<uint32_t>(ngcp_size(head)) + mask) & ~mask;
    if (start > capacity || start > 0xFFFF)
        return 0;
    // The pad bytes are left as the buffer held them.
    ngcp_set_size(head, static_cast<uint16_t>(start));
    // The length is compared with the space left, so a huge length cannot wrap the sum; the
    // earlier test of start keeps the subtraction from going below zero.
    if (length > capacity - start || start + length > 0xFFFF)
        return 0;
    ngcp_set_size(head, static_cast<uint16_t>(start + length));
    if (pointer)
        *pointer = ngcp_buf_bytes(buf) + start;
    return ngcp_host_to_raw(static_cast<uint16_t>(start));
}

uint16_t ngcp_offset_allocate_data(ngcp_packet_buf* buf, size_t length, unsigned align, const void* source)
{
    uint8_t* at = nullptr;
    uint16_t raw = ngcp_offset_allocate(buf, length, align, &at);
    // With a NULL source the space is reserved but not written, and filling it is up to the
    // caller.
    if (raw && source)
        std::memcpy(at, source, length);
    return raw;
}

uint16_t ngcp_offset_allocate_string(ngcp_packet_buf* buf, const char* text)
{
    // An empty text takes no space here, whereas ngcp_store_string stores it as a single NUL byte
    // and returns a real offset.
    if (!text || !*text)
        return 0;
    return ngcp_offset_allocate_data(buf, std::strlen(text) + 1, NGCP_OFFSET_ALIGN_8, text);
}

uint16_t ngcp_store_string(ngcp_packet_buf* buf, const char* text)
{
    return ngcp_store_string_p(buf, text, nullptr);
}

uint16_t ngcp_store_string_p(ngcp_packet_buf* buf, const char* text, char** stored)
{
    if (!text)
        return 0;
    uint8_t* at = nullptr;
    size_t length = std::strlen(text) + 1;
    uint16_t raw = ngcp_offset_allocate(buf, length, NGCP_OFFSET_ALIGN_8, &at);
    if (!raw)
        return 0;
    std::memcpy(at, text, length);
    // This address points into the buffer, so it stays valid only as long as the buffer does.
    if (stored)
        *stored = reinterpret_cast<char*>(at);
    return raw;
}
