/*
 * Drives the parameter logic of the base class from a family table, in which one index selects
 * both the parameter row and its address format. The lookups translate SCP addresses and function
 * and path pairs into that index, and the inherited reads, writes and dirty scans work from it.
 * Tarn adds a unit conversion for one row and the steps that lift a mute. The families also differ
 * in how many cells a connection reset covers.
 */
#include "device/scpfamily/ScpFamilyParameters.h"

#include "rackmodel/ParamTableForHpfFreq.h"
#include "device/rackinterface/IHDev.h"
#include "scp/common/ScpTypes.h"
#include "KLIB/klib_status.h"

#include <cmath>
#include <cstring>

ScpParameter_Family::ScpParameter_Family(const ScpFamilyTable& table, ResetCells reset) : m_table(table), m_reset(reset)
{
}

// Case is ignored and the first match wins; index is left alone when nothing matches.
u32 ScpParameter_Family::getIndexFromAddress(u32& index, const SCP::KString& address)
{
    for (u32 i = 0; i < m_table.paramCount; ++i) {
        if (address.compare(m_table.params[i].scpAddress, KLIB::kCompareIgnoreCase)) {
            index = i;
            return 0;
        }
    }
    return SCP::ScpError::UnknownAddress;
}

u32 ScpParameter_Family::getAddress(SCP::KString& out, u32 index)
{
    if (index >= m_table.paramCount)
        return SCP::ScpError::UnknownAddress;
    const char* text = m_table.params[index].scpAddress;
    return out.fromAscii(text, static_cast<u32>(std::strlen(text)));
}

u32 ScpParameter_Family::getAddressNum()
{
    return m_table.paramCount;
}

// Unlike the SCP address lookup, this one compares case exactly, and function and path must both
// match in the same row.
s32 ScpParameter_Family::getIndexFromStrAddr(u32& index, const char* function, const char* path)
{
    if (function == nullptr || path == nullptr)
        return KLIB_E_FAIL_S32;
    for (u32 i = 0; i < m_table.paramCount; ++i) {
        if (std::strcmp(m_table.params[i].function, function) == 0 && std::strcmp(m_table.params[i].path, path) == 0) {
            index = i;
            return 0;
        }
    }
    return KLIB_E_FAIL_S32;
}

bool ScpParameter_Family::isValidAddressIndex(u32 index) const
{
    return index < m_table.paramCount;
}

const ScpParamRow* ScpParameter_Family::getAddrInfo(u32 index) const
{
    return isValidAddressIndex(index) ? &m_table.params[index] : nullptr;
}

// The index is checked against paramCount, so formats must have an entry for each parameter row,
// in the same order.
const ScpAddrFormatRow* ScpParameter_Family::getStrAddrInfo(u32 index) const
{
    return isValidAddressIndex(index) ? &m_table.formats[index] : nullptr;
}

s32 ScpParameter_Family::resetConnectionParams()
{
    IHDev* dev = memory();
    if (dev == nullptr)
        return KLIB_E_FAIL_S32;
    for (u32 r = 0; r < m_table.resetCount; ++r) {
        const ScpAddrFormatRow* format = getStrAddrInfo(m_table.resetRows[r]);
        if (format == nullptr)
            continue;
        KVariant defaultValue;
        // The default is read once per row, at the address made from unset format arguments, and
        // then copied to the row's cells. A row whose default cannot be read is left as it is.
        if (dev->getParamDefault(fillAddressFormat(format->format, ScpFormatArgs()), defaultValue, false) < 0)
            continue;
        // With xCount 4 and yCount 2, XYRange resets all 8 cells, while YRange, which Tarn uses,
        // resets the two with first argument 0.
        const u32 xCount = m_reset == ResetCells::XYRange ? format->xCount : 1;
        for (u32 j = 0; j < xCount; ++j) {
            for (u32 k = 0; k < format->yCount; ++k) {
                ScpFormatArgs args;
                args.values[0] = j;
                args.values[1] = k;
                // a cell the memory refuses keeps its value; the others are still reset
                (void)dev->setParam(fillAddressFormat(format->format, args), defaultValue, context());
            }
        }
    }
    return 0;
}

ScpParameter_Tarn::ScpParameter_Tarn() : ScpParameter_Family(kTarnTable, ResetCells::YRange) {}

KVariant ScpParameter_Tarn::memValToScpVal(u32 index, const KVariant& value) const
{
    if (index != kTarnHpfFreqRow)
        return value;
    // A frequency of 20.5 goes out as 205; 20.19 gives 201.9 and is cut to 201.
    const double hertz = ParamTableForHpfFreq::paramToVal(value.toInt32());
    // Tenths of a hertz, cut toward zero.
    return KVariant(static_cast<int>(std::trunc(hertz * 10.0)));
}

KVariant ScpParameter_Tarn::scpValToMemVal(u32 index, const KVariant& value) const
{
    if (index != kTarnHpfFreqRow)
        return value;
    // Dividing by 10.0 keeps the fraction: 205 becomes 20.5, where integer division would give 20.
    return KVariant(ParamTableForHpfFreq::valToParam(value.toInt32() / 10.0));
}

// The mute needs lifting when ExecMode reads 1 and MuteOn reads 1 or cannot be read. An unreadable
// ExecMode gives false, so the two failures lead to opposite answers.
bool ScpParameter_Tarn::needsSetMuteOff()
{
    u32 row = 0;
    KVariant value;
    if (getIndexFromStrAddr(row, "Current", "Dev/ExecMode") != 0 || getValue(value, row, 0, 0) != 0 ||
        value.toInt32() != 1)
        return false;
    if (getIndexFromStrAddr(row, "Current", "Dev/MuteOn") != 0 || getValue(value, row, 0, 0) != 0)
        return true;
    return value.toInt32() == 1;
}

s32 ScpParameter_Tarn::setMuteOff()
{
    u32 row = 0;
    const s32 found = getIndexFromStrAddr(row, "Current", "Dev/MuteOn");
    if (found != 0)
        return found;
    // Memory is written before the send because sendCell passes just the cell's position, and the
    // value that goes out is the cell's current one.
    const u32 written = setValue(0, row, 0, 0, KVariant(0));
    if (klib_failed(written))
        return static_cast<s32>(written);
    // sendCell uses the callback unchecked, so it is tested here. If that send fails, the cell
    // becomes pending and retryPending can repeat it.
    if (m_callback == nullptr)
        return KLIB_E_FAIL_S32;
    return static_cast<s32>(sendCell(row, 0, 0));
}

ScpParameter_Strom::ScpParameter_Strom() : ScpParameter_Family(kStromTable, ResetCells::XYRange) {}

ScpParameter_Kovar::ScpParameter_Kovar() : ScpParameter_Family(kKovarTable, ResetCells::XYRange) {}
