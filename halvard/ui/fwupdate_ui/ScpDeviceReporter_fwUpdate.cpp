/*
 * Files what a rack reports about itself in the connection's key/value store and reads it back for
 * the readiness check. Both report callbacks go through report(), which writes to the sink under
 * the matching table row's key; getDeviceStatus() reads the same sink by that key, and
 * isServerReady() builds on it. No value is kept here, so setIDevInfo() must come before the first
 * report: without a sink, reports are dropped and lookups fail.
 */
#include "ui/fwupdate_ui/ScpDeviceReporter_fwUpdate.h"

#include "device/scpbridge/ScpDeviceText.h"
#include "device/scpfamily/ScpFamilyTables.h"

#include "KLIB/klib_status.h"

#include <cstring>

ScpDeviceReporter_fwUpdate::ScpDeviceReporter_fwUpdate() : m_sink(nullptr) {}

ScpDeviceReporter_fwUpdate::~ScpDeviceReporter_fwUpdate() {}

u32 ScpDeviceReporter_fwUpdate::setIDevInfo(IScpDeviceInfo* sink)
{
    m_sink = sink;
    return 0;
}

u32 ScpDeviceReporter_fwUpdate::report(const SCP::KString& value, const SCP::KString& key) const
{
    // The value is filed under the row's own spelling, not the rack's: a row keyed "error" takes a
    // reported "ERROR" as "error", which the case-sensitive lookup in getDeviceStatus() can then
    // find.
    for (u32 i = 0; i < kDevInfoRowCount; ++i) {
        const ScpDevInfoRow& row = kDevInfoRows[i];
        if (!key.compare(row.item, KLIB::kCompareIgnoreCase))
            continue;
        const std::string text = scpDeviceText(value);
        if (m_sink != nullptr)
            m_sink->setDeviceInfo(QString::fromLatin1(row.item),
                                  QString::fromLatin1(text.data(), static_cast<int>(text.size())));
    }
    return KLIB_E_FAIL;
}

u32 ScpDeviceReporter_fwUpdate::reportDeviceInfo(u8, const SCP::KString& value, const SCP::KString& key) const
{
    return report(value, key);
}

u32 ScpDeviceReporter_fwUpdate::reportDeviceStatus(u8, const SCP::KString& value, const SCP::KString& key) const
{
    return report(value, key);
}

u32 ScpDeviceReporter_fwUpdate::changeDeviceMode(u8, const SCP::KString&) const
{
    return KLIB_E_FAIL;
}

u32 ScpDeviceReporter_fwUpdate::runEvent(u8, const SCP::KString&, const SCP::KString&) const
{
    return 0;
}

s32 ScpDeviceReporter_fwUpdate::getDeviceStatus(const char* key, KVariant& out) const
{
    if (key == nullptr)
        return KLIB_E_FAIL_S32;
    for (u32 i = 0; i < kDevInfoRowCount; ++i) {
        const ScpDevInfoRow& row = kDevInfoRows[i];
        if (std::strcmp(row.item, key) != 0)
            continue;
        if (m_sink == nullptr)
            return KLIB_E_FAIL_S32;
        QString text;
        // ScpDevice_fwUpdate's store answers 0 for a key not yet reported and leaves text
        // untouched, so success here can carry an empty string.
        const s32 result = m_sink->getDeviceInfo(QString::fromLatin1(row.item), text);
        if (result < 0)
            return result;
        const QByteArray bytes = text.toLatin1();
        (void)out.setString(bytes.constData(),
                            static_cast<u32>(bytes.size())); // device texts are short: refused only without memory
        return result;
    }
    return KLIB_E_FAIL_S32;
}

s32 ScpDeviceReporter_fwUpdate::resetDevInfo()
{
    return 0;
}

bool ScpDeviceReporter_fwUpdate::isServerReady() const
{
    // An error status not yet reported reads as empty text and counts as not ready; onNegotiated()
    // then stops the client and disconnects instead of associating.
    KVariant error;
    if (getDeviceStatus("error", error) < 0)
        return false;
    const char* text = error.toString();
    return text != nullptr && QString::fromLatin1(text).compare(QLatin1String("nothing"), Qt::CaseInsensitive) == 0;
}

const ScpDevInfoRow* ScpDeviceReporter_fwUpdate::getCommAddrInfo(u32 index) const
{
    return index < kDevInfoRowCount ? &kDevInfoRows[index] : nullptr;
}

u32 ScpDeviceReporter_fwUpdate::getNumAddr() const
{
    return kDevInfoRowCount;
}
