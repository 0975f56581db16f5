#pragma once
// Commands that read and write the parameter table: the reads "get", "getn", "gett", the writes
// "set", "setn", "setr", "sett", and "prminfo", "prmnum". An address the table does not know is
// refused with UnknownAddress, a negative position with InvalidArgument.
#include "scp/client/ScpClientCommand.h"
#include "scp/client/ScpClientCommandName.h"

#include "scp/common/ScpElementNumber.h"
#include "scp/common/ScpElementParameter.h"

namespace SCP {

// A command that names a parameter by its address text and a position.
class ScpClientAddressedCommand : public ScpClientCommandHandled {
protected:
    ScpClientAddressedCommand();
    // The table's index of the address: the lookup's result, or UnknownAddress when it fails.
    [[nodiscard]] u32 findIndex(ScpParameter& table, u32& index) const;
    // The index found and the position checked: the lookup's result, UnknownAddress, or
    // InvalidArgument for a negative position (and, when refused, for x and y both "all").
    // InternalError when the reporter lacks the table or the session data.
    [[nodiscard]] u32 checkPosition(ScpInfoReporter& reporter, u32& index, bool refuseBothAll = false) const;
    // True when this "OK" or "OKm" answers the client's own request of kind at the cell, no later
    // request of the cell is on its way and the table still holds the request's value: what the
    // rack reports is then what the cell holds. A newer change is decided by its own answer.
    bool decidesCell(ScpInfoReporter& reporter, ScpSentRequest::Kind kind, u32 index, u32 x, u32 y) const;
    // After a notification's store: the client's awaited requests of the cell take what the table
    // now holds, so that the rack's answer to the newest of them, which it sent after this
    // notification, still decides the cell. Returns stored, the store's result.
    [[nodiscard]] u32 noteNotified(u32 stored, ScpInfoReporter& reporter, u32 index, u32 x, u32 y) const;
    // The received position; "all" reads as 0.
    u32 x() const { return static_cast<u32>(positionX().get()); }
    u32 y() const { return static_cast<u32>(positionY().get()); }
    virtual const ScpElementInteger& positionX() const = 0;
    virtual const ScpElementInteger& positionY() const = 0;
    virtual bool isBothAll() const { return false; }

    ScpElementAlNum m_address;
};

// "get", "getn" and "gett": the position sent, the value read back into the table.
class ScpClientReadCommand : public ScpClientAddressedCommand {
public:
    u32 set(const KString& address, u32 x, u32 y);
    [[nodiscard]] u32 run(u8 session, ScpInfoReporter& reporter) override;
    // The device announces changes with the write commands: refused.
    [[nodiscard]] u32 notify(u8 session, ScpInfoReporter& reporter) override;

protected:
    explicit ScpClientReadCommand(const char* word);
    [[nodiscard]] virtual u32 store(u8 session, ScpInfoReporter& reporter, u32 index, u32 x, u32 y) = 0;
    const ScpElementInteger& positionX() const override { return m_x; }
    const ScpElementInteger& positionY() const override { return m_y; }

    ScpElementInteger m_x;
    ScpElementInteger m_y;
};

class ScpClientCommandGET : public ScpClientReadCommand {
public:
    SCP_CLIENT_COMMAND_NAMES("get", "ScpClientCommandGET")
    ScpClientCommandGET();

protected:
    // The value read is stored; that of a cell read again after a refused write only while it
    // decides the cell.
    [[nodiscard]] u32 store(u8 session, ScpInfoReporter& reporter, u32 index, u32 x, u32 y) override;

private:
    ScpElementParameter m_param;
};

class ScpClientCommandGETN : public ScpClientReadCommand {
public:
    SCP_CLIENT_COMMAND_NAMES("getn", "ScpClientCommandGETN")
    ScpClientCommandGETN();

protected:
    [[nodiscard]] u32 store(u8 session, ScpInfoReporter& reporter, u32 index, u32 x, u32 y) override;

private:
    ScpElementInteger m_ratio;
};

class ScpClientCommandGETT : public ScpClientReadCommand {
public:
    SCP_CLIENT_COMMAND_NAMES("gett", "ScpClientCommandGETT")
    ScpClientCommandGETT();

protected:
    [[nodiscard]] u32 store(u8 session, ScpInfoReporter& reporter, u32 index, u32 x, u32 y) override;

private:
    ScpElementString m_text;
};

// "set", "setn" and "sett": positions that may be "all".
class ScpClientWriteCommand : public ScpClientAddressedCommand {
protected:
    explicit ScpClientWriteCommand(const char* word);
    void setPosition(const KString& address, u32 xPosition, u32 yPosition);
    const ScpElementInteger& positionX() const override { return m_x; }
    const ScpElementInteger& positionY() const override { return m_y; }
    bool isBothAll() const override { return m_x.isAll() && m_y.isAll(); }
    // Calls visit for every addressed position, row by row: all x of a row when x is "all", all
    // y when y is "all" (counts from the table's attributes). A failure ends its row and becomes
    // the result; successes are kept by overrideError.
    template <class Visit>
    [[nodiscard]] u32 forEachPosition(ScpParameter& table, u32 index, Visit visit) const;

