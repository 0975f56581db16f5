#pragma once
// MD5 message digest (RFC 1321).
#include "KLIB/ktypes.h"

typedef struct {
    u32 state[4];  // A, B, C, D
    u32 count[2];  // message length in bits, low word first
    u8 buffer[64]; // input not yet transformed
} T_KLIB_MD5_CTX;

// 0x80 followed by 63 zero bytes: the padding that starts every final block.
extern const u8 gl_bMd5Padding[64];

// Each returns 0, or KLIB_E_PARAM for a NULL context, digest, or data with a non-zero length.
u32 klib_MD5Init(T_KLIB_MD5_CTX* context);
u32 klib_MD5Update(T_KLIB_MD5_CTX* context, const u8* data, u32 length);
// Pads, writes the 16-byte digest and zeroes the whole context.
u32 klib_MD5Final(u8 digest[16], T_KLIB_MD5_CTX* context);
