// MD5 (RFC 1321): 64-byte blocks, little-endian words, four rounds of sixteen steps.
#include "KLIB/klib_md5.h"

#include <cstring>

const u8 gl_bMd5Padding[64] = {0x80};

namespace {

const u32 kStatusBadArgument = 0x80000003;

// floor(|sin(i + 1)| * 2^32)
const u32 kSineTable[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};

// Left-rotation amounts, four per round.
const unsigned kShifts[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

inline u32 rotateLeft(u32 value, unsigned bits)
{
    return (value << bits) | (value >> (32 - bits));
}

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

void transformBlock(u32 state[4], const u8 block[64])
{
    u32 words[16];
    for (int i = 0; i < 16; ++i) {
        words[i] = loadLittleEndian(block + 4 * i);
    }
    u32 a = state[0], b = state[1], c = state[2], d = state[3];
    for (unsigned step = 0; step < 64; ++step) {
        unsigned round = step / 16;
        u32 mix;
        unsigned wordIndex;
        switch (round) {
        case 0:
            mix = (b & c) | (~b & d);
            wordIndex = step;
            break;
        case 1:
            mix = (b & d) | (c & ~d);
            wordIndex = (5 * step + 1) % 16;
            break;
        case 2:
            mix = b ^ c ^ d;
            wordIndex = (3 * step + 5) % 16;
            break;
        default:
            mix = c ^ (b | ~d);
            wordIndex = (7 * step) % 16;
            break;
        }
        u32 rotated = rotateLeft(a + mix + kSineTable[step] + words[wordIndex], kShifts[round][step % 4]);
        a = d;
        d = c;
        c = b;
        b = b + rotated;
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

} // namespace

u32 klib_MD5Init(T_KLIB_MD5_CTX* context)
{
    if (context == nullptr) {
        return kStatusBadArgument;
    }
    std::memset(context, 0, sizeof *context);
    context->state[0] = 0x67452301;
    context->state[1] = 0xefcdab89;
    context->state[2] = 0x98badcfe;
    context->state[3] = 0x10325476;
    return 0;
}

u32 klib_MD5Update(T_KLIB_MD5_CTX* context, const u8* data, u32 length)
{
    if (context == nullptr || (data == nullptr && length != 0)) {
        return kStatusBadArgument;
    }
    if (length == 0) {
        return 0; // nothing to add (and data may be null)
    }
    u32 buffered = (context->count[0] >> 3) & 0x3F;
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
        if (buffered + take < 64) {
            return 0;
        }
        transformBlock(context->state, context->buffer);
    }
    for (; length - used >= 64; used += 64) {
        transformBlock(context->state, data + used);
    }
    if (used < length) {
        std::memcpy(context->buffer, data + used, length - used);
    }
    return 0;
}

u32 klib_MD5Final(u8 digest[16], T_KLIB_MD5_CTX* context)
{
    if (digest == nullptr || context == nullptr) {
        return kStatusBadArgument;
    }
    u8 lengthBytes[8];
    storeLittleEndian(lengthBytes, context->count[0]);
    storeLittleEndian(lengthBytes + 4, context->count[1]);
    // Pad to 56 bytes modulo 64, then the 64-bit length completes the last block.
    u32 buffered = (context->count[0] >> 3) & 0x3F;
    u32 padding = buffered < 56 ? 56 - buffered : 120 - buffered;
    klib_MD5Update(context, gl_bMd5Padding, padding);
    klib_MD5Update(context, lengthBytes, 8);
    for (int i = 0; i < 4; ++i) {
        storeLittleEndian(digest + 4 * i, context->state[i]);
    }
    std::memset(context, 0, sizeof *context);
    return 0;
}
