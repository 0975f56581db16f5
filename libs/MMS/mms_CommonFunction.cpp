/*
 * Supplies stateless helpers for locating array elements, marking and testing bits, handling byte
 * order and stepping index vectors. The bit functions share one numbering through bitSiftTable,
 * and the range versions work on whole bytes between a masked first and last byte.
 */
#include "MMS/mms_CommonFunction.h"

#include <cstring>

namespace MMS {

// Bit 10, for example, is in byte 1 under mask 0x20, since 10 % 8 is 2.
const u8 bitSiftTable[8] = {0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01};

u32 CommonFunction::offsetCalculation(const T_ADDR_INFO& info, u32 index)
{
    // With offset 16 and size 4, index 3 gives 28. The index is not checked against a bound.
    return info.offset + index * info.size;
}

u32 CommonFunction::offsetCalculation(u32 a, u32 b, u32 c, u32 d)
{
    return a + b + c * d;
}

u32 CommonFunction::dirtyFlagController(void* bits, u32 bit, u8 set)
{
    if (bits == nullptr) {
        return 0;
    }
    u8* byte = static_cast<u8*>(bits) + bit / 8;
    const u8 mask = bitSiftTable[bit % 8];
    if (set != 0) {
        *byte = static_cast<u8>(*byte | mask);
        return MMS_CHANGED;
    }
    if ((*byte & mask) == 0) {
        return 0;
    }
    *byte = static_cast<u8>(*byte & ~mask);
    return MMS_CHANGED;
}

u32 CommonFunction::dirtyFlagRengeController(void* bits, u32 first, u32 count, u8 set)
{
    if (bits == nullptr) {
        return 0;
    }
    // Must return before end - 1 is computed, as an empty range has no last bit.
    if (count == 0) {
        return MMS_CHANGED;
    }
    u8* bytes = static_cast<u8*>(bits);
    // 64 bits wide, so first + count cannot wrap.
    const u64 end = static_cast<u64>(first) + count; // one past the last bit
    u64 firstByte = first / 8;
    const u64 lastByte = (end - 1) / 8;
    auto apply = [&](u64 index, u8 mask) {
        bytes[index] = set != 0 ? static_cast<u8>(bytes[index] | mask) : static_cast<u8>(bytes[index] & ~mask);
    };
    // For first 6 and count 5, end is 11: headMask 0x03 covers bits 6 and 7, tailMask 0xE0 covers
    // bits 8 to 10.
    const u8 headMask = static_cast<u8>(0xFF >> (first % 8));
    const u8 tailMask = (end % 8) == 0 ? 0xFF : static_cast<u8>(0xFF << (8 - end % 8));
    // Both masks apply to one byte: first 2 and count 3 give 0x3F & 0xF8 = 0x38.
    if (firstByte == lastByte) {
        apply(firstByte, static_cast<u8>(headMask & tailMask));
        return MMS_CHANGED;
    }
    apply(firstByte, headMask);
    for (u64 i = firstByte + 1; i < lastByte; ++i) {
        bytes[i] = set != 0 ? 0xFF : 0x00;
    }
    apply(lastByte, tailMask);
    return MMS_CHANGED;
}

u32 CommonFunction::isDirty(const void* bits, u32 bit)
{
    if (bits == nullptr) {
        return 0;
    }
    return (static_cast<const u8*>(bits)[bit / 8] & bitSiftTable[bit % 8]) != 0 ? 1 : 0;
}

u32 CommonFunction::isAnyDirty(const void* bits, u32 first, u32 count)
{
    if (bits == nullptr || count == 0) {
        return 0;
    }
    const u8* bytes = static_cast<const u8*>(bits);
    const u64 end = static_cast<u64>(first) + count;
    const u64 firstByte = first / 8;
    const u64 lastByte = (end - 1) / 8;
    const u8 headMask = static_cast<u8>(0xFF >> (first % 8));
    const u8 tailMask = (end % 8) == 0 ? 0xFF : static_cast<u8>(0xFF << (8 - end % 8));
    if (firstByte == lastByte) {
        return (bytes[firstByte] & headMask & tailMask) != 0 ? 1 : 0;
    }
    // The partial end bytes need masks, so they are tested apart from the whole bytes between.
    if ((bytes[firstByte] & headMask) != 0 || (bytes[lastByte] & tailMask) != 0) {
        return 1;
    }
    for (u64 i = firstByte + 1; i < lastByte; ++i) {
        if (bytes[i] != 0) {
            return 1;
        }
    }
    return 0;
}

u32 CommonFunction::isBigEndian()
{
    const u8 bytes[4] = {1, 2, 3, 4};
    u32 word = 0;
    std::memcpy(&word, bytes, 4);
    return word == 0x01020304u ? 1 : 0;
}

KLIB::ByteOrder CommonFunction::imageOrder(bool swapped)
{
    // The inequality acts as an exclusive or: a little-endian host with a swapped image yields
    // Big.
    const bool big = (isBigEndian() != 0) != swapped;
    return big ? KLIB::ByteOrder::Big : KLIB::ByteOrder::Little;
}

u32 CommonFunction::swapEndian(void* p, u16 size)
{
    if (p == nullptr || (size != 2 && size != 4 && size != 8)) {
        return 0;
    }
    u8* bytes = static_cast<u8*>(p);
    for (u16 i = 0; i < size / 2; ++i) {
        const u8 t = bytes[i];
        bytes[i] = bytes[size - 1 - i];
        bytes[size - 1 - i] = t;
    }
    return 0;
}

u32 CommonFunction::incrementVector(u32* vec, const u32* min, const u32* max, u32 count)
{
    if (vec == nullptr || min == nullptr || max == nullptr) {
        return MMS_ERR_ARGUMENT;
    }
    // With min {0, 0} and max {1, 2}, {0, 2} becomes {1, 0}, and {1, 2} wraps to {0, 0} and
    // returns 8. Digits left of the one that steps are not checked.
    for (u32 i = count; i-- > 0;) {
        if (max[i] < min[i]) {
            return MMS_ERR_ARGUMENT;
        }
        if (vec[i] < min[i] || vec[i] > max[i]) {
            return MMS_ERR_NO_NODE;
        }
        if (vec[i] < max[i]) {
            ++vec[i];
            return 0;
        }
        vec[i] = min[i];
    }
    return count == 0 ? 0 : 8;
}

u32 CommonFunction::incrementDigit(u32* digit, u32 min, u32 max)
{
    if (digit == nullptr || max < min) {
        return MMS_ERR_ARGUMENT;
    }
    if (*digit < min || *digit > max) {
        return MMS_ERR_NO_NODE;
    }
    // Unlike incrementVector, a digit at its maximum stays there instead of wrapping.
    if (*digit == max) {
        return MMS_ERR_RANGE;
    }
    ++*digit;
    return 0;
}

} // namespace MMS
