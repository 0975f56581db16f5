#pragma once
// Ksdp: a small UDP announcement protocol through which hosts on a local network make themselves
// known. Each host announces (or answers with) one packet carrying its address, MAC address, a
// service name and an opaque payload; each host keeps a table of the hosts it has heard and
// forgets one 6000 ms after its last packet. The whole protocol runs in the task "KSDPSVC" over
// the socket layer; changes of the host table reach subscribers by callback.
//
// Subscriber callbacks run with the tables locked: they must not call the functions below.
#include "KLIB/ktypes.h"
#include "vsock/vsock_types.h"

const u32 KSDP_MAX_LINES = 2;
const u32 KSDP_MAX_HOSTS = 128;
const u32 KSDP_MAX_SUBSCRIBERS = 5;
const u32 KSDP_MAX_NAME = 255;
const u32 KSDP_MAX_PAYLOAD = 1024;
const u32 KSDP_HOST_LIFETIME_MS = 6000;

// Status codes of the public functions.
const s32 KSDP_OK = 0;
const s32 KSDP_E_TASK = static_cast<s32>(0x80000001u);      // task not created/started; no task id
const s32 KSDP_E_PARAM = static_cast<s32>(0x80000002u);     // bad argument
const s32 KSDP_E_STATE = static_cast<s32>(0x80000003u);     // nothing to clear; line not set up
const s32 KSDP_E_NOT_READY = static_cast<s32>(0x80000004u); // not started or not set up
const s32 KSDP_E_BUSY = static_cast<s32>(0x80000005u);      // already set up, subscribed, ...
const s32 KSDP_E_MALFORMED = static_cast<s32>(0x80000006u); // a received datagram is no packet
const s32 KSDP_E_NO_RECORD = static_cast<s32>(0x80000007u); // no free subscriber record
const s32 KSDP_E_SOCKET = static_cast<s32>(0x80000008u);    // the line's socket failed

// One line's setup (network set-up), given by the caller.
struct _T_KSDP_NETWORK_SETUP_PROPERTY {
    u8 mode;                // non-zero: active (announce every interval); 0: passive (answer)
    u8 macAddress[6];       // announced
    u8 family;              // announced family byte: 6 carries 16 address bytes, else 4
    netc_addr localAddress; // bound, announced, and the base of the broadcast address
    netc_addr netmask;      // IPv4: the mask in the first four address bytes
    u16 port;               // bound locally and used as destination port
    netc_addr group;        // IPv4 group joined and announced to when its first word is not 0
    u8 nameLength;
    const u8* name;    // no terminator; NULL = no name
    u32 intervalMs;    // active lines: time between announcements, not 0
    u16 payloadLength; // at most KSDP_MAX_PAYLOAD
    const u8* payload; // NULL = none
};

// One host as the table holds it and subscribers receive it.
struct _KSDP_HOST_INFO {
    u8 magic[4];       // as received
    u8 flags;          // 0x00 sent by an active line, 0x80 by a passive one
    u8 family;         // family byte of the packet
    netc_addr address; // announced address (family 6 with 16 bytes, else family 4)
    u8 macAddress[6];
    u8 nameLength;
    u8 name[KSDP_MAX_NAME]; // zero after the name, no terminator
    u16 payloadLength;      // host order
    u8 payload[KSDP_MAX_PAYLOAD];
    netc_addr localAddress;  // the receiving line's local address
    netc_addr senderAddress; // source of the datagram
};

// Host events of a subscriber callback.
const unsigned char KSDP_HOST_LOST = 0;
const unsigned char KSDP_HOST_PRESENT = 1; // new or changed

typedef void (*KSDP_SUBSCRIBER)(const _KSDP_HOST_INFO* host, unsigned char event);
typedef int (*KSDP_PRINT)(const char* format, ...);

// Creates and starts the task "KSDPSVC"; returns once the task has initialised the service.
// KSDP_OK or KSDP_E_TASK. The service is started once per process.
[[nodiscard]] s32 ksdp_startup();
// Ends the task. Sockets, tables and the service status stay as they are.
[[nodiscard]] s32 ksdp_cleanup();
// Installs 0 to 2 line setups (the group of the first is zeroed in the caller's record).
[[nodiscard]] s32 ksdp_setup(_T_KSDP_NETWORK_SETUP_PROPERTY* setups, int count);
// Closes the lines and empties the host table (done by the task, within one pass).
[[nodiscard]] s32 ksdp_clear();
// The calling oswrap task becomes a subscriber; every present host is reported to it at once.
[[nodiscard]] s32 ksdp_subscribe(KSDP_SUBSCRIBER callback);
// New announcement interval of a line, from its next announcement.
[[nodiscard]] s32 ksdp_changeTime(int line, u32 intervalMs, u32 limitSeconds);
// count := the number of present hosts plus one.
[[nodiscard]] s32 ksdp_getNumOfHost(int* count);
// The index-th present host in table order.
[[nodiscard]] s32 ksdp_getHostInfo(u32 index, _KSDP_HOST_INFO* out);
[[nodiscard]] s32 ksdp_debugPrintHostList(KSDP_PRINT print);
[[nodiscard]] s32 ksdp_debugPrintStatus(KSDP_PRINT print);
