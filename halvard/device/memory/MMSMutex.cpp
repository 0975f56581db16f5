/*
 * Wraps two independent recursive mutexes behind status codes. A thread must unlock as often as it
 * locked before another thread can take the same lock.
 */
#include "device/memory/MMSMutex.h"
#include "KLIB/klib_status.h"

MMSMutex::MMSMutex() = default;
MMSMutex::~MMSMutex() = default;

u32 MMSMutex::prmLock()
{
    m_prmMutex.lock();
    return 0;
}

u32 MMSMutex::prmUnlock()
{
    m_prmMutex.unlock();
    return 0;
}

u32 MMSMutex::prmTryLock()
{
    return m_prmMutex.try_lock() ? 0 : KLIB_E_FAIL;
}

u32 MMSMutex::ctrlLock()
{
    m_ctrlMutex.lock();
    return 0;
}

u32 MMSMutex::ctrlUnlock()
{
    m_ctrlMutex.unlock();
    return 0;
}

u32 MMSMutex::ctrlTryLock()
{
    return m_ctrlMutex.try_lock() ? 0 : KLIB_E_FAIL;
}
