#pragma once
// The socket table: slots, the per-kind handlers (the socket manager), the core request
// operations and the socket task. Several tables can share one task and one descriptor backend:
// the local ("wrapped") sockets and the two sides of the remote-socket protocol each keep a
// manager of their own.
#include "KLIB/oswrap_timer.h"
#include "vsock/vsock_types.h"

struct T_VSOCK_SOCKET;
struct T_VSOCK_SOCKET_MANAGE;

// Slot states.
enum : s32 {
    VSOCK_SLOT_FREE = 0,
    VSOCK_SLOT_RESERVED = 1,
    VSOCK_SLOT_IN_USE = 3,
};

// Slot kinds.
enum : s32 {
    VSOCK_KIND_NONE = 0,
    VSOCK_KIND_UDP = 1,
    VSOCK_KIND_TCP_CLIENT = 2,
    VSOCK_KIND_TCP_LISTENER = 3,
    VSOCK_KIND_TCP_ACCEPTED = 4,
};

struct T_VSOCK_SEND_REQUEST {
    s32 state; // 0 idle, 2 sending, 3 all handed to the system, 4 completed
    const void* data;
    s32 length;
    s32 count; // bytes sent, or the final status
    s32 timerRunning;
    T_OSWRAP_TIMER timer;
    const void* tag; // the requester
};

struct T_VSOCK_TCP_RECV_REQUEST {
    s32 state;       // 0 idle, 2 waiting, 3 done
    u8 buffer[2048]; // for requesters that poll
    void* destination;
    s32 result;
    s32 capacity;
    s32 timerRunning;
    T_OSWRAP_TIMER timer;
    const void* tag;
};

struct T_VSOCK_TCP_PART {
    T_VSOCK_SEND_REQUEST send; // its tag is also the connect requester's
    T_VSOCK_TCP_RECV_REQUEST receive;
    s32 connectState; // client: 0 idle, 2 connecting, 3 connected, 4 failed
    s32 connectResult;
    T_VSOCK_SOCKET* listener; // accepted connection: its listener's slot
};

struct T_VSOCK_ACCEPT_REQUEST {
    s32 state; // 0 idle, 1 waiting, 2 accepted (polling)
    s32 timerRunning;
    T_OSWRAP_TIMER timer;
    VSOCK_ENDPOINT peer;
    s32 acceptedHandle; // -1 none
    VSOCK_ENDPOINT* output;
    const void* tag;
};

struct T_VSOCK_LISTENER_PART {
    T_VSOCK_ACCEPT_REQUEST accept;
    s32 liveCount; // accepted connections not yet deleted
};

const int VSOCK_UDP_RING_WORDS = 2048;
const int VSOCK_UDP_STAGING_BYTES = 2048;

// Datagrams queued for the owner: per entry 7 words of source endpoint, 1 word of length, then
// the data padded to whole words. One word always stays empty. The words are the ring's own, or
// a larger power-of-two array the owner gave for a socket that must take bursts.
struct T_VSOCK_UDP_RING {
    s32 receiveState; // 2 armed, 3 delivering, 0 the owner receives itself
    s32 lastResult;
    u32 words[VSOCK_UDP_RING_WORDS];
    s32 readIndex;   // in words
    s32 writeIndex;  // in words
    u32* ownerWords; // NULL: the words above
    s32 ownerWordCount;
};

struct T_VSOCK_UDP_PART {
    T_VSOCK_SEND_REQUEST send;
    VSOCK_ENDPOINT destination;
    T_VSOCK_UDP_RING ring;
    u8 staging[VSOCK_UDP_STAGING_BYTES];
};

// Everything from the kind on is zeroed when a slot is freed.
struct T_VSOCK_SOCKET_BODY {
    s32 kind;
    union {
        T_VSOCK_TCP_PART tcp; // client and accepted connection
        T_VSOCK_LISTENER_PART listener;
        T_VSOCK_UDP_PART udp;
    };
};

struct T_VSOCK_SOCKET {
    s32 state;
    VSOCK_SOCK_CREATE create; // accepted connection: the peer as endpoint
    VSOCK_SOCK_OPT option;
    s32 handle; // descriptor entry, -1 none
    void* ownerContext;
    T_VSOCK_SOCKET_BODY body;
};

typedef s32 (*VSOCK_SOCKET_HANDLER)(T_VSOCK_SOCKET_MANAGE* manager, int index, T_VSOCK_SOCKET* slot);

struct T_VSOCK_SOCKET_FUNCSET {
    T_VSOCK_SOCKET* (*getSocket)(int index);
    s32 (*deleteSocket)(T_VSOCK_SOCKET_MANAGE* manager, int index);
    VSOCK_SOCKET_HANDLER udpRead;
    VSOCK_SOCKET_HANDLER udpWrite;
    VSOCK_SOCKET_HANDLER listenerRead;
    VSOCK_SOCKET_HANDLER acceptedRead;
    VSOCK_SOCKET_HANDLER acceptedWrite;
    VSOCK_SOCKET_HANDLER clientRead;
    VSOCK_SOCKET_HANDLER clientWrite;
    VSOCK_SOCKET_HANDLER clientExcept;
};

