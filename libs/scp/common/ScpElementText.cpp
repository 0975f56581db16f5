/*
 * Stores a text in a KString of fixed capacity and keeps the set mark in step with it. The base
 * class does the decoding, setting and case changes, while the two derived elements differ in how
 * they write the text: one lets the format decide about the quotes, the other ignores the format.
 */
#include "scp/common/ScpElementText.h"

namespace SCP {

ScpElementText::ScpElementText() : m_value(kTextCapacity, getScpHeapId(), "UnicodeString") {}

ScpElementText::ScpElementText(const char* tag)
    : ScpElement(tag), m_value(kTextCapacity, getScpHeapId(), "UnicodeString")
{
}

ScpElementText::ScpElementText(const char* tag, const KString& value)
    : ScpElement(tag), m_value(kTextCapacity, getScpHeapId(), "UnicodeString")
{
    set(value);
}

ScpElementText::ScpElementText(const char* tag, const char* value)
    : ScpElement(tag), m_value(kTextCapacity, getScpHeapId(), "UnicodeString")
{
    set(value);
}

ScpElementText::~ScpElementText() {}

// Finds the first quote from the front and the last one from the back, then copies what follows
// the opening quote except the closing one. The token x"a"b"c has them at 1 and 5 and gives a"bc.
s32 ScpElementText::decode(const KString& token)
{
    m_value.clear();
    const u32 size = static_cast<u32>(token.size());
    u32 opening = 0;
    while (opening < size && token[opening].get() != '"')
        ++opening;
    // Without a quote the whole token is the text; an empty token also ends here and gives an
    // empty text that counts as set.
    if (opening == size) {
        m_value = token;
        markSet(true);
        return ScpElementResult::Ok;
    }
    // Starting at size, an index the copy loop does not reach, means that nothing is skipped when
    // the closing quote is absent: "abc without its end gives abc.
    u32 closing = size;
    for (u32 i = size; i > opening + 1; --i) {
        if (token[i - 1].get() == '"') {
            closing = i - 1;
            break;
        }
    }
    for (u32 i = opening + 1; i < size; ++i) {
        if (i != closing)
            (void)m_value.push_back(token[i]); // a text beyond the capacity is cut
    }
    markSet(true);
    return ScpElementResult::Ok;
}

u32 ScpElementText::set(const KString& text)
{
    m_value = text;
    markSet(true);
    return 0;
}

u32 ScpElementText::set(const char* text)
{
    const bool fits = text != nullptr && m_value.fromAscii(text, 0xFFFFFFFF) == 0;
    // Drops whatever a failed conversion may have left, so an unset element holds an empty text.
    if (!fits)
        m_value.clear();
    markSet(fits);
    return fits ? 0 : ScpError::InvalidArgument;
}

u32 ScpElementText::set(const wchar_t* text)
{
    const bool fits = text != nullptr && m_value.fromWChar(text, 0xFFFFFFFF) == 0;
    if (!fits)
        m_value.clear();
    markSet(fits);
    return fits ? 0 : ScpError::InvalidArgument;
}

u32 ScpElementText::get(char* buffer, u32 size) const
{
    // Size 0 has to be refused before size - 1 is computed below, as the unsigned subtraction
    // would wrap and the loop would write past the buffer.
    if (buffer == nullptr || size == 0)
        return ScpError::InvalidArgument;
    const u32 length = static_cast<u32>(m_value.size());
    const u32 written = length < size - 1 ? length : size - 1;
    for (u32 i = 0; i < written; ++i)
        m_value[i].toLatin1(buffer[i], ' ');
    buffer[written] = 0;
    // The 3 is a fixed status, not a count: HELLO into a buffer of 4 gives HEL and 3, and into a
    // buffer of 6 the whole text and 0.
    return written < length ? 3 : 0;
}

u32 ScpElementText::toUpper()
{
    // Changes the characters in place and leaves the set mark as it was.
    for (KLIB::KUnicode& character : m_value)
        character.toUpper();
    return 0;
}

u32 ScpElementText::toLower()
{
    for (KLIB::KUnicode& character : m_value)
        character.toLower();
    return 0;
}

u32 ScpElementText::debugOutput() const
{
    ScpDebugOutput("[SCP] %s", getTag());
    return 0;
}

u32 ScpElementAlNum::encode(ScpFormat format, ScpEncoding encoding, ScpOutputStream& stream) const
{
    if (format == SCP_FORMAT_RAW)
        return ScpTextWriter::putWord(stream, m_value, encoding);
    return ScpTextWriter::putQuoted(stream, m_value, encoding);
}

u32 ScpElementString::get(KString& out) const
{
    out = m_value;
    return 0;
}

u32 ScpElementString::encode(ScpFormat, ScpEncoding encoding, ScpOutputStream& stream) const
{
    return ScpTextWriter::putQuoted(stream, m_value, encoding);
}

} // namespace SCP
