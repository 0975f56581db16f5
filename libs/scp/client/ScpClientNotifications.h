#pragma once
// The notification lines the client can send: "set" and "setn" (a changed value in plain or
// normalized form), "ssrecall" (a snapshot change), "devstatus", "mtrstart" and "mtrstop".
// A fill operation that fails returns the failure and leaves the elements as they were.
#include "scp/client/ScpClientNotification.h"

#include "scp/common/ScpElementNumber.h"
#include "scp/common/ScpElementParameter.h"
#include "scp/common/ScpMeter.h"
#include "scp/common/ScpParameter.h"
#include "scp/common/ScpSessionData.h"

namespace SCP {

// "set" and "setn": a parameter position and its value.
class ScpClientPositionNotification : public ScpClientNotification {
protected:
    explicit ScpClientPositionNotification(const char* word);
    // Reads the address, the value (readValue) and the value's text (read, not sent); on success
    // the position elements take address, x and y, and storeValue keeps the value.
    template <class ReadValue, class StoreValue>
    [[nodiscard]] u32 fill(ScpParameter& parameter, u32 index, u32 x, u32 y, ReadValue readValue,
                           StoreValue storeValue);

    ScpElementAlNum m_address;
    ScpElementSubAddress m_x;
    ScpElementSubAddress m_y;
};

class ScpClientNotificationSET : public ScpClientPositionNotification {
public:
    ScpClientNotificationSET();
    static const char* commandWord() { return "set"; }
    const char* getCommandName() const { return commandWord(); }
    // Address and the value at (x, y).
    [[nodiscard]] u32 set(ScpParameter& parameter, u32 index, u32 x, u32 y);

private:
    ScpElementParameter m_param;
};

class ScpClientNotificationSETN : public ScpClientPositionNotification {
public:
    ScpClientNotificationSETN();
    static const char* commandWord() { return "setn"; }
    const char* getCommandName() const { return commandWord(); }
    // Address and the ratio at (x, y) at the session's resolution.
    [[nodiscard]] u32 set(ScpParameter& parameter, const ScpSessionData& session, u32 index, u32 x, u32 y);

private:
    ScpElementInteger m_ratio;
};

class ScpClientNotificationSSRECALL : public ScpClientNotification {
public:
    ScpClientNotificationSSRECALL();
    static const char* commandWord() { return "ssrecall"; }
    const char* getCommandName() const { return commandWord(); }
    u32 set(u32 index);

private:
    ScpElementInteger m_index;
};

class ScpClientNotificationDEVSTATUS : public ScpClientNotification {
public:
    ScpClientNotificationDEVSTATUS();
    static const char* commandWord() { return "devstatus"; }
    const char* getCommandName() const { return commandWord(); }
    // 0, or ScpError::InvalidArgument when a text is missing or longer than 64 characters.
    u32 set(const wchar_t* tag, const wchar_t* data);

private:
    ScpElementString m_tag;
    ScpElementString m_data;
};

// Common body of the meter notifications: the meter's address from the meter table.
class ScpClientMeterNotification : public ScpClientNotification {
protected:
    ScpClientMeterNotification();
    // Reads address, attributes and bytes of the meter; the address goes into "address".
    [[nodiscard]] u32 fillFrom(ScpMeter& meter, u32 index, ScpMeterAttrib& attributes);

    KString m_addressText;
    ScpElementAlNum m_address;
};

class ScpClientNotificationMTRSTART : public ScpClientMeterNotification {
public:
    ScpClientNotificationMTRSTART();
    static const char* commandWord() { return "mtrstart"; }
    const char* getCommandName() const { return commandWord(); }
    // The interval takes the meter's number of values: the table knows no interval.
    [[nodiscard]] u32 set(ScpMeter& meter, u32 index);

private:
    ScpElementInteger m_interval;
};

class ScpClientNotificationMTRSTOP : public ScpClientMeterNotification {
public:
    ScpClientNotificationMTRSTOP();
    static const char* commandWord() { return "mtrstop"; }
    const char* getCommandName() const { return commandWord(); }
    [[nodiscard]] u32 set(ScpMeter& meter, u32 index);
};

} // namespace SCP
