/*
 * Keeps the texts a rack reports about itself in the device memory, one item per row. A report
 * finds its row with findRow, then writeValue narrows the text and stores it at the row's memory
 * address; getDeviceStatus goes the other way, from item name to stored value. Both lookups reach
 * the rows through the virtual getNumAddr and getCommAddrInfo, so a subclass supplies a table
 * without touching them. setup has to bind a device first, as reports and reads fail until then.
 */
#include "device/scpbridge/ScpDeviceReporter_Hlvd.h"

#include "device/rackinterface/IHDev.h"
#include "device/scpbridge/ScpDeviceText.h"
#include "KLIB/klib_status.h"

#include <cstring>

ScpDeviceReporter_Hlvd::ScpDeviceReporter_Hlvd() : m_dev(nullptr), m_context(0) {}

ScpDeviceReporter_Hlvd::~ScpDeviceReporter_Hlvd() {}

s32 ScpDeviceReporter_Hlvd::setup(IHDev* dev, u32 context)
{
    m_dev = dev;
    m_context = context;
    return 0;
}

// A linear search in which a true result from compare means a match. A null row is skipped, so a
// gap in a subclass's table does not end the search.
const ScpDevInfoRow* ScpDeviceReporter_Hlvd::findRow(const SCP::KString& tag, bool ignoreCase) const
{
    const u32 count = getNumAddr();
    for (u32 i = 0; i < count; ++i) {
        const ScpDevInfoRow* row = getCommAddrInfo(i);
        if (row != nullptr && tag.compare(row->item, ignoreCase ? KLIB::kCompareIgnoreCase : KLIB::kCompareExact))
            return row;
    }
    return nullptr;
}

// strcmp needs a non-null item: getDeviceStatus checks its argument before calling, and
// changeDeviceMode passes a literal.
const ScpDevInfoRow* ScpDeviceReporter_Hlvd::findRow(const char* item) const
{
    const u32 count = getNumAddr();
    for (u32 i = 0; i < count; ++i) {
        const ScpDevInfoRow* row = getCommAddrInfo(i);
        if (row != nullptr && std::strcmp(row->item, item) == 0)
            return row;
    }
    return nullptr;
}

u32 ScpDeviceReporter_Hlvd::writeValue(const ScpDevInfoRow* row, const SCP::KString& value) const
{
    // Testing row here lets callers hand over findRow's result unchecked; an unknown tag ends as
    // KLIB_E_FAIL.
    if (m_dev == nullptr || row == nullptr)
        return KLIB_E_FAIL;
    const std::string text = scpDeviceText(value);
    KVariant variant;
    // An SCP text is shorter than a variant's limit: only a failed allocation refuses it.
    (void)variant.setString(text.c_str(), static_cast<u32>(text.size()));
    return m_dev->setParam(QString::fromLatin1(row->memAddress), variant, m_context) < 0 ? KLIB_E_FAIL : 0;
}

u32 ScpDeviceReporter_Hlvd::reportDeviceInfo(u8, const SCP::KString& value, const SCP::KString& tag) const
{
    if (m_dev == nullptr)
        return KLIB_E_FAIL;
    return writeValue(findRow(tag, true), value);
}

u32 ScpDeviceReporter_Hlvd::reportDeviceStatus(u8, const SCP::KString& value, const SCP::KString& tag) const
{
    if (m_dev == nullptr)
        return KLIB_E_FAIL;
    return writeValue(findRow(tag, true), value);
}

u32 ScpDeviceReporter_Hlvd::changeDeviceMode(u8, const SCP::KString& mode) const
{
    if (m_dev == nullptr)
        return KLIB_E_FAIL;
    return writeValue(findRow("devmode"), mode);
}

u32 ScpDeviceReporter_Hlvd::runEvent(u8, const SCP::KString&, const SCP::KString&) const
{
    // An event is accepted and dropped, with success even before setup.
    return 0;
}

s32 ScpDeviceReporter_Hlvd::getDeviceStatus(const char* item, KVariant& out) const
{
    if (m_dev == nullptr || item == nullptr || getNumAddr() == 0)
        return static_cast<s32>(KLIB_E_FAIL);
    const ScpDevInfoRow* row = findRow(item);
    if (row == nullptr)
        return static_cast<s32>(KLIB_E_FAIL);
    // The status of getParam goes back unchanged, whereas writeValue folds a negative status into
    // KLIB_E_FAIL.
    return m_dev->getParam(QString::fromLatin1(row->memAddress), out);
}

s32 ScpDeviceReporter_Hlvd::resetDevInfo()
{
    return static_cast<s32>(KLIB_E_FAIL);
}

bool ScpDeviceReporter_Hlvd::isServerReady() const
{
    return false;
}

const ScpDevInfoRow* ScpDeviceReporter_Hlvd::getCommAddrInfo(u32) const
{
    return nullptr;
}

u32 ScpDeviceReporter_Hlvd::getNumAddr() const
{
    return 0;
}