typedef s32 (*VSOCK_LOCK_FUNCTION)(u16 lockNumber, u16 acquire);

struct T_VSOCK_SOCKET_MANAGE {
    s32 initialised;
    s32 count;
    T_VSOCK_SOCKET* sockets;
    VSOCK_LOCK_FUNCTION lock;
    const T_VSOCK_SOCKET_FUNCSET* funcs;
};

// The handlers that serve local sockets; other tables reuse them in their own function sets.
[[nodiscard]] s32 _udpProcessRead(T_VSOCK_SOCKET_MANAGE* manager, int index, T_VSOCK_SOCKET* slot);
[[nodiscard]] s32 _udpProcessWrite(T_VSOCK_SOCKET_MANAGE* manager, int index, T_VSOCK_SOCKET* slot);
[[nodiscard]] s32 _tcpPassiveProcessRead(T_VSOCK_SOCKET_MANAGE* manager, int index, T_VSOCK_SOCKET* slot);
[[nodiscard]] s32 _tcpPassiveChildProcessRead(T_VSOCK_SOCKET_MANAGE* manager, int index, T_VSOCK_SOCKET* slot);
[[nodiscard]] s32 _tcpComSock_doWrite(T_VSOCK_SOCKET_MANAGE* manager, int index, T_VSOCK_SOCKET* slot);
[[nodiscard]] s32 _tcpActiveProcessRead(T_VSOCK_SOCKET_MANAGE* manager, int index, T_VSOCK_SOCKET* slot);
[[nodiscard]] s32 _tcpActiveProcessWrite(T_VSOCK_SOCKET_MANAGE* manager, int index, T_VSOCK_SOCKET* slot);
[[nodiscard]] s32 _tcpActiveProcessExcept(T_VSOCK_SOCKET_MANAGE* manager, int index, T_VSOCK_SOCKET* slot);
// Closes the slot's socket and completes its pending requests with VSOCK_E_NOTACTIVE.
[[nodiscard]] s32 _deleteSocket(T_VSOCK_SOCKET_MANAGE* manager, int index);

// Manager functions.
s32 vsock_sockManageInitialize(T_VSOCK_SOCKET_MANAGE* manager); // always VSOCK_OK
[[nodiscard]] s32 vsock_sockManageLock(T_VSOCK_SOCKET_MANAGE* manager, u16 lockNumber, u16 acquire);
T_VSOCK_SOCKET* vsock_sockManageGetSocket(T_VSOCK_SOCKET_MANAGE* manager, int index);
[[nodiscard]] s32 vsock_sockManageGetFree(T_VSOCK_SOCKET_MANAGE* manager, int* out);
[[nodiscard]] s32 vsock_sockManageGetFreeAccept(T_VSOCK_SOCKET_MANAGE* manager, int* out);
s32 vsock_sockManageSocketIsActive(T_VSOCK_SOCKET_MANAGE* manager, int index);
[[nodiscard]] s32 vsock_sockManageReset(T_VSOCK_SOCKET_MANAGE* manager);
[[nodiscard]] s32 vsock_sock_setConfig(T_VSOCK_SOCKET* slot, const VSOCK_SOCK_CREATE* create,
                                       const VSOCK_SOCK_OPT* option);
[[nodiscard]] s32 vsock_sock_setOption(T_VSOCK_SOCKET_MANAGE* manager, int index, const VSOCK_SOCK_OPT* option);
VSOCK_CALLBACK vsock_sock_getCallback(T_VSOCK_SOCKET_MANAGE* manager, int index);
[[nodiscard]] s32 vsock_sock_create(T_VSOCK_SOCKET_MANAGE* manager, int index, int handle);
[[nodiscard]] s32 vsock_sock_createAccept(T_VSOCK_SOCKET_MANAGE* manager, int index, const VSOCK_ENDPOINT* peer,
                                          int handle, int listenerIndex);
[[nodiscard]] s32 vsock_sock_host_recvUdp(T_VSOCK_SOCKET_MANAGE* manager, int index, const void* data, int length,
                                          const VSOCK_ENDPOINT* from);
[[nodiscard]] s32 vsock_socketManageGetUdpRxPacket(T_VSOCK_SOCKET_MANAGE* manager, int index, void* buffer,
                                                   u32 capacity, VSOCK_ENDPOINT* from);
// The socket's datagram queue moves onto the owner's words (see vsock_rxUdpConditionSetStorage).
[[nodiscard]] s32 vsock_socketManageSetUdpRxStorage(T_VSOCK_SOCKET_MANAGE* manager, int index, u32* words,
                                                    u32 wordCount);
