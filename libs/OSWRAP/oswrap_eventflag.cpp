// Event flags: a 32-bit pattern per flag, one waiter, woken through the flag's pipe.
#include "OSWRAP/oswrap_internal.h"

using namespace oswrap_detail;

namespace oswrap_detail {

EventFlagRecord sEventFlag[OSWRAP_MAX_OBJECT_ID + 1];

bool flagSatisfied(u32 flag, u32 pattern, u32 mode, bool terminateSatisfiesOr)
{
    if (mode & OSWRAP_WAIT_OR) {
        u32 wanted = terminateSatisfiesOr ? (pattern | OSWRAP_TERMINATE_BIT) : pattern;
        return (flag & wanted) != 0;
    }
    return (flag & pattern) == pattern;
}

OSWRAP_ER openFlag(EventFlagRecord& flag, u32 attribute, u32 pattern, const char* name)
{
    if (!flag.pipe.open()) {
        return OSWRAP_E_SYS;
    }
    flag.attribute = attribute;
    flag.pattern = pattern;
    copyName(flag.name, name);
    flag.created = 1;
    return OSWRAP_E_OK;
}

bool closeFlag(EventFlagRecord& flag)
{
    bool ok = flag.pipe.close();
    flag = EventFlagRecord();
    return ok;
}

void resetEventFlags()
{
    for (EventFlagRecord& flag : sEventFlag) {
        closeFlag(flag);
    }
}

} // namespace oswrap_detail

namespace {

bool validId(OSWRAP_ID id)
{
    return id >= 1 && id <= OSWRAP_MAX_OBJECT_ID;
}

// A satisfied wait or poll hands out the pattern and, with the clear attribute, empties the flag
// and takes back a wake-up byte that no longer stands for anything.
void takePattern(EventFlagRecord& flag, u32* bits)
{
    *bits = flag.pattern;
    if (flag.attribute & OSWRAP_FLAG_ATTR_CLEAR) {
        flag.pattern = 0;
        flag.pipe.consume();
    }
}

OSWRAP_ER createFlag(OSWRAP_ID id, const T_OSWRAP_CFLG* create)
{
    if (!gl_isReady) {
        return OSWRAP_E_STATE;
    }
    EventFlagRecord& flag = sEventFlag[id];
    if (flag.created) {
        return OSWRAP_E_STATE;
    }
    return openFlag(flag, create->attribute, create->initialPattern, create->name);
}

} // namespace

OSWRAP_ER oswrap_CreFlg(OSWRAP_ID id, const T_OSWRAP_CFLG* create)
{
    if (id < 1 || id > OSWRAP_MAX_CRE_OBJECT_ID || !create) {
        return OSWRAP_E_ID;
    }
    ModuleLock lock;
    return createFlag(id, create);
}

OSWRAP_ER oswrap_AcreFlg(OSWRAP_ID* id, const T_OSWRAP_CFLG* create)
{
    if (!id || !create) {
        return OSWRAP_E_ID;
    }
    *id = 0;
    ModuleLock lock;
    if (!gl_isReady) {
        return OSWRAP_E_STATE;
    }
    for (OSWRAP_ID candidate = OSWRAP_MAX_OBJECT_ID; candidate > OSWRAP_MAX_CRE_OBJECT_ID; --candidate) {
        if (!sEventFlag[candidate].created) {
            OSWRAP_ER result = createFlag(candidate, create);
            if (result == OSWRAP_E_OK) {
                *id = candidate;
            }
            return result;
        }
    }
    return OSWRAP_E_NOID;
}

OSWRAP_ER oswrap_DelFlg(OSWRAP_ID id)
{
    if (!validId(id)) {
        return OSWRAP_E_ID;
    }
    ModuleLock lock;
    EventFlagRecord& flag = sEventFlag[id];
    if (!flag.created) {
        return OSWRAP_E_STATE;
    }
    return closeFlag(flag) ? OSWRAP_E_OK : OSWRAP_E_SYS;
}

