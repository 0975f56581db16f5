#include "fwupdate/nfu/src/nfa/nfa_cmm.h"

#include "fwupdate/nfu/src/nfa/nfa_debug.h"

u32 nfa_cmm_setup(zup_env* env)
{
    NFA_ASSERT(env);
    return 0;
}

u32 nfa_cmm_start()
{
    return 0;
}

u32 nfa_cmm_clean()
{
    return 0;
}

int nfa_cmm_is_initialized()
{
    return 0;
}

u32 nfa_cmm_get_iface_list(tag_nfa_param_etherif_list_t* list)
{
    return list == nullptr ? NFA_E_PARAM : NFA_E_NOT_READY;
}

u32 nfa_cmm_get_current_iface(tag_nfa_param_etherif_t* out)
{
    return out == nullptr ? NFA_E_PARAM : NFA_E_NOT_READY;
}

u32 nfa_cmm_set_iface(const tag_nfa_param_etherif_t* interface_info, u16)
{
    return interface_info == nullptr ? NFA_E_PARAM : NFA_E_NOT_READY;
}

u32 nfa_cmm_lock_iface(u32)
{
    return NFA_E_NOT_READY;
}

u32 nfa_cmm_test_print_info()
{
    return 0;
}
