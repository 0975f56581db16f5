#pragma once
// Finding the next byte that the line decoders must look at. Each set names the bytes at which
// a parse state does anything but extend the token; every other byte (also every byte from 0x80
// on, which no UTF-8 character shares with the ASCII structure characters) is passed over,
// sixteen at a time where the processor allows. A set may hold a few bytes more than its state
// needs (whole ranges are cheaper to test); the decoder then simply extends the token with them.
#include "KLIB/ktypes.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace SCP {

#ifdef __SSE2__
namespace scpbytes {

inline __m128i atMost(__m128i bytes, u8 highest)
{
    return _mm_cmpeq_epi8(_mm_min_epu8(bytes, _mm_set1_epi8(static_cast<char>(highest))), bytes);
}

inline __m128i equal(__m128i bytes, char value)
{
    return _mm_cmpeq_epi8(bytes, _mm_set1_epi8(value));
}

} // namespace scpbytes
#endif

// Raw form outside quotes: line ends, blanks and the quote (all control characters).
struct ScpRawOutsideQuotes {
    static bool has(u8 c) { return c <= 0x20 || c == '"'; }
#ifdef __SSE2__
    static __m128i match(__m128i v) { return _mm_or_si128(scpbytes::atMost(v, 0x20), scpbytes::equal(v, '"')); }
#endif
};

// Raw form inside quotes: line ends, the quote and the backslash (NUL to CR).
struct ScpRawInsideQuotes {
    static bool has(u8 c) { return c <= 0x0D || c == '"' || c == '\\'; }
#ifdef __SSE2__
    static __m128i match(__m128i v)
    {
        return _mm_or_si128(scpbytes::atMost(v, 0x0D), _mm_or_si128(scpbytes::equal(v, '"'), scpbytes::equal(v, '\\')));
    }
#endif
};

// JSON form outside quotes: the quote, the structure characters and white space (all control
// characters). "[" and "{", "]" and "}" differ only in bit 5.
struct ScpJsonOutsideQuotes {
    static bool has(u8 c)
    {
        return c <= 0x20 || c == '"' || c == ',' || c == ':' || (c | 0x20) == '{' || (c | 0x20) == '}';
    }
#ifdef __SSE2__
    static __m128i match(__m128i v)
    {
        const __m128i folded = _mm_or_si128(v, _mm_set1_epi8(0x20));
        const __m128i brackets = _mm_or_si128(scpbytes::equal(folded, '{'), scpbytes::equal(folded, '}'));
        const __m128i marks = _mm_or_si128(scpbytes::equal(v, ','), scpbytes::equal(v, ':'));
        return _mm_or_si128(_mm_or_si128(scpbytes::atMost(v, 0x20), scpbytes::equal(v, '"')),
                            _mm_or_si128(brackets, marks));
    }
#endif
};

// JSON form inside quotes: the quote and the backslash.
struct ScpJsonInsideQuotes {
    static bool has(u8 c) { return c == '"' || c == '\\'; }
#ifdef __SSE2__
    static __m128i match(__m128i v) { return _mm_or_si128(scpbytes::equal(v, '"'), scpbytes::equal(v, '\\')); }
#endif
};

// The first byte of Set in [at, stop), or stop. Bytes up to readable (>= stop) may be read.
template <class Set>
inline const u8* scpFindByte(const u8* at, const u8* stop, const u8* readable)
{
#ifdef __SSE2__
    while (at < stop && readable - at >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        const u32 found = static_cast<u32>(_mm_movemask_epi8(Set::match(v)));
        if (found != 0) {
            const u8* hit = at + __builtin_ctz(found);
            return hit < stop ? hit : stop;
        }
        at += 16;
    }
#else
    (void)readable;
#endif
    while (at < stop && !Set::has(*at))
        ++at;
    return at < stop ? at : stop;
}

} // namespace SCP
