#pragma once
// The one way tests wait for something another thread, process or peer does: ask, wait a little,
// ask again, up to a limit. Limits are for a loaded machine; the wait ends as soon as the answer
// holds, so a generous limit costs nothing when all is well.
#include <functional>

namespace testsupport {

// Asks done() until it holds or timeoutMs have passed; between two questions runs between(),
// which waits for the next thing to happen (a wake-up, a line of output, events of a loop). done()
// is asked once more at the limit, so what came during the last wait still counts.
bool waitUntil(const std::function<bool()>& done, int timeoutMs, const std::function<void()>& between);

// The same with a sleep of pauseMs between two questions.
bool waitUntil(const std::function<bool()>& done, int timeoutMs, int pauseMs = 10);

} // namespace testsupport
