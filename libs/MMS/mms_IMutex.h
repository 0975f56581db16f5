#pragma once
// The two locks of a parameter memory, supplied by its owner. Both must be re-entrant for the
// thread that holds them. Each call returns 0; the try forms MMS_ERR_GENERIC while the lock is busy.
#include "KLIB/ktypes.h"

namespace MMS {

class IMutex {
public:
    [[nodiscard]] virtual u32 prmLock() = 0;
    [[nodiscard]] virtual u32 prmUnlock() = 0;
    [[nodiscard]] virtual u32 prmTryLock() = 0;
    [[nodiscard]] virtual u32 ctrlLock() = 0;
    [[nodiscard]] virtual u32 ctrlUnlock() = 0;
    [[nodiscard]] virtual u32 ctrlTryLock() = 0;
    virtual ~IMutex() {}
};

} // namespace MMS
