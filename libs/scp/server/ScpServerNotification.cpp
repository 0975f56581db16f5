/*
 * Checks that the notification's elements are set, then has ScpServerLine write them as a NOTIFY
 * line.
 */
#include "scp/server/ScpServerNotification.h"

#include "scp/server/ScpServerLine.h"

namespace SCP {

// The word is appended first and so leads the elements. Only its pointer is kept for
// getCommandName, so the string must outlive the object.
ScpServerNotification::ScpServerNotification(const char* word) : m_command("command", word), m_word(word)
{
    (void)m_elements.append(m_command, kNotify); // the first of far fewer than kMaxElements
}

ScpServerNotification::~ScpServerNotification() {}

bool ScpServerNotification::isOK(unsigned char mask) const
{
    return ScpServerLine::allSet(m_elements, mask);
}

u32 ScpServerNotification::makeNotification(ScpFormat format, ScpEncoding encoding, ScpOutputStream& stream) const
{
    if (!isOK(kNotify))
        return ScpError::WrongFormat;
    return ScpServerLine::writeElements(stream, format, encoding, "NOTIFY", m_elements, kNotify);
}

} // namespace SCP
