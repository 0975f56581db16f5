#pragma once
// Number parsers with a character budget; they stop at trailing text and report where via end.
#include "KLIB/klib_status.h"

#include <cstddef>

// What klib_str2value found.
enum CATEGORY_KLIB_TYPE : u32 {
    CATEGORY_KLIB_UNSIGNED = 0, // unsigned integer
    CATEGORY_KLIB_SIGNED = 1,   // negative integer, two's complement
    CATEGORY_KLIB_FLOAT = 2     // float bits
};

// Base 0 detects "0x" and a leading 0 (octal). Overflow saturates: KLIB_E_OVERFLOW upwards,
// KLIB_E_PARAM downwards. KLIB_E_ARGUMENT for NULL out or text or a base not 0 and not 2..36.
[[nodiscard]] u32 klib_strntol(int* out, const char* text, char** end, u32 base, int max);
// Saturates at 0xFFFFFFFF with KLIB_E_OVERFLOW; a '-' negates the final 32-bit value.
[[nodiscard]] u32 klib_strntoul(u32* out, const char* text, char** end, u32 base, int max);
// Decimal with optional fraction, no exponent.
[[nodiscard]] u32 klib_strntod(double* out, const char* text, char** end, int max);
// One number literal of a parameter definition (decimal with fraction and exponent, "0x"/"x"
// hexadecimal, leading-0 octal, suffixes u, l, ul, f): the raw 32-bit value (int or float bits)
// and its category. 1 when no terminator lay within max; KLIB_E_OVERFLOW for bad syntax.
[[nodiscard]] u32 klib_str2value(u32* value, CATEGORY_KLIB_TYPE* category, const char* text, size_t max);
