// The flash path of the control-and-monitoring part. Not built yet: every call answers
// 0x80000004 (not ready).
#include "fwupdate/nfu/src/nfa/nfa_conmon.h"

#include "fwupdate/nfu/src/nfa/nfa_debug.h"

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
