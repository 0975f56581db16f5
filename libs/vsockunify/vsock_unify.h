#pragma once
// One socket interface over the local sockets and the sockets the remote-socket client opens on
// another host. A unified socket is made locally when the local layer takes it and remotely
// otherwise; later operations go to the layer that holds it, and its completions reach the
// owner's callback with the unified socket id (0..199). Interface numbers are 0..15.
#include "vsock/vsock_types.h"
#include "vsock/vsock_wrapped.h"

[[nodiscard]] s32 vsock_unifyInitModule();
[[nodiscard]] s32 vsock_unifyEndModule();
[[nodiscard]] s32 vsock_unifySetStateCallback();

[[nodiscard]] s32 vsock_unifyCreateSock(const VSOCK_SOCK_CREATE* create, const VSOCK_SOCK_OPT* option);
[[nodiscard]] s32 vsock_unifyDeleteSock(int id);
[[nodiscard]] s32 vsock_unifySetSockOption(int id, const VSOCK_SOCK_OPT* option);
[[nodiscard]] s32 vsock_unifyGetSockOption(int id, void* out);
[[nodiscard]] s32 vsock_unifyGetSockStatus(int id, void* out);
[[nodiscard]] s32 vsock_unifyAccept(int id, VSOCK_ENDPOINT* peer, int timeout);
[[nodiscard]] s32 vsock_unifyConnect(int id, const VSOCK_ENDPOINT* remote, int timeout);
[[nodiscard]] s32 vsock_unifyShutdown(int id, int how);
[[nodiscard]] s32 vsock_unifyAbort(int id);
[[nodiscard]] s32 vsock_unifySendTcp(int id, const void* data, int length, int timeout);
[[nodiscard]] s32 vsock_unifyRecvTcp(int id, void* buffer, int capacity, int timeout);
[[nodiscard]] s32 vsock_unifySendUdp(int id, const void* data, int length, const VSOCK_ENDPOINT* to, int timeout);
[[nodiscard]] s32 vsock_unifyRecvUdp(int id, void* buffer, u32 capacity, VSOCK_ENDPOINT* from);
[[nodiscard]] s32 vsock_unifyRecvUdpWithBuf(int id, void* buffer, u32 capacity, VSOCK_ENDPOINT* from);

[[nodiscard]] s32 vsock_unifyGetLocalAddr(int interfaceNumber, int family, VSOCK_ADDRUNIT* out, int count);
[[nodiscard]] s32 vsock_unifySetLocalAddr(int interfaceNumber, const VSOCK_ADDRUNIT* address);
[[nodiscard]] s32 vsock_unifyAddMulticastAddr(int interfaceNumber, const netc_addr* group);
[[nodiscard]] s32 vsock_unifyDelMulticastAddr(int interfaceNumber, const netc_addr* group);

// The number of DNS server addresses written to `list`, or a status.
[[nodiscard]] s32 vsock_unifyGetDnsServAddr(u32 first, netc_addr* list, u32 count);
[[nodiscard]] s32 vsock_unifySetDnsServAddr(const netc_addr* list, u32 count);
[[nodiscard]] s32 vsock_unifyGetDefaultGwAddr(netc_addr* address);
[[nodiscard]] s32 vsock_unifySetDefaultGwAddr(const netc_addr* address);
[[nodiscard]] s32 vsock_unifyRslvHostAddr();

// Relays installed as the callback of every unified socket in its layer.
void vsock_unifyDmyLocalCallback(int localId, netc_sock_cb_prm* record);
void vsock_unifyDmyRemoteCallback(int remoteId, netc_sock_cb_prm* record);
