#include "ManualClock.h"

#include <atomic>

namespace testsupport {
namespace {

std::atomic<u64> s_microseconds{0};
std::atomic<bool> s_failing{false};

bool readManualClock(u64* microseconds)
{
    if (s_failing.load())
        return false;
    *microseconds = s_microseconds.load();
    return true;
}

} // namespace

ManualClock::ManualClock(u64 startMicroseconds)
{
    s_microseconds.store(startMicroseconds);
    s_failing.store(false);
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

} // namespace testsupport
