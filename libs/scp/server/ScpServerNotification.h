#pragma once
// Base of the server's "NOTIFY" lines: the element list starts with the notification's word;
// each kind appends its elements with the notification role.
#include "scp/common/ScpElementText.h"
#include "scp/server/ScpServerStatus.h"

namespace SCP {

class ScpServerNotification {
public:
    static const u8 kNotify = ScpElementList::ServerNotification;

    explicit ScpServerNotification(const char* word);
    virtual ~ScpServerNotification();
    ScpServerNotification(const ScpServerNotification&) = delete;
    ScpServerNotification& operator=(const ScpServerNotification&) = delete;

    // True when every element with a role in mask is set.
    virtual bool isOK(unsigned char mask) const;
    // 0; ScpError::WrongFormat (stream untouched) when an element is unset;
    // ScpServerStatus::LineDoesNotFit when the line does not fit.
    [[nodiscard]] u32 makeNotification(ScpFormat format, ScpEncoding encoding, ScpOutputStream& stream) const;

    const char* getCommandName() const { return m_word; }

protected:
    void addElement(ScpElement& element)
    {
        (void)m_elements.append(element, kNotify); // far fewer than kMaxElements
    }

    ScpElementList m_elements;
    ScpElementAlNum m_command;

private:
    const char* m_word;
};

} // namespace SCP
