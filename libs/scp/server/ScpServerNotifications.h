#pragma once
// The five kinds of "NOTIFY" line the server sends: a value change as "set" or "setn", a device
// status change, a new current snapshot, and meter values.
#include "scp/common/ScpElementArray.h"
#include "scp/common/ScpMeter.h"
#include "scp/common/ScpParameter.h"
#include "scp/common/ScpSessionData.h"
#include "scp/server/ScpServerNotification.h"

namespace SCP {

class ScpServerNotificationSET : public ScpServerNotification {
public:
    static const char* const kWord;
    ScpServerNotificationSET();
    // The cell's address, value and text from the table: 0, or the first failing read's status
    // (the elements then keep what they held).
    u32 set(ScpParameter& table, u32 index, u32 x, u32 y);

private:
    ScpElementAlNum m_address;
    ScpElementSubAddress m_x;
    ScpElementSubAddress m_y;
    ScpElementParameter m_param;
    ScpElementString m_text;
};

class ScpServerNotificationSETN : public ScpServerNotification {
public:
    static const char* const kWord;
    ScpServerNotificationSETN();
    // As "set", with the value as a ratio at the receiving session's resolution.
    u32 set(ScpParameter& table, const ScpSessionData& receiver, u32 index, u32 x, u32 y);

private:
    ScpElementAlNum m_address;
    ScpElementSubAddress m_x;
    ScpElementSubAddress m_y;
    ScpElementInteger m_nparam;
    ScpElementString m_text;
};

class ScpServerNotificationDEVSTATUS : public ScpServerNotification {
public:
    static const char* const kWord;
    ScpServerNotificationDEVSTATUS();
    u32 set(const wchar_t* tag, const wchar_t* data);

private:
    ScpElementString m_tag;
    ScpElementString m_data;
};

class ScpServerNotificationSSCURRENT : public ScpServerNotification {
public:
    static const char* const kWord;
    ScpServerNotificationSSCURRENT();
    u32 set(u32 index);

private:
    ScpElementInteger m_index;
};

class ScpServerNotificationMTR : public ScpServerNotification {
public:
    static const char* const kWord;
    static const u32 kMaxMeters = 150;
    ScpServerNotificationMTR();
    // The address, type and current bytes of a meter address: 0, or the first failing read's
    // status. At most the meter count of the address, the bytes the table holds and 150 values.
    u32 set(ScpMeter& meter, u32 index);

private:
    ScpElementAlNum m_address;
    ScpElementAlNum m_type;
    ScpElementArray<ScpElementMeter> m_meter;
    KString m_addressText;
};

} // namespace SCP
