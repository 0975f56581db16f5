#pragma once
// Byte-level UTF-8 and UTF-16 coding shared by the character types. The decoders only take a
// sequence apart; each character type then applies its own value range and replacement.
#include "KLIB/ktypes.h"

namespace KLIB {
namespace utf {

struct Decoded {
    u32 status; // a CharStatus word; 0 also for values the caller's type cannot hold
    u32 value;  // the decoded value, meaningful when status is 0
    u32 used;   // input bytes the caller should consider consumed
};

// One UTF-8 sequence of up to six bytes (the original, longer form of the encoding). Overlong
// forms are taken as they are; a NUL inside a sequence ends it as malformed.
Decoded decodeUTF8(const u8* bytes, u32 length);

// One UTF-16 character: a single unit, or a high surrogate together with the unit after it.
Decoded decodeUTF16(const u8* bytes, u32 length, bool bigEndian);

// Bytes the UTF-8 form of value takes (1 to 6).
u32 utf8Length(u32 value);

// Writes value in UTF-8 / UTF-16 (a surrogate pair above 0xFFFF). NULL buffer: NullPointer
// with used untouched; too small: used = 0, BufferTooSmall; else used = bytes written, Ok.
// used may be NULL.
[[nodiscard]] u32 encodeUTF8(u32 value, u8* buffer, u32 size, u32* used);
[[nodiscard]] u32 encodeUTF16(u32 value, u8* buffer, u32 size, u32* used, bool bigEndian);

} // namespace utf
} // namespace KLIB
