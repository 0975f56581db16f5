// The memory facade: construction, and the recovery of a root, which only this kind offers.
#include "MMS/mms_Field.h"

namespace MMS {

Field::Field(IEventFlagTrigger* trigger, IMutex* mutex, ISharedMemory* nodes, ISharedMemory* values,
             ISharedMemory* lists)
    : LockedField<Base>(mutex, trigger, nodes, values, lists)
{
}

// The core goes without locks: nobody may use a memory that is being deleted.
Field::~Field() {}

u32 Field::recoveryRoot(const char* root, const sharedRootInfo& info, u8 mode)
{
    const MutexLock lock(m_mutex, MutexLock::BOTH);
    return m_core.recoveryRoot(root, info, mode);
}

} // namespace MMS
