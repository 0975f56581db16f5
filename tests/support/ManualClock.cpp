/*
 * Swaps a test-driven reader into the KLIB monotonic clock and puts the previous one back on
 * destruction. The readers are plain functions with no object to refer to, so the time, the
 * failure flag and the forward offset are file-wide atomics shared between instances.
 */
#include "ManualClock.h"

#include <atomic>
#include <ctime>

namespace testsupport {
namespace {

std::atomic<u64> s_microseconds{0};
std::atomic<bool> s_failing{false};
std::atomic<u64> s_aheadMicroseconds{0};

bool readManualClock(u64* microseconds)
{
    if (s_failing.load())
        return false;
    *microseconds = s_microseconds.load();
    return true;
}

bool readSteppedClock(u64* microseconds)
{
    timespec now{};
    if (clock_gettime(CLOCK_MONOTONIC, &now) != 0)
        return false;
    *microseconds =
        static_cast<u64>(now.tv_sec) * 1000000u + static_cast<u64>(now.tv_nsec) / 1000u + s_aheadMicroseconds.load();
    return true;
}

} // namespace

ManualClock::ManualClock(u64 startMicroseconds)
{
    s_microseconds.store(startMicroseconds);
    s_failing.store(false);
    // Installed last, so no thread can read the time or failure flag an earlier instance left
    // behind.
    m_previous = KLIB::SetMonotonicClockReader(&readManualClock);
}

ManualClock::~ManualClock()
{
    KLIB::SetMonotonicClockReader(m_previous);
    s_failing.store(false);
}

void ManualClock::advanceMicroseconds(u64 microseconds)
{
    s_microseconds.fetch_add(microseconds);
}

void ManualClock::set(u64 microseconds)
{
    s_microseconds.store(microseconds);
}

u64 ManualClock::microseconds() const
{
    return s_microseconds.load();
}

void ManualClock::setFailing(bool failing)
{
    s_failing.store(failing);
}

SteppedClock::SteppedClock() : m_previous(KLIB::SetMonotonicClockReader(&readSteppedClock)) {}

SteppedClock::~SteppedClock()
{
    KLIB::SetMonotonicClockReader(m_previous);
}

void SteppedClock::step(u32 ms)
{
    // The sum is never reset, so a later SteppedClock starts with the steps already made.
    s_aheadMicroseconds.fetch_add(u64(ms) * 1000u);
}

} // namespace testsupport
