// Semaphores: binary locks that start free, used by the system only as locks that one thread
// takes and releases.
#include "OSWRAP/oswrap_table.h"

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

// Sets up a semaphore record; createRecord marks it created. Its lock stays as it is.
auto semaphoreSetUp(const T_OSWRAP_CSEM* create)
{
    return [create](SemaphoreRecord& semaphore) {
        copyName(semaphore.name, create->name);
        return OSWRAP_E_OK;
    };
}

// Takes or releases the lock of an id. The locks live as long as the layer, so the operation
// runs with the module lock released: a take may block.
OSWRAP_ER onSemaphoreLock(OSWRAP_ID id, int (*operation)(pthread_mutex_t*))
{
    if (!isTableId(sSemaphore, id)) {
        return OSWRAP_E_ID;
    }
    pthread_mutex_t* mutex = nullptr;
    {
        ModuleLock lock;
        if (gl_isReady && sSemaphore[id].mutexReady) {
            mutex = &sSemaphore[id].mutex;
        }
    }
    if (!mutex) {
        return OSWRAP_E_STATE;
    }
    return operation(mutex) == 0 ? OSWRAP_E_OK : OSWRAP_E_SYS;
}

} // namespace

OSWRAP_ER oswrap_CreSem(OSWRAP_ID id, const T_OSWRAP_CSEM* create)
{
    if (!create) {
        return OSWRAP_E_ID;
    }
    return createAtId(sSemaphore, OSWRAP_MAX_CRE_OBJECT_ID, id, semaphoreSetUp(create));
}

OSWRAP_ER oswrap_AcreSem(OSWRAP_ID* id, const T_OSWRAP_CSEM* create)
{
    if (!id || !create) {
        return OSWRAP_E_ID;
    }
    OSWRAP_ER result = createAtFreeId(sSemaphore, OSWRAP_MAX_CRE_OBJECT_ID, id, semaphoreSetUp(create));
    if (result == OSWRAP_E_NOID) {
        klib_cfg_dbgbrk("OSWRAP/oswrap_api_base", 517);
    }
    return result;
}

OSWRAP_ER oswrap_DelSem(OSWRAP_ID id)
{
    return onCreatedRecord(sSemaphore, id, OSWRAP_E_STATE, [](SemaphoreRecord& semaphore) {
        semaphore.created = 0;
        semaphore.name[0] = '\0';
        return OSWRAP_E_OK;
    });
}

OSWRAP_ER oswrap_WaiSem(OSWRAP_ID id)
{
    return onSemaphoreLock(id, pthread_mutex_lock);
}

OSWRAP_ER oswrap_SigSem(OSWRAP_ID id)
{
    return onSemaphoreLock(id, pthread_mutex_unlock);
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
    return findByName(sSemaphore, id, name, OSWRAP_E_NONAME);
}
