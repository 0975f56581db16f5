#pragma once
// Finding the next byte that the line decoders must look at. Each set names the bytes at which
// a parse state does anything but extend the token; every other byte (also every byte from 0x80
// on, which no UTF-8 character shares with the ASCII structure characters) is passed over,
// a block at a time. A set may hold a few bytes more than its state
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
    static __m128i match(__m128i v)
    {
        return _mm_or_si128(scpbytes::atMost(v, 0x20), scpbytes::equal(v, '"'));
    }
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
    static __m128i match(__m128i v)
    {
        return _mm_or_si128(scpbytes::equal(v, '"'), scpbytes::equal(v, '\\'));
    }
#endif
};

// Finds the bytes of two sets (a form's outside-quotes and inside-quotes sets) in one walk over
// [begin, stop): both sets are looked up for 64 bytes at once and kept as bit masks, so that
// stepping from one byte that matters to the next is a bit search, not another pass. Positions
// are kept as offsets from begin.
template <class Outside, class Inside>
class ScpByteScanner {
public:
    // Bytes up to readable (>= stop) may be read.
    ScpByteScanner(const u8* begin, const u8* stop, const u8* readable)
        : m_begin(begin), m_stop(static_cast<u64>(stop - begin)), m_readable(static_cast<u64>(readable - begin)),
          m_loaded(false), m_base(0), m_outside(0), m_inside(0)
    {
    }

    // The first byte of the set in [at, stop), or stop.
    const u8* nextOutside(const u8* at)
    {
        return m_begin + next(static_cast<u64>(at - m_begin), &ScpByteScanner::m_outside);
    }
    const u8* nextInside(const u8* at)
    {
        return m_begin + next(static_cast<u64>(at - m_begin), &ScpByteScanner::m_inside);
    }

private:
    static const u32 kBlock = 64;

    u64 next(u64 at, u64 ScpByteScanner::*mask)
    {
        // Most steps end in the block already looked up (nothing is found before the first).
        const u64 offset = at - m_base;
        if (offset < kBlock) {
            const u64 ahead = (this->*mask) >> offset;
            if (ahead != 0)
                return at + static_cast<u64>(__builtin_ctzll(ahead)); // the stop is a bit of its own
        }
        return nextInLaterBlocks(at, mask);
    }

    __attribute__((noinline)) u64 nextInLaterBlocks(u64 at, u64 ScpByteScanner::*mask)
    {
        if (m_loaded && at - m_base < kBlock)
            at = m_base + kBlock; // nothing more in this block
        while (at < m_stop) {
            load(at);
            const u64 found = this->*mask;
            if (found != 0)
                return at + static_cast<u64>(__builtin_ctzll(found));
            at += kBlock;
        }
        return m_stop;
    }

    // The masks of the block at at (< stop); a bit at the stop when it falls inside.
    void load(u64 at)
    {
        m_loaded = true;
        m_base = at;
        const u8* bytes = m_begin + at;
        u8 padded[kBlock];
        if (m_readable - at < kBlock) {
            const u64 count = m_readable - at;
            for (u32 i = 0; i < kBlock; ++i)
                padded[i] = i < count ? bytes[i] : 0;
            bytes = padded;
        }
        m_outside = 0;
        m_inside = 0;
#ifdef __SSE2__
        for (u32 i = 0; i < kBlock; i += 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
            m_outside |= static_cast<u64>(static_cast<u32>(_mm_movemask_epi8(Outside::match(v)))) << i;
            m_inside |= static_cast<u64>(static_cast<u32>(_mm_movemask_epi8(Inside::match(v)))) << i;
        }
#else
        for (u32 i = 0; i < kBlock; ++i) {
            m_outside |= static_cast<u64>(Outside::has(bytes[i])) << i;
            m_inside |= static_cast<u64>(Inside::has(bytes[i])) << i;
        }
#endif
        if (m_stop - at < kBlock) {
            const u64 stopBit = u64(1) << (m_stop - at);
            m_outside = (m_outside & (stopBit - 1)) | stopBit;
            m_inside = (m_inside & (stopBit - 1)) | stopBit;
        }
    }

    const u8* const m_begin;
    const u64 m_stop;
    const u64 m_readable;
    bool m_loaded;
    u64 m_base;
    u64 m_outside;
    u64 m_inside;
};

} // namespace SCP
