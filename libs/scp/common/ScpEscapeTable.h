#pragma once
// The backslash escapes of quoted texts. The decoders read them and the writers produce them from
// the same table, so a text passed from one peer to another keeps its characters and can never
// end or split the line it travels in.
#include "KLIB/ktypes.h"

namespace SCP {

struct ScpEscapePair {
    u32 escaped; // the character after the backslash
    u32 stored;  // the character it stands for
};

// Searched in this order.
extern const ScpEscapePair escapeSeqPattern[8];

// The character a backslash followed by `escaped` stands for; false when it is not in the table
// (the decoders then drop the escape).
bool scpUnescape(u32 escaped, u32& stored);

// Resolves in place the escapes of count bytes of a token taken whole (each backslash escaping
// the byte behind it), leaving the bytes the token's characters are read from; resolved is their
// count. False where reading the bytes one character at a time could differ: an escaped byte
// that is not ASCII (its whole character is dropped), a dropped escape right behind a byte that
// is not ASCII (the bytes around it would join into one character), a backslash at the end.
bool scpResolveEscapes(u8* bytes, u32 count, u32& resolved);

// The letter to write after a backslash for a character that must be escaped inside a quoted
// text: the quote, the backslash and the control characters of the table. The solidus is read
// escaped but never needs it, so it is written as it is.
bool scpEscapeLetter(u32 stored, u32& escaped);

// Control characters with no escape: the writers drop them.
bool scpIsUnwrittenControl(u32 character);

} // namespace SCP
