#pragma once
// The whole-message path of the line decoders. Most messages hold no escapes and none of the
// rarer structure, so that where their quoted texts lie follows from the quotes alone: each block
// of 64 bytes is classified at once (32 bytes per AVX2 step where the processor has it, else 16
// per SSE2 step, or byte by byte from a table), the
// quoted texts found by a running XOR of the quote bits, and the parse state stepped only at the
// separators outside them. In the JSON form the arrays of the outermost object's members (one
// level deep) are found the same way, from their brackets. At the first byte that needs more (a
// backslash, or outside quotes a byte of the form's `bail` set, or a bracket that nests) the
// message goes back to the byte-stepping walk, from the last separator before it, where the state
// is plain: outside quotes, the token empty.
#include "KLIB/ktypes.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "scp/common/ScpTargets.h"

namespace SCP {

// The bytes the classifications compare with, each repeated over 64 bytes. Defined out of line,
// so that the compiler compares with them in memory (one instruction) instead of rebuilding
// each broadcast in every block, for want of registers to keep them in.
enum ScpSplatRow : u32 {
    SCP_SPLAT_QUOTE,
    SCP_SPLAT_BACKSLASH,
    SCP_SPLAT_BLANK,
    SCP_SPLAT_TAB,
    SCP_SPLAT_NUL,
    SCP_SPLAT_LF,
    SCP_SPLAT_CR,
    SCP_SPLAT_COMMA,
    SCP_SPLAT_COLON,
    SCP_SPLAT_OPEN_BRACE,
    SCP_SPLAT_CLOSE_BRACE,
    SCP_SPLAT_OPEN_BRACKET,
    SCP_SPLAT_CLOSE_BRACKET,
    SCP_SPLAT_ROWS
};
// The bytes of the rows.
constexpr u8 kScpSplatBytes[SCP_SPLAT_ROWS] = {'"', '\\', ' ', '\t', 0x00, 0x0A, 0x0D, ',', ':', '{', '}', '[', ']'};
extern const u8 kScpSplats[SCP_SPLAT_ROWS][64] __attribute__((aligned(64)));

#ifdef __SSE2__
inline __m128i scpSplat16(ScpSplatRow row)
{
    return _mm_load_si128(reinterpret_cast<const __m128i*>(kScpSplats[row]));
}
// The bytes of v that are the row's byte (all ones each), and one bit per byte of such matches.
inline __m128i scpIs16(__m128i v, ScpSplatRow row)
{
    return _mm_cmpeq_epi8(v, scpSplat16(row));
}
inline u32 scpBits16(__m128i matches)
{
    return static_cast<u32>(_mm_movemask_epi8(matches));
}
#endif
#ifdef SCP_LINE_BLOCKS_AVX2
SCP_TARGET_AVX2 inline __m256i scpSplat32(ScpSplatRow row)
{
    return _mm256_load_si256(reinterpret_cast<const __m256i*>(kScpSplats[row]));
}
// The same over 32 bytes.
SCP_TARGET_AVX2 inline __m256i scpIs32(__m256i v, ScpSplatRow row)
{
    return _mm256_cmpeq_epi8(v, scpSplat32(row));
}
SCP_TARGET_AVX2 inline u32 scpBits32(__m256i matches)
{
    return static_cast<u32>(_mm256_movemask_epi8(matches));
}

// The same over 64 bytes.
SCP_TARGET_AVX512 inline __m512i scpSplat64(ScpSplatRow row)
{
    return _mm512_load_si512(kScpSplats[row]);
}
// The bytes of v that are the row's byte, one bit each.
SCP_TARGET_AVX512 inline u64 scpEq64(__m512i v, ScpSplatRow row)
{
    return _mm512_cmpeq_epi8_mask(v, scpSplat64(row));
}
#endif

// One bit per byte of a 64-byte block, bit i for byte i.
struct ScpBlockClasses {
    u64 quote;     // '"'
    u64 backslash; // '\\'
    u64 separator; // ends a token outside quotes
    u64 end;       // ends the message
    u64 bail;      // outside quotes: needs the byte-stepping walk
    // The JSON form's brackets ('[' and ']', 0 in the raw form); the separators with a part of
    // their own are told apart only in the blocks that hold arrays (scpClassifyMarks).
    u64 brackets;
    u64 open;  // '['
    u64 close; // ']'
    u64 colon; // ':'
};

// Class bits of a byte, as the scalar classification reads them from a form's table.
enum ScpByteClass : u8 {
    SCP_CLASS_QUOTE = 1,
    SCP_CLASS_BACKSLASH = 2,
    SCP_CLASS_SEPARATOR = 4,
    SCP_CLASS_END = 8,
    SCP_CLASS_BAIL = 16,
    SCP_CLASS_OPEN = 32,
    SCP_CLASS_CLOSE = 64,
    SCP_CLASS_COLON = 128,
};

// The classes of 16 or 32 bytes, one bit per byte (as ScpBlockClasses).
struct ScpStepClasses {
    u32 quote;
    u32 backslash;
    u32 separator;
    u32 end;
    u32 bail;
    u32 brackets;
};

// Raw form: blanks separate, NUL, LF and CR end the line (inside quotes too).
struct ScpRawLineForm {
    static const bool kEndInsideQuotes = true;
    static const bool kArrays = false;
    static u8 classOf(u8 c)
    {
        if (c == '"')
            return SCP_CLASS_QUOTE;
        if (c == '\\')
            return SCP_CLASS_BACKSLASH;
        if (c == ' ' || c == '\t')
            return SCP_CLASS_SEPARATOR;
        if (c == 0x00 || c == 0x0A || c == 0x0D)
            return SCP_CLASS_END;
        return 0;
    }
#ifdef __SSE2__
    static ScpStepClasses classify16(__m128i v)
    {
        return ScpStepClasses{scpBits16(scpIs16(v, SCP_SPLAT_QUOTE)),
                              scpBits16(scpIs16(v, SCP_SPLAT_BACKSLASH)),
                              scpBits16(_mm_or_si128(scpIs16(v, SCP_SPLAT_BLANK), scpIs16(v, SCP_SPLAT_TAB))),
                              scpBits16(_mm_or_si128(scpIs16(v, SCP_SPLAT_NUL),
                                                     _mm_or_si128(scpIs16(v, SCP_SPLAT_LF), scpIs16(v, SCP_SPLAT_CR)))),
                              0,
                              0};
    }
#endif
#ifdef SCP_LINE_BLOCKS_AVX2
    SCP_TARGET_AVX2 static ScpStepClasses classify32(__m256i v)
    {
        return ScpStepClasses{
            scpBits32(scpIs32(v, SCP_SPLAT_QUOTE)),
            scpBits32(scpIs32(v, SCP_SPLAT_BACKSLASH)),
            scpBits32(_mm256_or_si256(scpIs32(v, SCP_SPLAT_BLANK), scpIs32(v, SCP_SPLAT_TAB))),
            scpBits32(_mm256_or_si256(scpIs32(v, SCP_SPLAT_NUL),
                                      _mm256_or_si256(scpIs32(v, SCP_SPLAT_LF), scpIs32(v, SCP_SPLAT_CR)))),
            0,
            0};
    }
    SCP_TARGET_AVX512 static ScpBlockClasses classify64(__m512i v)
    {
        return ScpBlockClasses{scpEq64(v, SCP_SPLAT_QUOTE),
                               scpEq64(v, SCP_SPLAT_BACKSLASH),
                               scpEq64(v, SCP_SPLAT_BLANK) | scpEq64(v, SCP_SPLAT_TAB),
                               scpEq64(v, SCP_SPLAT_NUL) | scpEq64(v, SCP_SPLAT_LF) | scpEq64(v, SCP_SPLAT_CR),
                               0,
                               0,
                               0,
                               0,
                               0};
    }
    SCP_TARGET_AVX512 static void marks64(__m512i, ScpBlockClasses&) {}
#endif
};

// JSON form, members of the outermost object: "," and ":" separate, and so do the brackets of
// their arrays; "}" ends the object. White space, control characters and nested objects ("{")
// need the byte-stepping walk.
struct ScpJsonObjectForm {
    static const bool kEndInsideQuotes = false;
    static const bool kArrays = true;
    static u8 classOf(u8 c)
    {
        if (c == '"')
            return SCP_CLASS_QUOTE;
        if (c == '\\')
            return SCP_CLASS_BACKSLASH;
        if (c == ',')
            return SCP_CLASS_SEPARATOR;
        if (c == ':')
            return SCP_CLASS_SEPARATOR | SCP_CLASS_COLON;
        if (c == '[')
            return SCP_CLASS_SEPARATOR | SCP_CLASS_OPEN;
        if (c == ']')
            return SCP_CLASS_SEPARATOR | SCP_CLASS_CLOSE;
        if (c == '}')
            return SCP_CLASS_END;
        if (c <= 0x20 || c == '{')
            return SCP_CLASS_BAIL;
        return 0;
    }
#ifdef __SSE2__
    static ScpStepClasses classify16(__m128i v)
    {
        const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(v, scpSplat16(SCP_SPLAT_BLANK)), v);
        const __m128i brackets = _mm_or_si128(scpIs16(v, SCP_SPLAT_OPEN_BRACKET), scpIs16(v, SCP_SPLAT_CLOSE_BRACKET));
        const __m128i separator =
            _mm_or_si128(_mm_or_si128(scpIs16(v, SCP_SPLAT_COMMA), scpIs16(v, SCP_SPLAT_COLON)), brackets);
        return ScpStepClasses{scpBits16(scpIs16(v, SCP_SPLAT_QUOTE)),
                              scpBits16(scpIs16(v, SCP_SPLAT_BACKSLASH)),
                              scpBits16(separator),
                              scpBits16(scpIs16(v, SCP_SPLAT_CLOSE_BRACE)),
                              scpBits16(_mm_or_si128(control, scpIs16(v, SCP_SPLAT_OPEN_BRACE))),
                              scpBits16(brackets)};
    }
    // The opening brackets and the colons.
    static void marks16(__m128i v, u32& open, u32& colon)
    {
        open = scpBits16(scpIs16(v, SCP_SPLAT_OPEN_BRACKET));
        colon = scpBits16(scpIs16(v, SCP_SPLAT_COLON));
    }
#endif
#ifdef SCP_LINE_BLOCKS_AVX2
    SCP_TARGET_AVX2 static ScpStepClasses classify32(__m256i v)
    {
        const __m256i control = _mm256_cmpeq_epi8(_mm256_min_epu8(v, scpSplat32(SCP_SPLAT_BLANK)), v);
        const __m256i brackets =
            _mm256_or_si256(scpIs32(v, SCP_SPLAT_OPEN_BRACKET), scpIs32(v, SCP_SPLAT_CLOSE_BRACKET));
        const __m256i separator =
            _mm256_or_si256(_mm256_or_si256(scpIs32(v, SCP_SPLAT_COMMA), scpIs32(v, SCP_SPLAT_COLON)), brackets);
        return ScpStepClasses{scpBits32(scpIs32(v, SCP_SPLAT_QUOTE)),
                              scpBits32(scpIs32(v, SCP_SPLAT_BACKSLASH)),
                              scpBits32(separator),
                              scpBits32(scpIs32(v, SCP_SPLAT_CLOSE_BRACE)),
                              scpBits32(_mm256_or_si256(control, scpIs32(v, SCP_SPLAT_OPEN_BRACE))),
                              scpBits32(brackets)};
    }
    SCP_TARGET_AVX2 static void marks32(__m256i v, u32& open, u32& colon)
    {
        open = scpBits32(scpIs32(v, SCP_SPLAT_OPEN_BRACKET));
        colon = scpBits32(scpIs32(v, SCP_SPLAT_COLON));
    }
    SCP_TARGET_AVX512 static ScpBlockClasses classify64(__m512i v)
    {
        const u64 brackets = scpEq64(v, SCP_SPLAT_OPEN_BRACKET) | scpEq64(v, SCP_SPLAT_CLOSE_BRACKET);
        const u64 control = _mm512_cmple_epu8_mask(v, scpSplat64(SCP_SPLAT_BLANK));
        return ScpBlockClasses{scpEq64(v, SCP_SPLAT_QUOTE),
                               scpEq64(v, SCP_SPLAT_BACKSLASH),
                               scpEq64(v, SCP_SPLAT_COMMA) | scpEq64(v, SCP_SPLAT_COLON) | brackets,
                               scpEq64(v, SCP_SPLAT_CLOSE_BRACE),
                               control | scpEq64(v, SCP_SPLAT_OPEN_BRACE),
                               brackets,
                               0,
                               0,
                               0};
    }
    SCP_TARGET_AVX512 static void marks64(__m512i v, ScpBlockClasses& classes)
    {
        classes.open = scpEq64(v, SCP_SPLAT_OPEN_BRACKET);
        classes.colon = scpEq64(v, SCP_SPLAT_COLON);
        classes.close = classes.brackets & ~classes.open;
    }
#endif
};

