#pragma once
// The Qt application of a test program and ways to keep its event loop turning on the test
// thread (which becomes the GUI thread) while a test waits for something: a queued signal, a
// peer program, a datagram, a deferred delete.
#include <functional>
#include <string>
#include <vector>

#include "TestProcess.h"

namespace qttest {

// Creates a QCoreApplication on first use, unless an application exists already.
void ensureApplication();

// Runs events (deferred deletes included) until done() or timeoutMs passed; returns done().
bool spinUntil(const std::function<bool()>& done, int timeoutMs = 5000);

// Runs events for about ms milliseconds.
void spinFor(int ms);

// Runs the events already posted (queued slots, deferred deletes) a few rounds.
void drainEvents();

// Runs argv to completion in another thread while this thread runs events.
testsupport::ProcessResult runWhileSpinning(const std::vector<std::string>& argv, int timeoutMs = 30000);

} // namespace qttest
