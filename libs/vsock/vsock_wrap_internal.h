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

// System address from an endpoint; false for a family the system does not know.
bool endpointToSystem(const VSOCK_ENDPOINT& endpoint, sockaddr_storage& out, socklen_t& length);
// Endpoint from a system address; other families leave the endpoint untouched.
void endpointFromSystem(const sockaddr_storage& address, VSOCK_ENDPOINT& endpoint);

} // namespace vsock_detail
