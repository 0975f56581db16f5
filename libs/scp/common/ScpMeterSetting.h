#pragma once
// One meter subscription of a session: which meter, how often, and until when.
#include "scp/common/ScpTimer.h"

#include "KLIB/ktypes.h"

namespace SCP {

class ScpMeterSetting {
public:
    static const u32 kFreeIndex = 0xFFFFFFFF;
    // Every start request renews a subscription for this long.
    static const u32 kLifetimeMs = 10000;

    // A free setting, both timers stopped.
    ScpMeterSetting();
    // For an index other than kFreeIndex: stores both, starts the lifetime and the interval.
    ScpMeterSetting(u32 index, u32 interval);

    u32 index;
    u32 interval;
    ScpTimer intervalTimer;
    ScpTimer lifetimeTimer;
};

} // namespace SCP
