/*
 * Builds a subscription either free, with no timer started, or live, with lifetime and interval
 * both counting from construction.
 */
#include "scp/common/ScpMeterSetting.h"

namespace SCP {

ScpMeterSetting::ScpMeterSetting() : index(kFreeIndex), interval(0) {}

ScpMeterSetting::ScpMeterSetting(u32 meterIndex, u32 meterInterval) : index(kFreeIndex), interval(0)
{
    // No timer may run under the free index.
    if (meterIndex == kFreeIndex)
        return;
    index = meterIndex;
    interval = meterInterval;
    lifetimeTimer.start(kLifetimeMs);
    if (!intervalTimer.isActive())
        intervalTimer.start(meterInterval);
}

} // namespace SCP
