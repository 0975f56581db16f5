#pragma once
// The whole-message path of the line decoders. Most messages hold no escapes and none of the
// rarer structure, so that where their quoted texts lie follows from the quotes alone: each block
// of 64 bytes is classified at once (32 bytes per AVX2 step where the processor has it, else 16
// per SSE2 step, or byte by byte from a table), the
// quoted texts found by a running XOR of the quote bits, and the parse state stepped only at the
// separators outside them. At the first byte that needs more (a backslash, or outside quotes a
// byte of the form's `bail` set) the message goes back to the byte-stepping walk, from the last
// separator before it, where the state is plain: outside quotes, the token empty.
#include "KLIB/ktypes.h"

#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif
// x86-64 builds for the baseline processor; the AVX2 form is chosen at run time.
#if defined(__SSE2__) && defined(__x86_64__) && defined(__GNUC__)
#define SCP_LINE_BLOCKS_AVX2 1
#include <immintrin.h>
#define SCP_TARGET_AVX2 __attribute__((target("avx2,pclmul")))
#endif

namespace SCP {

// The bytes the classifications compare with, each repeated over 32 bytes. Defined out of line,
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
    SCP_SPLAT_CLOSE_BRACKET,
    SCP_SPLAT_ROWS
};
extern const u8 kScpSplats[SCP_SPLAT_ROWS][32] __attribute__((aligned(32)));

#ifdef __SSE2__
inline __m128i scpSplat16(ScpSplatRow row)
{
    return _mm_load_si128(reinterpret_cast<const __m128i*>(kScpSplats[row]));
}
#endif
#ifdef SCP_LINE_BLOCKS_AVX2
SCP_TARGET_AVX2 inline __m256i scpSplat32(ScpSplatRow row)
{
    return _mm256_load_si256(reinterpret_cast<const __m256i*>(kScpSplats[row]));
}
#endif

// One bit per byte of a 64-byte block, bit i for byte i.
struct ScpBlockClasses {
    u64 quote;     // '"'
    u64 backslash; // '\\'
    u64 separator; // ends a token outside quotes
    u64 end;       // ends the message
    u64 bail;      // outside quotes: needs the byte-stepping walk
};

// Class bits of a byte, as the scalar classification reads them from a form's table.
enum ScpByteClass : u8 {
    SCP_CLASS_QUOTE = 1,
    SCP_CLASS_BACKSLASH = 2,
    SCP_CLASS_SEPARATOR = 4,
    SCP_CLASS_END = 8,
    SCP_CLASS_BAIL = 16,
};

// Raw form: blanks separate, NUL, LF and CR end the line (inside quotes too).
struct ScpRawLineForm {
    static const bool kEndInsideQuotes = true;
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
    static void classify16(__m128i v, u32& quote, u32& backslash, u32& separator, u32& end, u32& bail)
    {
        const auto is = [v](ScpSplatRow row) { return _mm_cmpeq_epi8(v, scpSplat16(row)); };
        quote = static_cast<u32>(_mm_movemask_epi8(is(SCP_SPLAT_QUOTE)));
        backslash = static_cast<u32>(_mm_movemask_epi8(is(SCP_SPLAT_BACKSLASH)));
        separator = static_cast<u32>(_mm_movemask_epi8(_mm_or_si128(is(SCP_SPLAT_BLANK), is(SCP_SPLAT_TAB))));
        end = static_cast<u32>(
            _mm_movemask_epi8(_mm_or_si128(is(SCP_SPLAT_NUL), _mm_or_si128(is(SCP_SPLAT_LF), is(SCP_SPLAT_CR)))));
        bail = 0;
    }
#endif
#ifdef SCP_LINE_BLOCKS_AVX2
    SCP_TARGET_AVX2 static __m256i is32(__m256i v, ScpSplatRow row)
    {
        return _mm256_cmpeq_epi8(v, scpSplat32(row));
    }
    SCP_TARGET_AVX2 static void classify32(__m256i v, u32& quote, u32& backslash, u32& separator, u32& end, u32& bail)
    {
        quote = static_cast<u32>(_mm256_movemask_epi8(is32(v, SCP_SPLAT_QUOTE)));
        backslash = static_cast<u32>(_mm256_movemask_epi8(is32(v, SCP_SPLAT_BACKSLASH)));
        separator =
            static_cast<u32>(_mm256_movemask_epi8(_mm256_or_si256(is32(v, SCP_SPLAT_BLANK), is32(v, SCP_SPLAT_TAB))));
        end = static_cast<u32>(_mm256_movemask_epi8(
            _mm256_or_si256(is32(v, SCP_SPLAT_NUL), _mm256_or_si256(is32(v, SCP_SPLAT_LF), is32(v, SCP_SPLAT_CR)))));
        bail = 0;
    }
#endif
};

