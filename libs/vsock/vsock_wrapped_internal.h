#pragma once
// Shared between the files of the local socket API.
#include "vsock/vsock_socket.h"

extern T_VSOCK_SOCKET_MANAGE gl_wrappedSocketSocketManage;
extern T_VSOCK_SOCKET gl_wrappedSocketSocket[VSOCK_SOCKET_COUNT];
extern const T_VSOCK_SOCKET_FUNCSET gl_funcSet;

// 0 while the layer runs, else VSOCK_E_OBJ.
s32 vsock_wrappedSocketIsRunning();