[[nodiscard]] s32 vsock_socketManageSocketClose(T_VSOCK_SOCKET_MANAGE* manager, int index);
[[nodiscard]] s32 vsock_sockMng_addMulticast(T_VSOCK_SOCKET_MANAGE* manager, u32 ignored, const netc_addr* group);
[[nodiscard]] s32 vsock_sockMng_delMulticast(T_VSOCK_SOCKET_MANAGE* manager, u32 ignored, const netc_addr* group);
[[nodiscard]] s32 vsock_socketGetWaitEvent(const T_VSOCK_SOCKET* slot, u8 flags[3]);
[[nodiscard]] s32 vsock_socketManageSocketProcess(T_VSOCK_SOCKET_MANAGE* manager, int index, const u8 flags[3]);
// Dispatch of ready flags with the manager lock already held.
[[nodiscard]] s32 vsock_socketManageSocketProcessLocked(T_VSOCK_SOCKET_MANAGE* manager, int index, const u8 flags[3]);

// Small predicates.
s32 _sock_isActive(const T_VSOCK_SOCKET* slot);
s32 _isActive(T_VSOCK_SOCKET_MANAGE* manager, int index);
s32 _sock_isFree(const T_VSOCK_SOCKET* slot);
s32 vsock_sock_isFree(T_VSOCK_SOCKET_MANAGE* manager, int index);
s32 _sock_isFreeForCreate(const T_VSOCK_SOCKET* slot);
[[nodiscard]] s32 _sock_core_close(T_VSOCK_SOCKET* slot);

// Core operations; their callers hold the manager lock. `tag` names the requester.
[[nodiscard]] s32 vsock_sock_core_create(T_VSOCK_SOCKET_MANAGE* manager, int index, const VSOCK_SOCK_CREATE* create,
                                         const VSOCK_SOCK_OPT* option, void* owner);
[[nodiscard]] s32 vsock_sock_core_connect(T_VSOCK_SOCKET_MANAGE* manager, int index, const VSOCK_ENDPOINT* remote,
                                          int timeout, const void* tag);
[[nodiscard]] s32 vsock_sock_core_accept(T_VSOCK_SOCKET_MANAGE* manager, int index, VSOCK_ENDPOINT* peer, int timeout,
                                         const void* tag);
[[nodiscard]] s32 vsock_sock_core_sendTcp(T_VSOCK_SOCKET_MANAGE* manager, int index, const void* data, int length,
                                          int timeout, const void* tag);
[[nodiscard]] s32 vsock_sock_core_recvTcp(T_VSOCK_SOCKET_MANAGE* manager, int index, void* buffer, int capacity,
                                          int timeout, const void* tag);
void* vsock_sock_core_getRxBuf(T_VSOCK_SOCKET_MANAGE* manager, int index, int* size);
[[nodiscard]] s32 vsock_sock_core_sendUdp(T_VSOCK_SOCKET_MANAGE* manager, int index, const void* data, int length,
                                          const VSOCK_ENDPOINT* to, int timeout, const void* tag);

// Request timers: started when the time-out is neither 0 nor -1; a pending request polled
// with an expired timer (or a time-out of 0) has timed out.
void _sock_setTimerMs(s32* timerRunning, T_OSWRAP_TIMER* timer, int timeout);
bool _sock_chkTimerMs(const s32* timerRunning, T_OSWRAP_TIMER* timer, int timeout);

// Delivers an event through the slot's callback; false when there is none (the caller then
// leaves the result latched).
bool vsock_sock_notify(T_VSOCK_SOCKET_MANAGE* manager, int index, s32 type, s32 result);

// The UDP receive ring.
[[nodiscard]] s32 vsock_rxUdpConditionSetRxPacket(T_VSOCK_UDP_RING* ring, const void* data, int length,
                                                  const VSOCK_ENDPOINT* from);
[[nodiscard]] s32 vsock_rxUdpConditionGetRxPacket(T_VSOCK_UDP_RING* ring, void* buffer, u32 capacity,
                                                  VSOCK_ENDPOINT* from);
// Moves the ring onto the owner's words (a power of two, at least VSOCK_UDP_RING_WORDS), keeping
// what is queued.
[[nodiscard]] s32 vsock_rxUdpConditionSetStorage(T_VSOCK_UDP_RING* ring, u32* words, u32 wordCount);

// The socket task "VSOCK".
[[nodiscard]] s32 vsock_socketTsk_startup();
s32 vsock_socketTsk_IsReady();
s32 vsock_socketTsk_terminate(void (*callback)()); // always VSOCK_OK
void vsock_sockTskMain(void* argument);
// The task's id, 0 when there is none.
u16 vsock_socketTsk_id();