// JSON form, members of the outermost object: "," and ":" separate, "}" ends the object;
// white space, control characters and nesting ("[", "]", "{") need the byte-stepping walk.
struct ScpJsonObjectForm {
    static const bool kEndInsideQuotes = false;
    static u8 classOf(u8 c)
    {
        if (c == '"')
            return SCP_CLASS_QUOTE;
        if (c == '\\')
            return SCP_CLASS_BACKSLASH;
        if (c == ',' || c == ':')
            return SCP_CLASS_SEPARATOR;
        if (c == '}')
            return SCP_CLASS_END;
        if (c <= 0x20 || c == '[' || c == ']' || c == '{')
            return SCP_CLASS_BAIL;
        return 0;
    }
#ifdef __SSE2__
    static void classify16(__m128i v, u32& quote, u32& backslash, u32& separator, u32& end, u32& bail)
    {
        const auto is = [v](ScpSplatRow row) { return _mm_cmpeq_epi8(v, scpSplat16(row)); };
        // "[" and "{" differ only in bit 5; blank is 0x20.
        const __m128i folded = _mm_or_si128(v, scpSplat16(SCP_SPLAT_BLANK));
        const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(v, scpSplat16(SCP_SPLAT_BLANK)), v);
        const __m128i foldedEqual = _mm_cmpeq_epi8(folded, scpSplat16(SCP_SPLAT_OPEN_BRACE));
        quote = static_cast<u32>(_mm_movemask_epi8(is(SCP_SPLAT_QUOTE)));
        backslash = static_cast<u32>(_mm_movemask_epi8(is(SCP_SPLAT_BACKSLASH)));
        separator = static_cast<u32>(_mm_movemask_epi8(_mm_or_si128(is(SCP_SPLAT_COMMA), is(SCP_SPLAT_COLON))));
        end = static_cast<u32>(_mm_movemask_epi8(is(SCP_SPLAT_CLOSE_BRACE)));
        bail = static_cast<u32>(
            _mm_movemask_epi8(_mm_or_si128(_mm_or_si128(control, foldedEqual), is(SCP_SPLAT_CLOSE_BRACKET))));
    }
#endif
#ifdef SCP_LINE_BLOCKS_AVX2
    SCP_TARGET_AVX2 static __m256i is32(__m256i v, ScpSplatRow row)
    {
        return _mm256_cmpeq_epi8(v, scpSplat32(row));
    }
    SCP_TARGET_AVX2 static void classify32(__m256i v, u32& quote, u32& backslash, u32& separator, u32& end, u32& bail)
    {
        const __m256i folded = _mm256_or_si256(v, scpSplat32(SCP_SPLAT_BLANK));
        const __m256i control = _mm256_cmpeq_epi8(_mm256_min_epu8(v, scpSplat32(SCP_SPLAT_BLANK)), v);
        const __m256i foldedEqual = is32(folded, SCP_SPLAT_OPEN_BRACE);
        quote = static_cast<u32>(_mm256_movemask_epi8(is32(v, SCP_SPLAT_QUOTE)));
        backslash = static_cast<u32>(_mm256_movemask_epi8(is32(v, SCP_SPLAT_BACKSLASH)));
        separator =
            static_cast<u32>(_mm256_movemask_epi8(_mm256_or_si256(is32(v, SCP_SPLAT_COMMA), is32(v, SCP_SPLAT_COLON))));
        end = static_cast<u32>(_mm256_movemask_epi8(is32(v, SCP_SPLAT_CLOSE_BRACE)));
        bail = static_cast<u32>(_mm256_movemask_epi8(
            _mm256_or_si256(_mm256_or_si256(control, foldedEqual), is32(v, SCP_SPLAT_CLOSE_BRACKET))));
    }
#endif
};

