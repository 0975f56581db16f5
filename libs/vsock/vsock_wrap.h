#pragma once
// The operating-system side of the socket layer: a table of 32 descriptor entries through which
// every socket reaches a BSD socket, the wake-up pair and select() sets of the socket task, the
// socket calls with their options and error mapping, interface addresses and multicast.
//
// A handle is a descriptor entry index 0..31. Descriptors at or above FD_SETSIZE are refused
// (VSOCK_E_NORES): they could never be waited for with select().
#include "vsock/vsock_types.h"

struct T_VSOCK_SOCKET_MANAGE;

// Both always VSOCK_OK.
s32 vsock_wrap_startup();
s32 vsock_wrap_cleanup();

[[nodiscard]] s32 vsock_wrapCreateSock(int* handle, const VSOCK_SOCK_CREATE* create, const VSOCK_SOCK_OPT* option);
[[nodiscard]] s32 vsock_wrapDeleteSock(int handle);
[[nodiscard]] s32 vsock_wrapAccept(int listener, VSOCK_ENDPOINT* peer, int* handle);
[[nodiscard]] s32 vsock_wrapConnect(int handle, const VSOCK_ENDPOINT* remote);
[[nodiscard]] s32 vsock_wrapGetConnectResult(int handle);
[[nodiscard]] s32 vsock_wrapSendTcp(int handle, const void* data, u32 length, u32* sent);
[[nodiscard]] s32 vsock_wrapSendUdp(int handle, const void* data, u32 length, const VSOCK_ENDPOINT* to, u32* sent);
[[nodiscard]] s32 vsock_wrapRecvTcp(int handle, void* buffer, u32 capacity, int* got);
[[nodiscard]] s32 vsock_wrapRecvUdp(int handle, void* buffer, u32 capacity, VSOCK_ENDPOINT* from, int* got);
[[nodiscard]] s32 vsock_wrap_shutdown(int handle, int how);
[[nodiscard]] s32 vsock_wrapAddMulticast(int handle, const netc_addr* local, const netc_addr* group);
[[nodiscard]] s32 vsock_wrapDelMulticast(int handle, const netc_addr* local, const netc_addr* group);
[[nodiscard]] s32 vsock_wrapGetLocalAddr(int interfaceIndex, int family, VSOCK_ADDRUNIT* out, int count);
[[nodiscard]] s32 vsock_wrapSetOwnerSocketInfo(int handle, T_VSOCK_SOCKET_MANAGE* manager, int slotIndex);
[[nodiscard]] s32 vsock_wrapGetOwnerSocketInfo(int handle, T_VSOCK_SOCKET_MANAGE** manager, int* slotIndex);

// Told by the socket tables of each table lock the calling thread takes and lets go. A socket
// deleted under a table lock is closed at once, but the wait for the socket task to leave the
// select() that may still hold it comes when the thread has let go of its last table lock: the
// task takes the table locks while it builds its wait sets, and would otherwise keep the closer
// (and itself) waiting until the closer gives up.
void vsock_wrapTableLockTaken();
void vsock_wrapTableLockReleased();

// Wait sets: used by the socket task only, except SetEvent, which any thread may call.
s32 vsock_socketApiWrapperResetWaitEvent(u8* any); // always VSOCK_OK
[[nodiscard]] s32 vsock_socketApiWrapperAddWaitEvent(int handle, const u8 flags[3]);
[[nodiscard]] s32 vsock_socketApiWrapperWaitEvent(int ms);
[[nodiscard]] s32 vsock_socketApiWrapperGetEvent(int handle, u8 flags[3]);
s32 vsock_socketApiWrapperSetEvent(int ignored); // always VSOCK_OK

// Flag positions in the three-byte read/write/exception arrays.
enum { VSOCK_WAIT_READ = 0, VSOCK_WAIT_WRITE = 1, VSOCK_WAIT_EXCEPT = 2 };
