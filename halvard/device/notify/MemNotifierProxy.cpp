#include "device/notify/MemNotifierProxy.h"

namespace {
constexpr s32 kFailure = static_cast<s32>(0x80000000u);
}

MemNotifierProxy::MemNotifierProxy(QObject* parent) : QObject(parent) {}

s32 MemNotifierProxy::registerObserver(QObject* observer, const char* slot, Qt::ConnectionType type)
{
    if (!observer || !slot)
        return kFailure;
    const QMetaObject::Connection made = QObject::connect(this, SIGNAL(paramChanged(QString)), observer, slot, type);
    return made ? 0 : kFailure;
}

s32 MemNotifierProxy::unregisterObserver(QObject* observer, const char* slot)
{
    if (!observer || !slot)
        return kFailure;
    return QObject::disconnect(this, SIGNAL(paramChanged(QString)), observer, slot) ? 0 : kFailure;
}

s32 MemNotifierProxy::activate(QString address)
{
    emit paramChanged(address);
    return 0;
}
