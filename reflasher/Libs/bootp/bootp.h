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

#include <cstddef>
#include <cstdint>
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
// Receives one datagram; answers it when it comes from the device being served (see bootp.cpp).
[[nodiscard]] zup_error_t bootp_rx_pkt(zup_socket_t socket, uint32_t host_address, uint32_t* next_client,
                                       const zup_sockaddr* client, device_info_s* device);
