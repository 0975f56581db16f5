/*
 * Keeps one level byte per channel for each meter row of a family. Callers turn an address into a
 * row index once and use that index for the name, the levels and the attributes. The levels are
 * stored in the order of the rows, so one bounds check against the rows serves both.
 */
#include "SimMeterTable.h"

#include "SimRackText.h"

#include <algorithm>
#include <strings.h>

namespace simrack {

SimMeterTable::SimMeterTable(Family family) : m_rows(meterRows(family))
{
    // A slope across the channels, so that every channel shows a value of its own.
    for (const MeterRow& row : m_rows) {
        std::vector<u8> levels(row.count);
        // Channel index 5 starts at 20, for example.
        for (u32 i = 0; i < row.count; ++i)
            levels[i] = static_cast<u8>(i * 4);
        m_levels.push_back(levels);
    }
}

int SimMeterTable::find(const std::string& address) const
{
    for (size_t i = 0; i < m_rows.size(); ++i) {
        if (strcasecmp(m_rows[i].address, address.c_str()) == 0)
            return static_cast<int>(i);
    }
    return -1;
}

u32 SimMeterTable::getIndexFromAddress(u32& index, const SCP::KString& address)
{
    const int row = find(asciiText(address));
    if (row < 0)
        return 0x80000005;
    index = static_cast<u32>(row);
    return 0;
}

u32 SimMeterTable::getAddress(SCP::KString& out, u32 index)
{
    if (index >= m_rows.size())
        return 0x80000005;
    (void)out.fromAscii(m_rows[index].address, 0xFFFFFFFF); // names fit; a longer one is cut as on the rack
    return 0;
}

u32 SimMeterTable::getAddressNum()
{
    return static_cast<u32>(m_rows.size());
}

u32 SimMeterTable::getMeters(const u8*& bytes, u32& count, u32 index)
{
    if (index >= m_rows.size())
        return 0x80000005;
    // Hands out the table's own bytes, not a copy; setLevels() later changes them in place.
    bytes = m_levels[index].data();
    count = static_cast<u32>(m_levels[index].size());
    return 0;
}

u32 SimMeterTable::getAttrib(SCP::ScpMeterAttrib& out, u32 index)
{
    // Cleared first, so a bad index leaves an empty record.
    out.clear();
    if (index >= m_rows.size())
        return 0x80000004;
    out.address = m_rows[index].wideAddress;
    out.num = m_rows[index].count;
    out.type = SCP::ScpMeterAttrib::TYPE_LEVEL;
    return 0;
}

bool SimMeterTable::setLevels(u32 index, const std::vector<u8>& levels)
{
    if (index >= m_rows.size())
        return false;
    std::vector<u8>& stored = m_levels[index];
    // The shorter length counts: three levels for an eight-channel meter change the first three,
    // and surplus levels are dropped.
    std::copy_n(levels.begin(), std::min(levels.size(), stored.size()), stored.begin());
    return true;
}

} // namespace simrack
