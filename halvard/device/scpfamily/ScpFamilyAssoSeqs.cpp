#include "device/scpfamily/ScpFamilyAssoSeqs.h"

namespace {

u32 countPlusExtra(const ScpAssoRow& row)
{
    return row.count + row.extraCount;
}

} // namespace

ScpFamilyAssoSeq::ScpFamilyAssoSeq(const ScpFamilyTable& table) : m_table(table) {}

const ScpAssoRow* ScpFamilyAssoSeq::getCommAddrInfo(u32 index) const
{
    return index < m_table.associationCount ? &m_table.association[index] : nullptr;
}

u32 ScpFamilyAssoSeq::getCommAddrNum() const
{
    return m_table.associationCount;
}

u32 TarnAssoSeq::cellCount(const ScpAssoRow& row)
{
    if (row.countRule == 1)
        return 32;
    if (row.countRule == 2)
        return 24;
    return row.count;
}

TarnAssoSeq::TarnAssoSeq() : ScpFamilyAssoSeq(kTarnTable)
{
    (void)addRows(&TarnAssoSeq::cellCount); // fails only out of memory: the association then sends fewer rows
}

StromAssoSeq::StromAssoSeq() : ScpFamilyAssoSeq(kStromTable)
{
    (void)addRows(&countPlusExtra); // fails only out of memory: the association then sends fewer rows
}

KovarAssoSeq::KovarAssoSeq() : ScpFamilyAssoSeq(kKovarTable)
{
    (void)addRows(&countPlusExtra); // fails only out of memory: the association then sends fewer rows
}
