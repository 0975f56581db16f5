/*
 * Collects the elements of a notification and writes them as one line once they are all set.
 * Derived classes add their elements in their constructors and fill them before makeNotification
 * is called.
 */
#include "scp/client/ScpClientNotification.h"

#include "scp/client/ScpClientLine.h"

namespace SCP {

ScpClientNotification::ScpClientNotification() : m_command("command")
{
    // The base constructor runs before those of derived classes, which puts the command word at
    // the head of the line.
    addElement(m_command);
}

ScpClientNotification::~ScpClientNotification() {}

void ScpClientNotification::addElement(ScpElement& element)
{
    (void)m_elements.append(element, kNotificationLine); // far fewer than kMaxElements
}

void ScpClientNotification::setCommandWord(const char* word)
{
    m_command.set(word);
}

bool ScpClientNotification::isOK(u8 mask) const
{
    return ScpClientLine::allSet(m_elements, mask);
}

u32 ScpClientNotification::makeNotification(ScpFormat format, ScpEncoding encoding,
                                            KLIB::KDataStream<unsigned char>& buffer)
{
    if (!isOK(kNotificationLine))
        return ScpError::WrongFormat;
    return ScpClientLine::write(m_elements, kNotificationLine, kNotificationLine, format, encoding, buffer);
}

} // namespace SCP
