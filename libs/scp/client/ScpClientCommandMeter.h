#pragma once
// Meter commands: "mtr" (the meter bytes the device sends after "mtrstart"), "mtrinfo", "mtrnum",
// "mtrstart" and "mtrstop". They report to the meter reporter; start and stop mark the meter in
// the session data.
#include "scp/client/ScpClientCommand.h"
#include "scp/client/ScpClientCommandName.h"

#include "scp/common/ScpElementNumber.h"

namespace SCP {

class ScpClientCommandMTR : public ScpClientCommand {
public:
    SCP_CLIENT_COMMAND_NAMES("mtr", "ScpClientCommandMTR")
    static const u32 kMaxMeterBytes = 150;

    ScpClientCommandMTR();
    // The common path plus the meter bytes: every data token (raw form: from position 4 on; JSON
    // form: every value under "data") gives one byte, read as a string element would read the
    // token's text; the 151st makes the line WrongFormat.
    [[nodiscard]] u32 receive(u8 session, ScpUnicodeStringTable& keys, const ScpUnicodeStringTable& data,
                              ScpInfoReporter& reporter) override;
    // The bytes, two hexadecimal digits each, go to reportMeters; a meter the reporter does not
    // know is dropped without error.
    [[nodiscard]] u32 run(u8 session, ScpInfoReporter& reporter) override;
    [[nodiscard]] u32 notify(u8 session, ScpInfoReporter& reporter) override;

private:
    [[nodiscard]] u32 decodeMeterTokens(const ScpUnicodeStringTable& keys, const ScpUnicodeStringTable& data);
    // One more byte; WrongFormat beyond kMaxMeterBytes.
    [[nodiscard]] u32 takeMeterToken(const KString& token);

    ScpElementAlNum m_address;
    ScpElementString m_type;
    // The meter bytes of the line, read from its tokens in place (a meter notification comes
    // every few milliseconds: no element or text is made for each value).
    u8 m_bytes[kMaxMeterBytes];
    u32 m_byteCount;
};

class ScpClientCommandMTRINFO : public ScpClientCommandHandled {
public:
    SCP_CLIENT_COMMAND_NAMES("mtrinfo", "ScpClientCommandMTRINFO")
    ScpClientCommandMTRINFO();
    u32 set(u32 index);
    [[nodiscard]] u32 run(u8 session, ScpInfoReporter& reporter) override;
    [[nodiscard]] u32 notify(u8 session, ScpInfoReporter& reporter) override;

private:
    ScpElementInteger m_index;
    ScpElementString m_address;
    ScpElementInteger m_num;
    ScpElementAlNum m_type;
};

class ScpClientCommandMTRNUM : public ScpClientCommandHandled {
public:
    SCP_CLIENT_COMMAND_NAMES("mtrnum", "ScpClientCommandMTRNUM")
    ScpClientCommandMTRNUM();
    [[nodiscard]] u32 run(u8 session, ScpInfoReporter& reporter) override;
    [[nodiscard]] u32 notify(u8 session, ScpInfoReporter& reporter) override;

private:
    ScpElementInteger m_num;
};

// "mtrstart" and "mtrstop": a meter address sent; the reply marks the meter in the session.
class ScpClientMeterSwitchCommand : public ScpClientCommandHandled {
public:
    // The device starts and stops meters on request only: refused.
    [[nodiscard]] u32 notify(u8 session, ScpInfoReporter& reporter) override;

protected:
    explicit ScpClientMeterSwitchCommand(const char* word);
    // The meter index of the address, or UnknownAddress; InternalError without the meter reporter
    // or the session data.
    [[nodiscard]] u32 findMeter(ScpInfoReporter& reporter, u32& index) const;

    ScpElementAlNum m_address;
};

class ScpClientCommandMTRSTART : public ScpClientMeterSwitchCommand {
public:
    SCP_CLIENT_COMMAND_NAMES("mtrstart", "ScpClientCommandMTRSTART")
    ScpClientCommandMTRSTART();
    u32 set(const KString& address, u32 interval);
    [[nodiscard]] u32 run(u8 session, ScpInfoReporter& reporter) override;

private:
    ScpElementInteger m_interval;
};

class ScpClientCommandMTRSTOP : public ScpClientMeterSwitchCommand {
public:
    SCP_CLIENT_COMMAND_NAMES("mtrstop", "ScpClientCommandMTRSTOP")
    ScpClientCommandMTRSTOP();
    u32 set(const KString& address);
    [[nodiscard]] u32 run(u8 session, ScpInfoReporter& reporter) override;
};

} // namespace SCP
