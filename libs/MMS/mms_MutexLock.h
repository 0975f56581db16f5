#pragma once
// Lock guard over a field's IMutex: bit 0 the control lock, bit 1 the parameter lock. The
// control lock is taken first and released last. A null mutex takes nothing.
#include "MMS/mms_IMutex.h"

namespace MMS {

class MutexLock {
public:
    enum : u8 { NONE = 0x00, CONTROL = 0x01, PARAMETER = 0x02, BOTH = CONTROL | PARAMETER };
    MutexLock(IMutex* mutex, u8 flags);
    virtual ~MutexLock();
    MutexLock(const MutexLock&) = delete;
    MutexLock& operator=(const MutexLock&) = delete;

private:
    IMutex* m_mutex;
    u8 m_flags;
};

} // namespace MMS
