// Event flags: a 32-bit pattern per flag, one waiter, woken through the flag's pipe.
#include "OSWRAP/oswrap_table.h"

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

// Sets up a flag record; createRecord marks it created.
auto flagSetUp(const T_OSWRAP_CFLG* create)
{
    return [create](EventFlagRecord& flag) {
        return openFlag(flag, create->attribute, create->initialPattern, create->name);
    };
}

// Runs `use` on a created flag under the module lock.
template <typename Use>
OSWRAP_ER onCreatedFlag(OSWRAP_ID id, Use use)
{
    return onCreatedRecord(sEventFlag, id, OSWRAP_E_STATE, use);
}

// Sets and clears bits, then wakes the waiter.
OSWRAP_ER changeFlag(OSWRAP_ID id, u32 orBits, u32 andMask)
{
    return onCreatedFlag(id, [orBits, andMask](EventFlagRecord& flag) {
        flag.pattern = (flag.pattern | orBits) & andMask;
        return flag.pipe.signal() ? OSWRAP_E_OK : OSWRAP_E_SYS;
    });
}

} // namespace

OSWRAP_ER oswrap_CreFlg(OSWRAP_ID id, const T_OSWRAP_CFLG* create)
{
    if (!create) {
        return OSWRAP_E_ID;
    }
    return createAtId(sEventFlag, OSWRAP_MAX_CRE_OBJECT_ID, id, flagSetUp(create));
}

OSWRAP_ER oswrap_AcreFlg(OSWRAP_ID* id, const T_OSWRAP_CFLG* create)
{
    if (!id || !create) {
        return OSWRAP_E_ID;
    }
    return createAtFreeId(sEventFlag, OSWRAP_MAX_CRE_OBJECT_ID, id, flagSetUp(create));
}

OSWRAP_ER oswrap_DelFlg(OSWRAP_ID id)
{
    return onCreatedFlag(id, [](EventFlagRecord& flag) { return closeFlag(flag) ? OSWRAP_E_OK : OSWRAP_E_SYS; });
}

OSWRAP_ER oswrap_SetFlg(OSWRAP_ID id, u32 bits)
{
    return changeFlag(id, bits, 0xFFFFFFFFu);
}

OSWRAP_ER oswrap_ClrFlg(OSWRAP_ID id, u32 mask)
{
    return changeFlag(id, 0, mask);
}

OSWRAP_ER oswrap_PolFlg(u32* bits, OSWRAP_ID id, u32 pattern, u32 mode)
{
    if (!bits) {
        return OSWRAP_E_ID;
    }
    return onCreatedFlag(id, [bits, pattern, mode](EventFlagRecord& flag) {
        if (flagSatisfied(flag.pattern, pattern, mode, false)) {
            takePattern(flag, bits);
            return OSWRAP_E_OK;
        }
        *bits = 0;
        return OSWRAP_E_TMOUT;
    });
}

OSWRAP_ER oswrap_TwaiFlg(u32* bits, OSWRAP_ID id, u32 pattern, u32 mode, s32 timeoutMs)
{
    if (!bits || !isTableId(sEventFlag, id)) {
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
        OSWRAP_ER waited = waitOnPipe(lock, flag.pipe, deadline, true);
        if (waited != OSWRAP_E_OK) {
            return waited;
        }
    }
}

OSWRAP_ER oswrap_WaiFlg(u32* bits, OSWRAP_ID id, u32 pattern, u32 mode)
{
    return oswrap_TwaiFlg(bits, id, pattern, mode, OSWRAP_TIMEOUT_FOREVER);
}

OSWRAP_ER oswrap_SetFlgFromISR(OSWRAP_ID id, u32)
{
    return isTableId(sEventFlag, id) ? OSWRAP_E_NOSPT : OSWRAP_E_ID;
}

OSWRAP_ER oswrap_ClrFlgFromISR(OSWRAP_ID id, u32)
{
    return isTableId(sEventFlag, id) ? OSWRAP_E_NOSPT : OSWRAP_E_ID;
}

OSWRAP_ER oswrap_VinqFlg(OSWRAP_ID* id, const char* name)
{
    return findByName(sEventFlag, id, name, OSWRAP_E_NONAME);
}
