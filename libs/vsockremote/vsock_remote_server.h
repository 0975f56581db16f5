#pragma once
// Server side of the remote-socket protocol: executes the client's requests on its own socket
// table, whose sockets the socket task ("VSOCK") serves like the local ones, in polling mode.
// Nothing received from the link is ever called: callbacks and the callback bit of received
// option records are cleared, and every socket index is checked against the table.
#include "vsock/vsock_socket.h"
#include "vsockremote/vsock_remote_manage.h"

// Starts the socket layer (when it is not running) and the server task "VSRSTSK" on the given
// link. The engine keeps the first link it was started with.
[[nodiscard]] s32 vsock_remoteServerStart(VSOCK_REMOTE_LINK_READ read, VSOCK_REMOTE_LINK_WRITE write, void* link);
// Ends the server task and closes every socket of the server table.
[[nodiscard]] s32 vsock_remoteServerStop();

void tskVsockRemoteServerMain(void* argument);
[[nodiscard]] s32 vsock_remoteServerGetRemoteManage(u32 group, T_VSOCK_REMOTE_MANAGE** out);
[[nodiscard]] s32 vsock_remoteServerGetCatTable(u32 group, const T_VSOCK_REMOTE_CATTABLE** table, u32* count);
[[nodiscard]] s32 vsock_remoteServerGetSocketManage(T_VSOCK_SOCKET_MANAGE** out);
[[nodiscard]] s32 vsock_remoteServerLockFunc(int index, bool take);
// The server table's lock (lock number 0), taken by the socket task around each dispatch.
[[nodiscard]] s32 vsock_remoteServerSocketLock(u16 lockNumber, u16 acquire);

// Internal: the server's exec handlers' table, and the endpoint each receive buffer's pending
// accept writes to.
const T_VSOCK_REMOTE_CATTABLE* vsock_remoteServerCatTable();
VSOCK_ENDPOINT* vsock_remoteServerAcceptPeer(const T_VSOCK_REMOTE_CMD* frame);
