/*
 * Reads numeric elements from tokens and writes them back as text. Decoding goes through a local
 * value that replaces the member only when the reader's result is not negative; encoding formats
 * into a local buffer and hands that to the stream. The sub-address layers an "all" flag over the
 * integer and must keep both in step. Encoding does not consult the set flag, so an unset element
 * still writes the value it last held.
 */
#include "scp/common/ScpElementNumber.h"

#include "scp/common/ScpNumberToken.h"
#include "scp/common/ScpText.h"

#include "KLIB/klib_printf.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace SCP {
namespace {

// A meter value as two lower-case hex digits.
u32 putHexByte(ScpOutputStream& stream, u32 value)
{
    char text[15];
    // Two is a minimum width, padded with zero: 10 gives 0a and 255 gives ff, while 256 would give
    // 100.
    klib_snprintf(text, sizeof(text), nullptr, "%02x", value);
    return ScpTextWriter::putAscii(stream, text);
}

} // namespace

ScpElementInteger::ScpElementInteger() : m_value(0) {}

ScpElementInteger::ScpElementInteger(const char* tag) : ScpElement(tag), m_value(0) {}

ScpElementInteger::ScpElementInteger(const char* tag, int value) : ScpElement(tag), m_value(0)
{
    set(value);
}

ScpElementInteger::~ScpElementInteger() {}

s32 ScpElementInteger::decode(const KString& token)
{
    s32 value = 0;
    const s32 result = scpReadIntegerToken(token, value);
    // Only negative results refuse. A limited result (1) is stored like 0 and passed on; a refusal
    // unsets the element but leaves the old m_value in place.
    if (result < 0) {
        markSet(false);
        return result;
    }
    m_value = value;
    markSet(true);
    return result;
}

u32 ScpElementInteger::encode(ScpFormat, ScpEncoding, ScpOutputStream& stream) const
{
    // The longest 32-bit value, -2147483648, takes 11 characters plus the terminator.
    char text[15];
    klib_snprintf(text, sizeof(text), nullptr, "%d", m_value);
    return ScpTextWriter::putAscii(stream, text);
}

u32 ScpElementInteger::set(int value)
{
    m_value = value;
    markSet(true);
    return 0;
}

ScpElementMeter::ScpElementMeter() {}

ScpElementMeter::ScpElementMeter(const char* tag, u8 value) : ScpElementInteger(tag, value) {}

u32 ScpElementMeter::encode(ScpFormat format, ScpEncoding, ScpOutputStream& stream) const
{
    // Hex digits such as 0a are not a JSON number, so every form but the raw one puts them in
    // quotes.
    const bool quoted = format != SCP_FORMAT_RAW;
    if (quoted && ScpTextWriter::putByte(stream, '"') != 0)
        return ScpElementResult::WriteOverflow;
    if (putHexByte(stream, static_cast<u32>(m_value)) != 0)
        return ScpElementResult::WriteOverflow;
    return quoted ? ScpTextWriter::putByte(stream, '"') : 0;
}

ScpElementSubAddress::ScpElementSubAddress() : m_all(false) {}

ScpElementSubAddress::ScpElementSubAddress(const char* tag) : ScpElementInteger(tag), m_all(false) {}

ScpElementSubAddress::ScpElementSubAddress(const char* tag, int value) : ScpElementInteger(tag, value), m_all(false) {}

u32 ScpElementSubAddress::clear()
{
    m_all = false;
    return ScpElementInteger::clear();
}

s32 ScpElementSubAddress::decode(const KString& token)
{
    // The word is tried first because the integer reader handles numbers only.
    if (scpEqualsWord(token, "all", true))
        return static_cast<s32>(setAll());
    // Dropped before the number is read, so a refused token does not leave an earlier "all" to be
    // encoded.
    m_all = false;
    return ScpElementInteger::decode(token);
}

u32 ScpElementSubAddress::encode(ScpFormat format, ScpEncoding encoding, ScpOutputStream& stream) const
{
    if (!m_all)
        return ScpElementInteger::encode(format, encoding, stream);
    return ScpTextWriter::putAscii(stream, format == SCP_FORMAT_RAW ? "all" : "\"all\"");
}

u32 ScpElementSubAddress::set(int value)
{
    m_all = false;
    return ScpElementInteger::set(value);
}

u32 ScpElementSubAddress::setAll()
{
    m_all = true;
    // Calls the integer's set by its qualified name: this class's own set would turn m_all off
    // again. The number becomes 0 and the element counts as set.
    return ScpElementInteger::set(0);
}

ScpElementDecimal::ScpElementDecimal() : m_value(0.0) {}

ScpElementDecimal::ScpElementDecimal(const char* tag) : ScpElement(tag), m_value(0.0) {}

ScpElementDecimal::ScpElementDecimal(const char* tag, double value) : ScpElement(tag), m_value(0.0)
{
    set(value);
}

ScpElementDecimal::~ScpElementDecimal() {}

s32 ScpElementDecimal::decode(const KString& token)
{
    double value = 0.0;
    const s32 result = scpReadDecimalToken(token, value);
    if (result < 0) {
        markSet(false);
        return result;
    }
    m_value = value;
    markSet(true);
    return result;
}

u32 ScpElementDecimal::encode(ScpFormat, ScpEncoding, ScpOutputStream& stream) const
{
    // Infinity and NaN print without a point, which the strchr below relies on finding.
    if (!std::isfinite(m_value))
        return ScpElementResult::WriteUnsupported;
    // Room for the largest double: 309 integer digits, a sign, the point and six decimals.
    char text[400];
    std::snprintf(text, sizeof(text), "%.6f", m_value);
    const char* point = std::strchr(text, '.');
    // Counts a minus sign too. An integer part over the limit is refused, since cutting its digits
    // would change the magnitude.
    const u32 integerPart = static_cast<u32>(point - text);
    if (integerPart > kMaxCharacters)
        return ScpElementResult::WriteUnsupported;
    // The point is only written with a digit behind it, so the text stays a number.
    const u32 length = integerPart + 1 < kMaxCharacters ? kMaxCharacters : integerPart;
    // Cuts without rounding again. Were the limit 6, 12.5 would print as 12.500000 and be cut to
    // 12.500, while 12345.5 would become 12345, as its point would be the sixth and last
    // character.
    text[length] = 0;
    return ScpTextWriter::putAscii(stream, text);
}

u32 ScpElementDecimal::set(double value)
{
    m_value = value;
    markSet(true);
    return 0;
}

} // namespace SCP
