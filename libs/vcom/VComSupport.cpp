/*
 * Turns the OSWRAP task and semaphore calls into the u32 statuses of the socket objects.
 * VComSemaphore builds on them: id 0 marks a semaphore that was not made, and enter and leave
 * refuse it.
 */
#include "vcom/VComSupport.h"

#include "KLIB/klib_cfg.h"
#include "OSWRAP/oswrap.h"
#include "KLIB/klib_status.h"

namespace VCOM {

u32 VComGetTaskId(u16* id)
{
    OSWRAP_ID task = 0;
    const u32 status = oswrap_GetTskId(&task);
    if (id != nullptr)
        *id = task;
    return status;
}

u32 VComACreSem(u16* id, const char* name)
{
    if (id == nullptr)
        return KLIB_E_FAIL;
    T_OSWRAP_CSEM create{};
    // One count is free at the start, so the first enter passes and a second waits for leave.
    create.initialCount = 1;
    create.name = name;
    OSWRAP_ID created = 0;
    // A refused create still returns 0; only the id 0 tells the caller.
    if (oswrap_AcreSem(&created, &create) != OSWRAP_E_OK)
        created = 0;
    *id = created;
    return 0;
}

u32 VComWaiSem(u16 id)
{
    KLIB_CHECK_LOCK(oswrap_WaiSem(id));
    return 0;
}

u32 VComSigSem(u16 id)
{
    KLIB_CHECK_LOCK(oswrap_SigSem(id));
    return 0;
}

u32 VComDebugOutput(const char*, ...)
{
    return 0;
}

VComSemaphore::VComSemaphore(const char* name)
{
    VComACreSem(&m_id, name);
}

u32 VComSemaphore::enter()
{
    if (!created())
        return KLIB_E_FAIL;
    VComWaiSem(m_id);
    return 0;
}

u32 VComSemaphore::leave()
{
    if (!created())
        return KLIB_E_FAIL;
    VComSigSem(m_id);
    return 0;
}

} // namespace VCOM
