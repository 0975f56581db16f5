#pragma once
// The engine's network-interface selection through the host's conmon manager service. Not built
// yet: set-up, start and clean-up succeed, it never reports itself initialised, and every other
// call answers 0x80000004 (not ready).
#include "KLIB/ktypes.h"
#include "env/zup_env.h"
#include "fwupdate/nfu/src/nfa/nfa_api.h"

[[nodiscard]] u32 nfa_cmm_setup(zup_env* env);
[[nodiscard]] u32 nfa_cmm_start();
u32 nfa_cmm_clean();
int nfa_cmm_is_initialized();
[[nodiscard]] u32 nfa_cmm_get_iface_list(tag_nfa_param_etherif_list_t* list);
[[nodiscard]] u32 nfa_cmm_get_current_iface(tag_nfa_param_etherif_t* out);
[[nodiscard]] u32 nfa_cmm_set_iface(const tag_nfa_param_etherif_t* interface_info, u16 request_id);
[[nodiscard]] u32 nfa_cmm_lock_iface(u32 lock);
u32 nfa_cmm_test_print_info();