// The classes of the 64 bytes at block, byte by byte.
template <class Form>
ScpBlockClasses scpClassifyBlockScalar(const u8* block)
{
    ScpBlockClasses classes{0, 0, 0, 0, 0, 0, 0, 0, 0};
    for (u32 i = 0; i < 64; ++i) {
        const u64 c = Form::classOf(block[i]);
        classes.quote |= (c & 1) << i;
        classes.backslash |= (c >> 1 & 1) << i;
        classes.separator |= (c >> 2 & 1) << i;
        classes.end |= (c >> 3 & 1) << i;
        classes.bail |= (c >> 4 & 1) << i;
        classes.open |= (c >> 5 & 1) << i;
        classes.close |= (c >> 6 & 1) << i;
        classes.colon |= (c >> 7 & 1) << i;
    }
    classes.brackets = classes.open | classes.close;
    return classes;
}

// The classes of the steps, joined (step at bit shift).
inline void scpJoinClasses(ScpBlockClasses& classes, const ScpStepClasses& step, u32 shift)
{
    classes.quote |= u64(step.quote) << shift;
    classes.backslash |= u64(step.backslash) << shift;
    classes.separator |= u64(step.separator) << shift;
    classes.end |= u64(step.end) << shift;
    classes.bail |= u64(step.bail) << shift;
    classes.brackets |= u64(step.brackets) << shift;
}

