// Code page 932. The decode table is generated (tools/gen_sjis_tables.py); the encode table is
// its inverse, built by the compiler, so no entry can fail to decode back.
#include "KLIB/klib_sjis.h"

#include "KLIB/klib_status.h"

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

#if defined(__SSE2__)
// Blocks of 64 bytes at once. Which bytes are lead, trail and non-ASCII bytes is found for the
// whole block; which bytes are the second byte of a pair follows from the runs of lead bytes
// (each lead byte that is no second byte takes the byte behind it, so a run of them pairs up
// from its start, and the run's parity tells whether the byte behind the run is taken too).
// Then every character is written from the bytes where one starts, in a loop over those bits.
struct BlockMasks {
    u64 lead;
    u64 trail;
    u64 high;
};

inline u64 bitsOf(__m128i bytes, unsigned part)
{
    return static_cast<u64>(static_cast<u32>(_mm_movemask_epi8(bytes)) & 0xFFFF) << (16 * part);
}

inline BlockMasks classifyBlock(const u8* bytes)
{
    // Unsigned range tests as "min(x - low, span) == x - low".
    const __m128i flip = _mm_set1_epi8(0x20);
    const __m128i leadLow = _mm_set1_epi8(static_cast<char>(0xA1));
    const __m128i leadSpan = _mm_set1_epi8(0xDC - 0xA1);
    const __m128i trailLow = _mm_set1_epi8(0x40);
    const __m128i trailSpan = _mm_set1_epi8(static_cast<char>(0xFC - 0x40));
    const __m128i del = _mm_set1_epi8(0x7F);
    BlockMasks masks{0, 0, 0};
    for (unsigned part = 0; part < 4; ++part) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 16 * part));
        const __m128i leadOffset = _mm_sub_epi8(_mm_xor_si128(x, flip), leadLow);
        const __m128i trailOffset = _mm_sub_epi8(x, trailLow);
        masks.lead |= bitsOf(_mm_cmpeq_epi8(_mm_min_epu8(leadOffset, leadSpan), leadOffset), part);
        masks.trail |= bitsOf(
            _mm_andnot_si128(_mm_cmpeq_epi8(x, del), _mm_cmpeq_epi8(_mm_min_epu8(trailOffset, trailSpan), trailOffset)),
            part);
        masks.high |= bitsOf(x, part);
    }
    return masks;
}

// The bytes of the block that are the second byte of a pair. taken: in, the block's first byte
// belongs to the previous block's last character; out, the next block's first byte belongs to
// this block's last.
inline u64 secondBytes(u64 lead, u64& taken)
{
    const u64 evenBits = 0x5555555555555555ull;
    lead &= ~taken;
    const u64 behindLead = lead << 1 | taken;
    // Adding the starts of the runs that begin on an odd bit to the runs carries through each of
    // them, which leaves the runs that begin on an even bit and tells which bits pair up.
    const u64 oddStarts = lead & ~evenBits & ~behindLead;
    u64 evenRuns = 0;
    taken = __builtin_add_overflow(oddStarts, lead, &evenRuns) ? 1 : 0;
    return (evenBits ^ evenRuns << 1) & behindLead;
}

// Decodes whole blocks while more than a block of text and a block of output are left. Stops
// early at a block where a lead byte is followed by no trail byte (the careful path decides
// that one). taken as for secondBytes.
void decodeBlocks(const u8* text, size_t length, u16* output, size_t capacity, size_t& in, size_t& out, u64& taken)
{
    while (length - in > 64 && capacity - out >= 64) {
        const u8* block = text + in;
        const BlockMasks masks = classifyBlock(block);
        if (masks.high == 0 && taken == 0) {
            for (unsigned i = 0; i < 64; ++i)
                output[out + i] = block[i];
            in += 64;
            out += 64;
            continue;
        }
        u64 takenBehind = taken;
        const u64 second = secondBytes(masks.lead, takenBehind);
        // A lead byte before a byte that is no trail byte, here or just behind the block.
        if ((second & ~masks.trail) != 0 || (takenBehind != 0 && isTrail(block[64]) == 0))
            return;
        // Reads block[64] at most, which lies within the text.
        for (u64 starts = ~second; starts != 0; starts &= starts - 1) {
            const unsigned at = static_cast<unsigned>(__builtin_ctzll(starts));
            const u64 info = kByteInfo[block[at]];
            const u64 pairMask = 0 - (masks.lead >> at & 1);
            const u64 single = info & kSingleMask;
            const u64 cell = (info >> kRowStartShift & 0xFFFF) + (kByteInfo[block[at + 1]] >> kColumnShift & 0xFF);
            const u64 pair = kPairTable[cell & pairMask];
            output[out++] = static_cast<u16>(single ^ ((pair ^ single) & pairMask));
        }
        taken = takenBehind;
        in += 64;
    }
}
#endif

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
#if defined(__SSE2__)
        if (stepper.leadOpen == 0) {
            u64 taken = 0;
            decodeBlocks(text, length, output, capacity, in, out, taken);
            // The byte behind the last block was written with the pair it completes.
            in += taken;
        }
#endif
        const size_t stretch = std::min<size_t>({64, length - in, capacity - out});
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
