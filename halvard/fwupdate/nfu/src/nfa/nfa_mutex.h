#pragma once
// The engine's mutexes: binary locks on task-layer semaphores, in a table of 10 slots ("sem1" to
// "sem10"). A handle is the address of its slot. They are not recursive: taking one twice on a
// thread fails (the task layer refuses it) instead of blocking for ever.
#include "KLIB/ktypes.h"

typedef u16* NFA_MUTEX;

const int NFA_MUTEX_SLOTS = 10;

// NULL when no slot is free or the semaphore cannot be made. The task layer must be running.
NFA_MUTEX nfa_mutex_create();
// NULL: 0. 0x80000014 when the semaphore cannot be deleted.
[[nodiscard]] u32 nfa_mutex_close(NFA_MUTEX mutex);
// 0; 0x80000006 for NULL; 0x80000014 when the semaphore cannot be taken or given back.
[[nodiscard]] u32 nfa_mutex_take(NFA_MUTEX mutex);
[[nodiscard]] u32 nfa_mutex_release(NFA_MUTEX mutex);

// Holds a mutex for a scope; ok() tells whether it was taken.
class NfaMutexHold {
public:
    explicit NfaMutexHold(NFA_MUTEX mutex);
    ~NfaMutexHold();
    NfaMutexHold(const NfaMutexHold&) = delete;
    NfaMutexHold& operator=(const NfaMutexHold&) = delete;

    bool ok() const { return m_result == 0; }
    u32 result() const { return m_result; }

private:
    NFA_MUTEX m_mutex;
    u32 m_result;
};
