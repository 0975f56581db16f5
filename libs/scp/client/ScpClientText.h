#pragma once
// Small text conversions the client's handlers share: received texts to ASCII buffers, numbers
// read from words, and the decimal text that sequence replies are compared with.
#include "scp/common/ScpTypes.h"

namespace SCP {

// The first min(size - 1, 64) characters of text as ASCII, a blank for every character of 128 or
// more, terminated. size must be at least 1.
void scpToAscii(const KString& text, char* buffer, u32 size);

// The same into wide characters, one per code point (every code point fits a 32-bit wchar_t).
void scpToWide(const KString& text, wchar_t* buffer, u32 size);

// A decimal number from the first 14 characters of text (one leading double quote skipped);
// text that is no number reads as 0.
[[nodiscard]] s32 scpReadDecimal(const KString& text);

// value formatted as "%d" (the 32 bits read as signed).
struct ScpDecimalText {
    explicit ScpDecimalText(u32 value);
    char text[16];
};

// A hexadecimal digit's value; 0 for any other character.
u32 scpHexDigit(u32 codePoint);

// True when token is present and equals word once its outer quotes are removed.
bool scpTokenIs(const KString* token, const char* word, bool ignoreCase);

// A bounded text on the protocol heap with the allocation tag the protocol uses for texts.
KString scpMakeText(u32 capacity);

// The text of an address token without its quotes, as the command objects read it.
KString scpUnquotedAddress(const KString& token);

} // namespace SCP
