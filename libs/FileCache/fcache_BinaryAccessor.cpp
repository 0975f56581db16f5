/*
 * Moves integers, text, raw bytes and masked blocks between values and fixed-size buffers. Signed
 * integers go through the unsigned forms, which use the KLIB reader and writer for byte order.
 * Text and binary writers zero the rest of their field, and isSameString counts on that padding.
 * Copies use memcpy, so source and destination must not overlap.
 */
#include "FileCache/fcache_BinaryAccessor.h"

#include "FileCache/fcache_Status.h"
#include "KLIB/kbytes.h"
#include "FileCache/fcache_Hooks.h"

#include <cstring>

namespace FILECACHE {

namespace {
const char* const kSource = "FileCache/fcache_BinaryAccessor";
}

// Bytes 12 34 (hex) read as 0x1234 with big set and as 0x3412 without it. A null pointer reads as
// 0, the same as a stored zero.
u32 BinaryAccessor::getUInt(const u8* p, u32 size, bool big)
{
    if (p == nullptr)
        return 0;
    KLIB::ByteReader field(p, size);
    const KLIB::ByteOrder order = big ? KLIB::ByteOrder::Big : KLIB::ByteOrder::Little;
    switch (size) {
    case 1:
        return field.readU8();
    case 2:
        return field.readU16(order);
    case 4:
        return field.readU32(order);
    default:
        fcacheDebugBreak(kSource, __LINE__);
        return 0;
    }
}

s32 BinaryAccessor::getInt(const u8* p, u32 size, bool big)
{
    const u32 value = getUInt(p, size, big);
    // Narrowing first turns the top bit of a 2-byte field into the sign: 0xFFFE becomes -2, not
    // 65534.
    if (size == 2)
        return static_cast<s16>(static_cast<u16>(value));
    return static_cast<s32>(value);
}

u32 BinaryAccessor::setUInt(u8* p, u32 size, u32 value, bool big)
{
    if (p == nullptr)
        return FCACHE_E_FAILURE;
    KLIB::ByteWriter field(p, size);
    const KLIB::ByteOrder order = big ? KLIB::ByteOrder::Big : KLIB::ByteOrder::Little;
    switch (size) {
    case 1:
        field.writeU8(static_cast<u8>(value));
        break;
    case 2:
        field.writeU16(static_cast<u16>(value), order);
        break;
    case 4:
        field.writeU32(value, order);
        break;
    default:
        fcacheDebugBreak(kSource, __LINE__);
        break;
    }
    return FCACHE_OK;
}

u32 BinaryAccessor::setInt(u8* p, u32 size, s32 value, bool big)
{
    // The cast keeps the low bytes intact: -2 becomes 0xFFFFFFFE, and a 2-byte write stores
    // 0xFFFE.
    return setUInt(p, size, static_cast<u32>(value), big);
}

u32 BinaryAccessor::getString(char* dst, u32 dstSize, const u8* src, u32 srcLen)
{
    if (dst == nullptr || src == nullptr || dstSize == 0 || srcLen == 0)
        return FCACHE_E_FAILURE;
    // One byte is kept for the terminator: dstSize 4 with srcLen 6 copies 3 bytes, and the cut
    // text still returns FCACHE_OK.
    const u32 n = dstSize - 1 < srcLen ? dstSize - 1 : srcLen;
    std::memcpy(dst, src, n);
    dst[n] = '\0';
    return FCACHE_OK;
}

u32 BinaryAccessor::setString(u8* field, u32 width, const char* text)
{
    if (field == nullptr || width == 0)
        return FCACHE_E_FAILURE;
    u32 n = 0;
    if (text != nullptr) {
        // Text that fills the width gets no terminator: "abcdef" in width 4 is stored as "abcd".
        while (n < width && text[n] != '\0')
            ++n;
        std::memcpy(field, text, n);
    }
    std::memset(field + n, 0, width - n);
    return FCACHE_OK;
}

bool BinaryAccessor::isSameString(const u8* field, u32 width, const char* text)
{
    if (field == nullptr || text == nullptr || width == 0)
        return false;
    u32 i = 0;
    for (; i < width && text[i] != '\0'; ++i) {
        if (field[i] != static_cast<u8>(text[i]))
            return false;
    }
    // Leftover bytes must be zero, as setString writes them. Text beyond the width is not
    // compared, which matches the cut setString makes.
    for (; i < width; ++i) {
        if (field[i] != 0)
            return false;
    }
    return true;
}

u32 BinaryAccessor::getBinary(u8* dst, u32 dstSize, const u8* src, u32 srcLen)
{
    if (dst == nullptr || src == nullptr || dstSize == 0 || srcLen == 0)
        return FCACHE_E_FAILURE;
    if (srcLen > dstSize) {
        // An oversized source still fills dst before the failure is returned; setBinary refuses it
        // before writing.
        std::memcpy(dst, src, dstSize);
        return FCACHE_E_FAILURE;
    }
    std::memcpy(dst, src, srcLen);
    std::memset(dst + srcLen, 0, dstSize - srcLen);
    return FCACHE_OK;
}

u32 BinaryAccessor::setBinary(u8* dst, u32 dstSize, const u8* src, u32 srcLen)
{
    if (dst == nullptr || src == nullptr || dstSize == 0 || srcLen == 0 || srcLen > dstSize)
        return FCACHE_E_FAILURE;
    std::memcpy(dst, src, srcLen);
    std::memset(dst + srcLen, 0, dstSize - srcLen);
    return FCACHE_OK;
}

bool BinaryAccessor::isSameBinary(const u8* a, u32 aLen, const u8* b, u32 bLen)
{
    if (a == nullptr || b == nullptr || aLen == 0 || bLen == 0 || aLen != bLen)
        return false;
    return std::memcmp(a, b, aLen) == 0;
}

u32 BinaryAccessor::fillData(u8* p, u32 len, u8 value)
{
    if (p == nullptr || len == 0)
        return FCACHE_E_FAILURE;
    std::memset(p, value, len);
    return FCACHE_OK;
}

u32 BinaryAccessor::scrambleData(void* p, u32 len, u8 mask)
{
    if (p == nullptr || len == 0)
        return FCACHE_E_FAILURE;
    if (mask == 0)
        return FCACHE_OK;
    u8* bytes = static_cast<u8*>(p);
    // XOR with the same mask undoes itself, so one loop serves both directions: 0x41 with mask
    // 0x5A gives 0x1B, and 0x1B gives 0x41 again.
    for (u32 i = 0; i < len; ++i)
        bytes[i] ^= mask;
    return FCACHE_OK;
}

u32 BinaryAccessor::unscrambleData(void* p, u32 len, u8 mask)
{
    return scrambleData(p, len, mask);
}

} // namespace FILECACHE
