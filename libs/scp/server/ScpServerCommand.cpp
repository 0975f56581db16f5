/*
 * Carries one request line from tokens to reply through a single element list. receive has decode
 * fill the elements with the request role, checks that they are set and calls the subclass's run,
 * which works on those same elements and fills the reply ones. makeReply belongs after a
 * successful run, since it writes the list as run left it: an element with both roles goes back
 * with any change run made to it.
 */
#include "scp/server/ScpServerCommand.h"

#include "scp/server/ScpServerLine.h"

namespace SCP {

KString makeScpServerText(u32 capacity)
{
    return KString(capacity, getScpHeapId(), "UnicodeString");
}

const char* const ScpServerCommand::m_AdditionalInfoTag[3] = {"", "m", "m"};

// The word is appended here, before a subclass constructor can add anything, so it holds index 0
// and the command's own elements start at 1.
ScpServerCommand::ScpServerCommand(const char* word) : m_command("command", word), m_word(word)
{
    (void)m_elements.append(m_command, kRequestReply); // the first of far fewer than kMaxElements
}

ScpServerCommand::~ScpServerCommand() {}

s32 ScpServerCommand::receive(u8 session, ScpUnicodeStringTable& keys, const ScpUnicodeStringTable& data,
                              ScpInfoAccessor& accessor)
{
    // Both decode and isOK are virtual, so the second test also stops an override of decode that
    // reports success with an element still unset.
    if (klib_failed(decode(keys, data)) || !isOK(kRequest))
        return kScpWrongFormat;
    return run(session, accessor);
}

u32 ScpServerCommand::decode(ScpUnicodeStringTable& keys, const ScpUnicodeStringTable& data)
{
    u32 result = 0;
    // The index is also the raw token position, and it counts reply-only elements too: request
    // elements must be added first, or their tokens shift.
    for (u32 i = 1; i < m_elements.size(); ++i) {
        ScpElement* element = m_elements.at(i);
        element->clear();
        if (!m_elements.checkType(i, kRequest))
            continue;
        const KString* token = getText(keys, data, element->getTag(), i);
        if (token == nullptr || element->decode(*token) < 0)
            result = ScpError::WrongFormat;
    }
    return result;
}

s32 ScpServerCommand::run(u8, ScpInfoAccessor&)
{
    return scpStatus(ScpError::InternalError);
}

bool ScpServerCommand::isOK(u8 mask) const
{
    return ScpServerLine::allSet(m_elements, mask);
}

u32 ScpServerCommand::makeReply(ScpFormat format, ScpEncoding encoding, ScpOutputStream& stream, AdditionalInfo info)
{
    if (info > ADDITIONAL_MODIFIED_2 || !isOK(kReply))
        return ScpError::WrongFormat;
    const char* head = info == ADDITIONAL_NONE ? "OK" : "OKm";
    return ScpServerLine::writeElements(stream, format, encoding, head, m_elements, kReply);
}

const char* ScpServerCommand::getCommandName() const
{
    return m_word;
}

const KString* ScpServerCommand::getText(const ScpUnicodeStringTable& keys, const ScpUnicodeStringTable& data,
                                         const char* tag, u32 position)
{
    if (keys.size() == 0)
        return data.at(position);
    const u32 keyPosition = keys.findPos(tag);
    return keyPosition == kScpNotFound ? nullptr : data.at(keyPosition);
}

ScpErrorId ScpServerCommand::overrideError(ScpErrorId current, ScpErrorId candidate)
{
    const bool currentFails = klib_failed(current);
    const bool candidateFails = klib_failed(candidate);
    // Merging 0 with 1 gives 1, so a modified result survives a plain success, while a failure on
    // either side wins over both.
    if (currentFails != candidateFails)
        return currentFails ? current : candidate;
    if (currentFails)
        return current <= candidate ? current : candidate;
    return current >= candidate ? current : candidate;
}

void ScpServerCommand::addElement(ScpElement& element, u8 roles)
{
    (void)m_elements.append(element, roles); // a command has far fewer than kMaxElements elements
}

u32 ScpServerCommand::checkRequest() const
{
    return isOK(kRequest) ? 0 : ScpError::WrongFormat;
}

} // namespace SCP
