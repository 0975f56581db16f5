/*
 * Sends each parameter operation to the accessor whose root name equals the address's function,
 * and returns that accessor's status. Roots enter through bindRoot. A write passes setParam,
 * setParamDirect and setParamDirectMMS in that order, and subclasses add their rules by overriding
 * the first two. In the other direction, slotMemChanged starts the scans, whose findings come back
 * through mmsNotifyChanged and leave as address text through the MemNotifier. The accessor map is
 * shared by all of this and guarded by m_mutex.
 */
#include "device/memory/HMemObject.h"

#include "device/memory/MMSAccessor.h"
#include "device/memory/MMSArchiver.h"
#include "device/memory/MemAddressParser.h"
#include "device/notify/MemNotifier.h"
#include "KLIB/klib_status.h"

#include <new>

namespace {
constexpr u32 kUserSubscriber = 1;

inline u32 lengthOf(const std::string& text)
{
    return static_cast<u32>(text.size());
}
inline u32 countOf(const MemAddrInfo& address)
{
    return static_cast<u32>(address.indices.size());
}
} // namespace

HMemObject::HMemObject(QObject* parent, MMSArchiver* archive) : QObject(parent), m_archive(archive) {}

HMemObject::~HMemObject()
{
    // The accessors are created without a QObject parent, so Qt would not delete them.
    removeMMSMap();
}

s32 HMemObject::setMemNotifier(MemNotifier* notifier)
{
    // The notifier is borrowed and never deleted here, so it must outlive its use by the scans;
    // null turns notifications into failures.
    m_notifier = notifier;
    return 0;
}

s32 HMemObject::setParam(const MemAddrInfo& address, const KVariant& value, u32 context)
{
    return setParamDirect(address, value, context);
}

s32 HMemObject::setParamDirect(const MemAddrInfo& address, const KVariant& value, u32 context)
{
    return setParamDirectMMS(address, value, context);
}

s32 HMemObject::setParamDirectMMS(const MemAddrInfo& address, const KVariant& value, u32 context)
{
    MMSAccessor* accessor = getMMS(address.function.c_str());
    if (!accessor)
        return KLIB_E_FAIL_S32;
    return accessor->setPrm(value, address.path.c_str(), lengthOf(address.path), address.indices.data(),
                            countOf(address), 0, context);
}

MMSAccessor* HMemObject::getMMS(const char* root)
{
    if (!root)
        return nullptr;
    // The lock covers the lookup alone. The accessor is used after it is released, so removeMMSMap
    // must not run while an operation is still using one.
    std::lock_guard<std::mutex> hold(m_mutex);
    const auto found = m_accessors.find(QString::fromUtf8(root));
    return found == m_accessors.end() ? nullptr : found->second;
}

s32 HMemObject::getParam(const MemAddrInfo& address, KVariant& out)
{
    MMSAccessor* accessor = getMMS(address.function.c_str());
    if (!accessor)
        return KLIB_E_FAIL_S32;
    return accessor->getPrm(&out, nullptr, address.path.c_str(), lengthOf(address.path), address.indices.data(),
                            countOf(address));
}

s32 HMemObject::getParamMin(const MemAddrInfo& address, KVariant& out)
{
    MMSAccessor* accessor = getMMS(address.function.c_str());
    // Limits and defaults are asked for by path without indices, so one answer serves every
    // channel.
    return accessor ? accessor->getPrmMin(&out, address.path.c_str(), lengthOf(address.path)) : KLIB_E_FAIL_S32;
}

s32 HMemObject::getParamMax(const MemAddrInfo& address, KVariant& out)
{
    MMSAccessor* accessor = getMMS(address.function.c_str());
    return accessor ? accessor->getPrmMax(&out, address.path.c_str(), lengthOf(address.path)) : KLIB_E_FAIL_S32;
}

s32 HMemObject::getParamDefault(const MemAddrInfo& address, KVariant& out, bool alternative)
{
    return alternative ? getParamDefaultAlt(address, out) : getParamDefaultMMS(address, out);
}

s32 HMemObject::getParamDefaultMMS(const MemAddrInfo& address, KVariant& out)
{
    MMSAccessor* accessor = getMMS(address.function.c_str());
    return accessor ? accessor->getPrmDef(&out, address.path.c_str(), lengthOf(address.path)) : KLIB_E_FAIL_S32;
}

s32 HMemObject::getParamDefaultAlt(const MemAddrInfo&, KVariant&)
{
    // The base has no alternative defaults; a family that has some overrides this.
    return KLIB_E_FAIL_S32;
}

s32 HMemObject::importData(MMSFUNC::MBDFMMSFieldBlock&)
{
    return 0;
}

s32 HMemObject::exportData(u32, const QString&, MMSFUNC::MBDFMMSFieldBlock&)
{
    // Matches the block count of 0 below: a caller that goes by the count never asks for a block
    // here.
    return KLIB_E_FAIL_S32;
}

u32 HMemObject::getNumExportDataBlock()
{
    return 0;
}

s32 HMemObject::createMMSMap(MMSArchiver&)
{
    return 0;
}

s32 HMemObject::checkDirty(const MemAddrInfo& address, u8* out, u32 subscriber)
{
    MMSAccessor* accessor = getMMS(address.function.c_str());
    if (!accessor)
        return KLIB_E_FAIL_S32;
    return accessor->checkDirty(out, address.path.c_str(), lengthOf(address.path), address.indices.data(),
                                countOf(address), subscriber);
}

s32 HMemObject::mmsNotifyChanged(const char* root, const char* path, const u32* indices, u32 count, u32 subscriber)
{
    if (!m_notifier)
        return KLIB_E_FAIL_S32;
    QString text;
    // A path that does not fit its indices leaves the text empty, which nobody observes.
    (void)MemAddressParser::constructStrAddr(root, path, indices, count, text);
    // When the call comes from slotMemChanged, m_mutex is held. The notifier must not call
    // straight back into getMMS or a value operation on this thread, since std::mutex is not
    // recursive.
    m_notifier->notify(text, subscriber);
    return 0;
}

void HMemObject::slotMemChanged()
{
    // Keeps bindRoot and removeMMSMap from changing the map during the walk.
    std::lock_guard<std::mutex> hold(m_mutex);
    for (auto& entry : m_accessors)
        entry.second->update();
}

s32 HMemObject::removeMMSMap()
{
    std::lock_guard<std::mutex> hold(m_mutex);
    // The map holds plain pointers, so clearing it alone would free no accessor.
    for (auto& entry : m_accessors)
        delete entry.second;
    m_accessors.clear();
    return 0;
}

MMSAccessor* HMemObject::bindRoot(MMSArchiver& archive, const char* root)
{
    MMS::IField* field = archive.getMMS(QString::fromUtf8(root));
    if (!field)
        return nullptr;
    MMSAccessor* accessor = new (std::nothrow) MMSAccessor(nullptr, field, root, kUserSubscriber);
    if (!accessor)
        return nullptr;
    // The sink is set before the accessor enters the map, so a scan never meets one without it.
    accessor->setMemNotifier(this);
    std::lock_guard<std::mutex> hold(m_mutex);
    const auto placed = m_accessors.emplace(QString::fromUtf8(root), accessor);
    // Binding "Backup" twice keeps the first accessor: emplace leaves the old entry, the new
    // object is deleted, and the caller gets the one already in use.
    if (!placed.second)
        delete accessor;
    return placed.first->second;
}
