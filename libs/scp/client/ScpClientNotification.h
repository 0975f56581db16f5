#pragma once
// Base of the lines the client sends to tell the device of a change on its side: the command word
// and the class's elements, no result word, no reply expected.
#include "scp/client/ScpClientLine.h"
#include "scp/common/ScpElementText.h"

namespace SCP {

class ScpClientNotification {
public:
    static const u8 kNotificationLine = 64;

    ScpClientNotification();
    virtual ~ScpClientNotification();
    ScpClientNotification(const ScpClientNotification&) = delete;
    ScpClientNotification& operator=(const ScpClientNotification&) = delete;

    // True when every element with a bit of mask is set.
    virtual bool isOK(u8 mask) const;

    // The line into buffer, from its start: 0; ScpError::WrongFormat (buffer untouched) while an
    // element is unset; kScpLineNotBuilt when an element failed or the buffer filled up.
    [[nodiscard]] u32 makeNotification(ScpFormat format, ScpEncoding encoding,
                                       KLIB::KDataStream<unsigned char>& buffer);

protected:
    void addElement(ScpElement& element);
    void setCommandWord(const char* word);

    ScpElementList m_elements;
    ScpElementAlNum m_command;
};

} // namespace SCP
