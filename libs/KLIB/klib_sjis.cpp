// Code page 932. The decode table is generated (tools/gen_sjis_tables.py); the encode table is
// its inverse, built by the compiler, so no entry can fail to decode back.
#include "KLIB/klib_sjis.h"

#include "KLIB/klib_status.h"

#include <algorithm>
#include <cstring>

namespace {

const u32 kReplacement = 0xFFFD;
const u32 kRows = 60;
const u32 kColumns = 188;
const u32 kKatakanaFirstCode = 0xA1;
const u32 kKatakanaLastCode = 0xDF;
const u32 kKatakanaFirstPoint = 0xFF61;

constexpr u16 kPreferredCodes[] = {
#include "klib_sjisPreferred.inc"
};

} // namespace

constexpr u16 uhCP932ToUnicode[kRows * kColumns] = {
#include "klib_sjisDecode.inc"
};

namespace {

constexpr u32 leadOfRow(u32 row)
{
    return row < 31 ? 0x81 + row : 0xC1 + row;
}

constexpr u32 trailOfColumn(u32 column)
{
    return column < 63 ? 0x40 + column : 0x41 + column;
}

constexpr u32 cellOf(u32 code)
{
    u32 lead = code >> 8;
    u32 trail = code & 0xFF;
    u32 row = lead - (lead < 0xE0 ? 0x81 : 0xC1);
    u32 column = trail - (trail < 0x80 ? 0x40 : 0x41);
    return row * kColumns + column;
}

constexpr std::array<u16, 65536> buildEncodeTable()
{
    std::array<u16, 65536> table{};
    for (u32 cell = 0; cell < kRows * kColumns; ++cell) {
        u16 point = uhCP932ToUnicode[cell];
        if (point != 0 && table[point] == 0) {
            table[point] = static_cast<u16>(leadOfRow(cell / kColumns) << 8 | trailOfColumn(cell % kColumns));
        }
    }
    for (u16 code : kPreferredCodes) {
        table[uhCP932ToUnicode[cellOf(code)]] = code;
    }
    for (u32 ascii = 1; ascii < 0x80; ++ascii) {
        table[ascii] = static_cast<u16>(ascii);
    }
    for (u32 code = kKatakanaFirstCode; code <= kKatakanaLastCode; ++code) {
        table[kKatakanaFirstPoint + code - kKatakanaFirstCode] = static_cast<u16>(code);
    }
    return table;
}

} // namespace

constexpr std::array<u16, 65536> uhUnicodeToCP932 = buildEncodeTable();

u32 klib_sjis2unicode(u32 code)
{
    if (code <= 0x7F) {
        return code;
    }
    if (code >= kKatakanaFirstCode && code <= kKatakanaLastCode) {
        return kKatakanaFirstPoint + code - kKatakanaFirstCode;
    }
    bool lowLeads = code >= 0x8100 && code <= 0x9FFF;
    bool highLeads = code >= 0xE000 && code <= 0xFCFF;
    u32 trail = code & 0xFF;
    bool validTrail = (trail >= 0x40 && trail <= 0x7E) || (trail >= 0x80 && trail <= 0xFC);
    if (!(lowLeads || highLeads) || !validTrail) {
        return kReplacement;
    }
    return uhCP932ToUnicode[cellOf(code)];
}

u32 klib_unicode2sjis(u32 codePoint)
{
    return codePoint <= 0xFFFF ? uhUnicodeToCP932[codePoint] : 0;
}

