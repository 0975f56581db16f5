#pragma once
// Client side of the remote-socket protocol: the socket-layer operations, carried out on the
// sockets of another host. Socket ids are indices into the client's mirror table; waiting
// operations return the server's answer, pending ones answer VSOCK_E_PENDING and complete
// through the socket's callback, which runs in the client task "VSRCTSK".
//
// A link must be installed with vsock_remoteClientSetLink before vsock_remoteClientInitModule;
// without one every transfer fails and waiting operations end with VSOCK_E_TIMEOUT.
#include "vsock/vsock_socket.h"
#include "vsock/vsock_wrapped.h"
#include "vsockremote/vsock_remote_manage.h"
#include "vsockremote/vsock_remote_records.h"

// Link (before the first vsock_remoteClientInitModule; VSOCK_E_OBJ afterwards).
[[nodiscard]] s32 vsock_remoteClientSetLink(VSOCK_REMOTE_LINK_READ read, VSOCK_REMOTE_LINK_WRITE write, void* link);

[[nodiscard]] s32 vsock_remoteClientInitModule();
[[nodiscard]] s32 vsock_remoteClientEndModule();
[[nodiscard]] s32 vsock_remoteClientSetStateCallback(VSOCK_STATE_CALLBACK callback);
// Ends the client task (for shutdown); the module stays initialised.
[[nodiscard]] s32 vsock_remoteClientStopTask();

[[nodiscard]] s32 vsock_remoteClientCreateSock(const VSOCK_SOCK_CREATE* create, const VSOCK_SOCK_OPT* option);
[[nodiscard]] s32 vsock_remoteClientDeleteSock(int index);
[[nodiscard]] s32 vsock_remoteClientGetSockOption(int index, void* out);
[[nodiscard]] s32 vsock_remoteClientSetSockOption(int index, const VSOCK_SOCK_OPT* option);
[[nodiscard]] s32 vsock_remoteClientGetSockStatus(int index, void* out);
[[nodiscard]] s32 vsock_remoteClientAccept(int index, VSOCK_ENDPOINT* peer, int timeout);
[[nodiscard]] s32 vsock_remoteClientConnect(int index, const VSOCK_ENDPOINT* remote, int timeout);
[[nodiscard]] s32 vsock_remoteClientShutdown(int index, int how);
[[nodiscard]] s32 vsock_remoteClientAbort(int index);
[[nodiscard]] s32 vsock_remoteClientRecvTcp(int index, void* buffer, int capacity, int timeout);
// Sends at most what one request carries; the completion reports the count sent.
[[nodiscard]] s32 vsock_remoteClientSendTcp(int index, const void* data, int length, int timeout);
[[nodiscard]] s32 vsock_remoteClientRecvUdpWithBuf(int index, void* buffer, u32 capacity, VSOCK_ENDPOINT* from);
[[nodiscard]] s32 vsock_remoteClientSendUdp(int index, const void* data, int length, const VSOCK_ENDPOINT* to,
                                            int timeout);
[[nodiscard]] s32 vsock_remoteClientRecvUdp(int index, void* buffer, u32 capacity, VSOCK_ENDPOINT* from);
[[nodiscard]] s32 vsock_remoteClientGetLocalAddr(int interfaceIndex, int family, VSOCK_ADDRUNIT* out, int count);
[[nodiscard]] s32 vsock_remoteClientSetLocalAddr(int interfaceIndex, const VSOCK_ADDRUNIT* unit);
[[nodiscard]] s32 vsock_remoteClientGetDnsServAddr(u32 first, netc_addr* out, u32 last);
[[nodiscard]] s32 vsock_remoteClientSetDnsServAddr(const netc_addr* address, u32 value);
[[nodiscard]] s32 vsock_remoteClientGetDefaultGwAddr(u32 first, netc_addr* out);
[[nodiscard]] s32 vsock_remoteClientSetDefaultGwAddr(const netc_addr* address);
[[nodiscard]] s32 vsock_remoteClientAddMulticastAddr(u32 index, const netc_addr* group);
[[nodiscard]] s32 vsock_remoteClientDelMulticastAddr(u32 index, const netc_addr* group);
[[nodiscard]] s32 vsock_remoteClientRslvHostAddr(u32 first, const char* name, netc_addr* out, u32 last);

[[nodiscard]] s32 vsock_remoteClientGetRemoteManage(u32 group, T_VSOCK_REMOTE_MANAGE** out);
[[nodiscard]] s32 vsock_remoteClientGetCatTable(u32 group, const T_VSOCK_REMOTE_CATTABLE** table, u32* count);
[[nodiscard]] s32 vsock_remoteClientGetSocketManage(T_VSOCK_SOCKET_MANAGE** out);
[[nodiscard]] s32 vsock_remoteClientLockFunc(int index, bool take);
// The mirror table's lock (lock number 0).
[[nodiscard]] s32 vsock_remoteClientSocketLock(u16 lockNumber, u16 acquire);
void tskVsockRemoteClientMain(void* argument);

// The socket module's state callback, one for the process (kept by the socket layer, whose
// set-state-callback operation stores it too).
[[nodiscard]] s32 _module_setStateCallback(VSOCK_STATE_CALLBACK callback);
VSOCK_STATE_CALLBACK _module_getStateCallback();
