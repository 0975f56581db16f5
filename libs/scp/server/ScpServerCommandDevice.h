#pragma once
// The server's device commands on the device controller: "event", "devstatus", "devinfo" and
// "devmode". Keys, modes and event texts reach the controller in lower case.
#include "scp/server/ScpServerCommand.h"

namespace SCP {

class ScpServerCommandEVENT : public ScpServerCommand {
public:
    static const char* const kWord;
    static const char* const kClassName;
    ScpServerCommandEVENT();
    // The controller's status, unchanged.
    [[nodiscard]] s32 run(u8 session, ScpInfoAccessor& accessor) override;

private:
    ScpElementAlNum m_eventId;
    ScpElementString m_data;
};

// One item of the device: its text for a key ("devinfo" and "devstatus").
class ScpServerCommandDeviceItem : public ScpServerCommand {
public:
    [[nodiscard]] s32 run(u8 session, ScpInfoAccessor& accessor) override;
    // data is overwritten by run.
    [[nodiscard]] s32 run(u8 session, ScpInfoAccessor& accessor, const char* tag, const char* data);

protected:
    ScpServerCommandDeviceItem(const char* word, u32 textCapacity);
    [[nodiscard]] virtual u32 readItem(ScpDeviceController& device, KString& out, const KString& tag) = 0;

private:
    ScpElementAlNum m_tag;
    ScpElementString m_data;
    u32 m_textCapacity;
};

class ScpServerCommandDEVSTATUS : public ScpServerCommandDeviceItem {
public:
    static const char* const kWord;
    static const char* const kClassName;
    ScpServerCommandDEVSTATUS();

protected:
    [[nodiscard]] u32 readItem(ScpDeviceController& device, KString& out, const KString& tag) override;
};

class ScpServerCommandDEVINFO : public ScpServerCommandDeviceItem {
public:
    static const char* const kWord;
    static const char* const kClassName;
    ScpServerCommandDEVINFO();

protected:
    [[nodiscard]] u32 readItem(ScpDeviceController& device, KString& out, const KString& tag) override;
};

class ScpServerCommandDEVMODE : public ScpServerCommand {
public:
    static const char* const kWord;
    static const char* const kClassName;
    ScpServerCommandDEVMODE();
    [[nodiscard]] s32 run(u8 session, ScpInfoAccessor& accessor) override;

private:
    ScpElementAlNum m_mode;
};

} // namespace SCP