// The classes of the 64 bytes at block, byte by byte.
template <class Form>
ScpBlockClasses scpClassifyBlockScalar(const u8* block)
{
    ScpBlockClasses classes{0, 0, 0, 0, 0};
    for (u32 i = 0; i < 64; ++i) {
        const u64 c = Form::classOf(block[i]);
        classes.quote |= (c & 1) << i;
        classes.backslash |= (c >> 1 & 1) << i;
        classes.separator |= (c >> 2 & 1) << i;
        classes.end |= (c >> 3 & 1) << i;
        classes.bail |= (c >> 4 & 1) << i;
    }
    return classes;
}

#ifdef __SSE2__
// The same, 16 bytes per step.
template <class Form>
ScpBlockClasses scpClassifyBlockSse2(const u8* block)
{
    ScpBlockClasses classes{0, 0, 0, 0, 0};
    for (u32 i = 0; i < 64; i += 16) {
        u32 quote, backslash, separator, end, bail;
        Form::classify16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(block + i)), quote, backslash, separator, end,
                         bail);
        classes.quote |= u64(quote) << i;
        classes.backslash |= u64(backslash) << i;
        classes.separator |= u64(separator) << i;
        classes.end |= u64(end) << i;
        classes.bail |= u64(bail) << i;
    }
    return classes;
}
#endif

#ifdef SCP_LINE_BLOCKS_AVX2
// The same, 32 bytes per step, on a processor with AVX2 only (inlined only into code of that
// target: the walk's AVX2 form).
template <class Form>
SCP_TARGET_AVX2 inline ScpBlockClasses scpClassifyBlockAvx2(const u8* block)
{
    // The two halves written out: the walk keeps the classes in registers.
    u32 quote[2], backslash[2], separator[2], end[2], bail[2];
    const auto low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block));
    const auto high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block + 32));
    Form::classify32(low, quote[0], backslash[0], separator[0], end[0], bail[0]);
    Form::classify32(high, quote[1], backslash[1], separator[1], end[1], bail[1]);
    const auto join = [](const u32* halves) { return u64(halves[0]) | u64(halves[1]) << 32; };
    return ScpBlockClasses{join(quote), join(backslash), join(separator), join(end), join(bail)};
}

// Whether this processor runs the AVX2 form (AVX2 and carry-less multiplication); asked once,
// when the program starts.
inline const bool kScpHasAvx2 =
    (__builtin_cpu_init(), __builtin_cpu_supports("avx2") != 0 && __builtin_cpu_supports("pclmul") != 0);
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

// The classifications as policies of the walk: the portable one (SSE2 where the build has it)
// and the AVX2 one.
template <class Form>
struct ScpPortableBlocks {
    static u64 prefixXor(u64 x) { return scpPrefixXor(x); }
    static ScpBlockClasses classify(const u8* block)
    {
#ifdef __SSE2__
        return scpClassifyBlockSse2<Form>(block);
#else
        return scpClassifyBlockScalar<Form>(block);
#endif
    }
};

#ifdef SCP_LINE_BLOCKS_AVX2
template <class Form>
struct ScpAvx2Blocks {
    SCP_TARGET_AVX2 static u64 prefixXor(u64 x) { return scpPrefixXorClmul(x); }
    SCP_TARGET_AVX2 static ScpBlockClasses classify(const u8* block) { return scpClassifyBlockAvx2<Form>(block); }
};
#endif

