#pragma once
// Task ids, locks and the trace hook of the socket objects.
#include "KLIB/ktypes.h"
#include "vsock/vsock_scoped_lock.h"

namespace VCOM {

// What oswrap_GetTskId answers; *id is 0 for a thread that is no task.
u32 VComGetTaskId(u16* id);
// A lock that starts free. VCOM_E_FAIL for a NULL id, else 0 (*id stays 0 when the lock could not
// be made).
u32 VComACreSem(u16* id, const char* name);
u32 VComWaiSem(u16 id);
u32 VComSigSem(u16 id);
// The trace hook: its texts are discarded.
u32 VComDebugOutput(const char* format, ...);

// A lock that starts free, made with its name when its owner is constructed. enter and leave
// answer VCOM_E_FAIL when it could not be made.
class VComSemaphore {
public:
    explicit VComSemaphore(const char* name);
    VComSemaphore(const VComSemaphore&) = delete;
    VComSemaphore& operator=(const VComSemaphore&) = delete;
    bool created() const { return m_id != 0; }
    u32 enter();
    u32 leave();

private:
    u16 m_id = 0;
};

// The critical section of an object (its enterCriticalSection and leaveCriticalSection), held
// for a scope.
template <class Owner>
struct VComCriticalSection {
    Owner* owner;
    void lock() const { owner->enterCriticalSection(); }
    void unlock() const { owner->leaveCriticalSection(); }
};

template <class Owner>
class VComLock : public VsockScopedLock<VComCriticalSection<Owner>> {
public:
    explicit VComLock(Owner& owner) : VsockScopedLock<VComCriticalSection<Owner>>({&owner}) {}
};

} // namespace VCOM
