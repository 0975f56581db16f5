#pragma once
// The Qt application of a device test program, with its event loop turned on the test thread
// while a test waits for queued signals.
#include <functional>

namespace devtest {

// Creates the QCoreApplication on first use (on the test thread, which becomes the GUI thread).
void ensureApplication();

// Runs events until done() or timeoutMs passed; returns done().
bool spinUntil(const std::function<bool()>& done, int timeoutMs = 5000);

// Runs events for about ms milliseconds.
void spinFor(int ms);

// Runs the events already posted (queued slots, deferred deletes) a few rounds.
void drainEvents();

} // namespace devtest
