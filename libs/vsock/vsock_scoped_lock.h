#pragma once
// Scope-bound holding of the socket modules' locks, so that every way out of a scope releases
// what it took. Used by the socket layer and by the modules above it (socket objects, remote
// sockets) with their own lock handles.
#include "KLIB/klib_cfg.h"
#include "OSWRAP/oswrap.h"
#include "OSWRAP/oswrap_semaphore_hold.h"
#include "vsock/vsock_socket.h"

#include <atomic>
#include <mutex>

// Holds a lock from construction to the end of the scope. `Lockable` is a small copyable handle
// with lock() and unlock(). unlock() lets go early, before a call that must run without the
// lock; lock() takes it again.
template <class Lockable>
class VsockScopedLock {
public:
    explicit VsockScopedLock(Lockable lockable) : lockable_(lockable) { lock(); }
    ~VsockScopedLock()
    {
        if (held_)
            lockable_.unlock();
    }
    VsockScopedLock(const VsockScopedLock&) = delete;
    VsockScopedLock& operator=(const VsockScopedLock&) = delete;

    void lock()
    {
        lockable_.lock();
        held_ = true;
    }
    void unlock()
    {
        held_ = false;
        lockable_.unlock();
    }

private:
    Lockable lockable_;
    bool held_ = false;
};

// Lock number 0 of a socket table, through the table's lock function.
struct VsockTableLockable {
    T_VSOCK_SOCKET_MANAGE* manager;
    void lock() const { KLIB_CHECK_LOCK(static_cast<u32>(vsock_sockManageLock(manager, 0, 1))); }
    void unlock() const { KLIB_CHECK_LOCK(static_cast<u32>(vsock_sockManageLock(manager, 0, 0))); }
};

class VsockTableLock : public VsockScopedLock<VsockTableLockable> {
public:
    explicit VsockTableLock(T_VSOCK_SOCKET_MANAGE* manager) : VsockScopedLock({manager}) {}
};

// A task-layer semaphore used as a lock (held with OswrapSemaphoreHold), made under its name on
// first use (the task layer need not run yet when its owner is constructed) and kept for the life
// of the process.
class VsockNamedSemaphore {
public:
    explicit constexpr VsockNamedSemaphore(const char* name) : name_(name) {}
    VsockNamedSemaphore(const VsockNamedSemaphore&) = delete;
    VsockNamedSemaphore& operator=(const VsockNamedSemaphore&) = delete;

    // Makes it unless it exists: OSWRAP_E_OK, or the failure of the task layer.
    OSWRAP_ER ensure();
    // 0 while it has not been made.
    OSWRAP_ID id() const { return id_.load(); }

private:
    const char* name_;
    std::mutex creation_;
    std::atomic<OSWRAP_ID> id_{0};
};