// The bits below bit n (n up to 64).
inline u64 scpBitsBelow(u64 n)
{
    return n >= 64 ? ~u64(0) : (u64(1) << n) - 1;
}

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
// calls sink.separator(c, token, at) and for the end sink.end(token, at, insideQuotes), with the
// token being [token, at): the bytes since the last separator, or since the last opening quote
// among them (what came before an opening quote is not part of a token). Where a block's tokens
// all run from separator to separator, its separators go to the sink at once:
// sink.separators(base, mask, token) stands for sink.separator at each set bit i of mask (the
// byte base[i]) in order, the first token starting at token. A token that holds
// backslash escapes (inside quotes) goes to sink.escapedSeparator or sink.escapedEnd instead,
// with the same arguments: false hands the message over at the token's separator before it.
// Each block of 64 bytes is first given to sink.takeBlock(base, block) (block holds the bytes of
// base, padded beyond readable): false hands the message over there. Returns the position
// behind the end, with ended set; or, when the message needs the byte-stepping walk or goes on
// beyond stop, the position behind the last separator passed to the sink, with ended clear.
// The walk is written once and built for each classification; it is inlined whole into the
// AVX2 form, so that the classification is too.
template <class Form, class Blocks, class Sink>
__attribute__((always_inline)) inline const u8* scpWalkMessageUsing(const u8* from, const u8* stop, const u8* readable,
                                                                    Sink& sink, bool& ended)
{
    ended = false;
    const u8* segment = from;   // behind the last separator
    const u8* tokenFrom = from; // where the token starts, as far as earlier blocks tell
    u64 carry = 0;              // all ones when the block starts inside quotes
    u64 firstEscaped = 0;       // 1 when the block's first byte is escaped
    bool tokenEscapes = false;  // the token from tokenFrom holds escapes in earlier blocks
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
            return segment;
        const ScpBlockClasses classes = Blocks::classify(block);
        const u64 valid = scpBitsBelow(static_cast<u64>(stop - base));
        u64 quotes = classes.quote;
        u64 escaping = 0; // backslashes that escape the byte behind them
        u64 escapesNext = 0;
        if ((classes.backslash | firstEscaped) != 0) {
            const u64 escaped = scpEscapedBytes(classes.backslash, firstEscaped, escapesNext);
            quotes &= ~escaped;
            escaping = classes.backslash & ~escaped;
        }
        const u64 inside = Blocks::prefixXor(quotes) ^ carry;
        u64 ends = classes.end & valid & (Form::kEndInsideQuotes ? ~u64(0) : ~inside);
        u64 before = ends != 0 ? (ends & (0 - ends)) - 1 : valid;
        // The separators before the first byte that needs the byte-stepping walk are still taken
        // here (the quotes before it tell where texts lie); the walk goes on from the last one.
        // A backslash outside quotes is a plain character there, unlike the escapes found above.
        const u64 handOver = ((escaping | classes.bail) & ~inside) & before;
        if (handOver != 0) {
            before = (handOver & (0 - handOver)) - 1;
            ends = 0;
        }
        const u64 escapes = escaping & before;
        const u64 opening = quotes & inside & before;
        const u64 separatorsOutside = classes.separator & ~inside;
        u64 separators = separatorsOutside & before;
        // Mostly every text opens where its token starts (behind a separator) and holds no
        // escapes: each token then starts where the last one ended.
        const u64 tokenStarts = separatorsOutside << 1 | (tokenFrom == base ? 1 : 0);
        if ((opening & ~tokenStarts) == 0 && escapes == 0 && !tokenEscapes) {
            if (separators != 0) {
                const u8* const last = base + (63 - __builtin_clzll(separators));
                sink.separators(base, separators, tokenFrom);
                segment = tokenFrom = last + 1;
            }
            if (ends != 0) {
                const u32 bit = static_cast<u32>(__builtin_ctzll(ends));
                sink.end(tokenFrom, base + bit, (inside >> bit & 1) != 0);
                ended = true;
                return base + bit + 1;
            }
            if (handOver != 0)
                return segment;
            carry = 0 - (inside >> 63);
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
            if (!escapedToken(token, bit))
                sink.separator(*at, token, at);
            else if (!sink.escapedSeparator(*at, token, at))
                return segment;
            segment = tokenFrom = at + 1;
            tokenEscapes = false;
        }
        if (ends != 0) {
            const u32 bit = static_cast<u32>(__builtin_ctzll(ends));
            const u8* at = base + bit;
            const u8* token = tokenStart(opening & scpBitsBelow(bit));
            const bool insideQuotes = (inside >> bit & 1) != 0;
            if (!escapedToken(token, bit))
                sink.end(token, at, insideQuotes);
            else if (!sink.escapedEnd(token, at, insideQuotes))
                return segment;
            ended = true;
            return at + 1;
        }
        if (handOver != 0)
            return segment;
        const u8* token = tokenStart(opening);
        tokenEscapes = escapedToken(token, 64);
        tokenFrom = token;
        carry = 0 - (inside >> 63);
        firstEscaped = escapesNext;
    }
    return segment;
}

#ifdef SCP_LINE_BLOCKS_AVX2
template <class Form, class Sink>
SCP_TARGET_AVX2 __attribute__((noinline)) const u8* scpWalkMessageAvx2(const u8* from, const u8* stop,
                                                                       const u8* readable, Sink& sink, bool& ended)
{
    return scpWalkMessageUsing<Form, ScpAvx2Blocks<Form>>(from, stop, readable, sink, ended);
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
    if (kScpHasAvx2)
        return scpWalkMessageAvx2<Form>(from, stop, readable, sink, ended);
#endif
    return scpWalkMessagePortable<Form>(from, stop, readable, sink, ended);
}

} // namespace SCP
