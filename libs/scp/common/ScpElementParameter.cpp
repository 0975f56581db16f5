/*
 * Holds one command parameter as a KVariant and moves it between its text form and its typed form.
 * Decoding chooses by the token's first character: a quote leads to a text, anything else to the
 * integer reader. Encoding chooses by the type held, whatever the format. The value and the set
 * mark of the base class have to change together, so the methods that change the value also clear
 * or mark the element.
 */
#include "scp/common/ScpElementParameter.h"

#include "scp/common/ScpNumberToken.h"

#include "KLIB/klib_printf.h"
#include "KLIB/klib_status.h"

namespace SCP {
namespace {

// The one list of accepted types, asked on the way in by set() and on the way out by get(), so
// that both agree.
bool isHeldType(const KVariant& value)
{
    const int type = value.getType();
    return type == KVARIANT_TYPE_INT32 || type == KVARIANT_TYPE_UINT32 || type == KVARIANT_TYPE_STRING;
}

} // namespace

ScpElementParameter::ScpElementParameter() {}

ScpElementParameter::ScpElementParameter(const char* tag) : ScpElement(tag) {}

ScpElementParameter::ScpElementParameter(const char* tag, const KVariant& value) : ScpElement(tag)
{
    set(value);
}

ScpElementParameter::~ScpElementParameter() {}

u32 ScpElementParameter::clear()
{
    m_value.invalid();
    return ScpElement::clear();
}

s32 ScpElementParameter::decode(const KString& token)
{
    // Clearing first means that each early return below leaves the element invalid and unset, with
    // no value of an earlier token left over.
    clear();
    const u32 size = static_cast<u32>(token.size());
    if (size == 0)
        return ScpElementResult::Empty;
    if (token[0].get() != '"') {
        s32 number = 0;
        const s32 result = scpReadIntegerToken(token, number);
        m_value.setInt32(number);
        markSet(true);
        return result;
    }
    u32 closing = 0;
    // Searches from the back for the last quote and stops before index 0, so the opening quote is
    // not taken as the closing one and 0 can mean "none found". For the token "a"b" with its outer
    // quotes, closing is 4 and length 3, giving a"b.
    for (u32 i = size; i > 1; --i) {
        if (token[i - 1].get() == '"') {
            closing = i - 1;
            break;
        }
    }
    if (closing == 0)
        return ScpElementResult::NotANumber;
    const u32 length = closing - 1;
    if (length > kMaxTextCharacters)
        return ScpElementResult::TooLong;
    char text[kMaxTextCharacters + 1];
    for (u32 i = 0; i < length; ++i)
        token[1 + i].toAscii(text[i], ' ');
    text[length] = 0;
    if (m_value.setString(text, length) != KVARIANT_SUCCESS) {
        m_value.invalid();
        return ScpElementResult::Unsupported;
    }
    markSet(true);
    return ScpElementResult::Ok;
}

u32 ScpElementParameter::encode(ScpFormat, ScpEncoding encoding, ScpOutputStream& stream) const
{
    const int type = m_value.getType();
    if (type == KVARIANT_TYPE_INT32 || type == KVARIANT_TYPE_UINT32) {
        // The longest result, -2147483648, takes 11 characters and a terminator. A uint32 of
        // 4294967295 is written as -1.
        char text[15];
        klib_snprintf(text, sizeof(text), nullptr, "%d", static_cast<int>(m_value.toUInt32()));
        return ScpTextWriter::putAscii(stream, text);
    }
    if (type != KVARIANT_TYPE_STRING)
        return ScpElementResult::WriteUnsupported;
    const char* text = m_value.toString();
    if (text == nullptr) {
        if (ScpTextWriter::putByte(stream, '"') != 0)
            return ScpElementResult::WriteOverflow;
        return ScpElementResult::WriteUnsupported;
    }
    // The subtraction leaves out the terminator counted in the string length; the test keeps a
    // length of 0 from wrapping round to 4294967295.
    const u32 length = m_value.getStringLength() > 0 ? m_value.getStringLength() - 1 : 0;
    return ScpTextWriter::putQuotedBytes(stream, text, length, encoding);
}

u32 ScpElementParameter::set(const KVariant& value)
{
    if (!isHeldType(value)) {
        clear();
        return 0;
    }
    m_value = value;
    markSet(m_value.isValid());
    return 0;
}

u32 ScpElementParameter::get(KVariant& out) const
{
    if (!isHeldType(m_value)) {
        out.invalid();
        return KLIB_E_FAIL;
    }
    out = m_value;
    return 0;
}

} // namespace SCP
