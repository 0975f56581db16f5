/*
 * Passes the meter bytes a rack reports to the bound meter store, under the path of the row that
 * the index selects. The address lookups and row hooks here reject their input, so a subclass with
 * meters has to override them as a set. setup binds the store, which this class neither creates
 * nor deletes.
 */
#include "device/scpbridge/ScpMeterReporter_Hlvd.h"

#include "device/notify/MemMeters.h"
#include "KLIB/klib_status.h"
#include "scp/common/ScpTypes.h"

ScpMeterReporter_Hlvd::ScpMeterReporter_Hlvd() : m_meters(nullptr) {}

ScpMeterReporter_Hlvd::~ScpMeterReporter_Hlvd() {}

u32 ScpMeterReporter_Hlvd::getIndexFromAddress(u32&, const SCP::KString&)
{
    return SCP::ScpError::UnknownAddress;
}

u32 ScpMeterReporter_Hlvd::getAddress(SCP::KString&, u32)
{
    return SCP::ScpError::UnknownAddress;
}

u32 ScpMeterReporter_Hlvd::getAddressNum()
{
    return 0;
}

u32 ScpMeterReporter_Hlvd::reportMeters(u8, const u8* bytes, u32 count, u32 index) const
{
    // The index is judged before the store, so a bad index gives UnknownAddress even when nothing
    // is bound. A subclass that accepts an index but returns no row for it gets KLIB_E_FAIL below.
    if (!isValidAddressIndex(index))
        return SCP::ScpError::UnknownAddress;
    const ScpParamRow* row = getAddrInfoFromIndex(index);
    if (m_meters == nullptr || row == nullptr)
        return KLIB_E_FAIL;
    return m_meters->setData(row->path, bytes, count) < 0 ? KLIB_E_FAIL : 0;
}

s32 ScpMeterReporter_Hlvd::setup(MemMeters* meters)
{
    m_meters = meters;
    return 0;
}

s32 ScpMeterReporter_Hlvd::resetMeters() const
{
    if (m_meters == nullptr)
        return static_cast<s32>(KLIB_E_FAIL);
    return m_meters->reset() < 0 ? static_cast<s32>(KLIB_E_FAIL) : 0;
}

const ScpParamRow* ScpMeterReporter_Hlvd::getAddrInfoFromIndex(u32) const
{
    return nullptr;
}

bool ScpMeterReporter_Hlvd::isValidAddressIndex(u32) const
{
    return false;
}