#ifdef __SSE2__
// The same, 16 bytes per step.
template <class Form>
ScpBlockClasses scpClassifyBlockSse2(const u8* block)
{
    ScpBlockClasses classes{0, 0, 0, 0, 0, 0, 0, 0, 0};
    for (u32 i = 0; i < 64; i += 16)
        scpJoinClasses(classes, Form::classify16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(block + i))), i);
    return classes;
}

// The marks of a JSON block (open, close, colon) as scpClassifyBlockScalar finds them, 16 bytes
// per step.
template <class Form>
void scpClassifyMarksSse2(const u8* block, ScpBlockClasses& classes)
{
    classes.open = 0;
    classes.colon = 0;
    for (u32 i = 0; i < 64; i += 16) {
        u32 open, colon;
        Form::marks16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(block + i)), open, colon);
        classes.open |= u64(open) << i;
        classes.colon |= u64(colon) << i;
    }
    classes.close = classes.brackets & ~classes.open;
}
#endif

#ifdef SCP_LINE_BLOCKS_AVX2
// The same, 32 bytes per step, on a processor with AVX2 only (inlined only into code of that
// target: the walk's AVX2 form).
template <class Form>
SCP_TARGET_AVX2 inline ScpBlockClasses scpClassifyBlockAvx2(const u8* block)
{
    ScpBlockClasses classes{0, 0, 0, 0, 0, 0, 0, 0, 0};
    scpJoinClasses(classes, Form::classify32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(block))), 0);
    scpJoinClasses(classes, Form::classify32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(block + 32))), 32);
    return classes;
}

