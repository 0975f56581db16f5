#pragma once
// Device and mode commands: "devinfo", "devstatus", "devmode", "event" and "scpmode". Replies and
// notifications go to the device reporter, or change the session's settings ("scpmode").
#include "scp/client/ScpClientCommand.h"
#include "scp/client/ScpClientCommandName.h"

namespace SCP {

// "devinfo" and "devstatus": a tag sent, its data read back.
class ScpClientDeviceItemCommand : public ScpClientCommandHandled {
public:
    u32 set(const char* tag);
    // The tag in lower case and the data go to the reporter: 0, or InvalidArgument when it fails.
    [[nodiscard]] u32 run(u8 session, ScpInfoReporter& reporter) override;
    [[nodiscard]] u32 notify(u8 session, ScpInfoReporter& reporter) override;

protected:
    explicit ScpClientDeviceItemCommand(const char* word);
    [[nodiscard]] virtual u32 report(const ScpDeviceReporter& reporter, u8 session, const KString& value,
                                     const KString& tag) const = 0;

private:
    ScpElementAlNum m_tag;
    ScpElementString m_data;
};

class ScpClientCommandDEVINFO : public ScpClientDeviceItemCommand {
public:
    SCP_CLIENT_COMMAND_NAMES("devinfo", "ScpClientCommandDEVINFO")
    ScpClientCommandDEVINFO();

protected:
    [[nodiscard]] u32 report(const ScpDeviceReporter& reporter, u8 session, const KString& value,
                             const KString& tag) const override;
};

class ScpClientCommandDEVSTATUS : public ScpClientDeviceItemCommand {
public:
    SCP_CLIENT_COMMAND_NAMES("devstatus", "ScpClientCommandDEVSTATUS")
    ScpClientCommandDEVSTATUS();

protected:
    [[nodiscard]] u32 report(const ScpDeviceReporter& reporter, u8 session, const KString& value,
                             const KString& tag) const override;
};

class ScpClientCommandDEVMODE : public ScpClientCommandHandled {
public:
    SCP_CLIENT_COMMAND_NAMES("devmode", "ScpClientCommandDEVMODE")
    ScpClientCommandDEVMODE();
    u32 set(const char* mode);
    // The mode in lower case goes to the reporter: its failure, else 0.
    [[nodiscard]] u32 run(u8 session, ScpInfoReporter& reporter) override;
    // The device announces no mode change: refused.
    [[nodiscard]] u32 notify(u8 session, ScpInfoReporter& reporter) override;

private:
    ScpElementAlNum m_mode;
};

class ScpClientCommandEVENT : public ScpClientCommandHandled {
public:
    SCP_CLIENT_COMMAND_NAMES("event", "ScpClientCommandEVENT")
    ScpClientCommandEVENT();
    u32 set(const KString& eventId, const KString& data);
    // Event id and data in lower case go to the reporter; its result.
    [[nodiscard]] u32 run(u8 session, ScpInfoReporter& reporter) override;
    [[nodiscard]] u32 notify(u8 session, ScpInfoReporter& reporter) override;

private:
    ScpElementAlNum m_eventId;
    ScpElementString m_data;
};

class ScpClientCommandSCPMODE : public ScpClientCommandHandled {
public:
    SCP_CLIENT_COMMAND_NAMES("scpmode", "ScpClientCommandSCPMODE")
    ScpClientCommandSCPMODE();
    u32 set(const char* tag, const char* data);
    // Changes one setting of the session: "format" (raw, json), "encoding" (ascii, utf8),
    // "valuetype" (raw, normalized), "resolution" (100 and more), "keepalive" (1000 and more;
    // the session itself takes 2000 and more). 0, or InvalidArgument and nothing changed.
    [[nodiscard]] u32 run(u8 session, ScpInfoReporter& reporter) override;
    [[nodiscard]] u32 notify(u8 session, ScpInfoReporter& reporter) override;

private:
    ScpElementAlNum m_tag;
    ScpElementAlNum m_data;
};

} // namespace SCP
