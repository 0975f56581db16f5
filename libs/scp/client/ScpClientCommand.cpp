/*
 * Shared machinery of the client's commands: it builds the outgoing line from a list of elements
 * and fills the same elements from the line that comes back. A received line goes through
 * receiveLine, which decodes it into the elements, and then routeDecoded, which picks run or
 * notify by the result word. The static helpers read single words straight from the key and data
 * tables, without a command object. Because sending and receiving share the elements, decoding a
 * line overwrites what was set for sending.
 */
#include "scp/client/ScpClientCommand.h"

#include "scp/client/ScpClientLine.h"
#include "scp/client/ScpClientText.h"

namespace SCP {
namespace {

const u32 kWrongFormat = ScpError::WrongFormat;

// The JSON form carries the result word under "result" or, as the server side writes it, under
// "report".
u32 findResultKey(const ScpUnicodeStringTable& keys)
{
    const u32 position = keys.findPos("result");
    return position != kScpNotFound ? position : keys.findPos("report");
}

// The form is told by the line itself, not by a session setting: an empty key table means raw,
// where entries are found by position only.
bool isJsonForm(const ScpUnicodeStringTable& keys)
{
    return keys.size() != 0;
}

} // namespace

ScpClientCommand::ScpClientCommand() : m_result("result"), m_command("command")
{
    // The order is part of the protocol: result must be element 0 and command element 1, because
    // getResultId and getNameString read those entries in the raw form. Derived classes append
    // theirs from index 2 on.
    addElement(m_result, kReplyOnly);
    addElement(m_command, kSentAndRead);
}

ScpClientCommand::~ScpClientCommand() {}

void ScpClientCommand::addElement(ScpElement& element, u8 type)
{
    (void)m_elements.append(element, type); // a command has far fewer than kMaxElements elements
}

void ScpClientCommand::setCommandWord(const char* word)
{
    m_command.set(word);
}

u32 ScpClientCommand::receive(u8, ScpUnicodeStringTable&, const ScpUnicodeStringTable&, ScpInfoReporter&)
{
    return 0;
}

u32 ScpClientCommand::run(u8, ScpInfoReporter&)
{
    return ScpError::InternalError;
}

u32 ScpClientCommand::notify(u8, ScpInfoReporter&)
{
    return ScpError::InternalError;
}

bool ScpClientCommand::isOK(u8 mask) const
{
    return ScpClientLine::allSet(m_elements, mask);
}

u32 ScpClientCommand::decode(ScpUnicodeStringTable& keys, const ScpUnicodeStringTable& data)
{
    u32 result = 0;
    const bool json = isJsonForm(keys);
    for (u32 i = 0; i < m_elements.size(); ++i) {
        ScpElement* element = m_elements.at(i);
        // Done for elements that are not received too, so no value from an earlier line or an
        // earlier set survives into this one.
        element->clear();
        if (!m_elements.checkType(i, kReceived))
            continue;
        // In the raw form, an element that is skipped above still takes up its index; the tokens
        // behind it do not move up.
        u32 position = i;
        if (json)
            position = element == &m_result ? findResultKey(keys) : keys.findPos(element->getTag());
        // A JSON key that was not found arrives here as kScpNotFound and is caught by the null
        // test, like a raw line that is too short.
        const KString* token = data.at(position);
        if (token == nullptr || element->decode(*token) < 0)
            result = kWrongFormat;
    }
    return result;
}

u32 ScpClientCommand::receiveLine(u8 session, ScpUnicodeStringTable& keys, const ScpUnicodeStringTable& data,
                                  ScpInfoReporter& reporter)
{
    return routeDecoded(session, keys, data, reporter, decode(keys, data));
}

u32 ScpClientCommand::routeDecoded(u8 session, const ScpUnicodeStringTable& keys, const ScpUnicodeStringTable& data,
                                   ScpInfoReporter& reporter, u32 decodeResult)
{
    // run and notify read their elements without checking them, so they depend on this gate for
    // complete values.
    if (klib_failed(decodeResult) || !isOK(kReceived))
        return kWrongFormat;
    // The kind is read from the tables again, not from m_result. OK, OKm and ERROR all lead to
    // run; an unknown word leads to neither handler, and the line is accepted with the decode
    // status.
    switch (getElementType(keys, data)) {
    case kReplyType:
        return run(session, reporter);
    case kNotificationType:
        return notify(session, reporter);
    default:
        return decodeResult;
    }
}

u32 ScpClientCommandHandled::receive(u8 session, ScpUnicodeStringTable& keys, const ScpUnicodeStringTable& data,
                                     ScpInfoReporter& reporter)
{
    return receiveLine(session, keys, data, reporter);
}

u32 ScpClientCommand::makeCommand(ScpFormat format, ScpEncoding encoding, KLIB::KDataStream<unsigned char>& buffer)
{
    // Only elements with the raw bit must be set, even for a JSON line. A kSentAndRead element (8
    // + 16 + 32 = 56) is tested, while a kReplyOnly one (16 + 32 = 48) may still be empty, as it
    // is before the first reply.
    if (!isOK(kCommandRaw))
        return kWrongFormat;
    return ScpClientLine::write(m_elements, kCommandRaw, kCommandJson, format, encoding, buffer);
}

ScpClientCommand::ScpResultId ScpClientCommand::getResultId(const KString& word)
{
    if (scpTokenIs(&word, "OK", true))
        return RESULT_OK;
    if (scpTokenIs(&word, "OKm", true))
        return RESULT_OKM;
    if (scpTokenIs(&word, "ERROR", true))
        return RESULT_ERROR;
    if (scpTokenIs(&word, "NOTIFY", true))
        return RESULT_NOTIFY;
    return RESULT_NONE;
}

ScpClientCommand::ScpResultId ScpClientCommand::getResultId(const ScpUnicodeStringTable& keys,
                                                            const ScpUnicodeStringTable& data)
{
    u32 position = 0;
    if (isJsonForm(keys)) {
        const u32 found = findResultKey(keys);
        if (found != kScpNotFound)
            position = found;
    }
    const KString* word = data.at(position);
    return word != nullptr ? getResultId(*word) : RESULT_NONE;
}

u8 ScpClientCommand::getElementType(const KString& word)
{
    return toElementType(getResultId(word));
}

u8 ScpClientCommand::getElementType(const ScpUnicodeStringTable& keys, const ScpUnicodeStringTable& data)
{
    return toElementType(getResultId(keys, data));
}

u8 ScpClientCommand::toElementType(ScpResultId id)
{
    switch (id) {
    case RESULT_OK:
    case RESULT_OKM:
    case RESULT_ERROR:
        return kReplyType;
    case RESULT_NOTIFY:
        return kNotificationType;
    default:
        return 0;
    }
}

const KString* ScpClientCommand::getNameString(const ScpUnicodeStringTable& keys, const ScpUnicodeStringTable& data)
{
    return getString(1, "command", keys, data);
}

// Falls back to the position when the key is missing; use getText where a missing key has to be
// noticed.
const KString* ScpClientCommand::getString(u32 position, const char* name, const ScpUnicodeStringTable& keys,
                                           const ScpUnicodeStringTable& data)
{
    if (isJsonForm(keys)) {
        const u32 found = keys.findPos(name);
        if (found != kScpNotFound)
            return data.at(found);
    }
    return data.at(position);
}

const KString* ScpClientCommand::getText(const ScpUnicodeStringTable& keys, const ScpUnicodeStringTable& data,
                                         const char* name, u32 position)
{
    if (isJsonForm(keys))
        return data.at(keys.findPos(name));
    return data.at(position);
}

u32 ScpClientCommand::overrideError(u32 a, u32 b)
{
    const bool aFails = klib_failed(a);
    const bool bFails = klib_failed(b);
    if (aFails != bFails)
        return aFails ? a : b;
    // The mask drops the top bit, so just the codes are compared: of 0x80000005 and 0x80000003 the
    // second is returned, as 3 is less than 5.
    if (aFails)
        return (b & 0x7FFFFFFFu) < (a & 0x7FFFFFFFu) ? b : a;
    return b > a ? b : a;
}

} // namespace SCP
