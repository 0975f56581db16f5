#pragma once
// The engine's device browsing (slot 0 of the engine loop while it runs). Engine thread only;
// internal results (nfa_debug.h). After the duration the browse stays started but is no longer
// processed: the next start stops it first.
#include "KLIB/ktypes.h"
#include "env/zup_env.h"

[[nodiscard]] u32 nfa_browse_setup(zup_env* env);
u32 nfa_browse_clean();
// Browses on count (at most 2) interface indexes for duration seconds (negative: no limit) and
// answers the device-list request with request_id when the duration is over.
[[nodiscard]] u32 nfa_browse_start(s16 count, const s32* interface_indexes, u16 request_id, s16 duration);
