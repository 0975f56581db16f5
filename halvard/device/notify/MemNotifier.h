#pragma once
// The observers of one rack's parameters: a proxy per key "<address>/<context>", made on first
// registration and kept until the notifier goes. Safe to call from any thread; observers are
// normally connected queued so that they never run inside the notifier's lock.
#include "KLIB/ktypes.h"

#include <QObject>
#include <QString>
#include <map>
#include <mutex>

class MemNotifierProxy;

class MemNotifier : public QObject {
    Q_OBJECT
public:
    explicit MemNotifier(QObject* parent = nullptr);
    ~MemNotifier() override;

    [[nodiscard]] s32 registerObserver(const QString& address, QObject* observer, u32 context, const char* slot,
                                       Qt::ConnectionType type);
    [[nodiscard]] s32 unregisterObserver(const QString& address, QObject* observer, u32 context, const char* slot);
    // Always 0.
    s32 notify(const QString& address, u32 context);
    void clear();

    static QString keyOf(const QString& address, u32 context);

private:
    std::recursive_mutex m_mutex;
    std::map<QString, MemNotifierProxy*> m_proxies;
};
