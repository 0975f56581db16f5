#pragma once
// Strict UTF-8 scanning for the line decoders: only the shortest forms of the scalar values are
// characters (no overlong forms, no surrogates, nothing above U+10FFFF), so no byte sequence can
// pose as a quote, a blank or a line end.
#include "KLIB/ktypes.h"

namespace SCP {

enum ScpUtf8Kind : u32 {
    SCP_UTF8_CHARACTER = 0,  // codePoint and length are valid
    SCP_UTF8_INCOMPLETE = 1, // a valid start that needs more bytes than there are
    SCP_UTF8_INVALID = 2,    // the first byte starts no valid character
};

struct ScpUtf8Step {
    ScpUtf8Kind kind;
    u32 codePoint;
    u32 length;
};

// The first character of bytes (length > 0).
ScpUtf8Step scanUtf8(const u8* bytes, u32 length);

// Longest valid start that still needs bytes: a lead byte and two continuation bytes.
const u32 kScpUtf8MaxIncomplete = 3;

} // namespace SCP
