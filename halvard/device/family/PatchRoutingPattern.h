#pragma once
// The seven fixed routing patterns of the slot rack (model type 5). Each holds 128 sources, entry
// r for destination r (0-63 the four card slots of 16 channels, 64-127 the network channels), and
// then the end mark kPatternEnd. Pattern 1 is also the rack's default user patch.
#include "KLIB/ktypes.h"

namespace PatchRoutingPattern {

constexpr int kEntries = 128;
constexpr s32 kPatternEnd = 128;

extern const s32 (&pattern_1)[kEntries + 1];
extern const s32 (&pattern_2)[kEntries + 1];
extern const s32 (&pattern_3)[kEntries + 1];
extern const s32 (&pattern_4)[kEntries + 1];
extern const s32 (&pattern_5)[kEntries + 1];
extern const s32 (&pattern_6)[kEntries + 1];
extern const s32 (&pattern_7)[kEntries + 1];

} // namespace PatchRoutingPattern
