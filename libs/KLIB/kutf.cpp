/*
 * Takes single characters apart and puts them together in UTF-8 and UTF-16, one character per call
 * and with no state kept between calls. The decoders return status, value and consumed bytes
 * together: missing input consumes 0 bytes, while malformed input consumes 1 byte in UTF-8 or 2 in
 * UTF-16, so a caller's loop can step past it. The encoders work out the length first and write
 * nothing unless all of it fits.
 */
#include "KLIB/kutf.h"

#include "KLIB/kbytes.h"
#include "KLIB/kcharstatus.h"

namespace KLIB {
namespace utf {
namespace {

ByteOrder unitOrder(bool bigEndian)
{
    return bigEndian ? ByteOrder::Big : ByteOrder::Little;
}

// Sequence length announced by a lead byte, 0 for bytes that cannot start a sequence
// (continuation bytes, the overlong-only leads 0xC0/0xC1, and 0xFE/0xFF).
u32 sequenceLength(u8 lead)
{
    if (lead < 0x80)
        return 1;
    if (lead >= 0xC2 && lead <= 0xDF)
        return 2;
    if (lead >= 0xE0 && lead <= 0xEF)
        return 3;
    if (lead >= 0xF0 && lead <= 0xF7)
        return 4;
    if (lead >= 0xF8 && lead <= 0xFB)
        return 5;
    if (lead == 0xFC || lead == 0xFD)
        return 6;
    return 0;
}

} // namespace

Decoded decodeUTF8(const u8* bytes, u32 length)
{
    if (bytes == nullptr)
        return {CharStatus::NullPointer, 0, 0};
    if (length == 0)
        return {CharStatus::InputTooShort, 0, 0};
    const u32 count = sequenceLength(bytes[0]);
    if (count == 0)
        return {CharStatus::Malformed, 0, 1};
    if (count == 1)
        return {CharStatus::Ok, bytes[0], 1};
    // A sequence cut off by the end of the input consumes nothing, so the caller can offer the
    // same bytes again with more behind them.
    if (length < count)
        return {CharStatus::InputTooShort, 0, 0};
    // The lead keeps 7 - count payload bits: 0x1F for two bytes down to 0x01 for six.
    u32 value = bytes[0] & (0x7Fu >> count);
    for (u32 i = 1; i < count; ++i) {
        // Only the lead counts as consumed here, which leaves the zero byte to be read next as a
        // character of its own.
        if (bytes[i] == 0)
            return {CharStatus::Malformed, 0, 1};
        // Each further byte adds six bits. E2 82 AC: the lead leaves 0x2, then 0x82, then 0x20AC.
        value = value << 6 | (bytes[i] & 0x3Fu);
    }
    return {CharStatus::Ok, value, count};
}

Decoded decodeUTF16(const u8* bytes, u32 length, bool bigEndian)
{
    if (bytes == nullptr)
        return {CharStatus::NullPointer, 0, 0};
    ByteReader units(bytes, length);
    const u16 unit = units.readU16(unitOrder(bigEndian));
    if (units.failed())
        return {CharStatus::InputTooShort, 0, 0};
    if (unit < 0xD800 || unit > 0xDFFF)
        return {CharStatus::Ok, unit, 2};
    // A low surrogate cannot come first; its two bytes are consumed so that decoding goes on at
    // the next unit.
    if (unit >= 0xDC00)
        return {CharStatus::Malformed, 0, 2};
    const u16 next = units.readU16(unitOrder(bigEndian));
    if (units.failed())
        return {CharStatus::InputTooShort, 0, 0};
    // Ten bits come from each unit. D83D DE00 gives 0x3D << 10 | 0x200 = 0xF600, and adding
    // 0x10000 makes 0x1F600.
    const u32 value = ((unit & 0x3FFu) << 10 | (next & 0x3FFu)) + 0x10000;
    return {CharStatus::Ok, value, 4};
}

u32 utf8Length(u32 value)
{
    if (value < 0x80)
        return 1;
    if (value < 0x800)
        return 2;
    if (value < 0x10000)
        return 3;
    if (value < 0x200000)
        return 4;
    if (value < 0x4000000)
        return 5;
    return 6;
}

u32 encodeUTF8(u32 value, u8* buffer, u32 size, u32* used)
{
    if (buffer == nullptr)
        return CharStatus::NullPointer;
    const u32 count = utf8Length(value);
    if (size < count) {
        if (used != nullptr)
            *used = 0;
        return CharStatus::BufferTooSmall;
    }
    if (count == 1) {
        buffer[0] = static_cast<u8>(value);
    } else {
        static const u8 leadMarks[7] = {0, 0, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC};
        // Filled from the back, because the lowest six bits belong in the last byte. 0x20AC writes
        // AC, then 82, and the 0x2 left over joins the mark 0xE0 as lead E2.
        for (u32 i = count - 1; i > 0; --i) {
            buffer[i] = static_cast<u8>(0x80 | (value & 0x3F));
            value >>= 6;
        }
        buffer[0] = static_cast<u8>(leadMarks[count] | (value & (0x7Fu >> count)));
    }
    if (used != nullptr)
        *used = count;
    return CharStatus::Ok;
}

u32 encodeUTF16(u32 value, u8* buffer, u32 size, u32* used, bool bigEndian)
{
    if (buffer == nullptr)
        return CharStatus::NullPointer;
    const u32 count = value > 0xFFFF ? 4 : 2;
    if (size < count) {
        if (used != nullptr)
            *used = 0;
        return CharStatus::BufferTooSmall;
    }
    ByteWriter units(buffer, count);
    if (count == 2) {
        units.writeU16(static_cast<u16>(value), unitOrder(bigEndian));
    } else {
        // 0x1F600 - 0x10000 = 0xF600, whose upper bits 0x3D give D83D. The subtraction does not
        // touch the low ten bits, so the second unit takes them straight from value: 0x200 gives
        // DE00.
        units.writeU16(static_cast<u16>(0xD800 + ((value - 0x10000) >> 10)), unitOrder(bigEndian));
        units.writeU16(static_cast<u16>(0xDC00 + (value & 0x3FF)), unitOrder(bigEndian));
    }
    if (used != nullptr)
        *used = count;
    return CharStatus::Ok;
}

} // namespace utf
} // namespace KLIB
