#pragma once
// One signal source per observed address and context: every observer of that key is connected
// to its paramChanged(QString).
#include "device/notify/TypedSlot.h"

#include "KLIB/ktypes.h"

#include <QObject>
#include <QString>

class MemNotifierProxy : public QObject {
    Q_OBJECT
signals:
    void paramChanged(QString address);

public:
    // An observer's slot for paramChanged, named by a pointer to member.
    using Slot = TypedSlot<MemNotifierProxy, &MemNotifierProxy::paramChanged>;

    explicit MemNotifierProxy(QObject* parent = nullptr);

    [[nodiscard]] s32 registerObserver(QObject* observer, const char* slot, Qt::ConnectionType type);
    [[nodiscard]] s32 unregisterObserver(QObject* observer, const char* slot);
    [[nodiscard]] s32 registerObserver(const Slot& slot, Qt::ConnectionType type);
    [[nodiscard]] s32 unregisterObserver(const Slot& slot);
    // Always 0.
    s32 activate(QString address);
};

using ParamSlot = MemNotifierProxy::Slot;
