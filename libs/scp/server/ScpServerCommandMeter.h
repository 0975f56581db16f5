#pragma once
// The server's meter commands: "mtrstart" and "mtrstop" (the requesting session's meter
// subscriptions), "mtrinfo" and "mtrnum" (the meter table).
#include "scp/server/ScpServerCommand.h"
#include "scp/common/ScpElementNumber.h"

namespace SCP {

// Starts or renews a subscription: "NOTIFY mtr" lines at the interval for 10000 ms.
class ScpServerCommandMTRSTART : public ScpServerCommand {
public:
    static const char* const kWord;
    static const char* const kClassName;
    ScpServerCommandMTRSTART();
    [[nodiscard]] s32 run(u8 session, ScpInfoAccessor& accessor) override;
    [[nodiscard]] s32 run(u8 session, ScpInfoAccessor& accessor, const char* address, u32 interval);

private:
    ScpElementAlNum m_address;
    ScpElementInteger m_interval;
};

class ScpServerCommandMTRSTOP : public ScpServerCommand {
public:
    static const char* const kWord;
    static const char* const kClassName;
    ScpServerCommandMTRSTOP();
    [[nodiscard]] s32 run(u8 session, ScpInfoAccessor& accessor) override;
    [[nodiscard]] s32 run(u8 session, ScpInfoAccessor& accessor, const char* address);

private:
    ScpElementAlNum m_address;
};

class ScpServerCommandMTRINFO : public ScpServerCommand {
public:
    static const char* const kWord;
    static const char* const kClassName;
    ScpServerCommandMTRINFO();
    [[nodiscard]] s32 run(u8 session, ScpInfoAccessor& accessor) override;

private:
    ScpElementInteger m_index;
    ScpElementString m_address;
    ScpElementInteger m_num;
    ScpElementAlNum m_type;
};

class ScpServerCommandMTRNUM : public ScpServerCommand {
public:
    static const char* const kWord;
    static const char* const kClassName;
    ScpServerCommandMTRNUM();
    [[nodiscard]] s32 run(u8 session, ScpInfoAccessor& accessor) override;

private:
    ScpElementInteger m_number;
};

} // namespace SCP
