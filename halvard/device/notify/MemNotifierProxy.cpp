/*
 * Connects observers to one signal and emits it on activate, each reached by the connection type
 * given at its registration.
 */
#include "device/notify/MemNotifierProxy.h"
#include "KLIB/klib_status.h"

namespace {
}

MemNotifierProxy::MemNotifierProxy(QObject* parent) : QObject(parent) {}

s32 MemNotifierProxy::registerObserver(QObject* observer, const char* slot, Qt::ConnectionType type)
{
    if (!observer || !slot)
        return KLIB_E_FAIL_S32;
    // Registering the same pair twice makes two connections, hence two calls per change, unless
    // type includes Qt::UniqueConnection.
    const QMetaObject::Connection made = QObject::connect(this, SIGNAL(paramChanged(QString)), observer, slot, type);
    return made ? 0 : KLIB_E_FAIL_S32;
}

s32 MemNotifierProxy::unregisterObserver(QObject* observer, const char* slot)
{
    if (!observer || !slot)
        return KLIB_E_FAIL_S32;
    // Breaks every connection between the signal and this slot, so one call also undoes a double
    // registration.
    return QObject::disconnect(this, SIGNAL(paramChanged(QString)), observer, slot) ? 0 : KLIB_E_FAIL_S32;
}

s32 MemNotifierProxy::registerObserver(const Slot& slot, Qt::ConnectionType type)
{
    return slot.connect(*this, type) ? 0 : KLIB_E_FAIL_S32;
}

s32 MemNotifierProxy::unregisterObserver(const Slot& slot)
{
    return slot.disconnect(*this) ? 0 : KLIB_E_FAIL_S32;
}

s32 MemNotifierProxy::activate(QString address)
{
    emit paramChanged(address);
    return 0;
}
