// Semaphores: binary locks that start free, used by the system only as locks that one thread
// takes and releases.
#include "OSWRAP/oswrap_internal.h"

#include "KLIB/klib_cfg.h"

using namespace oswrap_detail;

namespace oswrap_detail {

SemaphoreRecord sSemaphore[OSWRAP_MAX_OBJECT_ID + 1];

void resetSemaphores(bool destroyLocks)
{
    for (SemaphoreRecord& semaphore : sSemaphore) {
        if (semaphore.mutexReady) {
            pthread_mutex_destroy(&semaphore.mutex);
            semaphore.mutexReady = false;
        }
        semaphore = SemaphoreRecord();
        if (!destroyLocks) {
            // Error-checking locks: taking one twice or releasing one not held is refused
            // instead of hanging the thread or corrupting the lock.
            pthread_mutexattr_t attributes;
            pthread_mutexattr_init(&attributes);
            pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_ERRORCHECK);
            semaphore.mutexReady = pthread_mutex_init(&semaphore.mutex, &attributes) == 0;
            pthread_mutexattr_destroy(&attributes);
        }
    }
}

} // namespace oswrap_detail

namespace {

bool validId(OSWRAP_ID id)
{
    return id >= 1 && id <= OSWRAP_MAX_OBJECT_ID;
}

OSWRAP_ER createSemaphore(OSWRAP_ID id, const T_OSWRAP_CSEM* create)
{
    if (!gl_isReady) {
        return OSWRAP_E_STATE;
    }
    SemaphoreRecord& semaphore = sSemaphore[id];
    if (semaphore.created) {
        return OSWRAP_E_STATE;
    }
    semaphore.initialCount = create->initialCount;
    copyName(semaphore.name, create->name);
    semaphore.created = 1;
    return OSWRAP_E_OK;
}

// The lock of an id, or null before oswrap_init; the locks themselves live as long as the layer.
pthread_mutex_t* semaphoreLock(OSWRAP_ID id)
{
    ModuleLock lock;
    if (!gl_isReady || !sSemaphore[id].mutexReady) {
        return nullptr;
    }
    return &sSemaphore[id].mutex;
}

} // namespace

OSWRAP_ER oswrap_CreSem(OSWRAP_ID id, const T_OSWRAP_CSEM* create)
{
    if (id < 1 || id > OSWRAP_MAX_CRE_OBJECT_ID || !create) {
        return OSWRAP_E_ID;
    }
    ModuleLock lock;
    return createSemaphore(id, create);
}

OSWRAP_ER oswrap_AcreSem(OSWRAP_ID* id, const T_OSWRAP_CSEM* create)
{
    if (!id || !create) {
        return OSWRAP_E_ID;
    }
    *id = 0;
    {
        ModuleLock lock;
        if (!gl_isReady) {
            return OSWRAP_E_STATE;
        }
        for (OSWRAP_ID candidate = OSWRAP_MAX_OBJECT_ID; candidate > OSWRAP_MAX_CRE_OBJECT_ID;
             --candidate) {
            if (!sSemaphore[candidate].created) {
                OSWRAP_ER result = createSemaphore(candidate, create);
                if (result == OSWRAP_E_OK) {
                    *id = candidate;
                }
                return result;
            }
        }
    }
    klib_cfg_dbgbrk("OSWRAP/oswrap_api_base", 517);
    return OSWRAP_E_NOID;
}

OSWRAP_ER oswrap_DelSem(OSWRAP_ID id)
{
    if (!validId(id)) {
        return OSWRAP_E_ID;
    }
    ModuleLock lock;
    SemaphoreRecord& semaphore = sSemaphore[id];
    if (!semaphore.created) {
        return OSWRAP_E_STATE;
    }
    semaphore.created = 0;
    semaphore.initialCount = 0;
    semaphore.name[0] = '\0';
    return OSWRAP_E_OK;
}

OSWRAP_ER oswrap_WaiSem(OSWRAP_ID id)
{
    if (!validId(id)) {
        return OSWRAP_E_ID;
    }
    pthread_mutex_t* mutex = semaphoreLock(id);
    if (!mutex) {
        return OSWRAP_E_STATE;
    }
    // Blocks with the module lock released.
    return pthread_mutex_lock(mutex) == 0 ? OSWRAP_E_OK : OSWRAP_E_SYS;
}

OSWRAP_ER oswrap_SigSem(OSWRAP_ID id)
{
    if (!validId(id)) {
        return OSWRAP_E_ID;
    }
    pthread_mutex_t* mutex = semaphoreLock(id);
    if (!mutex) {
        return OSWRAP_E_STATE;
    }
    return pthread_mutex_unlock(mutex) == 0 ? OSWRAP_E_OK : OSWRAP_E_SYS;
}

OSWRAP_ER oswrap_TwaiSem(OSWRAP_ID)
{
    return OSWRAP_E_NOSPT;
}

OSWRAP_ER oswrap_SigSemFromISR(OSWRAP_ID)
{
    return OSWRAP_E_NOSPT;
}

OSWRAP_ER oswrap_VinqSem(OSWRAP_ID* id, const char* name)
{
    if (!id || !name) {
        return OSWRAP_E_ID;
    }
    ModuleLock lock;
    for (OSWRAP_ID candidate = 1; candidate <= OSWRAP_MAX_OBJECT_ID; ++candidate) {
        if (sSemaphore[candidate].created && nameMatches(sSemaphore[candidate].name, name)) {
            *id = candidate;
            return OSWRAP_E_OK;
        }
    }
    return OSWRAP_E_NONAME;
}
