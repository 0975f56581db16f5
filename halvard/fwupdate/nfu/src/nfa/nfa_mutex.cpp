/*
 * Hands out binary locks by pairing table slots with task-layer semaphores. Creating a lock puts a
 * semaphore id in the first free slot, and take and release read the id back through the slot's
 * address. The slot lock is held only while creating and closing, so a wait for a semaphore does
 * not hold up the table. NfaMutexHold ties a take and its release to a scope.
 */
#include "fwupdate/nfu/src/nfa/nfa_mutex.h"

#include "OSWRAP/oswrap.h"
#include "fwupdate/nfu/src/nfa/nfa_debug.h"

#include <mutex>

namespace {

// 0 marks a free slot; static storage starts them all free.
u16 semList[NFA_MUTEX_SLOTS];
// The slots change while the engine starts and ends; a lock keeps two callers from taking one.
std::mutex m_slot_lock;

const char* const kSemaphoreNames[NFA_MUTEX_SLOTS] = {"sem1", "sem2", "sem3", "sem4", "sem5",
                                                      "sem6", "sem7", "sem8", "sem9", "sem10"};

} // namespace

NFA_MUTEX nfa_mutex_create()
{
    std::lock_guard<std::mutex> hold(m_slot_lock);
    for (int slot = 0; slot < NFA_MUTEX_SLOTS; ++slot) {
        if (semList[slot] != 0) {
            continue;
        }
        T_OSWRAP_CSEM create{0, 0, 1, kSemaphoreNames[slot]};
        OSWRAP_ID id = 0;
        // A failure ends the search at once: this slot stays free and later ones are not tried.
        if (oswrap_AcreSem(&id, &create) != OSWRAP_E_OK) {
            nfa_debug_printf(stderr, "[MUTEX ][ERROR]create mutex failed, error_code=??\n");
            return nullptr;
        }
        semList[slot] = id;
        return &semList[slot];
    }
    return nullptr;
}

u32 nfa_mutex_close(NFA_MUTEX mutex)
{
    if (mutex == nullptr) {
        return 0;
    }
    std::lock_guard<std::mutex> hold(m_slot_lock);
    u16 id = *mutex;
    // The slot is cleared only after the deletion succeeds, so a semaphore that could not be
    // deleted keeps its slot.
    if (oswrap_DelSem(id) != OSWRAP_E_OK) {
        nfa_debug_printf(stderr, "[MUTEX ][ERROR]close mutex failed, hdl=%d, error_code=??\n", id);
        return NFA_E_MUTEX;
    }
    for (u16& slot : semList) {
        if (slot == id) {
            slot = 0;
            break;
        }
    }
    return 0;
}

u32 nfa_mutex_take(NFA_MUTEX mutex)
{
    if (mutex == nullptr) {
        return NFA_E_VALUE;
    }
    if (oswrap_WaiSem(*mutex) != OSWRAP_E_OK) {
        nfa_debug_printf(stderr, "[MUTEX ][ERROR]take mutex failed, semId=%d\n", *mutex);
        return NFA_E_MUTEX;
    }
    return 0;
}

u32 nfa_mutex_release(NFA_MUTEX mutex)
{
    if (mutex == nullptr) {
        return NFA_E_VALUE;
    }
    if (oswrap_SigSem(*mutex) != OSWRAP_E_OK) {
        nfa_debug_printf(stderr, "[MUTEX ][ERROR]release mutex failed, semId=%d\n", *mutex);
        return NFA_E_MUTEX;
    }
    return 0;
}

NfaMutexHold::NfaMutexHold(NFA_MUTEX mutex) : m_mutex(mutex), m_result(nfa_mutex_take(mutex)) {}

// Releases only what the constructor took; signalling after a failed take would give back a lock
// this scope does not hold.
NfaMutexHold::~NfaMutexHold()
{
    if (m_result == 0) {
        // A give-back failure is reported by the release itself; nothing more can be done here.
        (void)nfa_mutex_release(m_mutex);
    }
}