template <class Form>
SCP_TARGET_AVX2 inline void scpClassifyMarksAvx2(const u8* block, ScpBlockClasses& classes)
{
    u32 open[2], colon[2];
    Form::marks32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(block)), open[0], colon[0]);
    Form::marks32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(block + 32)), open[1], colon[1]);
    classes.open = u64(open[0]) | u64(open[1]) << 32;
    classes.colon = u64(colon[0]) | u64(colon[1]) << 32;
    classes.close = classes.brackets & ~classes.open;
}

// The same, the whole block in one step, on a processor with AVX-512BW only.
template <class Form>
SCP_TARGET_AVX512 inline ScpBlockClasses scpClassifyBlockAvx512(const u8* block)
{
    return Form::classify64(_mm512_loadu_si512(block));
}

template <class Form>
SCP_TARGET_AVX512 inline void scpClassifyMarksAvx512(const u8* block, ScpBlockClasses& classes)
{
    Form::marks64(_mm512_loadu_si512(block), classes);
}

// Whether this processor runs the AVX2 form (AVX2 with the bit instructions and carry-less
// multiplication of its processors); asked once, when the program starts.
inline const bool kScpHasAvx2 =
    (__builtin_cpu_init(), __builtin_cpu_supports("avx2") != 0 && __builtin_cpu_supports("pclmul") != 0 &&
                               __builtin_cpu_supports("bmi") != 0 && __builtin_cpu_supports("bmi2") != 0 &&
                               __builtin_cpu_supports("popcnt") != 0);
