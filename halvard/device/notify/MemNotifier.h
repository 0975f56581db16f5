#pragma once
// The observers of one rack's parameters: a proxy per key "<address>/<context>", made on first
// registration and kept until the notifier goes. Safe to call from any thread; observers are
// normally connected queued so that they never run inside the notifier's lock.
#include "device/notify/MemNotifierProxy.h"

#include "KLIB/ktypes.h"

#include <QObject>
#include <QString>
#include <map>
#include <mutex>

class MemNotifier : public QObject {
    Q_OBJECT
public:
    explicit MemNotifier(QObject* parent = nullptr);
    ~MemNotifier() override;

    [[nodiscard]] s32 registerObserver(const QString& address, QObject* observer, u32 context, const char* slot,
                                       Qt::ConnectionType type);
    [[nodiscard]] s32 unregisterObserver(const QString& address, QObject* observer, u32 context, const char* slot);
    // The same with the slot named by a pointer to member.
    template <typename Observer, typename Slot, IfTypedSlot<Slot> = 0>
    [[nodiscard]] s32 registerObserver(const QString& address, Observer* observer, u32 context, Slot slot,
                                       Qt::ConnectionType type)
    {
        return registerObserver(address, context, ParamSlot(observer, slot), type);
    }
    template <typename Observer, typename Slot, IfTypedSlot<Slot> = 0>
    [[nodiscard]] s32 unregisterObserver(const QString& address, Observer* observer, u32 context, Slot slot)
    {
        return unregisterObserver(address, context, ParamSlot(observer, slot));
    }
    [[nodiscard]] s32 registerObserver(const QString& address, u32 context, const ParamSlot& slot,
                                       Qt::ConnectionType type);
    [[nodiscard]] s32 unregisterObserver(const QString& address, u32 context, const ParamSlot& slot);
    // Always 0.
    s32 notify(const QString& address, u32 context);
    void clear();

    static QString keyOf(const QString& address, u32 context);

private:
    // The key's proxy, made when asked for and missing; null when there is none. Under m_mutex.
    MemNotifierProxy* proxyOf(const QString& address, u32 context, bool make);

    std::recursive_mutex m_mutex;
    std::map<QString, MemNotifierProxy*> m_proxies;
};
