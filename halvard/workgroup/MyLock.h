#pragma once
// A recursive POSIX mutex: an adapter-list operation may call another one while holding it.
#include <pthread.h>

class MyLock {
public:
    MyLock();
    ~MyLock();
    MyLock(const MyLock&) = delete;
    MyLock& operator=(const MyLock&) = delete;

    int lock();
    int unlock();

private:
    pthread_mutexattr_t m_attributes;
    pthread_mutex_t m_mutex;
};

// Holds a MyLock for one scope.
class MyLockHolder {
public:
    explicit MyLockHolder(MyLock& lock) : m_lock(lock) { static_cast<void>(m_lock.lock()); }
    ~MyLockHolder() { static_cast<void>(m_lock.unlock()); }
    MyLockHolder(const MyLockHolder&) = delete;
    MyLockHolder& operator=(const MyLockHolder&) = delete;

private:
    MyLock& m_lock;
};