// Whether it runs the AVX-512 form (which asks for the AVX2 form's instructions too).
inline const bool kScpHasAvx512 = kScpHasAvx2 && __builtin_cpu_supports("avx512f") != 0 &&
                                  __builtin_cpu_supports("avx512bw") != 0 && __builtin_cpu_supports("avx512vbmi2") != 0;
#endif

// Bit i set when an odd number of bits at or below i are: with x the quote bits, the bytes from an
// opening quote up to (not including) its closing one.
inline u64 scpPrefixXor(u64 x)
{
    x ^= x << 1;
    x ^= x << 2;
    x ^= x << 4;
    x ^= x << 8;
    x ^= x << 16;
    x ^= x << 32;
    return x;
}

#ifdef SCP_LINE_BLOCKS_AVX2
// The same as one carry-less multiplication by all ones (a processor with AVX2 has it).
SCP_TARGET_AVX2 inline u64 scpPrefixXorClmul(u64 x)
{
    const __m128i product = _mm_clmulepi64_si128(_mm_set_epi64x(0, static_cast<long long>(x)), _mm_set1_epi8(-1), 0);
    return static_cast<u64>(_mm_cvtsi128_si64(product));
}
#endif

// The bits below bit n (n up to 64).
inline u64 scpBitsBelow(u64 n)
{
    return n >= 64 ? ~u64(0) : (u64(1) << n) - 1;
}

// The classifications as policies of the walk: the portable one (SSE2 where the build has it)
// and the AVX2 one.
template <class Form>
struct ScpPortableBlocks {
    static const bool kWideEntries = false; // the tokens' entries are written one at a time
    static u64 prefixXor(u64 x) { return scpPrefixXor(x); }
    static ScpBlockClasses classify(const u8* block)
    {
#ifdef __SSE2__
        return scpClassifyBlockSse2<Form>(block);
#else
        return scpClassifyBlockScalar<Form>(block);
#endif
    }
    static void classifyMarks(const u8* block, ScpBlockClasses& classes)
    {
#ifdef __SSE2__
        scpClassifyMarksSse2<Form>(block, classes);
#else
        const ScpBlockClasses all = scpClassifyBlockScalar<Form>(block);
        classes.open = all.open;
        classes.close = all.close;
        classes.colon = all.colon;
#endif
    }
};

