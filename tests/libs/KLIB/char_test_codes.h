#pragma once
// The status words the character and container tests expect, as numbers: they are part of the
// types' contract with their callers.
#include "KLIB/kcharstatus.h"
#include "KLIB/ktypes.h"

namespace kstring_test {

const u32 kOk = 0;
const u32 kPair = 6;                                    // surrogate pair combined
const u32 kNull = KLIB::CharStatus::NullPointer;        // NULL pointer; container full; stream write refused
const u32 kTooSmall = KLIB::CharStatus::BufferTooSmall; // buffer too small; KString text cut
const u32 kNotRepresentable = KLIB::CharStatus::NotRepresentable;
const u32 kShort = KLIB::CharStatus::InputTooShort;
const u32 kMalformed = KLIB::CharStatus::Malformed; // also: NULL text for KString
const u32 kOutOfRange = KLIB::CharStatus::OutOfRange;
const u32 kMultibyte = KLIB::CharStatus::MultibyteUnsupported;

} // namespace kstring_test
