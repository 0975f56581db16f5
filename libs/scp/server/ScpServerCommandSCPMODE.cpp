/*
 * Changes one setting of the requesting session, chosen by the tag. Format, encoding and value
 * type accept one of two words, and the data is checked against both before the session is
 * touched. Resolution and keep-alive take a number, which applyNumber reads through readNumber,
 * compares with a minimum, hands to the session and writes back as the reply's data.
 */
#include "scp/server/ScpServerCommandSCPMODE.h"

#include "KLIB/klib_number.h"
#include "KLIB/klib_printf.h"

namespace SCP {
namespace {

// Limits both the copy and the conversion in readNumber; the buffer there has one more place for
// the terminating zero.
const u32 kNumberCharacters = 14;

bool is(const ScpElementAlNum& element, const char* word)
{
    return element.get().compare(word, KLIB::kCompareExact);
}

} // namespace

const char* const ScpServerCommandSCPMODE::kWord = "scpmode";
const char* const ScpServerCommandSCPMODE::kClassName = "ScpServerCommandSCPMODE";

ScpServerCommandSCPMODE::ScpServerCommandSCPMODE() : ScpServerCommand(kWord), m_tag("tag"), m_data("data")
{
    addElement(m_tag, kRequestReply);
    addElement(m_data, kRequestReply);
}

s32 ScpServerCommandSCPMODE::run(u8, ScpInfoAccessor& accessor)
{
    // The comparisons below are exact, so both texts are lowered first. The reply shows them
    // lowered as well: "JSON" comes back as "json".
    m_tag.toLower();
    m_data.toLower();
    ScpSessionData& session = accessor.m_session;
    const s32 invalid = scpStatus(ScpError::InvalidArgument);

    if (is(m_tag, "format")) {
        if (!is(m_data, "raw") && !is(m_data, "json"))
            return invalid;
        session.changeScpFormat(is(m_data, "json") ? SCP_FORMAT_JSON : SCP_FORMAT_RAW);
        return 0;
    }
    if (is(m_tag, "encoding")) {
        if (!is(m_data, "ascii") && !is(m_data, "utf8"))
            return invalid;
        // An enumerator is always taken.
        (void)session.setEncoding(is(m_data, "utf8") ? SCP_ENCODING_UTF8 : SCP_ENCODING_ASCII);
        return 0;
    }
    if (is(m_tag, "valuetype")) {
        if (!is(m_data, "raw") && !is(m_data, "normalized"))
            return invalid;
        // An enumerator is always taken.
        (void)session.setValueType(is(m_data, "normalized") ? SCP_VALUETYPE_NORMALIZED : SCP_VALUETYPE_RAW);
        return 0;
    }
    if (is(m_tag, "resolution"))
        return applyNumber(kMinResolution, &ScpSessionData::setResolution, 1, session);
    // The scale is 2: a request of 1000 passes the minimum and hands 2000 to setKeepAliveInterval,
    // while the reply still says "1000".
    if (is(m_tag, "keepalive"))
        return applyNumber(kMinKeepAliveMs, &ScpSessionData::setKeepAliveInterval, 2, session);
    return invalid;
}

s32 ScpServerCommandSCPMODE::run(u8 session, ScpInfoAccessor& accessor, const char* tag, const char* data)
{
    m_tag.set(tag);
    m_data.set(data);
    return checkRequest() == 0 ? run(session, accessor) : kScpWrongFormat;
}

s32 ScpServerCommandSCPMODE::readNumber() const
{
    char digits[kNumberCharacters + 1] = {};
    const KString& text = m_data.get();
    const u32 count = text.size() < kNumberCharacters ? static_cast<u32>(text.size()) : kNumberCharacters;
    for (u32 i = 0; i < count; ++i) {
        const u32 c = text[i].get();
        // A plain cast would keep only the low byte, so U+0131 (0x131) would be read as 0x31, the
        // digit '1'.
        digits[i] = c < 0x80 ? static_cast<char>(c) : ' ';
    }
    const char* start = digits[0] == '"' ? digits + 1 : digits;
    int value = 0;
    (void)klib_strntol(&value, start, nullptr, 10, static_cast<int>(kNumberCharacters)); // saturated, or 0
    return value;
}

s32 ScpServerCommandSCPMODE::applyNumber(s32 minimum, u32 (ScpSessionData::*setter)(u32), u32 scale,
                                         ScpSessionData& session)
{
    const s32 value = readNumber();
    if (value < minimum)
        return scpStatus(ScpError::InvalidArgument);
    (session.*setter)(static_cast<u32>(value) * scale);
    // Enough for any 32-bit int: "-2147483648" needs 11 characters and the terminator.
    char text[15] = {};
    klib_snprintf(text, sizeof(text), nullptr, "%d", value);
    // The echo is the number as understood, so "0200" is answered with "200".
    m_data.set(text);
    return 0;
}

} // namespace SCP
