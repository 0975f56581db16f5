#pragma once
// "scpmode": the requesting session's settings (wire form, encoding, value type, resolution of
// normalized values, keep-alive).
#include "scp/server/ScpServerCommand.h"

namespace SCP {

class ScpServerCommandSCPMODE : public ScpServerCommand {
public:
    static const char* const kWord;
    static const char* const kClassName;
    static const s32 kMinResolution = 100;
    static const s32 kMinKeepAliveMs = 1000;

    ScpServerCommandSCPMODE();
    // 0, or ScpError::InvalidArgument for a key or word outside the table, a resolution below 100
    // or a keep-alive below 1000 ms (nothing changed).
    [[nodiscard]] s32 run(u8 session, ScpInfoAccessor& accessor) override;
    [[nodiscard]] s32 run(u8 session, ScpInfoAccessor& accessor, const char* tag, const char* data);

private:
    // The data text read as a signed decimal number: at most its first 14 characters, each
    // outside ASCII taken as a blank, a leading double quote skipped; 0 without digits.
    [[nodiscard]] s32 readNumber() const;
    // A number setting: at least minimum, passed on (scaled) and echoed in decimal.
    [[nodiscard]] s32 applyNumber(s32 minimum, u32 (ScpSessionData::*setter)(u32), u32 scale, ScpSessionData& session);

    ScpElementAlNum m_tag;
    ScpElementAlNum m_data;
};

} // namespace SCP
