/*
 * Polls a condition against a steady-clock limit, leaving the wait between two questions to a
 * callback, or to a sleep in the second form.
 */
#include "WaitUntil.h"

#include <chrono>
#include <thread>

namespace testsupport {

bool waitUntil(const std::function<bool()>& done, int timeoutMs, const std::function<void()>& between)
{
    const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        // With timeoutMs 0 between() does not run.
        if (std::chrono::steady_clock::now() >= limit)
            return done();
        between();
    }
    return true;
}

bool waitUntil(const std::function<bool()>& done, int timeoutMs, int pauseMs)
{
    return waitUntil(done, timeoutMs, [pauseMs] { std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs)); });
}

} // namespace testsupport
