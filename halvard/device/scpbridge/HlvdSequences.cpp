/*
 * Serves connect commands by number: getCommandNum gives the total and getCommand fills the item
 * for one index. NegoSeq reads a constant table, while AssoSeq finds row and cell through ranges
 * that must be stored first. Range i belongs to row i, so one index serves both.
 */
#include "device/scpbridge/HlvdSequences.h"
#include "KLIB/klib_status.h"

#include <cstring>
#include <new>

namespace {

struct NegotiationItem {
    u32 type;
    const char* first;
};

const NegotiationItem kNegotiation[] = {
    {SCP::ScpSequenceItem::DEVSTATUS, "runmode"},    {SCP::ScpSequenceItem::DEVSTATUS, "error"},
    {SCP::ScpSequenceItem::DEVINFO, "protocolver"},  {SCP::ScpSequenceItem::DEVINFO, "paramsetver"},
    {SCP::ScpSequenceItem::DEVINFO, "version"},      {SCP::ScpSequenceItem::DEVINFO, "productname"},
    {SCP::ScpSequenceItem::DEVINFO, "manufacturer"}, {SCP::ScpSequenceItem::DEVINFO, "category"},
    {SCP::ScpSequenceItem::DEVINFO, "deviceid"},     {SCP::ScpSequenceItem::DEVINFO, "devicename"},
    {SCP::ScpSequenceItem::DEVINFO, "inputport"},    {SCP::ScpSequenceItem::DEVINFO, "outputport"},
    {SCP::ScpSequenceItem::SCPMODE, "keepalive"},
};
const u32 kNegotiationCount = sizeof(kNegotiation) / sizeof(kNegotiation[0]);
const char kKeepAliveMs[] = "10000";

} // namespace

namespace Hlvd {

AssoSeq::AssoSeq() {}

AssoSeq::~AssoSeq() {}

u32 AssoSeq::getCommandNum() const
{
    if (m_offsets.empty())
        return 0;
    // Ranges built by addRows are contiguous, so the end of the last is the total: counts 3, 0, 2
    // start at 0, 3, 3 and give 5.
    return m_offsets.back().first + m_offsets.back().count;
}

u32 AssoSeq::getCommand(SCP::ScpSequenceItem& item, u32 n) const
{
    for (size_t i = 0; i < m_offsets.size(); ++i) {
        const OffsetInfo& offset = m_offsets[i];
        // Testing n < first beforehand keeps the unsigned subtraction from wrapping. With those
        // ranges, n = 4 passes over the empty range 1 and becomes cell 1 of range 2.
        if (n < offset.first || n - offset.first >= offset.count)
            continue;
        const ScpAssoRow* row = getCommAddrInfo(static_cast<u32>(i));
        if (row == nullptr)
            return KLIB_E_FAIL;
        item.setNumbers(row->itemType, row->paramIndex, n - offset.first, 0);
        return 0;
    }
    return KLIB_E_FAIL;
}

s32 AssoSeq::addOffsetInfo(u32 first, u32 count)
{
    try {
        m_offsets.push_back(OffsetInfo{first, count});
    } catch (const std::bad_alloc&) {
        return static_cast<s32>(KLIB_E_FAIL);
    }
    return 0;
}

s32 AssoSeq::addRows(u32 (*count)(const ScpAssoRow& row))
{
    // Numbering starts at 0 and existing ranges stay, so the object must have no ranges yet.
    u32 first = 0;
    const u32 rows = getCommAddrNum();
    for (u32 i = 0; i < rows; ++i) {
        const ScpAssoRow* row = getCommAddrInfo(i);
        // A null row still gets an empty range; leaving it out would shift later ranges off their
        // rows.
        const u32 cells = row != nullptr ? count(*row) : 0;
        if (addOffsetInfo(first, cells) != 0)
            return static_cast<s32>(KLIB_E_FAIL);
        first += cells;
    }
    return 0;
}

// The base has no rows; a family overrides this and getCommAddrNum. Virtual calls during
// construction stop at the class being constructed, so addRows must not run before the overriding
// class's own constructor body.
const ScpAssoRow* AssoSeq::getCommAddrInfo(u32) const
{
    return nullptr;
}

u32 AssoSeq::getCommAddrNum() const
{
    return 0;
}

NegoSeq::NegoSeq() {}

NegoSeq::~NegoSeq() {}

u32 NegoSeq::getCommandNum() const
{
    return kNegotiationCount;
}

u32 NegoSeq::getCommand(SCP::ScpSequenceItem& item, u32 n) const
{
    if (n >= kNegotiationCount)
        return KLIB_E_FAIL;
    const NegotiationItem& entry = kNegotiation[n];
    const bool keepAlive = entry.type == SCP::ScpSequenceItem::SCPMODE && std::strcmp(entry.first, "keepalive") == 0;
    item.setTexts(entry.type, entry.first, keepAlive ? kKeepAliveMs : "");
    return 0;
}

} // namespace Hlvd
