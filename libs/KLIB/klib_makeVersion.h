#pragma once
// Version words. Rack firmware: 'V' (release) or 'R' in byte 3, major in byte 2, minor x 10 + sub
// in byte 1, letter - 'a' in byte 0; text "V1.02d". Network-audio module: four bytes a.b.c.d.
#include "KLIB/ktypes.h"

#include <cstddef>

// word = 0 first; isV below 2, major below 256, minor and sub at most 9, letter a..z (either
// case). 0, or KLIB_E_FAIL for any other input (word stays 0) and for a NULL word.
[[nodiscard]] u32 klib_encodeVersion(u32* word, u32 isV, u32 major, u32 minor, u32 sub, int letter);

// Byte 3 'V' or 'R', byte 1 at most 99, byte 0 at most 25, else KLIB_E_FAIL and nothing written.
// Each non-NULL output receives its part (isV 1 for 'V'; letter 'a'..'z'); 0.
[[nodiscard]] u32 klib_decodeVersion(int* isV, int* major, int* minor, int* sub, u8* letter, u32 word);

// The text form of a valid word, 0; "V?.???" and KLIB_E_FAIL for an invalid word. Also
// KLIB_E_FAIL for a NULL buffer or size 0 (nothing written).
[[nodiscard]] u32 klib_makeVersionString(char* buf, size_t size, u32 word);

// word = a << 24 | b << 16 | c << 8 | d when all four are below 256, 0; else word = 0 and
// KLIB_E_FAIL.
[[nodiscard]] u32 klib_encodeVersion_orvik(u32* word, u32 a, u32 b, u32 c, u32 d);

// Each non-NULL output receives its byte, most significant first; 0.
u32 klib_decodeVersion_orvik(int* a, int* b, int* c, int* d, u32 word);
