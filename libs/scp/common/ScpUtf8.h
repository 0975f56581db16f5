#pragma once
// Strict UTF-8 scanning for the line decoders: only the shortest forms of the scalar values are
// characters (no overlong forms, no surrogates, nothing above U+10FFFF), so no byte sequence can
// pose as a quote, a blank or a line end.
#include "scp/common/ScpTypes.h"

#include <cstring>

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

// Replacement for a byte that starts no valid character.
const u32 kScpReplacementCharacter = 0xFFFD;

// The first character of bytes (length > 0).
ScpUtf8Step scanUtf8(const u8* bytes, u32 length);

// Longest valid start that still needs bytes: a lead byte and two continuation bytes.
const u32 kScpUtf8MaxIncomplete = 3;

// The number of bytes at the end of bytes that are a valid start of a character still needing
// more bytes (0 to kScpUtf8MaxIncomplete). A byte that is no continuation byte always begins a
// character (or is a bad byte on its own), so the cut character is found from the end alone.
[[nodiscard]] u32 scpUtf8CutTail(const u8* bytes, u32 length);
// The same, with the usual end (an ASCII character) told at once.
inline u32 scpUtf8CutTailInline(const u8* bytes, u32 length)
{
    return length == 0 || bytes[length - 1] < 0x80 ? 0 : scpUtf8CutTail(bytes, length);
}

// True when no byte is 0x80 or more: whole words, the last one overlapping the one before.
inline bool scpAllAscii(const u8* bytes, u32 count)
{
    const u64 high = 0x8080808080808080ull;
    if (count >= 8) {
        u64 seen = 0;
        u64 word;
        for (u32 i = 0; i + 8 < count; i += 8) {
            std::memcpy(&word, bytes + i, sizeof(word));
            seen |= word;
        }
        std::memcpy(&word, bytes + count - 8, sizeof(word));
        return ((seen | word) & high) == 0;
    }
    if (count >= 4) {
        u32 first, last;
        std::memcpy(&first, bytes, sizeof(first));
        std::memcpy(&last, bytes + count - 4, sizeof(last));
        return ((first | last) & 0x80808080u) == 0;
    }
    u32 seen = 0;
    for (u32 i = 0; i < count; ++i)
        seen |= bytes[i];
    return seen < 0x80;
}

// Appends the characters of count bytes to text, read one after the other as scanUtf8 reads
// them: a byte that starts no valid character, or a start that the bytes end too early for,
// is one U+FFFD. Stops once text holds limit characters (or its capacity).
void appendScpUtf8Characters(KString& text, const u8* bytes, u32 count, u32 limit);

// The same, with plain ASCII that fits (the common case) taken at once.
inline void appendScpUtf8(KString& text, const u8* bytes, u32 count, u32 limit)
{
    const u32 held = static_cast<u32>(text.size());
    if (held < limit && count <= limit - held && scpAllAscii(bytes, count))
        text.appendBytes(bytes, count);
    else
        appendScpUtf8Characters(text, bytes, count, limit);
}

} // namespace SCP
