#pragma once
// The recovery finder: collects the devices that sit in failsafe mode. Such a device has no
// address and keeps broadcasting BOOTP requests, on the failsafe server port 6700 or (legacy
// devices) on the standard server port 67. The finder listens on both ports, only on the served
// interface, and records each request's hardware address (chaddr) with the port pair on which the
// device must be served. It sends nothing. Plain select() loop, no SDK environment.
//
// One finder runs at a time (the state word is process-wide): a run waits until the previous one
// has ended. A run's own stop request ends it even while it waits.
#include "Shared/UpgradeEnv.h"
#include "platform/zup_error.h"
#include "socket/zup_socket.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

#define RFL_BOOTP_SERVER_PORT          67
#define RFL_BOOTP_CLIENT_PORT          68
#define RFL_BOOTP_FAILSAFE_SERVER_PORT 6700
#define RFL_BOOTP_FAILSAFE_CLIENT_PORT 6800
#define RFL_RECOVERY_FIND_TEXT_SIZE    256

enum recovery_find_state : int32_t {
    RECOVERY_FIND_STARTING = 0,
    RECOVERY_FIND_LISTENING = 2,
    RECOVERY_FIND_STOP_REQUESTED = 3,
    RECOVERY_FIND_ENDED = 4,
};

extern std::atomic<int32_t> g_recovery_find_status; // initially 4

enum : int32_t { RECOVERY_FIND_STATUS_ERROR = 1 };

struct recovery_find_status_detail_t {
    int32_t kind;
    char text[RFL_RECOVERY_FIND_TEXT_SIZE];
};

// How a run reports and is stopped. Both callbacks run on the finder's thread.
struct recovery_find_client {
    void* user;
    void (*status)(void* user, const recovery_find_status_detail_t* detail); // kind 1 only
    void (*updated)(void* user);                                             // the table changed
    const std::atomic<bool>* stop;                                           // this run's stop request
};

// The whole run; returns 0. interfaceIndex 0: every interface.
[[nodiscard]] int recovery_find_start(const recovery_find_client* client, device_set_s* table, uint32_t interfaceIndex);
// Asks the running finder to stop (state 3); a finder that is not running is left alone. 0.
[[nodiscard]] int recovery_find_stop();
// Waits up to timeoutMs until no finder runs; true when none does. A page calls it before it
// empties the table for a new scan.
[[nodiscard]] bool recovery_find_wait_ended(int timeoutMs);

// A UDP socket with address reuse and broadcast on, tied to the interface (when not 0), bound to
// the any-address and the port. 0, or the SDK error with errorText (256 bytes) saying what failed.
[[nodiscard]] zup_error_t recovery_find_sock_init(uint16_t port, uint32_t interfaceIndex, zup_socket_t* socket,
                                                  char* errorText);

// Enters one received request into the table: chaddr (bytes 28 to 33) as the MAC text, with the
// port it came in on and the matching client port. Only a BOOTP request of a device counts (op 1,
// hardware type 1 of length 6, the whole 236-byte header and the DHCP magic cookie after it):
// anything else is left out (logged), and so are the host's own hardware addresses (isLocal).
// true when the table changed: a new device, or new ports of a known one (a repeat is no change).
bool recovery_find_record_request(device_set_s* table, const uint8_t* datagram, size_t length, uint16_t port,
                                  bool (*isLocal)(const uint8_t* mac));
