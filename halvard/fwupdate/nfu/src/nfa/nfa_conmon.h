#pragma once
// The engine's control-and-monitoring exchange and flash path. Not built yet: set-up, start and
// clean-up succeed, it never reports itself initialised, and every other call answers 0x80000004
// (not ready).
#include "KLIB/ktypes.h"
#include "env/zup_env.h"
#include "fwupdate/nfu/src/nfa/nfa_api.h"

[[nodiscard]] u32 nfa_conmon_setup(zup_env* env);
[[nodiscard]] u32 nfa_conmon_start();
u32 nfa_conmon_clean();
int nfa_conmon_is_initialized();
[[nodiscard]] u32 nfa_conmon_stop_query_all();
[[nodiscard]] u32 nfa_conmon_get_interface_indexes(s16* count, s32 indexes[2]);
[[nodiscard]] u32 nfa_conmon_start_update(const char* device_name, u16 request_id);
[[nodiscard]] u32 nfa_conmon_get_update_status(const char* device_name, tag_nfa_param_update_status_t* status,
                                               s16* result);
[[nodiscard]] u32 nfa_conmon_reboot(const char* device_name, u16 mode, u16 request_id);
