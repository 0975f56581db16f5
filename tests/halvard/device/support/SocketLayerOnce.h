#pragma once
// The task and socket layers for device tests that use real sockets.

namespace devtest {

// Starts both once per program; they outlive every test's objects.
void ensureSocketLayer();

} // namespace devtest
