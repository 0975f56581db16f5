// Code page 932. The decode table is generated (tools/gen_sjis_tables.py); the encode table is
// its inverse, built by the compiler, so no entry can fail to decode back.
#include "KLIB/klib_sjis.h"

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