#ifdef SCP_LINE_BLOCKS_AVX2
template <class Form>
struct ScpAvx2Blocks {
    static const bool kWideEntries = false;
    SCP_TARGET_AVX2 static u64 prefixXor(u64 x) { return scpPrefixXorClmul(x); }
    SCP_TARGET_AVX2 static ScpBlockClasses classify(const u8* block) { return scpClassifyBlockAvx2<Form>(block); }
    SCP_TARGET_AVX2 static void classifyMarks(const u8* block, ScpBlockClasses& classes)
    {
        scpClassifyMarksAvx2<Form>(block, classes);
    }
};

template <class Form>
struct ScpAvx512Blocks {
    static const bool kWideEntries = true; // sixteen tokens' entries at a time
    SCP_TARGET_AVX512 static u64 prefixXor(u64 x) { return scpPrefixXorClmul(x); }
    SCP_TARGET_AVX512 static ScpBlockClasses classify(const u8* block) { return scpClassifyBlockAvx512<Form>(block); }
    SCP_TARGET_AVX512 static void classifyMarks(const u8* block, ScpBlockClasses& classes)
    {
        scpClassifyMarksAvx512<Form>(block, classes);
    }
};
#endif

// The bytes a backslash escapes, with every backslash taken as escaping the byte behind it (as it
// does inside quotes) unless a backslash escapes it: firstEscaped (0 or 1) when the block's first
// byte is escaped by the last byte of the block before. escapesNext is set to 1 when the block's
// last byte escapes the first of the next block, else 0. Backslashes are rare: one step each.
inline u64 scpEscapedBytes(u64 backslash, u64 firstEscaped, u64& escapesNext)
{
    u64 escaped = firstEscaped;
    u64 escaping = backslash & ~firstEscaped;
    escapesNext = 0;
    while (escaping != 0) {
        const u64 bit = escaping & (0 - escaping);
        escaped |= bit << 1;
        escapesNext = bit >> 63;
        escaping &= ~(bit | bit << 1);
    }
    return escaped;
}

