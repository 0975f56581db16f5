/*
 * Maps the OS wrapper's timer calls on one record to 0 or KLIB_E_FAIL and to plain truth values.
 */
#include "scp/common/ScpTimer.h"

#include "OSWRAP/oswrap.h"
#include "KLIB/klib_status.h"

namespace SCP {

ScpTimer::ScpTimer() : m_timer{} {}

ScpTimer::~ScpTimer() {}

u32 ScpTimer::start(unsigned ms)
{
    return oswrap_svcStartOneshotTimerMs(&m_timer, ms) == OSWRAP_TIMER_OK ? 0 : KLIB_E_FAIL;
}

u32 ScpTimer::stop()
{
    return oswrap_svcStopTimerMs(&m_timer) == OSWRAP_TIMER_OK ? 0 : KLIB_E_FAIL;
}

bool ScpTimer::isExpired() const
{
    // Only the status for a reached time counts; a timer in any other state reads as not expired.
    return oswrap_svcCheckOneshotTimerMs(&m_timer) == OSWRAP_TIMER_TIME_REACHED;
}

bool ScpTimer::isActive() const
{
    return oswrap_svcIsActiveTimerMs(&m_timer) == OSWRAP_TIMER_OK;
}

u32 ScpGetTaskId(unsigned short* out)
{
    return oswrap_GetTskId(out);
}

} // namespace SCP
