/*
 * Holds a number and a text for each position of each parameter row and lets sessions read and
 * write them. Writes by value, ratio, step or text all come down to one wanted number, which
 * storeNumber() fits into the range in force, stores and reports; text rows go through storeText()
 * instead. Before that, each call checks the position and then any error that was set for the
 * address. Values of filter rows are tenths of a hertz and can only rest on the filter's own
 * steps.
 */
#include "SimParameterTable.h"

#include "SimRackText.h"

#include <algorithm>
#include <cstdlib>
#include <string>

namespace simrack {
namespace {

const u32 kInvalidArgument = 0x80000004;
const u32 kUnknownAddress = 0x80000005;

} // namespace

SimParameterTable::SimParameterTable(Family family) : m_rows(parameterRows(family))
{
    // The cells follow the order of the rows, so one index serves both. Every position starts with
    // the row's defaults.
    for (const ParameterRow& row : m_rows)
        m_cells.emplace_back(row.xnum, Cell{row.defaultValue, row.defaultText});
}

int SimParameterTable::find(const std::string& address) const
{
    // Both sides are lowered, so any letter case matches; the first matching row wins.
    const std::string wanted = lowerCase(address);
    for (size_t i = 0; i < m_rows.size(); ++i) {
        if (lowerCase(m_rows[i].address) == wanted)
            return static_cast<int>(i);
    }
    return -1;
}

u32 SimParameterTable::getIndexFromAddress(u32& index, const SCP::KString& address)
{
    const int row = find(asciiText(address));
    if (row < 0)
        return kUnknownAddress;
    index = static_cast<u32>(row);
    return 0;
}

u32 SimParameterTable::getAddress(SCP::KString& out, u32 index)
{
    if (index >= m_rows.size())
        return kUnknownAddress;
    assignText(out, m_rows[index].address);
    return 0;
}

u32 SimParameterTable::getAddressNum()
{
    return static_cast<u32>(m_rows.size());
}

// The other methods index rows and cells without further checks once this has passed. Each row has
// a single y position, 0.
bool SimParameterTable::valid(u32 index, u32 x, u32 y) const
{
    return index < m_rows.size() && x < m_rows[index].xnum && y == 0;
}

// An error set here stops reads and writes alike, while one from setWriteError() stops writes
// only.
u32 SimParameterTable::failure(u32 index) const
{
    const auto found = m_errors.find(index);
    return found == m_errors.end() ? 0 : found->second;
}

u32 SimParameterTable::writeFailure(u32 index) const
{
    // The error of the address comes before the one for writes when both are set.
    if (failure(index) != 0)
        return failure(index);
    const auto found = m_writeErrors.find(index);
    return found == m_writeErrors.end() ? 0 : found->second;
}

void SimParameterTable::setAddressError(u32 index, u32 errorId)
{
    // Error 0 removes the entry, so the address works normally again.
    if (errorId == 0)
        m_errors.erase(index);
    else
        m_errors[index] = errorId;
}

void SimParameterTable::setWriteError(u32 index, u32 errorId)
{
    if (errorId == 0)
        m_writeErrors.erase(index);
    else
        m_writeErrors[index] = errorId;
}

bool SimParameterTable::setLimits(u32 index, s32 min, s32 max)
{
    // Limits can narrow the row's own range but not widen it. Values already stored are left as
    // they are; the new limits apply from the next write.
    if (index >= m_rows.size() || min > max || min < m_rows[index].min || max > m_rows[index].max)
        return false;
    m_limits[index] = Range{min, max};
    return true;
}

void SimParameterTable::clearLimits(u32 index)
{
    m_limits.erase(index);
}

// The limits set for the row if there are any, else the row's own. The index must be valid.
SimParameterTable::Range SimParameterTable::range(u32 index) const
{
    const auto found = m_limits.find(index);
    return found != m_limits.end() ? found->second : Range{m_rows[index].min, m_rows[index].max};
}

// Takes 64 bits so that a sum beyond the 32-bit range is cut to the limits instead of wrapping.
s32 SimParameterTable::limit(u32 index, s64 wanted) const
{
    const Range limits = range(index);
    s64 stored = std::max<s64>(limits.min, std::min<s64>(limits.max, wanted));
    if (m_rows[index].kind == ValueKind::Hpf) {
        // The filter runs at its own frequencies only; the nearest one inside the range.
        u32 step = nearestHpfStep(static_cast<u32>(stored));
        // The step nearest to a value at the edge may lie just outside the limits, so it is moved
        // up past the minimum and then down below the maximum.
        while (static_cast<s64>(hpfTenths(step)) < limits.min && step + 1 < kHpfSteps)
            ++step;
        while (static_cast<s64>(hpfTenths(step)) > limits.max && step > 0)
            --step;
        stored = hpfTenths(step);
    }
    return static_cast<s32>(stored);
}

// Runs after the cell is written, so a callback that reads the table finds the new value. A change
// by the rack itself is reported as dirty only, without the session's own notice.
void SimParameterTable::changed(u8 session, u32 index, u32 x)
{
    if (m_callback == nullptr)
        return;
    if (session != kRackSession)
        m_callback->onParameterChanged(session, index, x, 0);
    m_callback->onFoundDirty(session, index, x, 0);
}

u32 SimParameterTable::storeNumber(u8 session, u32 index, u32 x, s64 wanted)
{
    if (m_rows[index].kind == ValueKind::Text)
        return kInvalidArgument;
    const s32 stored = limit(index, wanted);
    Cell& cell = m_cells[index][x];
    const bool different = cell.number != stored;
    cell.number = stored;
    // Writing the value already held tells nobody, but the hook below still runs for each write by
    // a session.
    if (different)
        changed(session, index, x);
    if (session != kRackSession && m_writeHook)
        m_writeHook(index, x, stored);
    // 1 means stored, but not as asked: with a maximum of 100, a wanted 150 stores 100 and returns
    // 1.
    return stored == wanted ? 0 : 1;
}

// Expects a text row, which both callers check first. Unlike numbers, texts do not reach the write
// hook.
u32 SimParameterTable::storeText(u8 session, u32 index, u32 x, const std::string& wanted)
{
    Cell& cell = m_cells[index][x];
    if (cell.text == wanted)
        return 0;
    cell.text = wanted;
    changed(session, index, x);
    return 0;
}

u32 SimParameterTable::setValue(u8 session, u32 index, u32 x, u32 y, const KVariant& value)
{
    if (!valid(index, x, y))
        return kInvalidArgument;
    if (writeFailure(index) != 0)
        return writeFailure(index);
    if (m_rows[index].kind == ValueKind::Text) {
        const char* text = value.toString();
        return text != nullptr ? storeText(session, index, x, text) : kInvalidArgument;
    }
    bool ok = false;
    const s32 number = value.toInt32(&ok);
    if (!ok)
        return kInvalidArgument;
    return storeNumber(session, index, x, number);
}

u32 SimParameterTable::setRatio(u8 session, u32 index, u32 x, u32 y, u32 ratio, u32 resolution)
{
    if (!valid(index, x, y) || resolution == 0)
        return kInvalidArgument;
    if (writeFailure(index) != 0)
        return writeFailure(index);
    const Range limits = range(index);
    // Computed in 64 bits, since the distance between two 32-bit limits may not fit into 32.
    const s64 span = s64(limits.max) - limits.min;
    // Half the resolution is added to round to the nearest value. With limits -10 to 10, ratio 1
    // of 3 gives (1 * 20 + 1) / 3 = 7, so -3 is wanted. A ratio above the resolution counts as
    // full.
    return storeNumber(session, index, x,
                       limits.min + (s64(std::min(ratio, resolution)) * span + resolution / 2) / resolution);
}

u32 SimParameterTable::incDec(u8 session, u32 index, u32 x, u32 y, int step, u32, u32)
{
    if (!valid(index, x, y))
        return kInvalidArgument;
    if (writeFailure(index) != 0)
        return writeFailure(index);
    const ParameterRow& row = m_rows[index];
    s64 wanted = s64(m_cells[index][x].number) + step;
    if (row.kind == ValueKind::Hpf) {
        // Filter rows move by whole steps of the frequency list, not by tenths of a hertz. The
        // position is held inside the list before it is made unsigned, so stepping down from the
        // first one stays there.
        const s64 next = s64(nearestHpfStep(static_cast<u32>(m_cells[index][x].number))) + step;
        wanted = hpfTenths(static_cast<u32>(std::max<s64>(0, std::min<s64>(kHpfSteps - 1, next))));
    }
    return storeNumber(session, index, x, wanted);
}

u32 SimParameterTable::setText(u8 session, u32 index, u32 x, u32 y, const SCP::KString& textValue)
{
    if (!valid(index, x, y))
        return kInvalidArgument;
    if (writeFailure(index) != 0)
        return writeFailure(index);
    const std::string wanted = asciiText(textValue);
    if (m_rows[index].kind == ValueKind::Text)
        return storeText(session, index, x, wanted);
    char* end = nullptr;
    // Reads the leading number and ignores what follows, so a unit does no harm. If nothing was
    // read, end still points at the start.
    const double number = std::strtod(wanted.c_str(), &end);
    if (end == wanted.c_str())
        return kInvalidArgument;
    // Filter frequencies are written in hertz ("80.0Hz"), everything else as it is shown.
    const double scale =
        m_rows[index].kind == ValueKind::Hpf ? (wanted.find("kHz") != std::string::npos ? 10000 : 10) : 1;
    // "80.0Hz" becomes 800 and "1.2kHz" becomes 12000. The half rounds away from zero before the
    // cast cuts the fraction: -3.6 becomes -4.1 and then -4.
    return storeNumber(session, index, x, static_cast<s64>(number * scale + (number < 0 ? -0.5 : 0.5)));
}

u32 SimParameterTable::getValue(KVariant& out, u32 index, u32 x, u32 y)
{
    if (!valid(index, x, y))
        return kInvalidArgument;
    // Only the address error counts here, so a row with just a write error can still be read.
    if (failure(index) != 0)
        return failure(index);
    const Cell& cell = m_cells[index][x];
    if (m_rows[index].kind == ValueKind::Text)
        (void)out.setString(
            cell.text.c_str(),
            static_cast<u32>(cell.text.size())); // a text past the limit is stored as the error text, as on the rack
    else
        out.setInt32(cell.number);
    return 0;
}

u32 SimParameterTable::getRatio(u32& ratio, u32 resolution, u32 index, u32 x, u32 y)
{
    if (!valid(index, x, y))
        return kInvalidArgument;
    if (failure(index) != 0)
        return failure(index);
    const Range limits = range(index);
    const s64 span = s64(limits.max) - limits.min;
    // Rounds down: with limits -10 to 10, the value -3 at resolution 3 gives 7 * 3 / 20 = 1. An
    // empty span gives 0 instead of a division by zero.
    ratio = span <= 0 ? 0 : static_cast<u32>((s64(m_cells[index][x].number) - limits.min) * resolution / span);
    return 0;
}

u32 SimParameterTable::getText(SCP::KString& out, u32 index, u32 x, u32 y)
{
    if (!valid(index, x, y))
        return kInvalidArgument;
    if (failure(index) != 0)
        return failure(index);
    const ParameterRow& row = m_rows[index];
    const Cell& cell = m_cells[index][x];
    switch (row.kind) {
    case ValueKind::Text:
        assignText(out, cell.text);
        break;
    case ValueKind::Hpf:
        assignText(out, hpfText(nearestHpfStep(static_cast<u32>(cell.number))));
        break;
    default:
        // setText() can read this form back, because it stops at the unit.
        assignText(out, std::to_string(cell.number) + row.unit);
        break;
    }
    return 0;
}

u32 SimParameterTable::getAttrib(SCP::ScpAddressAttrib& out, u32 index)
{
    // Cleared before the check, so an unknown index leaves nothing old in the record.
    out.clear();
    if (index >= m_rows.size())
        return kUnknownAddress;
    const ParameterRow& row = m_rows[index];
    assignText(out.address, row.address);
    out.xnum = row.xnum;
    out.ynum = 1;
    // These are the limits in force, including those from setLimits().
    out.min = range(index).min;
    out.max = range(index).max;
    out.defaultValue = row.defaultValue;
    out.unit = row.unit;
    out.type = row.kind == ValueKind::Hpf    ? SCP::ScpAddressAttrib::TYPE_FREQ
               : row.kind == ValueKind::Text ? SCP::ScpAddressAttrib::TYPE_BINARY
                                             : SCP::ScpAddressAttrib::TYPE_INTEGER;
    // Judged by the row's own range, so narrowing the limits does not turn a fader into a switch.
    // Exactly two possible values make a switch.
    out.uiType = row.kind == ValueKind::Text ? SCP::ScpAddressAttrib::UI_ANY
                 : row.max - row.min == 1    ? SCP::ScpAddressAttrib::UI_LATCHSW
                                             : SCP::ScpAddressAttrib::UI_FADER;
    out.access = row.writable ? SCP::ScpAddressAttrib::ACCESS_RW : SCP::ScpAddressAttrib::ACCESS_R;
    // Tells the reader that 800 stands for 80.0 Hz.
    out.scaling = row.kind == ValueKind::Hpf ? 10 : 1;
    return 0;
}

// Gives the stored number even when an error is set for the address, unlike getValue(). A text row
// or a bad position returns false and leaves out alone.
bool SimParameterTable::number(u32 index, u32 x, s32& out) const
{
    if (!valid(index, x, 0) || m_rows[index].kind == ValueKind::Text)
        return false;
    out = m_cells[index][x].number;
    return true;
}

// The counterpart for text rows; number rows are refused.
bool SimParameterTable::text(u32 index, u32 x, std::string& out) const
{
    if (!valid(index, x, 0) || m_rows[index].kind != ValueKind::Text)
        return false;
    out = m_cells[index][x].text;
    return true;
}

} // namespace simrack
