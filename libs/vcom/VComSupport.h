#pragma once
// Task ids, locks and the trace hook of the socket objects.
#include "KLIB/klib_cfg.h"
#include "KLIB/ktypes.h"
#include "vsock/vsock_scoped_lock.h"

namespace VCOM {

// What oswrap_GetTskId answers; *id is 0 for a thread that is no task.
[[nodiscard]] u32 VComGetTaskId(u16* id);
// A lock that starts free. VCOM_E_FAIL for a NULL id, else 0 (*id stays 0 when the lock could not
// be made).
u32 VComACreSem(u16* id, const char* name);
// Take and give the lock; a failure is reported through the hooks and aborts. 0.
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
    [[nodiscard]] u32 enter();
    [[nodiscard]] u32 leave();

private:
    u16 m_id = 0;
};

// The critical section of an object (its enterCriticalSection and leaveCriticalSection), held
// for a scope.
template <class Owner>
struct VComCriticalSection {
    Owner* owner;
    // A lock that cannot be taken or given back is a programming error.
    void lock() const { KLIB_CHECK_LOCK(owner->enterCriticalSection()); }
    void unlock() const { KLIB_CHECK_LOCK(owner->leaveCriticalSection()); }
};

template <class Owner>
class VComLock : public VsockScopedLock<VComCriticalSection<Owner>> {
public:
    explicit VComLock(Owner& owner) : VsockScopedLock<VComCriticalSection<Owner>>({&owner}) {}
};

} // namespace VCOM
