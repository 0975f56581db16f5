#pragma once
// The few system calls of the backend whose outcomes the loopback cannot produce on demand (a
// connect that completes at once, an exception on a connecting socket, a TCP send that takes 0
// bytes). Tests replace them; everything else calls the system directly.
#include <sys/select.h>
#include <sys/socket.h>
#include <sys/types.h>

struct VsockSystemCalls {
    int (*connect)(int fd, const sockaddr* address, socklen_t length);
    ssize_t (*send)(int fd, const void* data, size_t length, int flags);
    int (*select)(int count, fd_set* read, fd_set* write, fd_set* except, timeval* timeout);
    int (*getsockopt)(int fd, int level, int name, void* value, socklen_t* length);
};

// The system's own calls.
const VsockSystemCalls& vsock_systemCalls();

// Replaces the calls (NULL restores the system's) and returns the previous set. Only while no
// socket task runs a select() that should see the change.
VsockSystemCalls vsock_setSystemCalls(const VsockSystemCalls* calls);
