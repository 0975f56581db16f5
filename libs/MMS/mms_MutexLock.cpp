/*
 * Holds the locks chosen by a flag mask for the lifetime of an object, so an early return in the
 * guarded scope still releases them.
 */
#include "MMS/mms_MutexLock.h"

#include "KLIB/klib_cfg.h"

namespace MMS {

MutexLock::MutexLock(IMutex* mutex, u8 flags) : m_mutex(mutex), m_flags(flags)
{
    if (m_mutex == nullptr) {
        return;
    }
    if ((m_flags & CONTROL) != 0) {
        KLIB_CHECK_LOCK(m_mutex->ctrlLock());
    }
    if ((m_flags & PARAMETER) != 0) {
        KLIB_CHECK_LOCK(m_mutex->prmLock());
    }
}

MutexLock::~MutexLock()
{
    if (m_mutex == nullptr) {
        return;
    }
    // The same mask as in the constructor is tested in reverse order.
    if ((m_flags & PARAMETER) != 0) {
        KLIB_CHECK_LOCK(m_mutex->prmUnlock());
    }
    if ((m_flags & CONTROL) != 0) {
        KLIB_CHECK_LOCK(m_mutex->ctrlUnlock());
    }
}

} // namespace MMS
