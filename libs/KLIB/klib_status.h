#pragma once
// Status words of the base text, memory, number and ring-buffer functions, and the failure test
// and generic failure code of every module. Success is 0 or a small positive detail; errors have
// the top bit set.
#include "KLIB/ktypes.h"

const u32 KLIB_OK = 0;
const u32 KLIB_NOT_TERMINATED = 1;        // number taken from max characters without a terminator
const u32 KLIB_MORE_DATA = 4;             // ring buffer: elements remain after the read
const u32 KLIB_LIMIT_COPIED = 5;          // klib_strncpy copied n characters
const u32 KLIB_E_FAIL = 0x80000000u;      // generic failure
const u32 KLIB_E_ARGUMENT = 0x80000001u;  // bad argument (parsers, byte order, ring set-up)
const u32 KLIB_E_OVERFLOW = 0x80000002u;  // positive overflow, bad syntax, ring buffer full
const u32 KLIB_E_PARAM = 0x80000003u;     // NULL or zero length; negative overflow; ring empty
const u32 KLIB_E_NOT_FOUND = 0x80000004u; // limit reached before the terminator or character
const u32 KLIB_E_TOO_SMALL = 0x80000005u; // text cut; ring positions inconsistent

// The generic failure as the signed results of the application's device layers carry it.
const s32 KLIB_E_FAIL_S32 = static_cast<s32>(KLIB_E_FAIL);

// Results of the application's and the widgets' operations and slots: 0 or more success,
// negative failure (klib_failed); the generic failure is KLIB_E_FAIL_S32.
typedef s32 kerr_t;

// The one failure test of every module's status words, unsigned (top bit set) or signed
// (negative).
inline bool klib_failed(u32 status)
{
    return (status & 0x80000000u) != 0;
}
inline bool klib_failed(s32 status)
{
    return status < 0;
}
