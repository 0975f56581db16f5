#pragma once
// Where the update-time device reporter keeps what a rack reports: values by key.
#include "KLIB/ktypes.h"

#include <QString>

class IScpDeviceInfo {
public:
    virtual ~IScpDeviceInfo() {}
    // Always 0.
    virtual s32 setDeviceInfo(const QString& key, const QString& value) = 0;
    // Leaves value as it was when the key was never reported.
    [[nodiscard]] virtual s32 getDeviceInfo(const QString& key, QString& value) = 0;
};
