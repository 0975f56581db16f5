/*
 * Finds the proxy for an address and context and lets it connect observers or emit to them.
 * Registration makes a missing proxy, while unregistering and notify only look one up. The address
 * is compared as text, so observers are reached only when notify is given the very spelling they
 * registered with.
 */
#include "device/notify/MemNotifier.h"

#include "device/notify/MemNotifierProxy.h"
#include "KLIB/klib_status.h"

#include <new>

namespace {
}

MemNotifier::MemNotifier(QObject* parent) : QObject(parent) {}

MemNotifier::~MemNotifier()
{
    clear();
}

QString MemNotifier::keyOf(const QString& address, u32 context)
{
    // Address "/A/b:0" in context 1 gives "/A/b:0/1", so the same address in another context has
    // its own observers.
    return address + QLatin1Char('/') + QString::number(context);
}

MemNotifierProxy* MemNotifier::proxyOf(const QString& address, u32 context, bool make)
{
    const QString key = keyOf(address, context);
    auto found = m_proxies.find(key);
    if (found != m_proxies.end())
        return found->second;
    // Keeps lookups for unobserved keys from adding proxies to the map.
    if (!make)
        return nullptr;
    MemNotifierProxy* proxy = new (std::nothrow) MemNotifierProxy();
    if (proxy)
        m_proxies.emplace(key, proxy);
    return proxy;
}

s32 MemNotifier::registerObserver(const QString& address, QObject* observer, u32 context, const char* slot,
                                  Qt::ConnectionType type)
{
    std::lock_guard<std::recursive_mutex> hold(m_mutex);
    MemNotifierProxy* proxy = proxyOf(address, context, true);
    return proxy ? proxy->registerObserver(observer, slot, type) : KLIB_E_FAIL_S32;
}

s32 MemNotifier::unregisterObserver(const QString& address, QObject* observer, u32 context, const char* slot)
{
    std::lock_guard<std::recursive_mutex> hold(m_mutex);
    MemNotifierProxy* proxy = proxyOf(address, context, false);
    return proxy ? proxy->unregisterObserver(observer, slot) : KLIB_E_FAIL_S32;
}

s32 MemNotifier::registerObserver(const QString& address, u32 context, const ParamSlot& slot, Qt::ConnectionType type)
{
    std::lock_guard<std::recursive_mutex> hold(m_mutex);
    MemNotifierProxy* proxy = proxyOf(address, context, true);
    return proxy ? proxy->registerObserver(slot, type) : KLIB_E_FAIL_S32;
}

s32 MemNotifier::unregisterObserver(const QString& address, u32 context, const ParamSlot& slot)
{
    std::lock_guard<std::recursive_mutex> hold(m_mutex);
    MemNotifierProxy* proxy = proxyOf(address, context, false);
    return proxy ? proxy->unregisterObserver(slot) : KLIB_E_FAIL_S32;
}

s32 MemNotifier::notify(const QString& address, u32 context)
{
    // Held during the emit, so an observer connected directly runs under this lock.
    std::lock_guard<std::recursive_mutex> hold(m_mutex);
    // A key with no proxy is no error: nobody has registered for it.
    if (MemNotifierProxy* proxy = proxyOf(address, context, false))
        proxy->activate(address);
    return 0;
}

void MemNotifier::clear()
{
    std::lock_guard<std::recursive_mutex> hold(m_mutex);
    // Deleting a proxy also ends its connections, so observers need not unregister first.
    for (auto& entry : m_proxies)
        delete entry.second;
    m_proxies.clear();
}