// Walks the message that starts at from (outside quotes, the token empty) over [from, stop), a
// block at a time; bytes up to readable (>= stop) may be read. For every separator outside quotes
// calls sink.separator(c, token, at, inArray) and for the end sink.end(token, at, discard), with
// the token being [token, at): the bytes since the last separator, or since the last opening
// quote among them (what came before an opening quote is not part of a token). inArray tells
// whether the separator lies in an array of the JSON form (from its "[" up to its "]"), discard
// whether the end does, or in the raw form lies inside quotes: its token is not stored then.
// Where a block's tokens all run from separator to separator, its separators go to the sink at
// once: sink.separators<wide>(base, mask, token, classes, arrays) stands for sink.separator at
// each set bit i of mask (the byte base[i]) in order, the first token starting at token, with
// inArray bit i of arrays (wide: the walk is the AVX-512 form's, which may store the tokens'
// entries many at a time). A token that holds backslash escapes (inside quotes) goes to
// sink.escapedSeparator or sink.escapedEnd instead, with the same arguments: false hands the
// message over at the token's separator before it. Each block of 64 bytes is first given to
// sink.takeBlock(base, block) (block holds the bytes of base, padded beyond readable): false
// hands the message over there. Returns the position behind the end, with ended set; or, when
// the message needs the byte-stepping walk or goes on beyond stop, the position behind the last
// separator passed to the sink, with ended clear (and, in the JSON form, sink.arrayOpen set when
// that position lies in an array). The walk is written once and built for each classification;
// it is inlined whole into the AVX2 form, so that the classification is too.
template <class Form, class Blocks, class Sink>
__attribute__((always_inline)) inline const u8* scpWalkMessageUsing(const u8* from, const u8* stop, const u8* readable,
                                                                    Sink& sink, bool& ended)
{
    ended = false;
    const u8* segment = from;    // behind the last separator
    bool segmentInArray = false; // that separator lies in an array (JSON)
    const u8* tokenFrom = from;  // where the token starts, as far as earlier blocks tell
    u64 carry = 0;               // all ones when the block starts inside quotes
    u64 arrayCarry = 0;          // all ones when the block starts in an array (JSON)
    u64 firstEscaped = 0;        // 1 when the block's first byte is escaped
    bool tokenEscapes = false;   // the token from tokenFrom holds escapes in earlier blocks
    const auto handOver = [&]() {
        if constexpr (Form::kArrays)
            sink.arrayOpen = segmentInArray;
        return segment;
    };
    for (const u8* base = from; base < stop; base += 64) {
        u8 padded[64];
        const u8* block = base;
        if (static_cast<u64>(readable - base) < 64) {
            const u64 count = static_cast<u64>(readable - base);
            std::memcpy(padded, base, count);
            std::memset(padded + count, 'a', 64 - count);
            block = padded;
        }
        if (!sink.takeBlock(base, block))
            return handOver();
        const ScpBlockClasses blockClasses = Blocks::classify(block);
        const u64 valid = scpBitsBelow(static_cast<u64>(stop - base));
        u64 quotes = blockClasses.quote;
        u64 escaping = 0; // backslashes that escape the byte behind them
        u64 escapesNext = 0;
        if ((blockClasses.backslash | firstEscaped) != 0) {
            const u64 escaped = scpEscapedBytes(blockClasses.backslash, firstEscaped, escapesNext);
            quotes &= ~escaped;
            escaping = blockClasses.backslash & ~escaped;
        }
        const u64 inside = Blocks::prefixXor(quotes) ^ carry;
        // The arrays, from each "[" up to its "]", as the brackets outside quotes tell when they
        // take turns; a bracket that does not (one that nests, or closes no array) needs the
        // byte-stepping walk.
        u64 arrays = 0;
        u64 nested = 0;
        ScpBlockClasses classes = blockClasses;
        if constexpr (Form::kArrays) {
            const u64 brackets = classes.brackets & ~inside;
            arrays = arrayCarry;
            if ((brackets | arrayCarry) != 0) {
                Blocks::classifyMarks(block, classes);
                if (brackets != 0) {
                    arrays = Blocks::prefixXor(brackets) ^ arrayCarry;
                    nested = brackets & (classes.open ^ arrays);
                }
            }
        }
        u64 ends = classes.end & valid & (Form::kEndInsideQuotes ? ~u64(0) : ~inside);
        u64 before = ends != 0 ? (ends & (0 - ends)) - 1 : valid;
        // The separators before the first byte that needs the byte-stepping walk are still taken
        // here (the quotes before it tell where texts lie); the walk goes on from the last one.
        // A backslash outside quotes is a plain character there, unlike the escapes found above.
        const u64 handOverAt = ((escaping | classes.bail | nested) & ~inside) & before;
        if (handOverAt != 0) {
            before = (handOverAt & (0 - handOverAt)) - 1;
            ends = 0;
        }
        const u64 discarding = Form::kEndInsideQuotes ? inside : arrays;
        const u64 escapes = escaping & before;
        const u64 opening = quotes & inside & before;
        const u64 separatorsOutside = classes.separator & ~inside;
        u64 separators = separatorsOutside & before;
        // Mostly every text opens where its token starts (behind a separator) and holds no
        // escapes: each token then starts where the last one ended.
        const u64 tokenStarts = separatorsOutside << 1 | (tokenFrom == base ? 1 : 0);
        if ((opening & ~tokenStarts) == 0 && escapes == 0 && !tokenEscapes) {
            if (separators != 0) {
                const u32 last = static_cast<u32>(63 - __builtin_clzll(separators));
                sink.template separators<Blocks::kWideEntries>(base, separators, tokenFrom, classes, arrays);
                segment = tokenFrom = base + last + 1;
                segmentInArray = (arrays >> last & 1) != 0;
            }
            if (ends != 0) {
                const u32 bit = static_cast<u32>(__builtin_ctzll(ends));
                sink.end(tokenFrom, base + bit, (discarding >> bit & 1) != 0);
                ended = true;
                return base + bit + 1;
            }
            if (handOverAt != 0)
                return handOver();
            carry = 0 - (inside >> 63);
            arrayCarry = 0 - (arrays >> 63);
            firstEscaped = escapesNext;
            continue;
        }
        // The token starts at the last opening quote before at, when that lies behind tokenFrom
        // (an earlier one belongs to an earlier token).
        const auto tokenStart = [&](u64 openedBefore) {
            const u8* quote = base + (63 - __builtin_clzll(openedBefore | 1));
            return openedBefore != 0 && quote > tokenFrom ? quote : tokenFrom;
        };
        // Whether the token [token, base + bit) holds escapes.
        const auto escapedToken = [&](const u8* token, u32 bit) {
            const bool startsHere = token >= base;
            const u64 earlier = startsHere ? scpBitsBelow(static_cast<u64>(token - base)) : 0;
            return (escapes & scpBitsBelow(bit) & ~earlier) != 0 || (!startsHere && tokenEscapes);
        };
        while (separators != 0) {
            const u32 bit = static_cast<u32>(__builtin_ctzll(separators));
            separators &= separators - 1;
            const u8* at = base + bit;
            const u8* token = tokenStart(opening & scpBitsBelow(bit));
            const bool inArray = (arrays >> bit & 1) != 0;
            if (!escapedToken(token, bit))
                sink.separator(*at, token, at, inArray);
            else if (!sink.escapedSeparator(*at, token, at, inArray))
                return handOver();
            segment = tokenFrom = at + 1;
            segmentInArray = inArray;
            tokenEscapes = false;
        }
        if (ends != 0) {
            const u32 bit = static_cast<u32>(__builtin_ctzll(ends));
            const u8* at = base + bit;
            const u8* token = tokenStart(opening & scpBitsBelow(bit));
            const bool discard = (discarding >> bit & 1) != 0;
            if (!escapedToken(token, bit))
                sink.end(token, at, discard);
            else if (!sink.escapedEnd(token, at, discard))
                return handOver();
            ended = true;
            return at + 1;
        }
        if (handOverAt != 0)
            return handOver();
        const u8* token = tokenStart(opening);
        tokenEscapes = escapedToken(token, 64);
        tokenFrom = token;
        carry = 0 - (inside >> 63);
        arrayCarry = 0 - (arrays >> 63);
        firstEscaped = escapesNext;
    }
    return handOver();
}

