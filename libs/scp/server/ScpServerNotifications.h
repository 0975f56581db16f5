#pragma once
// The five kinds of "NOTIFY" line the server sends: a value change as "set" or "setn", a device
// status change, a new current snapshot, and meter values.
#include "scp/common/ScpElementArray.h"
#include "scp/common/ScpMeter.h"
#include "scp/common/ScpParameter.h"
#include "scp/common/ScpSessionData.h"
#include "scp/server/ScpServerNotification.h"

namespace SCP {

// A cell's change: its address, x, y, value and text; the value's form is the kind's.
class ScpServerNotificationCell : public ScpServerNotification {
protected:
    explicit ScpServerNotificationCell(const char* word);
    // Reads the address, the value (readValue) and the text; when all succeed the elements take
    // them (storeValue for the value). 0, or the first failing read's status, the elements then
    // keeping what they held.
    [[nodiscard]] u32 fill(ScpParameter& table, u32 index, u32 x, u32 y);
    [[nodiscard]] virtual u32 readValue(ScpParameter& table, u32 index, u32 x, u32 y) = 0;
    virtual void storeValue() = 0;

    ScpElementAlNum m_address;
    ScpElementSubAddress m_x;
    ScpElementSubAddress m_y;
    ScpElementString m_text;
};

class ScpServerNotificationSET : public ScpServerNotificationCell {
public:
    static const char* const kWord;
    ScpServerNotificationSET();
    // The cell's address, value and text from the table.
    u32 set(ScpParameter& table, u32 index, u32 x, u32 y) { return fill(table, index, x, y); }

protected:
    [[nodiscard]] u32 readValue(ScpParameter& table, u32 index, u32 x, u32 y) override;
    void storeValue() override { m_param.set(m_value); }

private:
    ScpElementParameter m_param;
    KVariant m_value;
};

class ScpServerNotificationSETN : public ScpServerNotificationCell {
public:
    static const char* const kWord;
    ScpServerNotificationSETN();
    // As "set", with the value as a ratio at the receiving session's resolution.
    u32 set(ScpParameter& table, const ScpSessionData& receiver, u32 index, u32 x, u32 y);

protected:
    [[nodiscard]] u32 readValue(ScpParameter& table, u32 index, u32 x, u32 y) override;
    void storeValue() override { m_nparam.set(static_cast<int>(m_ratio)); }

private:
    ScpElementInteger m_nparam;
    u32 m_resolution;
    u32 m_ratio;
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
