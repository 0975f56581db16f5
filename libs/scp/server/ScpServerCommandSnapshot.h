/*
 * Declares one class per snapshot command, each pairing its wire word with a run override and with
 * the elements that hold its request and reply values.
 */
#pragma once
// The server's snapshot commands on the parameter table: "sscurrent", "ssrecall", "ssupdate",
// "ssinfo" and "ssnum".
#include "scp/server/ScpServerCommand.h"
#include "scp/common/ScpElementNumber.h"

namespace SCP {

// Replies the current index, with m_status as the word "modified" or "unmodified".
class ScpServerCommandSSCURRENT : public ScpServerCommand {
public:
    static const char* const kWord;
    static const char* const kClassName;
    ScpServerCommandSSCURRENT();
    [[nodiscard]] s32 run(u8 session, ScpInfoAccessor& accessor) override;

private:
    ScpElementInteger m_index;
    ScpElementAlNum m_status;
};

// m_index serves the request and the reply, so a successful recall echoes the index asked for.
class ScpServerCommandSSRECALL : public ScpServerCommand {
public:
    static const char* const kWord;
    static const char* const kClassName;
    ScpServerCommandSSRECALL();
    [[nodiscard]] s32 run(u8 session, ScpInfoAccessor& accessor) override;

private:
    ScpElementInteger m_index;
};

// Here m_index is reply-only: the table decides which snapshot is updated.
class ScpServerCommandSSUPDATE : public ScpServerCommand {
public:
    static const char* const kWord;
    static const char* const kClassName;
    ScpServerCommandSSUPDATE();
    [[nodiscard]] s32 run(u8 session, ScpInfoAccessor& accessor) override;

private:
    ScpElementInteger m_index;
};

// Only m_index comes from the request; the other elements are overwritten by run.
class ScpServerCommandSSINFO : public ScpServerCommand {
public:
    static const char* const kWord;
    static const char* const kClassName;
    ScpServerCommandSSINFO();
    [[nodiscard]] s32 run(u8 session, ScpInfoAccessor& accessor) override;

private:
    ScpElementInteger m_index;
    ScpElementString m_numtext;
    ScpElementString m_title;
    ScpElementString m_comment;
    ScpElementAlNum m_attrib;
};

// Takes no request elements.
class ScpServerCommandSSNUM : public ScpServerCommand {
public:
    static const char* const kWord;
    static const char* const kClassName;
    ScpServerCommandSSNUM();
    [[nodiscard]] s32 run(u8 session, ScpInfoAccessor& accessor) override;

private:
    ScpElementInteger m_number;
};

} // namespace SCP
