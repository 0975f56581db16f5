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
    return address + QLatin1Char('/') + QString::number(context);
}

s32 MemNotifier::registerObserver(const QString& address, QObject* observer, u32 context, const char* slot,
                                  Qt::ConnectionType type)
{
    std::lock_guard<std::recursive_mutex> hold(m_mutex);
    const QString key = keyOf(address, context);
    auto found = m_proxies.find(key);
    if (found == m_proxies.end()) {
        MemNotifierProxy* proxy = new (std::nothrow) MemNotifierProxy();
        if (!proxy)
            return KLIB_E_FAIL_S32;
        found = m_proxies.emplace(key, proxy).first;
    }
    return found->second->registerObserver(observer, slot, type);
}

s32 MemNotifier::unregisterObserver(const QString& address, QObject* observer, u32 context, const char* slot)
{
    std::lock_guard<std::recursive_mutex> hold(m_mutex);
    const auto found = m_proxies.find(keyOf(address, context));
    if (found == m_proxies.end())
        return KLIB_E_FAIL_S32;
    return found->second->unregisterObserver(observer, slot);
}

s32 MemNotifier::notify(const QString& address, u32 context)
{
    std::lock_guard<std::recursive_mutex> hold(m_mutex);
    const auto found = m_proxies.find(keyOf(address, context));
    if (found != m_proxies.end())
        found->second->activate(address);
    return 0;
}

void MemNotifier::clear()
{
    std::lock_guard<std::recursive_mutex> hold(m_mutex);
    for (auto& entry : m_proxies)
        delete entry.second;
    m_proxies.clear();
}