#ifdef SCP_LINE_BLOCKS_AVX2
template <class Form, class Sink>
SCP_TARGET_AVX2 __attribute__((noinline)) const u8* scpWalkMessageAvx2(const u8* from, const u8* stop,
                                                                       const u8* readable, Sink& sink, bool& ended)
{
    return scpWalkMessageUsing<Form, ScpAvx2Blocks<Form>>(from, stop, readable, sink, ended);
}

// Flattened: the sink's helpers and the entry writer of this target, which the compiler would
// call, are built into the walk.
template <class Form, class Sink>
SCP_TARGET_AVX512 __attribute__((noinline, flatten)) const u8*
scpWalkMessageAvx512(const u8* from, const u8* stop, const u8* readable, Sink& sink, bool& ended)
{
    return scpWalkMessageUsing<Form, ScpAvx512Blocks<Form>>(from, stop, readable, sink, ended);
}
#endif

// Out of line too, so that a decoder's path to the walk stays short.
template <class Form, class Sink>
__attribute__((noinline)) const u8* scpWalkMessagePortable(const u8* from, const u8* stop, const u8* readable,
                                                           Sink& sink, bool& ended)
{
    return scpWalkMessageUsing<Form, ScpPortableBlocks<Form>>(from, stop, readable, sink, ended);
}

template <class Form, class Sink>
inline const u8* scpWalkMessage(const u8* from, const u8* stop, const u8* readable, Sink& sink, bool& ended)
{
#ifdef SCP_LINE_BLOCKS_AVX2
    if (kScpHasAvx512)
        return scpWalkMessageAvx512<Form>(from, stop, readable, sink, ended);
    if (kScpHasAvx2)
        return scpWalkMessageAvx2<Form>(from, stop, readable, sink, ended);
#endif
    return scpWalkMessagePortable<Form>(from, stop, readable, sink, ended);
}

} // namespace SCP
