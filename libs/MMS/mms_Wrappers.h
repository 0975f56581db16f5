#pragma once
// Thin wrappers over the KLIB text, memory and MD5 functions with 32-bit lengths, and the
// single-precision remainder used by step rounding.
#include "KLIB/klib_status.h"
#include "KLIB/ktypes.h"

namespace MMS {

// Characters before the terminator, at most max; 0 for a null text.
u32 mmsStrnlen(const char* text, u32 max);
// Position of ch in text[from .. limit) counted from the start of text (a terminator ends the
// search); KLIB_E_PARAM for a null text, from >= limit or limit 0; KLIB_E_NOT_FOUND when absent.
[[nodiscard]] u32 mmsStrchr(const char* text, char ch, u32 from, u32 limit);
u32 mmsStrncmp(const char* a, const char* b, u32 n);
// Copies up to n characters and writes a terminator behind them (dst holds n + 1 bytes).
[[nodiscard]] u32 mmsStrncpy(char* dst, const char* src, u32 n);
u32 mmsMemcmp(const void* a, const void* b, u32 n);
u32 mmsMemcpy(void* dst, const void* src, u32 n);
u32 mmsMemset(void* buf, int byte, u32 n);

// a - t * b with t = a / b truncated toward zero; quotients beyond the 32-bit integer range
// (and non-finite ones) have no meaningful remainder at single precision and give 0.
float mmsFmod(float a, float b);

// The MD5 of the bytes as 32 lower-case hexadecimal digits, without a terminator; 0.
u32 mmsCalcMD5(char* out, const u8* data, u32 length);

// Bytes that hold the given number of bits.
u32 mmsLinkDirtyMemorySize(u32 bits);

} // namespace MMS
