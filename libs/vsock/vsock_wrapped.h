#pragma once
// The local ("wrapped") socket API: asynchronous TCP and UDP sockets named by socket ids 0..63.
// An operation completes at once or answers VSOCK_E_PENDING; the "VSOCK" task completes it
// later and calls the socket's callback with a netc_sock_cb_prm record.
//
// Callbacks run with the table lock held (in the task, or in a thread deleting the socket):
// they must not call this API.
#include "vsock/vsock_socket.h"
#include "vsock/vsock_types.h"

typedef void (*VSOCK_STATE_CALLBACK)(s32 state);

// Module
[[nodiscard]] s32 vsock_wrappedSocketInitModule();
[[nodiscard]] s32 vsock_wrappedSocketEndModule();
[[nodiscard]] s32 vsock_wrappedSocketSetStateCallback(VSOCK_STATE_CALLBACK callback);
// The stored module state callback (for the remote-socket layer), NULL when none.
VSOCK_STATE_CALLBACK vsock_wrappedSocketGetStateCallback();
[[nodiscard]] s32 vsock_wrappedSocketGetSocketManage(T_VSOCK_SOCKET_MANAGE** out);
[[nodiscard]] s32 vsock_wrappedSocketLock(u16 lockNumber, u16 acquire);

// Sockets
[[nodiscard]] s32 vsock_wrappedSocketCreateSock(const VSOCK_SOCK_CREATE* create, const VSOCK_SOCK_OPT* option);
// Returns once the socket is closed for good (the socket task has left the select() that held
// it): a deleted listener refuses the next connection, a deleted socket's port is free again.
[[nodiscard]] s32 vsock_wrappedSocketDeleteSock(int id);
[[nodiscard]] s32 vsock_wrappedSocketSetSockOption(int id, const VSOCK_SOCK_OPT* option);
[[nodiscard]] s32 vsock_wrappedSocketGetSockOption(int id, void* out);
[[nodiscard]] s32 vsock_wrappedSocketGetSockStatus(int id);
[[nodiscard]] s32 vsock_wrappedSocketShutdown(int id, int how);
[[nodiscard]] s32 vsock_wrappedSocketAbort(int id);
[[nodiscard]] s32 vsock_wrappedSocketRecvUdpWithBuf(int id);
[[nodiscard]] s32 vsock_wrappedSocketAccept(int id, VSOCK_ENDPOINT* peer, int timeout);
[[nodiscard]] s32 vsock_wrappedSocketConnect(int id, const VSOCK_ENDPOINT* remote, int timeout);
[[nodiscard]] s32 vsock_wrappedSocketSendTcp(int id, const void* data, int length, int timeout);
[[nodiscard]] s32 vsock_wrappedSocketRecvTcp(int id, void* buffer, int capacity, int timeout);
[[nodiscard]] s32 vsock_wrappedSocketSendUdp(int id, const void* data, int length, const VSOCK_ENDPOINT* to,
                                             int timeout);
[[nodiscard]] s32 vsock_wrappedSocketSocketSendUdp(int id, const void* data, int length, const VSOCK_ENDPOINT* to,
                                                   int timeout);
[[nodiscard]] s32 vsock_wrappedSocketRecvUdp(int id, void* buffer, u32 capacity, VSOCK_ENDPOINT* from);
// As vsock_wrappedSocketSendUdp, but the datagram is offered to the system at once from the
// calling thread: the count sent when the system took it, a status when it refused it (no event
// follows either), or VSOCK_E_PENDING when it would have to wait, and the task sends it as
// vsock_wrappedSocketSendUdp does (event 4 follows). Saves the socket task two wake-ups per
// datagram on the usual path.
[[nodiscard]] s32 vsock_wrappedSocketSendUdpAtOnce(int id, const void* data, int length, const VSOCK_ENDPOINT* to);
// Hands the receiving of a UDP socket to its owner: the task no longer reads it (nor reports
// datagrams), and the owner takes each datagram with vsock_wrappedSocketRecvUdpAtOnce, waiting
// for it on the descriptor that vsock_wrappedSocketUdpDescriptor names. Saves the hand-over from
// the socket task to the owner's thread on every datagram. VSOCK_E_OBJ for a socket that is not UDP.
[[nodiscard]] s32 vsock_wrappedSocketSetUdpReceiveAtOnce(int id);
// One datagram, taken from the system by the calling thread: its length, VSOCK_E_NODATA when
// none waits, or the queue's datagram first should the task have taken one before the owner
// took over.
[[nodiscard]] s32 vsock_wrappedSocketRecvUdpAtOnce(int id, void* buffer, u32 capacity, VSOCK_ENDPOINT* from);
// The system descriptor of a socket, to wait on for readability; -1 for a bad or inactive socket.
// It stays valid until the socket is deleted.
int vsock_wrappedSocketUdpDescriptor(int id);
// Gives a UDP socket a larger datagram queue than its own 8 KiB: wordCount 32-bit words (a power
// of two, at least 2048) that the caller keeps until the socket is deleted. What is queued moves
// along. VSOCK_E_PARAM for a bad array, VSOCK_E_OBJ for a socket that is not UDP.
[[nodiscard]] s32 vsock_wrappedSocketSetUdpReceiveQueue(int id, u32* words, u32 wordCount);
[[nodiscard]] s32 vsock_wrappedSocketAddMulticastAddr(u32 ignored, const netc_addr* group);
[[nodiscard]] s32 vsock_wrappedSocketDelMulticastAddr(u32 ignored, const netc_addr* group);
[[nodiscard]] s32 vsock_wrappedSocketGetLocalAddr(int interfaceIndex, int family, VSOCK_ADDRUNIT* out, int count);

// Address configuration is the system's business: these answer 0 while the layer runs and do
// nothing else.
[[nodiscard]] s32 vsock_wrappedSocketSetLocalAddr(int interfaceIndex, const VSOCK_ADDRUNIT* address);
[[nodiscard]] s32 vsock_wrappedSocketGetDnsServAddr(netc_addr* out);
[[nodiscard]] s32 vsock_wrappedSocketSetDnsServAddr(const netc_addr* address);
[[nodiscard]] s32 vsock_wrappedSocketGetDefaultGwAddr(netc_addr* out);
[[nodiscard]] s32 vsock_wrappedSocketSetDefaultGwAddr(const netc_addr* address);
[[nodiscard]] s32 vsock_wrappedSocketRslvHostAddr(const char* host, netc_addr* out);
