#pragma once
// Turns the SCP addresses and values stored in older XML project files into memory addresses
// and values of the Tarn family.
#include "KLIB/kvariant.h"

#include <QString>

namespace Tarn {

class ScpConverter {
public:
    ScpConverter() {}
    virtual ~ScpConverter() {}

    // 0 when the SCP address is known (the memory address is empty for values that are not
    // carried into the memory), KLIB_E_FAIL otherwise. x is the channel; y is not used.
    [[nodiscard]] static s32 scpAddrToUiAddr(QString scpAddress, u32 x, u32 y, KVariant scpValue, QString& memAddress,
                                             KVariant& memValue);
};

} // namespace Tarn
