#pragma once
// Moves the calling process into a network namespace of its own with only loopback up, so that
// tests may bind fixed ports and send broadcasts without touching the machine's interfaces and
// without colliding with tests running in parallel. Must be called while the process has a
// single thread (before anything starts threads).
#include <string>

namespace testsupport {

// Returns false with a reason when the namespace could not be made.
bool enterPrivateNetworkNamespace(std::string* why);

// Adds an IPv4 address to loopback inside the private namespace (e.g. "127.0.0.2/8").
bool addLoopbackAddress(const std::string& cidr);

} // namespace testsupport
