#pragma once
// Status words of the character and string types (KUnicode, KChar, KString, KVector,
// KDataStream). 0 and small positive values are success, the top bit marks an error.
#include "KLIB/ktypes.h"

namespace KLIB {
namespace CharStatus {

constexpr u32 Ok = 0;
constexpr u32 SurrogatePairCombined = 6;     // two UTF-16 units became one character
constexpr u32 NullPointer = 0x80000001;      // containers: capacity limit reached
constexpr u32 BufferTooSmall = 0x80000002;   // KString conversions: text cut at capacity
constexpr u32 NotRepresentable = 0x80000003; // a substitute was written
constexpr u32 InputTooShort = 0x80000004;
constexpr u32 Malformed = 0x80000005;  // KString conversions: NULL text
constexpr u32 OutOfRange = 0x80000007; // the replacement character was stored
constexpr u32 MultibyteUnsupported = 0x80000008;

} // namespace CharStatus
} // namespace KLIB
