#pragma once
// Mapping of system errors to the socket layer's codes, per kind of system call.
#include "vsock/vsock_types.h"

enum VsockSystemCall {
    VSOCK_CALL_SOCKET,
    VSOCK_CALL_FCNTL,
    VSOCK_CALL_SOCKOPT, // setsockopt, getsockopt, multicast join and leave
    VSOCK_CALL_BIND,
    VSOCK_CALL_LISTEN,
    VSOCK_CALL_ACCEPT,
    VSOCK_CALL_CONNECT, // connect and the result of a connect in progress
    VSOCK_CALL_SEND,    // send, sendto
    VSOCK_CALL_RECV,    // recv, recvfrom
    VSOCK_CALL_CLOSE,
    VSOCK_CALL_SHUTDOWN,
};

// The status for errno value `error` after `call` failed; VSOCK_E_FAIL when not listed.
s32 vsock_mapSystemError(VsockSystemCall call, int error);
