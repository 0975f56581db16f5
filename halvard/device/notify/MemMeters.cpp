/*
 * Keeps meters by name and passes each call to the meter found, or to every meter for peak hold,
 * reset and read-out. A meter is added by create, is never replaced and lives until the store is
 * destroyed. Since the mutex is recursive, an observer that notify calls directly may call back
 * into the store on the same thread without deadlock.
 */
#include "device/notify/MemMeters.h"

#include "device/notify/MemMeter.h"
#include "KLIB/klib_status.h"

#include <new>

namespace {
}

MemMeters::MemMeters(QObject* parent) : QObject(parent) {}

MemMeters::~MemMeters()
{
    // The guard is released at the end of this body, before m_mutex itself is destroyed.
    std::lock_guard<std::recursive_mutex> hold(m_mutex);
    for (auto& entry : m_meters)
        delete entry.second;
    m_meters.clear();
}

MemMeter* MemMeters::meter(const QString& name) const
{
    // Takes no lock itself: its callers hold m_mutex, which also covers their use of the pointer
    // returned.
    const auto found = m_meters.find(name);
    return found == m_meters.end() ? nullptr : found->second;
}

s32 MemMeters::create(const char* name, u32 count)
{
    if (!name)
        return KLIB_E_FAIL_S32;
    std::lock_guard<std::recursive_mutex> hold(m_mutex);
    const QString key = QString::fromUtf8(name);
    // A second create under the same name fails and leaves the first meter with its observers.
    if (m_meters.count(key))
        return KLIB_E_FAIL_S32;
    // Made without a parent, so the destructor above has to delete it.
    MemMeter* made = new (std::nothrow) MemMeter(count);
    if (!made)
        return KLIB_E_FAIL_S32;
    m_meters.emplace(key, made);
    return 0;
}

s32 MemMeters::setData(const char* name, const u8* bytes, u32 count)
{
    if (!name || !bytes)
        return KLIB_E_FAIL_S32;
    std::lock_guard<std::recursive_mutex> hold(m_mutex);
    MemMeter* found = meter(QString::fromUtf8(name));
    return found ? found->setData(bytes, count) : KLIB_E_FAIL_S32;
}

s32 MemMeters::registerObserver(const QString& name, u32 channel, QObject* observer, const char* slot)
{
    std::lock_guard<std::recursive_mutex> hold(m_mutex);
    MemMeter* found = meter(name);
    return found ? found->registerObserver(channel, observer, slot) : KLIB_E_FAIL_S32;
}

s32 MemMeters::unregisterObserver(const QString& name, u32 channel, QObject* observer, const char* slot)
{
    std::lock_guard<std::recursive_mutex> hold(m_mutex);
    MemMeter* found = meter(name);
    return found ? found->unregisterObserver(channel, observer, slot) : KLIB_E_FAIL_S32;
}

s32 MemMeters::registerObserver(const QString& name, u32 channel, const MeterSlot& slot)
{
    std::lock_guard<std::recursive_mutex> hold(m_mutex);
    MemMeter* found = meter(name);
    return found ? found->registerObserver(channel, slot) : KLIB_E_FAIL_S32;
}

s32 MemMeters::unregisterObserver(const QString& name, u32 channel, const MeterSlot& slot)
{
    std::lock_guard<std::recursive_mutex> hold(m_mutex);
    MemMeter* found = meter(name);
    return found ? found->unregisterObserver(channel, slot) : KLIB_E_FAIL_S32;
}

s32 MemMeters::setPeakhold(bool on)
{
    std::lock_guard<std::recursive_mutex> hold(m_mutex);
    // Reaches the meters that exist now; one created later starts with peak hold off.
    for (auto& entry : m_meters)
        entry.second->setPeakhold(on);
    return 0;
}

s32 MemMeters::reset()
{
    std::lock_guard<std::recursive_mutex> hold(m_mutex);
    for (auto& entry : m_meters)
        entry.second->reset();
    return 0;
}

u32 MemMeters::getNumData(const char* name)
{
    if (!name)
        return 0;
    std::lock_guard<std::recursive_mutex> hold(m_mutex);
    MemMeter* found = meter(QString::fromUtf8(name));
    // An unknown name answers 0, the same as a meter of no channels.
    return found ? found->getNumData() : 0;
}

s32 MemMeters::notify()
{
    std::lock_guard<std::recursive_mutex> hold(m_mutex);
    for (auto& entry : m_meters)
        entry.second->notify();
    return 0;
}
