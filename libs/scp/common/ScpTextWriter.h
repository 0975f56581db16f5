#pragma once
// Writing characters and texts into an output line. Every writer appends byte by byte and stops
// at the first byte that does not fit, reporting kScpWriteOverflow.
//
// Quoted texts escape the quote, the backslash and the control characters the decoders know;
// other control characters are dropped. A word written without quotes is quoted the same way when
// it is empty or holds a blank, a control character or a quote, so that it reads back as one
// token and can never end the line early. Texts without such characters are written unchanged.
#include "scp/common/ScpTypes.h"

#include "KLIB/kdatastream.h"

namespace SCP {

typedef KLIB::KDataStream<unsigned char> ScpOutputStream;

const u32 kScpWriteOverflow = 0x80000006;

namespace ScpTextWriter {

[[nodiscard]] u32 putByte(ScpOutputStream& stream, u8 byte);
[[nodiscard]] u32 putAscii(ScpOutputStream& stream, const char* text);
// ASCII: code points below 128 as one byte, all others as "?". UTF-8: the character's bytes
// (a surrogate, which has no UTF-8 form, as "?").
[[nodiscard]] u32 putCharacter(ScpOutputStream& stream, u32 codePoint, ScpEncoding encoding);
// Quotes, then the characters escaped, then quotes.
[[nodiscard]] u32 putQuoted(ScpOutputStream& stream, const KString& text, ScpEncoding encoding);
// The characters as they are, or quoted as putQuoted when the word needs it.
[[nodiscard]] u32 putWord(ScpOutputStream& stream, const KString& text, ScpEncoding encoding);
// A byte text (parameter strings) in quotes with the same escapes. Bytes of 0x80 and above that
// do not form UTF-8 characters, and any of them in ASCII encoding, are written as "?".
[[nodiscard]] u32 putQuotedBytes(ScpOutputStream& stream, const char* bytes, u32 length, ScpEncoding encoding);

bool wordNeedsQuotes(const KString& text);

} // namespace ScpTextWriter
} // namespace SCP
