/*
 * Answers rack memory calls from plain tables that a test fills and inspects. A write is logged
 * and stored, a later read returns the stored value, and defaults and dirty marks come from tables
 * of their own. Listing an address in failingWrites or noDefault makes that call fail, while
 * operations without a table give a fixed result. The callback recorder likewise appends each
 * parameter call to a list. Nothing here locks, so a test must not use one object from two threads
 * at once.
 */
#include "FakeRackMemory.h"
#include "KLIB/klib_status.h"

QStringList FakeRackMemory::writtenAddresses() const
{
    QStringList addresses;
    for (const Write& write : writes)
        addresses.append(write.address);
    return addresses;
}

// An address never written and a value without text both give a null QString, so a test cannot
// tell them apart here.
QString FakeRackMemory::text(const QString& address) const
{
    const auto found = values.constFind(address);
    if (found == values.constEnd() || found->toString() == nullptr)
        return QString();
    return QString::fromLatin1(found->toString());
}

s32 FakeRackMemory::setParam(const QString& address, const KVariant& value, u32 context)
{
    // A refused write leaves no trace: it is neither logged nor stored, so reads keep the earlier
    // value.
    if (failingWrites.contains(address))
        return KLIB_E_FAIL_S32;
    writes.push_back(Write{address, value, context});
    values[address] = value;
    return 0;
}

// Direct writes share the log and the failure list with normal ones, and the log does not show
// which call was used.
s32 FakeRackMemory::setParamDirect(const QString& address, const KVariant& value, u32 context)
{
    return setParam(address, value, context);
}

s32 FakeRackMemory::getParam(const QString& address, KVariant& out) const
{
    const auto found = values.constFind(address);
    // On failure the output keeps what the caller had in it.
    if (found == values.constEnd())
        return KLIB_E_FAIL_S32;
    out = *found;
    return 0;
}

s32 FakeRackMemory::getParamMin(const QString&, KVariant&) const
{
    return KLIB_E_FAIL_S32;
}

s32 FakeRackMemory::getParamMax(const QString&, KVariant&) const
{
    return KLIB_E_FAIL_S32;
}

s32 FakeRackMemory::getParamDefault(const QString& address, KVariant& out, bool) const
{
    if (noDefault.contains(address))
        return static_cast<s32>(0x80000005u);
    const auto found = defaults.constFind(address);
    if (found == defaults.constEnd())
        return KLIB_E_FAIL_S32;
    out = *found;
    return 0;
}

s32 FakeRackMemory::importData(MMSFUNC::MBDFMMSFieldBlock&)
{
    return KLIB_E_FAIL_S32;
}

s32 FakeRackMemory::exportData(u32, const QString&, MMSFUNC::MBDFMMSFieldBlock&)
{
    return KLIB_E_FAIL_S32;
}

u32 FakeRackMemory::getNumExportDataBlock() const
{
    return 0;
}

s32 FakeRackMemory::registerObserver(const QString&, QObject&, u32, const char*)
{
    return 0;
}

s32 FakeRackMemory::unregisterObserver(const QString&, QObject&, u32, const char*)
{
    return 0;
}

s32 FakeRackMemory::registerMeterObserver(const QString&, u32, QObject&, const char*)
{
    return KLIB_E_FAIL_S32;
}

s32 FakeRackMemory::unregisterMeterObserver(const QString&, u32, QObject&, const char*)
{
    return KLIB_E_FAIL_S32;
}

s32 FakeRackMemory::getDevInfo(HDevInfo&) const
{
    return 0;
}

s32 FakeRackMemory::setDevInfo(const QString&, u16)
{
    return 0;
}

MemMeters* FakeRackMemory::getMeters() const
{
    return meters;
}

s32 FakeRackMemory::checkDirty(const QString& address, u8* out, u32 subscriber) const
{
    // Marks are kept for subscriber 2 alone. Any other number fails and leaves the output
    // untouched.
    if (subscriber != 2)
        return KLIB_E_FAIL_S32;
    *out = dirty.contains(address) ? 1 : 0;
    // Asking uses up the mark: a dirty address answers 1 once and then 0 until a test marks it
    // again. The method is const, hence the cast, which requires that the object itself is not
    // declared const.
    const_cast<FakeRackMemory*>(this)->dirty.remove(address);
    return 0;
}

const MemAddrInfo* FakeRackMemory::getAddrInfo(const QString&) const
{
    return nullptr;
}

u32 RecordingParameterCallback::onParameterChanged(u8 session, u32 index, u32 x, u32 y)
{
    changed.push_back(Call{session, index, x, y});
    return 0;
}

// The call is logged before the answer, which the test chooses through dirtyResult.
u32 RecordingParameterCallback::onFoundDirty(u8 session, u32 index, u32 x, u32 y)
{
    dirty.push_back(Call{session, index, x, y});
    return dirtyResult;
}

u32 RecordingParameterCallback::onFoundDirtyWithTarget(u8 session, u32 index, u32 x, u32 y)
{
    // Both kinds of dirty report land in the same list with the same answer.
    return onFoundDirty(session, index, x, y);
}

u32 RecordingParameterCallback::onSnapshotChanged(u32, SSChangeReason)
{
    return 0;
}