    ScpElementSubAddress m_x;
    ScpElementSubAddress m_y;
};

class ScpClientCommandSET : public ScpClientWriteCommand {
public:
    SCP_CLIENT_COMMAND_NAMES("set", "ScpClientCommandSET")
    ScpClientCommandSET();
    u32 set(const KString& address, u32 x, u32 y, const KVariant& value);
    // The rack's answer. To the client's own write of a cell, while it decides the cell: the value
    // the rack answers with is stored when it is not the one sent ("OKm", the rack's limits).
    // Otherwise the addressed positions are read back, nothing is stored.
    [[nodiscard]] u32 run(u8 session, ScpInfoReporter& reporter) override;
    // A change announced by the rack: stored at (x, y), "all" standing for 0.
    [[nodiscard]] u32 notify(u8 session, ScpInfoReporter& reporter) override;

private:
    ScpElementParameter m_param;
    ScpElementString m_text;
};

class ScpClientCommandSETN : public ScpClientWriteCommand {
public:
    SCP_CLIENT_COMMAND_NAMES("setn", "ScpClientCommandSETN")
    ScpClientCommandSETN();
    u32 set(const KString& address, u32 x, u32 y, u32 ratio);
    // The ratio (a negative one as 0) stored at every addressed position.
    [[nodiscard]] u32 run(u8 session, ScpInfoReporter& reporter) override;
    [[nodiscard]] u32 notify(u8 session, ScpInfoReporter& reporter) override;

private:
    [[nodiscard]] u32 storeRatio(u8 session, ScpInfoReporter& reporter, u32 index, u32 x, u32 y) const;

    ScpElementInteger m_ratio;
    ScpElementString m_text;
};

class ScpClientCommandSETT : public ScpClientWriteCommand {
public:
    SCP_CLIENT_COMMAND_NAMES("sett", "ScpClientCommandSETT")
    ScpClientCommandSETT();
    u32 set(const KString& address, u32 x, u32 y, const KString& text);
    [[nodiscard]] u32 run(u8 session, ScpInfoReporter& reporter) override;
    [[nodiscard]] u32 notify(u8 session, ScpInfoReporter& reporter) override;

private:
    ScpElementString m_text;
};

class ScpClientCommandSETR : public ScpClientAddressedCommand {
public:
    SCP_CLIENT_COMMAND_NAMES("setr", "ScpClientCommandSETR")
    ScpClientCommandSETR();
    // A signed step the rack adds to the value.
    u32 set(const KString& address, u32 x, u32 y, s32 step);
    // The rack's answer: the position is read back, nothing is stored.
    [[nodiscard]] u32 run(u8 session, ScpInfoReporter& reporter) override;
    // The resulting value announced by the rack is stored as an int32.
    [[nodiscard]] u32 notify(u8 session, ScpInfoReporter& reporter) override;

protected:
    const ScpElementInteger& positionX() const override { return m_x; }
    const ScpElementInteger& positionY() const override { return m_y; }

private:
    ScpElementInteger m_x;
    ScpElementInteger m_y;
    ScpElementInteger m_param;
};

class ScpClientCommandPRMINFO : public ScpClientCommandHandled {
public:
    SCP_CLIENT_COMMAND_NAMES("prminfo", "ScpClientCommandPRMINFO")
    ScpClientCommandPRMINFO();
    u32 set(u32 index);
    // The attributes go to the table's setAttrib; a word outside its table reads as index 0.
    [[nodiscard]] u32 run(u8 session, ScpInfoReporter& reporter) override;
    [[nodiscard]] u32 notify(u8 session, ScpInfoReporter& reporter) override;

private:
    ScpElementInteger m_index;
    ScpElementString m_address;
    ScpElementInteger m_xnum;
    ScpElementInteger m_ynum;
    ScpElementInteger m_min;
    ScpElementInteger m_max;
    ScpElementInteger m_default;
    ScpElementString m_unit;
    ScpElementAlNum m_type;
    ScpElementAlNum m_ui;
    ScpElementAlNum m_attrib;
    ScpElementInteger m_scaling;
};

class ScpClientCommandPRMNUM : public ScpClientCommandHandled {
public:
    SCP_CLIENT_COMMAND_NAMES("prmnum", "ScpClientCommandPRMNUM")
    ScpClientCommandPRMNUM();
    [[nodiscard]] u32 run(u8 session, ScpInfoReporter& reporter) override;
    [[nodiscard]] u32 notify(u8 session, ScpInfoReporter& reporter) override;

private:
    ScpElementInteger m_number;
};

} // namespace SCP
