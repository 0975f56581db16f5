// Size info and offsets: placing blocks and texts behind a body's fixed part and finding them in
// a received body.
#include "corventa/conmon_corventa_interface.h"

#include "corventa/conmon_corventa_private.h"

using namespace conmon_corventa_detail;

namespace {

// The received length, never beyond the body buffer.
size_t within(uint32_t length)
{
    return length < kBodySize ? length : kBodySize;
}

uint32_t maximum(const conmon_corventa_message_size_info* info)
{
    // Clamps here too, so a max_size set by hand above the buffer has no effect. Since no block
    // ends beyond this limit, each offset also fits in 16 bits.
    return info->max_size == 0 || info->max_size > kBodySize ? static_cast<uint32_t>(kBodySize) : info->max_size;
}

// Writes through a pointer, not a body offset, so the caller must make sure that both bytes lie in
// the body.
void storeOffset(uint8_t* field, uint16_t offset)
{
    field[0] = static_cast<uint8_t>(offset >> 8);
    field[1] = static_cast<uint8_t>(offset);
}

} // namespace

zup_error_t init_message_size_info(conmon_corventa_message_size_info* info, uint32_t start)
{
    if (!info)
        return ZUP_ERR_INVALIDPARAMETER;
    // max_size is an input: set it to a limit or to 0 before the call.
    if (info->max_size == 0)
        info->max_size = kBodySize;
    // The start should be the size of the fixed part, since the first allocation is placed right
    // there.
    info->used = start ? start : CONMON_CORVENTA_MESSAGE_HEAD_SIZE;
    return ZUP_ERR_SUCCESS;
}

zup_error_t offset_allocate(uint8_t* body, conmon_corventa_message_size_info* info, uint32_t alignment_mask,
                            uint32_t size, uint8_t* offset_field, uint8_t** pointer)
{
    if (!body || !info || !offset_field)
        return ZUP_ERR_INVALIDPARAMETER;
    // Succeeds without setting the pointer, so a caller asking for size 0 must not use it.
    if (size == 0) {
        storeOffset(offset_field, 0);
        return ZUP_ERR_SUCCESS;
    }
    // With mask 3, 45 becomes 48 & ~3 = 48 and 44 stays 44. The sum is 64-bit so that a large used
    // value cannot wrap.
    const uint64_t start =
        (static_cast<uint64_t>(info->used) + alignment_mask) & ~static_cast<uint64_t>(alignment_mask);
    if (start + size > maximum(info))
        return ZUP_ERR_NOMEMORY;
    info->used = static_cast<uint32_t>(start + size);
    storeOffset(offset_field, static_cast<uint16_t>(start));
    if (pointer)
        *pointer = body + start;
    return ZUP_ERR_SUCCESS;
}

zup_error_t offset_allocate_string(uint8_t* body, conmon_corventa_message_size_info* info, const char* text,
                                   uint8_t* offset_field)
{
    if (!text) {
        if (!offset_field)
            return ZUP_ERR_INVALIDPARAMETER;
        storeOffset(offset_field, 0);
        return ZUP_ERR_SUCCESS;
    }
    const size_t length = std::strlen(text);
    // Tested before the length is narrowed to 32 bits; the exact fit, with the NUL, is left to
    // offset_allocate.
    if (length >= kBodySize)
        return ZUP_ERR_NOMEMORY;
    uint8_t* place = nullptr;
    const zup_error_t result = offset_allocate(body, info, 0, static_cast<uint32_t>(length + 1), offset_field, &place);
    if (result == ZUP_ERR_SUCCESS)
        std::memcpy(place, text, length + 1);
    return result;
}

zup_error_t offset_to_pointer(const uint8_t* body, uint32_t length, uint16_t offset, uint32_t minimum_size,
                              const uint8_t** pointer, uint32_t alignment_mask)
{
    // Comes before the output check, so an absent block is NOTFOUND even without an output. On
    // failure the output pointer is left as it was.
    if (offset == 0)
        return ZUP_ERR_NOTFOUND;
    if (!pointer)
        return ZUP_ERR_INVALIDPARAMETER;
    if (static_cast<uint64_t>(offset) + minimum_size > within(length))
        return ZUP_ERR_TRUNCATED;
    // The offset, not the address, is checked: a block placed on a 4-byte boundary of the body is
    // found whatever the alignment of the caller's buffer.
    if (offset & alignment_mask)
        return ZUP_ERR_INVALIDDATA;
    *pointer = body + offset;
    return ZUP_ERR_SUCCESS;
}

zup_error_t offset_to_string(const uint8_t* body, uint32_t length, uint16_t offset, const char** text)
{
    if (offset == 0)
        return ZUP_ERR_NOTFOUND;
    if (!text)
        return ZUP_ERR_INVALIDPARAMETER;
    *text = nullptr;
    const size_t end = within(length);
    // The first test protects the subtraction, which would wrap for an offset beyond the end.
    if (offset >= end || !std::memchr(body + offset, 0, end - offset))
        return ZUP_ERR_TRUNCATED;
    *text = reinterpret_cast<const char*>(body + offset);
    return ZUP_ERR_SUCCESS;
}
