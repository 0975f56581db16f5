#pragma once
// The engine's network-interface selection through the host's conmon manager service ("zav"):
// the host interface list, the current network-audio interface, its change and its lock. Engine
// thread only; internal results (nfa_debug.h), 0x80000004 before the client is initialised.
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
// 1 when the lock is already as asked, 0 when the request went out.
[[nodiscard]] u32 nfa_cmm_lock_iface(u32 lock);
// A configuration request awaits its answer, or the service is making a change: a lock or unlock
// asked now would be refused or judged on a state that is about to change.
bool nfa_cmm_is_busy();
u32 nfa_cmm_test_print_info();
