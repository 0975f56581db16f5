#pragma once
// The BOOTP server's socket, address and request functions. Every result is 0 or a zup_error_t;
// the log lines go to the wizard log (log_printf).
//
// Free addresses are found by "ping -c 1 -W 1 -n <address>" started directly (no shell) from the
// program set by bootp_set_ping_program (/usr/bin/ping by default): exit status 0 is an answer,
// any other status none; a program that cannot be started is an error.
#include "Shared/UpgradeEnv.h"
#include "platform/zup_error.h"
#include "socket/zup_socket.h"
#include "socket/zup_time.h"

#include <cstddef>
#include <cstdint>
#include <future>
#include <string>

#define BOOTP_SERVER_PORT     67
#define BOOTP_CLIENT_PORT     68
#define BOOTP_ALT_SERVER_PORT 6700
#define BOOTP_ALT_CLIENT_PORT 6800
#define BOOTP_ALIAS_ATTEMPTS  3
#define BOOTP_PING_PROGRAM    "/usr/bin/ping"

// The program run for every ping; NULL restores the default. Set before a server runs.
void bootp_set_ping_program(const char* path);
const char* bootp_ping_program();

// The dotted text of an IPv4 address in network order.
std::string bootp_address_text(uint32_t address);

// The server address (any-address) and client address (255.255.255.255) on 67/68, or on
// 6700/6800 when alternate_ports is not 0.
[[nodiscard]] zup_error_t bootp_init_socket_addr(uint32_t alternate_ports, zup_sockaddr* server, zup_sockaddr* client);
// A UDP socket with address reuse and broadcast, pinned to the interface (SO_BINDTODEVICE, so
// broadcast replies leave there whatever the routes say) and bound to the address.
[[nodiscard]] zup_error_t bootp_init_socket(zup_socket_t* socket, const zup_sockaddr* address,
                                            const char* interface_name, char* error_text, size_t size);
// Finds a free "N.0.0.2" (N the lowest first octet no address of the interface has and no host
// answers on), adds it with netmask 255.255.255.0 and checks that it answers; *host_address
// becomes the alias, *next_client the first client address after it. Each failed attempt adds an
// "ERROR:" line to error_text.
[[nodiscard]] zup_error_t bootp_add_alias_host(const zup_interface* interface, uint32_t* host_address,
                                               uint32_t* next_client, char* error_text, size_t size);
[[nodiscard]] zup_error_t bootp_remove_alias_host(uint32_t address, const char* interface_name);
// The next address in the alias's /24 (.1 to .254) that does not answer a ping (at most two
// answered ones are stepped over).
[[nodiscard]] zup_error_t bootp_get_next_client_addr(uint32_t* address, uint32_t host_address);
[[nodiscard]] zup_error_t bootp_check_ip_exist(const char* address, int* exists);
// What one server run knows of the devices it serves (made anew for every run): the table, which
// selected record is being given an address, and per record the one address held for it, the
// last request handled and the time by which its TFTP fetch must have begun.
struct bootp_device_state {
    uint32_t address; // network order; 0 until the device's first request is answered
    uint32_t last_xid;
    uint8_t last_type;
    bool seen;
    bool timed;         // its time runs: it has been the device served
    zup_utime deadline; // SDK clock
};

struct bootp_run {
    device_set_s* devices = nullptr; // its records are read and written under device_set_lock()
    int current = -1;                // the selected record being given an address; -1 when none is left
    int handled = -1;                // the record the last datagram came from; -1 for none
    bool changed = false;            // a record's status text, address or end was written
    bootp_device_state state[RFL_MAX_DEVICES] = {};
    // The free-address probe after an address was given (pings of a second or more each) runs
    // beside the serving, so that repeats are answered meanwhile; its result is the next client
    // address, taken when the next device needs one.
    std::future<uint32_t> probe;
};

// Receives one datagram and answers it when it comes from a selected device the run serves: the
// current one, or one that already has its address and has not begun its TFTP fetch (a device
// whose reply was lost asks again, and is told the same); a device whose serving ended (given up,
// or its transfer over) is not. A request that names another server (sname not empty and not
// this host's name) is not for this server (RFC 951): it is dropped before it touches any device.
// Every reply names the device's one address, given at its first answered request from
// *next_client; the search for the next free address then starts beside the serving (run->probe)
// and *next_client takes its result when the next device needs one. A repeat is answered again
// without being handled twice; a DHCPREQUEST records the address in the table. run->changed is
// set when a record was written with something new.
// A failed receive or send is an error of the device (the current one for a receive).
[[nodiscard]] zup_error_t bootp_rx_pkt(zup_socket_t socket, uint32_t host_address, uint32_t* next_client,
                                       const zup_sockaddr* client, bootp_run* run);
// Waits for a probe still running and takes its result into *next_client.
void bootp_take_probe(bootp_run* run, uint32_t* next_client);