OSWRAP_ER oswrap_SetFlg(OSWRAP_ID id, u32 bits)
{
    if (!validId(id)) {
        return OSWRAP_E_ID;
    }
    ModuleLock lock;
    EventFlagRecord& flag = sEventFlag[id];
    if (!flag.created) {
        return OSWRAP_E_STATE;
    }
    flag.pattern |= bits;
    return flag.pipe.signal() ? OSWRAP_E_OK : OSWRAP_E_SYS;
}

OSWRAP_ER oswrap_ClrFlg(OSWRAP_ID id, u32 mask)
{
    if (!validId(id)) {
        return OSWRAP_E_ID;
    }
    ModuleLock lock;
    EventFlagRecord& flag = sEventFlag[id];
    if (!flag.created) {
        return OSWRAP_E_STATE;
    }
    flag.pattern &= mask;
    return flag.pipe.signal() ? OSWRAP_E_OK : OSWRAP_E_SYS;
}

OSWRAP_ER oswrap_PolFlg(u32* bits, OSWRAP_ID id, u32 pattern, u32 mode)
{
    if (!bits || !validId(id)) {
        return OSWRAP_E_ID;
    }
    ModuleLock lock;
    EventFlagRecord& flag = sEventFlag[id];
    if (!flag.created) {
        return OSWRAP_E_STATE;
    }
    if (flagSatisfied(flag.pattern, pattern, mode, false)) {
        takePattern(flag, bits);
        return OSWRAP_E_OK;
    }
    *bits = 0;
    return OSWRAP_E_TMOUT;
}

OSWRAP_ER oswrap_TwaiFlg(u32* bits, OSWRAP_ID id, u32 pattern, u32 mode, s32 timeoutMs)
{
    if (!bits || !validId(id)) {
        return OSWRAP_E_ID;
    }
    Deadline deadline(timeoutMs);
    ModuleLock lock;
    EventFlagRecord& flag = sEventFlag[id];
    for (;;) {
        if (!flag.created) {
            return OSWRAP_E_STATE;
        }
        // An OR wait is also ended by a termination request; an AND wait only by its own bits.
        if (flagSatisfied(flag.pattern, pattern, mode, true)) {
            takePattern(flag, bits);
            return OSWRAP_E_OK;
        }
        *bits = 0;
        if (timeoutMs == 0) {
            return OSWRAP_E_TMOUT;
        }
        WaitResult waited = waitOnPipe(lock, flag.pipe, deadline, true);
        if (waited == WaitResult::TimedOut) {
            return OSWRAP_E_TMOUT;
        }
        if (waited == WaitResult::Failed) {
            return OSWRAP_E_SYS;
        }
    }
}

OSWRAP_ER oswrap_WaiFlg(u32* bits, OSWRAP_ID id, u32 pattern, u32 mode)
{
    return oswrap_TwaiFlg(bits, id, pattern, mode, OSWRAP_TIMEOUT_FOREVER);
}

OSWRAP_ER oswrap_SetFlgFromISR(OSWRAP_ID id, u32)
{
    return validId(id) ? OSWRAP_E_NOSPT : OSWRAP_E_ID;
}

OSWRAP_ER oswrap_ClrFlgFromISR(OSWRAP_ID id, u32)
{
    return validId(id) ? OSWRAP_E_NOSPT : OSWRAP_E_ID;
}

OSWRAP_ER oswrap_VinqFlg(OSWRAP_ID* id, const char* name)
{
    if (!id || !name) {
        return OSWRAP_E_ID;
    }
    ModuleLock lock;
    for (OSWRAP_ID candidate = 1; candidate <= OSWRAP_MAX_OBJECT_ID; ++candidate) {
        if (sEventFlag[candidate].created && nameMatches(sEventFlag[candidate].name, name)) {
            *id = candidate;
            return OSWRAP_E_OK;
        }
    }
    return OSWRAP_E_NONAME;
}
