#pragma once
// Socket addresses in routing-control messages (placed 4-byte aligned; the first byte is the
// length). Port and address are in network order and handled raw.
//
//   family 2 (IPv4)  length 8:  u8 length, u8 family, u16 port, 4-byte address
//   family 6 (IPv6)  length 20: u8 length, u8 family, u16 port, 16-byte address
//   family 0         length 2:  u8 length, u8 family
#include "routing/libs/lib_ngcp/ngcp_packet.h"

#include <cstddef>
#include <cstdint>

enum : uint8_t {
    CRCP_SOCKADDR_FAMILY_UNSPEC = 0,
    CRCP_SOCKADDR_FAMILY_INET = 2,
    CRCP_SOCKADDR_FAMILY_INET6 = 6,
    CRCP_SOCKADDR_INET_SIZE = 8,
    CRCP_SOCKADDR_INET6_SIZE = 20,
    CRCP_SOCKADDR_UNSPEC_SIZE = 2,
};

struct crcp_sockaddr {
    uint8_t length;
    uint8_t family;
    uint8_t port[2];
    uint8_t address[16];
};
static_assert(sizeof(crcp_sockaddr) == 20, "the largest socket address is 20 bytes on the wire");

// A received address: 4-byte aligned, its length byte at least its family's size and wholly inside
// the packet; NULL otherwise.
const crcp_sockaddr* crcp_sockaddr_resolve(const ngcp_packet* packet, uint16_t raw, uint16_t lower);

void crcp_sockaddr_init_unspec(crcp_sockaddr* address, uint8_t family);
// NULL text gives 0.0.0.0; 0 when the text is not a dotted IPv4 address, else 1.
int crcp_sockaddr_init_inet_str(crcp_sockaddr* address, const char* text, uint16_t port);
// raw_address in network order as stored.
void crcp_sockaddr_init_inet(crcp_sockaddr* address, uint32_t raw_address, uint16_t port);
uint8_t crcp_sockaddr_family(const crcp_sockaddr* address);
uint8_t crcp_sockaddr_size(const crcp_sockaddr* address);
uint16_t crcp_sockaddr_port(const crcp_sockaddr* address);
uint16_t crcp_sockaddr_port_raw(const crcp_sockaddr* address);
uint32_t crcp_sockaddr_inaddr_raw(const crcp_sockaddr* address);
int crcp_sockaddr_set_port_raw(crcp_sockaddr* address, uint16_t raw_port);
int crcp_sockaddr_equal(const crcp_sockaddr* a, const crcp_sockaddr* b);
int crcp_sockaddr_equal_addr(const crcp_sockaddr* a, const crcp_sockaddr* b);
int crcp_sockaddr_is_zero_addr(const crcp_sockaddr* address);
int crcp_sockaddr_is_multicast(const crcp_sockaddr* address);
// "10.0.0.1.4440" (IPv4 with the port), "fe80:0:0:0:0:0:0:1.4440" (IPv6), "<unknown>", "null".
// *length holds the buffer's length (the buffer holds *length + 1 bytes) and becomes the text's
// full length; the text is cut to fit and always ended.
char* crcp_sockaddr_to_string(const crcp_sockaddr* address, char* text, size_t* length);
char* crcp_sockaddr_addr_to_string(const crcp_sockaddr* address, char* text, size_t* length);
