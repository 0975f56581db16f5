#pragma once
// Shift-JIS (code page 932) to Unicode and back, BMP only.
#include "KLIB/ktypes.h"

#include <array>
#include <cstddef>

// Rows 0..30: lead bytes 0x81..0x9F; rows 31..59: lead bytes 0xE0..0xFC. Columns 0..62: trail
// bytes 0x40..0x7E; columns 63..187: trail bytes 0x80..0xFC. 0: unassigned.
extern const u16 uhCP932ToUnicode[60 * 188];

// Code of each code point (single-byte codes below 0x100), 0 for unmapped. Every entry decodes
// back to its code point.
extern const std::array<u16, 65536> uhUnicodeToCP932;

// Code point of a code: ASCII up to 0x7F as it is, half-width katakana 0xA1..0xDF as
// U+FF61..U+FF9F, two-byte codes from the table (0 when unassigned), U+FFFD for anything else.
u32 klib_sjis2unicode(u32 code);

// Code of a code point; 0 when it has none or lies above 0xFFFF.
u32 klib_unicode2sjis(u32 codePoint);

// A whole Shift-JIS text to UTF-16, one unit per character (every code point of the table lies in
// the BMP). Each character decodes as klib_sjis2unicode decides; where that gives no character,
// U+FFFD stands in: for an unassigned two-byte code, for a byte that is neither ASCII, half-width
// katakana nor a lead byte, for a lead byte at the end of the text, and for a lead byte whose next
// byte is no trail byte (that next byte is then decoded on its own, so a line end or a quote
// behind a stray lead byte stays what it is).
// Writes at most capacity units; *used receives the bytes decoded, *written the units written.
// KLIB_OK when the whole text was decoded; KLIB_E_TOO_SMALL when the output filled first (*used
// tells where to go on); KLIB_E_PARAM for a NULL used or written, a NULL text with a length or a
// NULL output with a capacity.
[[nodiscard]] u32 klib_sjis2unicodeBuffer(const u8* text, size_t length, u16* output, size_t capacity, size_t* used,
                                          size_t* written);
