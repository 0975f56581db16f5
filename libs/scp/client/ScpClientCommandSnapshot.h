#pragma once
// Snapshot commands: "sscurrent", "ssinfo", "ssnum", "ssrecall" and "ssupdate". Replies and
// notifications alike go to the parameter table's snapshot operations.
#include "scp/client/ScpClientCommand.h"
#include "scp/client/ScpClientCommandName.h"

#include "scp/common/ScpElementNumber.h"

namespace SCP {

// Snapshot commands treat a reply and a notification alike.
class ScpClientSnapshotCommand : public ScpClientCommandHandled {
public:
    [[nodiscard]] u32 notify(u8 session, ScpInfoReporter& reporter) override;
};

class ScpClientCommandSSCURRENT : public ScpClientSnapshotCommand {
public:
    SCP_CLIENT_COMMAND_NAMES("sscurrent", "ScpClientCommandSSCURRENT")
    ScpClientCommandSSCURRENT();
    // The status must be "modified" or "unmodified" exactly, else WrongFormat.
    [[nodiscard]] u32 run(u8 session, ScpInfoReporter& reporter) override;

private:
    ScpElementInteger m_index;
    ScpElementAlNum m_status;
};

class ScpClientCommandSSINFO : public ScpClientSnapshotCommand {
public:
    SCP_CLIENT_COMMAND_NAMES("ssinfo", "ScpClientCommandSSINFO")
    ScpClientCommandSSINFO();
    u32 set(u32 index);
    [[nodiscard]] u32 run(u8 session, ScpInfoReporter& reporter) override;

private:
    ScpElementInteger m_index;
    ScpElementString m_numtext;
    ScpElementString m_title;
    ScpElementString m_comment;
    ScpElementAlNum m_attrib;
};

class ScpClientCommandSSNUM : public ScpClientSnapshotCommand {
public:
    SCP_CLIENT_COMMAND_NAMES("ssnum", "ScpClientCommandSSNUM")
    ScpClientCommandSSNUM();
    [[nodiscard]] u32 run(u8 session, ScpInfoReporter& reporter) override;

private:
    ScpElementInteger m_number;
};

class ScpClientCommandSSRECALL : public ScpClientSnapshotCommand {
public:
    SCP_CLIENT_COMMAND_NAMES("ssrecall", "ScpClientCommandSSRECALL")
    ScpClientCommandSSRECALL();
    u32 set(u32 index);
    [[nodiscard]] u32 run(u8 session, ScpInfoReporter& reporter) override;

private:
    ScpElementInteger m_index;
};

class ScpClientCommandSSUPDATE : public ScpClientSnapshotCommand {
public:
    SCP_CLIENT_COMMAND_NAMES("ssupdate", "ScpClientCommandSSUPDATE")
    ScpClientCommandSSUPDATE();
    // The index goes to updateSnapshot unchecked; always 0.
    [[nodiscard]] u32 run(u8 session, ScpInfoReporter& reporter) override;

private:
    ScpElementInteger m_index;
};

} // namespace SCP
