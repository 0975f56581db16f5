#pragma once
// The engine's device browsing. Not built yet: set-up and clean-up succeed, a browse cannot
// start (0x80000004, not ready).
#include "KLIB/ktypes.h"
#include "env/zup_env.h"

[[nodiscard]] u32 nfa_browse_setup(zup_env* env);
u32 nfa_browse_clean();
// Browses on count (at most 2) interface indexes for duration seconds (negative: no limit) and
// answers the device-list request with request_id when the duration is over.
[[nodiscard]] u32 nfa_browse_start(s16 count, const s32* interface_indexes, u16 request_id, s16 duration);
