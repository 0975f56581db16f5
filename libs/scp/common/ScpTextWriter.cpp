/*
 * Turns code points or raw UTF-8 bytes into output bytes, with escaping and the choice of encoding
 * made per character. All output passes through putByte, so an overflow at any depth is reported
 * to the outermost caller. Bytes written before the overflow stay in the stream, as nothing here
 * takes them back.
 */
#include "scp/common/ScpTextWriter.h"

#include "scp/common/ScpEscapeTable.h"
#include "scp/common/ScpUtf8.h"

namespace SCP {
namespace ScpTextWriter {
namespace {

// One character inside quotes: escaped, dropped or written.
u32 putQuotedCharacter(ScpOutputStream& stream, u32 character, ScpEncoding encoding)
{
    u32 letter = 0;
    // Asked before the control test, so that a character with an escape letter is written rather
    // than dropped.
    if (scpEscapeLetter(character, letter)) {
        if (putByte(stream, '\\') != 0)
            return kScpWriteOverflow;
        return putByte(stream, static_cast<u8>(letter));
    }
    // Dropping counts as success, so the rest of the text still follows.
    if (scpIsUnwrittenControl(character))
        return 0;
    return putCharacter(stream, character, encoding);
}

} // namespace

u32 putByte(ScpOutputStream& stream, u8 byte)
{
    return stream.write(byte) == 0 ? 0 : kScpWriteOverflow;
}

u32 putAscii(ScpOutputStream& stream, const char* text)
{
    for (const char* c = text; *c != 0; ++c) {
        if (putByte(stream, static_cast<u8>(*c)) != 0)
            return kScpWriteOverflow;
    }
    return 0;
}

u32 putCharacter(ScpOutputStream& stream, u32 codePoint, ScpEncoding encoding)
{
    const bool isSurrogate = codePoint >= 0xD800 && codePoint <= 0xDFFF;
    if (codePoint < 0x80)
        return putByte(stream, static_cast<u8>(codePoint));
    // Each character that cannot be written costs exactly one byte: in ASCII, code point 0xE9
    // becomes a single "?".
    if (encoding != SCP_ENCODING_UTF8 || isSurrogate || codePoint >= 0x110000)
        return putByte(stream, '?');
    u8 bytes[6];
    u32 used = 0;
    KLIB::KUnicode(codePoint).toUTF8(bytes, sizeof(bytes), &used);
    for (u32 i = 0; i < used; ++i) {
        if (putByte(stream, bytes[i]) != 0)
            return kScpWriteOverflow;
    }
    return 0;
}

u32 putQuoted(ScpOutputStream& stream, const KString& text, ScpEncoding encoding)
{
    if (putByte(stream, '"') != 0)
        return kScpWriteOverflow;
    for (const KLIB::KUnicode& character : text) {
        if (putQuotedCharacter(stream, character.get(), encoding) != 0)
            return kScpWriteOverflow;
    }
    return putByte(stream, '"');
}

bool wordNeedsQuotes(const KString& text)
{
    if (text.empty())
        return true;
    for (const KLIB::KUnicode& character : text) {
        const u32 c = character.get();
        // A backslash alone does not call for quotes and then goes out unescaped; code points of
        // 0x80 and above do not either.
        if (c == ' ' || c == '\t' || c == '"' || c < 0x20 || c == 0x7F)
            return true;
    }
    return false;
}

u32 putWord(ScpOutputStream& stream, const KString& text, ScpEncoding encoding)
{
    if (wordNeedsQuotes(text))
        return putQuoted(stream, text, encoding);
    for (const KLIB::KUnicode& character : text) {
        if (putCharacter(stream, character.get(), encoding) != 0)
            return kScpWriteOverflow;
    }
    return 0;
}

u32 putQuotedBytes(ScpOutputStream& stream, const char* bytes, u32 length, ScpEncoding encoding)
{
    if (putByte(stream, '"') != 0)
        return kScpWriteOverflow;
    const u8* text = reinterpret_cast<const u8*>(bytes);
    u32 offset = 0;
    while (offset < length) {
        // The scan is given only the bytes left, which bounds it by the end of the text.
        const ScpUtf8Step step = scanUtf8(text + offset, length - offset);
        if (step.kind != SCP_UTF8_CHARACTER) {
            if (putByte(stream, '?') != 0)
                return kScpWriteOverflow;
            // Only one byte is skipped, so scanning resumes at the very next one: the bytes C3 41
            // come out as "?A".
            offset += 1;
            continue;
        }
        if (putQuotedCharacter(stream, step.codePoint, encoding) != 0)
            return kScpWriteOverflow;
        offset += step.length;
    }
    return putByte(stream, '"');
}

} // namespace ScpTextWriter
} // namespace SCP
