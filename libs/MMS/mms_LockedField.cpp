// The copy between memories, and every other operation under the lock its entry names, for both
// cores.
#include "MMS/mms_LockedField.h"

#include "MMS/mms_LinkBase.h"
#include "MMS/mms_Wrappers.h"

namespace MMS {

// Holds the source's locks for the whole copy; the destination's are taken inside by copyDstPrm.
template <class Core>
u32 LockedField<Core>::copyPrm(const char* srcRoot, IField* dst, const char* dstRoot, u8 mode, u32 subscribeId)
{
    const MutexLock lock(m_mutex, MutexLock::BOTH);
    return _copyPrm(srcRoot, dst, dstRoot, mode, subscribeId);
}

// Expects the source's locks to be held. The source core fills a shared-root record, and the
// destination then applies it under its own locks.
template <class Core>
u32 LockedField<Core>::_copyPrm(const char* srcRoot, IField* dst, const char* dstRoot, u8 mode, u32 subscribeId)
{
    // Only a memory of the same kind takes a shared-root record under its own locks.
    LockedField* destination = dynamic_cast<LockedField*>(dst);
    // The cast gives null for a null dst as well as for a memory with another core.
    if (destination == nullptr) {
        return MMS_ERR_ARGUMENT;
    }
    sharedRootInfo info;
    const u32 status = m_core.copyPrm(&info, srcRoot);
    if (klib_failed(status)) {
        return status;
    }
    return destination->copyDstPrm(dstRoot, info, mode, subscribeId);
}

// Copies between two roots of one memory. It calls the core's copyDstPrm directly because this
// memory's locks are already held.
template <class Core>
u32 LockedField<Core>::copyPrm(const char* srcRoot, const char* dstRoot, u8 mode, u32 subscribeId)
{
    const MutexLock lock(m_mutex, MutexLock::BOTH);
    // Equal names, or two nulls, would make a root its own source. A single null name is passed on
    // to the core.
    if ((srcRoot == nullptr && dstRoot == nullptr) ||
        (srcRoot != nullptr && dstRoot != nullptr && mmsStrncmp(srcRoot, dstRoot, MMS_NAME_SIZE) == 0)) {
        return MMS_ERR_ARGUMENT;
    }
    sharedRootInfo info;
    const u32 status = m_core.copyPrm(&info, srcRoot);
    if (klib_failed(status)) {
        return status;
    }
    return m_core.copyDstPrm(dstRoot, info, mode, subscribeId);
}

// Destination side of a copy between memories, entered from _copyPrm while the source's locks are
// held.
template <class Core>
u32 LockedField<Core>::copyDstPrm(const char* root, const sharedRootInfo& info, u8 mode, u32 subscribeId)
{
    const MutexLock lock(m_mutex, MutexLock::BOTH);
    return m_core.copyDstPrm(root, info, mode, subscribeId);
}

template <class Core>
IEventFlagTrigger* LockedField<Core>::getEventTrigger()
{
    return m_core.getEventTrigger();
}

// Returns the owner's mutex without locking; it may be null.
template <class Core>
IMutex* LockedField<Core>::getMutex()
{
    return m_mutex;
}

// Every status operation: the core's call under the lock its entry names.
#define MMS_LOCKED_FORWARD(lock, name, parameters, arguments)                                                          \
    template <class Core>                                                                                              \
    u32 LockedField<Core>::name parameters                                                                             \
    {                                                                                                                  \
        const MutexLock held(m_mutex, MutexLock::lock);                                                                \
        return m_core.name arguments;                                                                                  \
    }
// Expands to one method per entry of the operation list. The guard is called held because lock is
// a macro parameter and would be replaced.
MMS_FIELD_OPERATIONS(MMS_LOCKED_FORWARD)
#undef MMS_LOCKED_FORWARD

template class LockedField<Base>;
// The method bodies exist only in this source, so another core needs its own instantiation line
// here or it will not link.
template class LockedField<LinkBase>;

} // namespace MMS
