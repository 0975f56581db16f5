#pragma once
// The server commands that read and write the parameter table: "get", "getn", "gett" (a block
// of cells), "set", "setn", "setr", "sett" (one cell), "prminfo" and "prmnum".
#include "scp/common/ScpElementArray.h"
#include "scp/server/ScpServerCommand.h"

namespace SCP {

// Values one reading command replies at most.
const u32 kScpServerMaxValues = 200;

// Reads the cells that x and y select ("all" for one of them: a whole row or column) and replies
// one value per cell.
class ScpServerCommandReadBlock : public ScpServerCommand {
public:
    [[nodiscard]] s32 run(u8 session, ScpInfoAccessor& accessor) override;
    // x and y as plain numbers.
    [[nodiscard]] s32 run(u8 session, ScpInfoAccessor& accessor, const char* address, u32 x, u32 y);

protected:
    explicit ScpServerCommandReadBlock(const char* word);
    virtual void clearValues() = 0;
    // Reads one cell and appends its value (dropped once the array is full): the read's status.
    [[nodiscard]] virtual u32 readCell(ScpInfoAccessor& accessor, u32 index, u32 x, u32 y) = 0;

    ScpElementAlNum m_address;
    ScpElementSubAddress m_x;
    ScpElementSubAddress m_y;
};

class ScpServerCommandGET : public ScpServerCommandReadBlock {
public:
    static const char* const kWord;
    static const char* const kClassName;
    ScpServerCommandGET();
    using ScpServerCommandReadBlock::run;

protected:
    void clearValues() override { m_param.clear(); }
    [[nodiscard]] u32 readCell(ScpInfoAccessor& accessor, u32 index, u32 x, u32 y) override;

private:
    ScpElementArray<ScpElementParameter> m_param;
};

class ScpServerCommandGETN : public ScpServerCommandReadBlock {
public:
    static const char* const kWord;
    static const char* const kClassName;
    ScpServerCommandGETN();
    using ScpServerCommandReadBlock::run;

protected:
    void clearValues() override { m_nparam.clear(); }
    [[nodiscard]] u32 readCell(ScpInfoAccessor& accessor, u32 index, u32 x, u32 y) override;

private:
    ScpElementArray<ScpElementInteger> m_nparam;
};

class ScpServerCommandGETT : public ScpServerCommandReadBlock {
public:
    static const char* const kWord;
    static const char* const kClassName;
    ScpServerCommandGETT();
    using ScpServerCommandReadBlock::run;

protected:
    void clearValues() override { m_text.clear(); }
    [[nodiscard]] u32 readCell(ScpInfoAccessor& accessor, u32 index, u32 x, u32 y) override;

private:
    ScpElementArray<ScpElementString> m_text;
};

// Writes one cell and replies the value and text the table stored. A cell whose address is
// read-only is refused with "ReadOnly".
class ScpServerCommandWriteCell : public ScpServerCommand {
public:
    [[nodiscard]] s32 run(u8 session, ScpInfoAccessor& accessor) override;

protected:
    explicit ScpServerCommandWriteCell(const char* word);
    // Stores the address and the cell of an argument form of run.
    void setTarget(const char* address, u32 x, u32 y);
    // The table's write: its status.
    [[nodiscard]] virtual u32 writeCell(u8 session, ScpInfoAccessor& accessor, u32 index, u32 x, u32 y) = 0;
    // Fills the value element from the table after a write.
    virtual void readBackValue(ScpInfoAccessor& accessor, u32 index, u32 x, u32 y) = 0;
    // The reply status of a successful write.
    [[nodiscard]] virtual u32 replyStatus(u32 writeStatus) const { return writeStatus; }

    ScpElementAlNum m_address;
    ScpElementInteger m_x;
    ScpElementInteger m_y;
    // The stored value's text, in the reply of every writing command.
    ScpElementString m_text;
};

class ScpServerCommandSET : public ScpServerCommandWriteCell {
public:
    static const char* const kWord;
    static const char* const kClassName;
    ScpServerCommandSET();
    using ScpServerCommandWriteCell::run;
    // The value as an int32.
    [[nodiscard]] s32 run(u8 session, ScpInfoAccessor& accessor, const char* address, u32 x, u32 y, int value);

protected:
    [[nodiscard]] u32 writeCell(u8 session, ScpInfoAccessor& accessor, u32 index, u32 x, u32 y) override;
    void readBackValue(ScpInfoAccessor& accessor, u32 index, u32 x, u32 y) override;

private:
    ScpElementParameter m_param;
};

class ScpServerCommandSETN : public ScpServerCommandWriteCell {
public:
    static const char* const kWord;
    static const char* const kClassName;
    ScpServerCommandSETN();
    using ScpServerCommandWriteCell::run;
    [[nodiscard]] s32 run(u8 session, ScpInfoAccessor& accessor, const char* address, u32 x, u32 y, u32 nparam);

protected:
    // A negative ratio writes 0.
    [[nodiscard]] u32 writeCell(u8 session, ScpInfoAccessor& accessor, u32 index, u32 x, u32 y) override;
    void readBackValue(ScpInfoAccessor& accessor, u32 index, u32 x, u32 y) override;
    // A negative ratio makes the reply "OKm".
    [[nodiscard]] u32 replyStatus(u32 writeStatus) const override;

private:
    ScpElementInteger m_nparam;
    u32 m_resolution;
    bool m_negativeRequest;
};

class ScpServerCommandSETR : public ScpServerCommandWriteCell {
public:
    static const char* const kWord;
    static const char* const kClassName;
    ScpServerCommandSETR();
    using ScpServerCommandWriteCell::run;
    [[nodiscard]] s32 run(u8 session, ScpInfoAccessor& accessor, const char* address, u32 x, u32 y, int relative);

protected:
    [[nodiscard]] u32 writeCell(u8 session, ScpInfoAccessor& accessor, u32 index, u32 x, u32 y) override;
    void readBackValue(ScpInfoAccessor& accessor, u32 index, u32 x, u32 y) override;

private:
    ScpElementInteger m_relative;
    ScpElementParameter m_param;
};

class ScpServerCommandSETT : public ScpServerCommandWriteCell {
public:
    static const char* const kWord;
    static const char* const kClassName;
    ScpServerCommandSETT();
    using ScpServerCommandWriteCell::run;
    [[nodiscard]] s32 run(u8 session, ScpInfoAccessor& accessor, const char* address, u32 x, u32 y, const char* text);

protected:
    [[nodiscard]] u32 writeCell(u8 session, ScpInfoAccessor& accessor, u32 index, u32 x, u32 y) override;
    void readBackValue(ScpInfoAccessor& accessor, u32 index, u32 x, u32 y) override;

private:
    ScpElementParameter m_param;
};

class ScpServerCommandPRMINFO : public ScpServerCommand {
public:
    static const char* const kWord;
    static const char* const kClassName;
    ScpServerCommandPRMINFO();
    [[nodiscard]] s32 run(u8 session, ScpInfoAccessor& accessor) override;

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

class ScpServerCommandPRMNUM : public ScpServerCommand {
public:
    static const char* const kWord;
    static const char* const kClassName;
    ScpServerCommandPRMNUM();
    [[nodiscard]] s32 run(u8 session, ScpInfoAccessor& accessor) override;

private:
    ScpElementInteger m_number;
};

} // namespace SCP
