#include "fwupdate/nfu/src/nfa/nfa_browse.h"

#include "fwupdate/nfu/src/nfa/nfa_debug.h"

u32 nfa_browse_setup(zup_env* env)
{
    NFA_ASSERT(env);
    return 0;
}

u32 nfa_browse_clean()
{
    return 0;
}

u32 nfa_browse_start(s16, const s32*, u16, s16)
{
    return NFA_E_NOT_READY;
}
