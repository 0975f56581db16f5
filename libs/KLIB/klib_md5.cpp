// MD5 (RFC 1321): 64-byte blocks, little-endian words, four rounds of sixteen steps.
#include "KLIB/klib_md5.h"
#include "KLIB/klib_status.h"

#include <cstring>

// The remaining elements are zero-initialized. klib_MD5Final takes at most 64 bytes from here (120
// - 56), so the table is just long enough.
const u8 gl_bMd5Padding[64] = {0x80};

namespace {

// bits must lie in 1..31: with 0 the right shift would be by 32, which is undefined for a 32-bit
// value.
inline u32 rotateLeft(u32 value, unsigned bits)
{
    return (value << bits) | (value >> (32 - bits));
}

// Assembling the word byte by byte gives the same result on any host byte order and needs no
// alignment of p.
inline u32 loadLittleEndian(const u8* p)
{
    return static_cast<u32>(p[0]) | static_cast<u32>(p[1]) << 8 | static_cast<u32>(p[2]) << 16 |
           static_cast<u32>(p[3]) << 24;
}

inline void storeLittleEndian(u8* p, u32 value)
{
    p[0] = static_cast<u8>(value);
    p[1] = static_cast<u8>(value >> 8);
    p[2] = static_cast<u8>(value >> 16);
    p[3] = static_cast<u8>(value >> 24);
}

// The four round functions of RFC 1321. F in a form with one operation fewer; G as a sum of its
// two halves (they share no bit), so the half that does not need b is ready before b is.
struct F {
    // Selects bit by bit: where b is 1 the two d terms cancel and c remains, where b is 0 the
    // result is d.
    static u32 mix(u32 b, u32 c, u32 d) { return d ^ (b & (c ^ d)); }
};
struct G {
    // Here d is the selector: b where d is 1, c where d is 0.
    static u32 mix(u32 b, u32 c, u32 d) { return (c & ~d) + (b & d); }
};
struct H {
    static u32 mix(u32 b, u32 c, u32 d) { return b ^ c ^ d; }
};
struct I {
    static u32 mix(u32 b, u32 c, u32 d) { return c ^ (b | ~d); }
};

// One step for any round; Round supplies only the mixing function. Just a changes, and callers
// rotate the roles of the four variables from step to step instead of moving their values. All
// sums wrap modulo 2^32, as the algorithm requires.
template <class Round>
inline void step(u32& a, u32 b, u32 c, u32 d, u32 wordPlusConstant, unsigned shift)
{
    a = b + rotateLeft(a + Round::mix(b, c, d) + wordPlusConstant, shift);
}

// RFC 1321's 64 steps written out: word order, sine constants and rotations are fixed per step.
void transformBlock(u32 state[4], const u8 block[64])
{
    // The words are decoded once up front because each of the four rounds uses all sixteen, in its
    // own order.
    u32 x[16];
    for (int i = 0; i < 16; ++i) {
        x[i] = loadLittleEndian(block + 4 * i);
    }
    // The steps work on copies, since the old state is still needed for the additions at the end.
    u32 a = state[0], b = state[1], c = state[2], d = state[3];

    step<F>(a, b, c, d, x[0] + 0xd76aa478, 7);
    step<F>(d, a, b, c, x[1] + 0xe8c7b756, 12);
    step<F>(c, d, a, b, x[2] + 0x242070db, 17);
    step<F>(b, c, d, a, x[3] + 0xc1bdceee, 22);
    step<F>(a, b, c, d, x[4] + 0xf57c0faf, 7);
    step<F>(d, a, b, c, x[5] + 0x4787c62a, 12);
    step<F>(c, d, a, b, x[6] + 0xa8304613, 17);
    step<F>(b, c, d, a, x[7] + 0xfd469501, 22);
    step<F>(a, b, c, d, x[8] + 0x698098d8, 7);
    step<F>(d, a, b, c, x[9] + 0x8b44f7af, 12);
    step<F>(c, d, a, b, x[10] + 0xffff5bb1, 17);
    step<F>(b, c, d, a, x[11] + 0x895cd7be, 22);
    step<F>(a, b, c, d, x[12] + 0x6b901122, 7);
    step<F>(d, a, b, c, x[13] + 0xfd987193, 12);
    step<F>(c, d, a, b, x[14] + 0xa679438e, 17);
    step<F>(b, c, d, a, x[15] + 0x49b40821, 22);

    // From here the word index advances by 5 modulo 16, starting at 1: 1, 6, 11, 0 and so on.
    step<G>(a, b, c, d, x[1] + 0xf61e2562, 5);
    step<G>(d, a, b, c, x[6] + 0xc040b340, 9);
    step<G>(c, d, a, b, x[11] + 0x265e5a51, 14);
    step<G>(b, c, d, a, x[0] + 0xe9b6c7aa, 20);
    step<G>(a, b, c, d, x[5] + 0xd62f105d, 5);
    step<G>(d, a, b, c, x[10] + 0x02441453, 9);
    step<G>(c, d, a, b, x[15] + 0xd8a1e681, 14);
    step<G>(b, c, d, a, x[4] + 0xe7d3fbc8, 20);
    step<G>(a, b, c, d, x[9] + 0x21e1cde6, 5);
    step<G>(d, a, b, c, x[14] + 0xc33707d6, 9);
    step<G>(c, d, a, b, x[3] + 0xf4d50d87, 14);
    step<G>(b, c, d, a, x[8] + 0x455a14ed, 20);
    step<G>(a, b, c, d, x[13] + 0xa9e3e905, 5);
    step<G>(d, a, b, c, x[2] + 0xfcefa3f8, 9);
    step<G>(c, d, a, b, x[7] + 0x676f02d9, 14);
    step<G>(b, c, d, a, x[12] + 0x8d2a4c8a, 20);

    // The word index advances by 3 modulo 16, starting at 5.
    step<H>(a, b, c, d, x[5] + 0xfffa3942, 4);
    step<H>(d, a, b, c, x[8] + 0x8771f681, 11);
    step<H>(c, d, a, b, x[11] + 0x6d9d6122, 16);
    step<H>(b, c, d, a, x[14] + 0xfde5380c, 23);
    step<H>(a, b, c, d, x[1] + 0xa4beea44, 4);
    step<H>(d, a, b, c, x[4] + 0x4bdecfa9, 11);
    step<H>(c, d, a, b, x[7] + 0xf6bb4b60, 16);
    step<H>(b, c, d, a, x[10] + 0xbebfbc70, 23);
    step<H>(a, b, c, d, x[13] + 0x289b7ec6, 4);
    step<H>(d, a, b, c, x[0] + 0xeaa127fa, 11);
    step<H>(c, d, a, b, x[3] + 0xd4ef3085, 16);
    step<H>(b, c, d, a, x[6] + 0x04881d05, 23);
    step<H>(a, b, c, d, x[9] + 0xd9d4d039, 4);
    step<H>(d, a, b, c, x[12] + 0xe6db99e5, 11);
    step<H>(c, d, a, b, x[15] + 0x1fa27cf8, 16);
    step<H>(b, c, d, a, x[2] + 0xc4ac5665, 23);

    // The word index advances by 7 modulo 16, starting at 0.
    step<I>(a, b, c, d, x[0] + 0xf4292244, 6);
    step<I>(d, a, b, c, x[7] + 0x432aff97, 10);
    step<I>(c, d, a, b, x[14] + 0xab9423a7, 15);
    step<I>(b, c, d, a, x[5] + 0xfc93a039, 21);
    step<I>(a, b, c, d, x[12] + 0x655b59c3, 6);
    step<I>(d, a, b, c, x[3] + 0x8f0ccc92, 10);
    step<I>(c, d, a, b, x[10] + 0xffeff47d, 15);
    step<I>(b, c, d, a, x[1] + 0x85845dd1, 21);
    step<I>(a, b, c, d, x[8] + 0x6fa87e4f, 6);
    step<I>(d, a, b, c, x[15] + 0xfe2ce6e0, 10);
    step<I>(c, d, a, b, x[6] + 0xa3014314, 15);
    step<I>(b, c, d, a, x[13] + 0x4e0811a1, 21);
    step<I>(a, b, c, d, x[4] + 0xf7537e82, 6);
    step<I>(d, a, b, c, x[11] + 0xbd3af235, 10);
    step<I>(c, d, a, b, x[2] + 0x2ad7d2bb, 15);
    step<I>(b, c, d, a, x[9] + 0xeb86d391, 21);

    // Adding the previous state chains this block to all earlier ones, so blocks must be
    // transformed in message order.
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

} // namespace

// Must come before the first klib_MD5Update, and again before a context is reused after
// klib_MD5Final, which clears these start values too.
u32 klib_MD5Init(T_KLIB_MD5_CTX* context)
{
    if (context == nullptr) {
        return KLIB_E_PARAM;
    }
    std::memset(context, 0, sizeof *context);
    context->state[0] = 0x67452301;
    context->state[1] = 0xefcdab89;
    context->state[2] = 0x98badcfe;
    context->state[3] = 0x10325476;
    return 0;
}

// Accepts the message in pieces of any size: first it tops up a partly filled buffer, then
// transforms whole blocks straight from data, then keeps the rest for the next call. The digest
// does not depend on how the message was split.
u32 klib_MD5Update(T_KLIB_MD5_CTX* context, const u8* data, u32 length)
{
    if (context == nullptr || (data == nullptr && length != 0)) {
        return KLIB_E_PARAM;
    }
    if (length == 0) {
        return 0; // nothing to add (and data may be null)
    }
    // The fill level is not stored but derived from the bit count: after 100 bytes the count is
    // 800, 800 >> 3 is 100, and 100 & 0x3F leaves 36 buffered bytes. This must be read before the
    // count is advanced.
    u32 buffered = (context->count[0] >> 3) & 0x3F;
    // Both operands are widened to 64 bits first, so neither the carry into the high word nor the
    // top bits of length * 8 are lost.
    u64 bits = (static_cast<u64>(context->count[1]) << 32 | context->count[0]) + (static_cast<u64>(length) << 3);
    context->count[0] = static_cast<u32>(bits);
    context->count[1] = static_cast<u32>(bits >> 32);

    u32 used = 0;
    if (buffered != 0) {
        u32 take = 64 - buffered;
        if (take > length) {
            take = length;
        }
        std::memcpy(context->buffer + buffered, data, take);
        used = take;
        // The block is still incomplete; its bytes wait in the buffer for the next call.
        if (buffered + take < 64) {
            return 0;
        }
        transformBlock(context->state, context->buffer);
    }
    // used never exceeds length, so the unsigned difference cannot wrap.
    for (; length - used >= 64; used += 64) {
        transformBlock(context->state, data + used);
    }
    // Any earlier buffered bytes have been transformed by now, so the rest goes to the start of
    // the buffer.
    if (used < length) {
        std::memcpy(context->buffer, data + used, length - used);
    }
    return 0;
}

u32 klib_MD5Final(u8 digest[16], T_KLIB_MD5_CTX* context)
{
    if (digest == nullptr || context == nullptr) {
        return KLIB_E_PARAM;
    }
    // The length is saved before padding because klib_MD5Update also counts the padding bytes, and
    // the digest must cover the message length alone.
    u8 lengthBytes[8];
    storeLittleEndian(lengthBytes, context->count[0]);
    storeLittleEndian(lengthBytes + 4, context->count[1]);
    // Pad to 56 bytes modulo 64, then the 64-bit length completes the last block.
    u32 buffered = (context->count[0] >> 3) & 0x3F;
    // At least one byte is always added, for the 0x80 mark. With 10 bytes buffered the padding is
    // 46; with 60 there is no room left for the length, so 60 bytes carry it to 120 and the length
    // ends a second block at 128.
    u32 padding = buffered < 56 ? 56 - buffered : 120 - buffered;
    // Context and data are set: these updates cannot fail.
    (void)klib_MD5Update(context, gl_bMd5Padding, padding);
    (void)klib_MD5Update(context, lengthBytes, 8);
    // The 8 length bytes have just completed a block, so state already covers everything and the
    // buffer is empty.
    for (int i = 0; i < 4; ++i) {
        storeLittleEndian(digest + 4 * i, context->state[i]);
    }
    std::memset(context, 0, sizeof *context);
    return 0;
}
