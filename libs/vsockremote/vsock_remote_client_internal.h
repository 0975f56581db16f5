#pragma once
// State of the client side shared by its files.
#include "vsockremote/vsock_remote_client.h"
#include "vsockremote/vsock_remote_common.h"

namespace remoteclient {

const u32 kWaitMs = 10000;

T_VSOCK_REMOTE_MANAGE* engine();
T_VSOCK_SOCKET_MANAGE* mirror();
const T_VSOCK_REMOTE_CATTABLE* catTable();
bool initialised();

// The slot a server index names: created sockets share their index with the server, accepted
// ones keep the server's index as their handle. -1 when none.
int mirrorIndexOfServer(int serverIndex);

// A mirror socket in use and the index the server knows it by; a socket-layer status otherwise.
[[nodiscard]] s32 serverIndexOf(int index, s32* serverIndex);

// Calls the callback of mirror socket `index`, fetched under the table lock and called outside it.
void notify(int index, s32 type, s32 result);

// Frees a mirror slot whatever its kind (a reservation that never became a socket).
void releaseSlot(int index);

// Queues deleteSock for a server socket nobody on this side owns, without waiting.
void dropServerSocket(s32 serverIndex);

} // namespace remoteclient
