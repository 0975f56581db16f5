#pragma once
// The status words the character and container tests expect, as numbers: they are part of the
// types' contract with their callers.
#include "KLIB/ktypes.h"

namespace kstring_test {

const u32 kOk = 0;
const u32 kPair = 6;              // surrogate pair combined
const u32 kNull = 0x80000001;     // NULL pointer; container full; stream write refused
const u32 kTooSmall = 0x80000002; // buffer too small; KString text cut
const u32 kNotRepresentable = 0x80000003;
const u32 kShort = 0x80000004;
const u32 kMalformed = 0x80000005; // also: NULL text for KString
const u32 kOutOfRange = 0x80000007;
const u32 kMultibyte = 0x80000008;

} // namespace kstring_test
