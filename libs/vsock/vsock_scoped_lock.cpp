/*
 * Makes a named semaphore on first use; the id is checked again under the mutex so that callers
 * racing here create only one.
 */
#include "vsock/vsock_scoped_lock.h"

OSWRAP_ER VsockNamedSemaphore::ensure()
{
    if (id_.load() != 0)
        return OSWRAP_E_OK;
    std::lock_guard<std::mutex> guard(creation_);
    if (id_.load() != 0)
        return OSWRAP_E_OK;
    T_OSWRAP_CSEM create{};
    create.initialCount = 1;
    create.name = name_;
    OSWRAP_ID created = 0;
    const OSWRAP_ER status = oswrap_AcreSem(&created, &create);
    // On failure the id stays 0, so the next call tries again.
    if (status == OSWRAP_E_OK)
        id_.store(created);
    return status;
}
