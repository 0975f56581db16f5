#pragma once
// Records and status codes of the socket layer. netc_addr, VSOCK_ENDPOINT, VSOCK_SOCK_CREATE and
// VSOCK_SOCK_OPT also travel byte for byte in the remote-socket protocol, so their sizes and
// layouts are fixed.
#include "KLIB/ktypes.h"

// Address families of netc_addr.
enum _E_NETC_AF : s32 {
    NETC_AF_NONE = 0,
    NETC_AF_INET = 4,
    NETC_AF_INET6 = 6,
};

// One IPv4 or IPv6 address; address bytes in network order (IPv4 in the first four).
struct netc_addr {
    s32 family; // _E_NETC_AF
    u8 addr[16];
    u32 scopeId; // IPv6 zone as the system reports it, 0 for IPv4
};
static_assert(sizeof(netc_addr) == 24, "netc_addr is a wire record");

// The all-zero address: family none, any address.
extern const netc_addr netc_addr_any;

struct VSOCK_ENDPOINT {
    u16 port; // host order
    u8 padding[2];
    netc_addr addr;
};
static_assert(sizeof(VSOCK_ENDPOINT) == 28, "VSOCK_ENDPOINT is a wire record");

enum : s32 {
    VSOCK_TYPE_UDP = 0,
    VSOCK_TYPE_TCP_LISTEN = 1,
    VSOCK_TYPE_TCP_CLIENT = 2,
};

struct VSOCK_SOCK_CREATE {
    s32 type;             // VSOCK_TYPE_*
    VSOCK_ENDPOINT local; // what to bind; for an accepted connection, its peer
    s32 reserved;         // copied, never read
};
static_assert(sizeof(VSOCK_SOCK_CREATE) == 36, "VSOCK_SOCK_CREATE is a wire record");

// Completion record handed to a socket's callback.
struct netc_sock_cb_prm {
    s32 type;   // VSOCK_EVENT_*
    s32 result; // a count, a socket id or a status
};

enum : s32 {
    VSOCK_EVENT_ACCEPT = 0,
    VSOCK_EVENT_CONNECT = 1,
    VSOCK_EVENT_SEND_TCP = 2,
    VSOCK_EVENT_RECV_TCP = 3,
    VSOCK_EVENT_SEND_UDP = 4,
    VSOCK_EVENT_RECV_UDP = 5,
};

typedef void (*VSOCK_CALLBACK)(int socketId, netc_sock_cb_prm* record);

const u32 VSOCK_OPT_CALLBACK = 0x40; // report completions through the callback

struct VSOCK_SOCK_OPT {
    u32 flags; // VSOCK_OPT_CALLBACK
    u32 value; // copied, never read
    u8 padding[8];
    VSOCK_CALLBACK callback;
};
static_assert(sizeof(VSOCK_SOCK_OPT) == 24, "VSOCK_SOCK_OPT is a wire record");

// One local interface address.
struct VSOCK_ADDRUNIT {
    s32 family; // 4 or 6
    u8 addr[16];
    u32 scopeId; // link-local IPv6 only
    u32 mask;    // IPv4: netmask bytes in network order; IPv6: prefix length
};
static_assert(sizeof(VSOCK_ADDRUNIT) == 28, "VSOCK_ADDRUNIT is 28 bytes");

// Status codes (signed: every failure is negative).
const s32 VSOCK_OK = 0;
const s32 VSOCK_E_FAIL = static_cast<s32>(0xFACE0000u);      // unmapped system failure
const s32 VSOCK_E_PARAM = static_cast<s32>(0xFACE0001u);     // bad argument
const s32 VSOCK_E_NOTACTIVE = static_cast<s32>(0xFACE0002u); // slot not in use; request cut by deletion
const s32 VSOCK_E_OBJ = static_cast<s32>(0xFACE0003u);       // wrong state, refused
const s32 VSOCK_E_NORES = static_cast<s32>(0xFACE0004u);     // no slot, descriptor, memory or ring room
const s32 VSOCK_E_PENDING = static_cast<s32>(0xFACE0005u);   // goes on in the task / would block
const s32 VSOCK_E_TIMEOUT = static_cast<s32>(0xFACE0006u);
const s32 VSOCK_E_BUFSIZE = static_cast<s32>(0xFACE0007u); // queued datagram longer than the buffer
const s32 VSOCK_E_NODATA = static_cast<s32>(0xFACE0008u);  // no datagram queued
// Generic failure of the task start and of the address functions.
const s32 VSOCK_E_GENERIC = static_cast<s32>(0x80000000u);

// Table sizes.
const int VSOCK_SOCKET_COUNT = 64;
const int VSOCK_DESCRIPTOR_COUNT = 32;
