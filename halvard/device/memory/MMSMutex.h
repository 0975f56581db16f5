#pragma once
// The two locks of one archive's parameter memories. Both are recursive, so a trigger or plugin
// that calls back into the same memory on the same thread does not block.
#include "MMS/mms_IMutex.h"

#include <mutex>

class MMSMutex : public MMS::IMutex {
public:
    MMSMutex();
    ~MMSMutex() override;

    u32 prmLock() override;
    u32 prmUnlock() override;
    // 0 when taken at once (also by the holding thread), KLIB_E_FAIL while another thread holds it.
    u32 prmTryLock() override;
    u32 ctrlLock() override;
    u32 ctrlUnlock() override;
    u32 ctrlTryLock() override;

private:
    std::recursive_mutex m_prmMutex;
    std::recursive_mutex m_ctrlMutex;
};
