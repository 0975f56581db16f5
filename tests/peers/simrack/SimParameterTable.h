#pragma once
// The rack's parameters as the server sees them: every address of its family's rows, one value
// per cell, limited to the row's range (or to narrower limits a test gives it). A write that
// changes a value is told to the other sessions; a write by the rack itself (session
// kRackSession) to all of them.
#include "SimRackRows.h"

#include "scp/common/ScpParameter.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace simrack {

// The session number of changes the rack makes by itself.
const u8 kRackSession = 0xFF;

class SimParameterTable : public SCP::ScpParameter {
public:
    explicit SimParameterTable(Family family);

    u32 getIndexFromAddress(u32& index, const SCP::KString& address) override;
    u32 getAddress(SCP::KString& out, u32 index) override;
    u32 getAddressNum() override;
    u32 setValue(u8 session, u32 index, u32 x, u32 y, const KVariant& value) override;
    u32 setRatio(u8 session, u32 index, u32 x, u32 y, u32 ratio, u32 resolution) override;
    u32 incDec(u8 session, u32 index, u32 x, u32 y, int step, u32, u32) override;
    u32 setText(u8 session, u32 index, u32 x, u32 y, const SCP::KString& text) override;
    u32 getValue(KVariant& out, u32 index, u32 x, u32 y) override;
    u32 getRatio(u32& ratio, u32 resolution, u32 index, u32 x, u32 y) override;
    u32 getText(SCP::KString& out, u32 index, u32 x, u32 y) override;
    u32 getAttrib(SCP::ScpAddressAttrib& out, u32 index) override;

    // The row of an address (any letter case), or -1.
    int find(const std::string& address) const;
    // The stored number or text of a cell; false outside the table.
    bool number(u32 index, u32 x, s32& out) const;
    bool text(u32 index, u32 x, std::string& out) const;
    // Reads and writes of the address answer this error from now on (0 ends it).
    void setAddressError(u32 index, u32 errorId);
    // Writes of the address answer this error from now on while reads go on (0 ends it): a rack
    // under a panel lock, a workgroup or a read-only mode keeps its value and says so.
    void setWriteError(u32 index, u32 errorId);
    // The address takes numbers within [min, max] only, as a rack of another model's limits: a
    // write beyond is stored at the limit and answered "OKm". false when the range is empty or
    // not inside the row's own.
    bool setLimits(u32 index, s32 min, s32 max);
    void clearLimits(u32 index);
    // Told of every number a session writes (after limiting), changed or not.
    void setWriteHook(const std::function<void(u32 index, u32 x, s32 stored)>& hook) { m_writeHook = hook; }

private:
    struct Cell {
        s32 number;
        std::string text;
    };

    struct Range {
        s32 min;
        s32 max;
    };

    bool valid(u32 index, u32 x, u32 y) const;
    // The row's range, or the narrower limits given to it.
    Range range(u32 index) const;
    // Limits a number to the range (and to a filter frequency): the stored number.
    s32 limit(u32 index, s64 wanted) const;
    // Stores and, when the value changed, tells the server. 0, or 1 when it had to be limited.
    u32 storeNumber(u8 session, u32 index, u32 x, s64 wanted);
    u32 storeText(u8 session, u32 index, u32 x, const std::string& wanted);
    void changed(u8 session, u32 index, u32 x);
    // The error of an address's reads and writes, 0 when none.
    u32 failure(u32 index) const;
    // The error of an address's writes (its reads' first), 0 when none.
    u32 writeFailure(u32 index) const;

    const std::vector<ParameterRow>& m_rows;
    std::vector<std::vector<Cell>> m_cells;
    std::map<u32, u32> m_errors;
    std::map<u32, u32> m_writeErrors;
    std::map<u32, Range> m_limits;
    std::function<void(u32, u32, s32)> m_writeHook;
};

} // namespace simrack
