#pragma once
// One signal source per observed address and context: every observer of that key is connected
// to its paramChanged(QString).
#include "KLIB/ktypes.h"

#include <QObject>
#include <QString>

class MemNotifierProxy : public QObject {
    Q_OBJECT
public:
    explicit MemNotifierProxy(QObject* parent = nullptr);

    [[nodiscard]] s32 registerObserver(QObject* observer, const char* slot, Qt::ConnectionType type);
    [[nodiscard]] s32 unregisterObserver(QObject* observer, const char* slot);
    // Always 0.
    s32 activate(QString address);

signals:
    void paramChanged(QString address);
};
