/*
 * Gives the rack families a shared table of device items and decides from the stored texts whether
 * a rack is ready. The base class's lookups run over this table through getNumAddr and
 * getCommAddrInfo, and readItem builds on them to fetch an item as text. Tarn adds a run mode test
 * on top of the shared error test.
 */
#include "device/scpfamily/ScpFamilyDeviceReporters.h"

#include "device/rackinterface/IHDev.h"
#include "device/scpfamily/ScpFamilyTables.h"
#include "KLIB/klib_status.h"

s32 ScpDeviceReporter_Family::resetDevInfo()
{
    IHDev* dev = memory();
    if (dev == nullptr)
        return KLIB_E_FAIL_S32;
    for (u32 i = 0; i < kDevInfoRowCount; ++i) {
        const QString address = QString::fromLatin1(kDevInfoRows[i].memAddress);
        KVariant value;
        const s32 result = dev->getParamDefault(address, value, false);
        // An item without a default is cleared to empty text, so nothing from an earlier
        // connection stays in it. Other failures skip the item and leave its value alone.
        if (result == IHDev::kNoValue)
            (void)value.setString("", 0); // refused only without memory
        else if (result < 0)
            continue;
        // a value the memory refuses keeps the one it has; the next report writes again
        (void)dev->setParam(address, value, context());
    }
    return 0;
}

bool ScpDeviceReporter_Family::readItem(const char* item, QString& text) const
{
    KVariant value;
    if (getDeviceStatus(item, value) < 0)
        return false;
    const char* stored = value.toString();
    text = QString::fromLatin1(stored != nullptr ? stored : "");
    return true;
}

bool ScpDeviceReporter_Family::isServerReady() const
{
    QString error;
    // An item that cannot be read counts as not ready, and case is ignored, so "Nothing" passes.
    return readItem("error", error) && error.compare(QLatin1String("nothing"), Qt::CaseInsensitive) == 0;
}

const ScpDevInfoRow* ScpDeviceReporter_Family::getCommAddrInfo(u32 index) const
{
    return index < kDevInfoRowCount ? &kDevInfoRows[index] : nullptr;
}

u32 ScpDeviceReporter_Family::getNumAddr() const
{
    return kDevInfoRowCount;
}

bool ScpDeviceReporter_Tarn::isServerReady() const
{
    if (!ScpDeviceReporter_Family::isServerReady())
        return false;
    QString runMode;
    if (!readItem("runmode", runMode))
        return false;
    // Just the first six characters are compared with "normal", so "Normal-2" passes; "emergency"
    // has to match as a whole, so "emergency2" does not.
    return runMode.left(6).compare(QLatin1String("normal"), Qt::CaseInsensitive) == 0 ||
           runMode.compare(QLatin1String("emergency"), Qt::CaseInsensitive) == 0;
}
