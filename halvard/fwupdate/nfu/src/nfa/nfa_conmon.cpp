#include "fwupdate/nfu/src/nfa/nfa_conmon.h"

#include "fwupdate/nfu/src/nfa/nfa_debug.h"

u32 nfa_conmon_setup(zup_env* env)
{
    NFA_ASSERT(env);
    return 0;
}

u32 nfa_conmon_start()
{
    return 0;
}

u32 nfa_conmon_clean()
{
    return 0;
}

int nfa_conmon_is_initialized()
{
    return 0;
}

u32 nfa_conmon_stop_query_all()
{
    return 0;
}

u32 nfa_conmon_get_interface_indexes(s16* count, s32*)
{
    return count == nullptr ? NFA_E_PARAM : NFA_E_NOT_READY;
}

u32 nfa_conmon_start_update(const char*, u16)
{
    return NFA_E_NOT_READY;
}

u32 nfa_conmon_get_update_status(const char*, tag_nfa_param_update_status_t*, s16*)
{
    return NFA_E_NOT_READY;
}

u32 nfa_conmon_reboot(const char*, u16, u16)
{
    return NFA_E_NOT_READY;
}
