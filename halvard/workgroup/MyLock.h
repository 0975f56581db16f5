#pragma once
// A recursive POSIX mutex: an adapter-list operation may call another one while holding it.
#include "KLIB/klib_cfg.h"
#include "KLIB/klib_status.h"

#include <pthread.h>

class MyLock {
public:
    MyLock();
    ~MyLock();
    MyLock(const MyLock&) = delete;
    MyLock& operator=(const MyLock&) = delete;

    // 0, or the pthread error number.
    [[nodiscard]] int lock();
    [[nodiscard]] int unlock();

private:
    pthread_mutexattr_t m_attributes;
    pthread_mutex_t m_mutex;
};

// Holds a MyLock for one scope.
class MyLockHolder {
public:
    // A recursive mutex fails only when misused (released by another thread): report and abort.
    explicit MyLockHolder(MyLock& lock) : m_lock(lock) { KLIB_CHECK_LOCK(m_lock.lock() == 0 ? KLIB_OK : KLIB_E_FAIL); }
    ~MyLockHolder() { KLIB_CHECK_LOCK(m_lock.unlock() == 0 ? KLIB_OK : KLIB_E_FAIL); }
    MyLockHolder(const MyLockHolder&) = delete;
    MyLockHolder& operator=(const MyLockHolder&) = delete;

private:
    MyLock& m_lock;
};
