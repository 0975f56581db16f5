/*
 * Answers meter address and row lookups for the Tarn family from kTarnTable. The inherited
 * reportMeters calls isValidAddressIndex and then getAddrInfoFromIndex, so both use the same bound
 * and an accepted index has a row.
 */
#include "device/scpfamily/ScpFamilyMeterReporters.h"

#include "device/scpfamily/ScpFamilyTables.h"
#include "scp/common/ScpTypes.h"

#include <cstring>

// The search runs on after a match, so with duplicate addresses the last row wins. Without a
// match, index keeps the caller's value.
u32 ScpMeterReporter_Tarn::getIndexFromAddress(u32& index, const SCP::KString& address)
{
    u32 result = SCP::ScpError::UnknownAddress;
    for (u32 i = 0; i < kTarnTable.meterCount; ++i) {
        if (address.compare(kTarnTable.meters[i].scpAddress, KLIB::kCompareIgnoreCase)) {
            index = i;
            result = 0;
        }
    }
    return result;
}

u32 ScpMeterReporter_Tarn::getAddress(SCP::KString& out, u32 index)
{
    if (!isValidAddressIndex(index))
        return SCP::ScpError::UnknownAddress;
    const char* text = kTarnTable.meters[index].scpAddress;
    return out.fromAscii(text, static_cast<u32>(std::strlen(text)));
}

u32 ScpMeterReporter_Tarn::getAddressNum()
{
    return kTarnTable.meterCount;
}

const ScpParamRow* ScpMeterReporter_Tarn::getAddrInfoFromIndex(u32 index) const
{
    return isValidAddressIndex(index) ? &kTarnTable.meters[index] : nullptr;
}

bool ScpMeterReporter_Tarn::isValidAddressIndex(u32 index) const
{
    return index < kTarnTable.meterCount;
}
