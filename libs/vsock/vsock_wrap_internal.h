#pragma once
// Shared by the backend's files: the descriptor entries and the address translations.
#include "vsock/vsock_types.h"

#include <sys/socket.h>

namespace vsock_detail {

// The descriptor of an entry in use, or -1 (bad handle, free entry, no descriptor).
int descriptorOf(int handle);

bool validHandle(int handle);

// Frees every entry (descriptor -1); owners stay.
void resetEntries();

// Returns once the socket task has left any wait it was in when this was called, waking it for
// that. A select() holds a reference to every socket it watches, so a socket closed during a
// wait goes on listening, or keeps its port bound, until the wait is over. Returns at once on
// the socket task itself and when it is not waiting.
void awaitTaskWaitOver();
// The same at once when the calling thread holds no table lock; else when it lets go of its last
// one (the socket task may need that lock to get to its select()).
void awaitTaskWaitOverOutsideTableLocks();

// System address from an endpoint; false for a family the system does not know.
bool endpointToSystem(const VSOCK_ENDPOINT& endpoint, sockaddr_storage& out, socklen_t& length);
// Endpoint from a system address; other families leave the endpoint untouched.
void endpointFromSystem(const sockaddr_storage& address, VSOCK_ENDPOINT& endpoint);

} // namespace vsock_detail