namespace {

// Everything the buffer decoder needs of one byte, in one load: its character where it stands
// alone (U+FFFD for a lead byte and for bytes that start nothing), the first cell of its row as a
// lead byte, its column as a trail byte, and whether it is either.
constexpr u64 kSingleMask = 0xFFFF;
constexpr unsigned kRowStartShift = 16;
constexpr unsigned kColumnShift = 32;
constexpr unsigned kLeadBit = 40;
constexpr unsigned kTrailBit = 41;

constexpr std::array<u64, 256> buildByteInfo()
{
    std::array<u64, 256> info{};
    for (u32 byte = 0; byte < 256; ++byte) {
        const bool lead = (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
        const bool trail = (byte >= 0x40 && byte <= 0x7E) || (byte >= 0x80 && byte <= 0xFC);
        u64 single = kReplacement;
        if (byte <= 0x7F)
            single = byte;
        else if (byte >= kKatakanaFirstCode && byte <= kKatakanaLastCode)
            single = kKatakanaFirstPoint + byte - kKatakanaFirstCode;
        const u64 rowStart = lead ? (byte - (byte < 0xE0 ? 0x81 : 0xC1)) * kColumns : 0;
        const u64 column = trail ? byte - (byte < 0x80 ? 0x40 : 0x41) : 0;
        info[byte] = single | rowStart << kRowStartShift | column << kColumnShift | u64{lead} << kLeadBit |
                     u64{trail} << kTrailBit;
    }
    return info;
}

constexpr std::array<u64, 256> kByteInfo = buildByteInfo();

// The decode table with U+FFFD in the unassigned cells, as a text needs them.
constexpr std::array<u16, kRows * kColumns> buildPairTable()
{
    std::array<u16, kRows * kColumns> table{};
    for (u32 cell = 0; cell < kRows * kColumns; ++cell)
        table[cell] = uhCP932ToUnicode[cell] != 0 ? uhCP932ToUnicode[cell] : static_cast<u16>(kReplacement);
    return table;
}

constexpr std::array<u16, kRows* kColumns> kPairTable = buildPairTable();

// Eight bytes at once: true when none has its top bit set.
inline bool eightAscii(const u8* bytes)
{
    u64 word;
    std::memcpy(&word, bytes, sizeof word);
    return (word & 0x8080808080808080ull) == 0;
}

inline u32 isTrail(u8 byte)
{
    return static_cast<u32>(kByteInfo[byte] >> kTrailBit) & 1;
}

// The decoder goes byte by byte, not character by character: each byte is written as the
// character it is alone (U+FFFD for a lead byte), and a trail byte behind an open lead byte
// overwrites that unit with the pair's character. So the step to the next byte never waits on
// the kind of the byte before, and masks take the place of every condition on it: in mixed text
// the kind changes so often that any branch on it is mispredicted on every other character.
struct ByteStepper {
    u64 leadOpen = 0; // the unit before out is a lead byte's U+FFFD that a trail byte may complete
    u64 openRowStart = 0;

    void step(u8 byte, u16* output, size_t& out)
    {
        const u64 info = kByteInfo[byte];
        const u64 completes = leadOpen & (info >> kTrailBit);
        const u64 pairMask = 0 - completes;
        const u64 single = info & kSingleMask;
        const u64 pair = kPairTable[(openRowStart + (info >> kColumnShift & 0xFF)) & pairMask];
        out -= completes;
        output[out] = static_cast<u16>(single ^ ((pair ^ single) & pairMask));
        ++out;
        leadOpen = (info >> kLeadBit) & ~completes & 1;
        openRowStart = info >> kRowStartShift & 0xFFFF;
    }
};

} // namespace

u32 klib_sjis2unicodeBuffer(const u8* text, size_t length, u16* output, size_t capacity, size_t* used, size_t* written)
{
    if (used == nullptr || written == nullptr || (text == nullptr && length != 0) ||
        (output == nullptr && capacity != 0)) {
        return KLIB_E_PARAM;
    }
    size_t in = 0;
    size_t out = 0;
    ByteStepper stepper;
    while (in < length && out < capacity) {
        // Runs of ASCII, eight bytes at a time, where no lead byte waits for its trail.
        while (stepper.leadOpen == 0 && length - in >= 8 && capacity - out >= 8 && eightAscii(text + in)) {
            for (int i = 0; i < 8; ++i)
                output[out + i] = text[in + i];
            in += 8;
            out += 8;
        }
        const size_t stretch = std::min<size_t>({16, length - in, capacity - out});
        for (const size_t end = in + stretch; in < end; ++in)
            stepper.step(text[in], output, out);
    }
    // A full output may end in a lead byte: its trail byte still belongs to it.
    if (stepper.leadOpen != 0 && in < length && isTrail(text[in]) != 0)
        stepper.step(text[in++], output, out);
    *used = in;
    *written = out;
    return in == length ? KLIB_OK : KLIB_E_TOO_SMALL;
}
