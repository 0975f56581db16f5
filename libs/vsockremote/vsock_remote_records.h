#pragma once
// Socket-layer records as they travel in "VSOK" parameters: byte for byte, with the numeric
// fields the protocol names converted to network order (and back with the ntoh twins).
// The port of an endpoint and the address bytes are carried as they are.
#include "vsock/vsock_types.h"

const u32 VSOCK_WIRE_SOCK_CREATE = 36;
const u32 VSOCK_WIRE_ENDPOINT = 28;
const u32 VSOCK_WIRE_SOCK_OPT = 24;
const u32 VSOCK_WIRE_ADDR = 24;
const u32 VSOCK_WIRE_ADDRUNIT = 28;

typedef netc_addr VSOCK_ADDR; // the wire name of netc_addr

void vsock_hton_VSOCK_SOCK_CREATE(const VSOCK_SOCK_CREATE* host, u8* wire);
void vsock_ntoh_VSOCK_SOCK_CREATE(const u8* wire, VSOCK_SOCK_CREATE* host);
void vsock_hton_VSOCK_ENDPOINT(const VSOCK_ENDPOINT* host, u8* wire);
void vsock_ntoh_VSOCK_ENDPOINT(const u8* wire, VSOCK_ENDPOINT* host);
// The callback field is carried as it is; receivers never use it.
void vsock_hton_VSOCK_SOCK_OPT(const VSOCK_SOCK_OPT* host, u8* wire);
void vsock_ntoh_VSOCK_SOCK_OPT(const u8* wire, VSOCK_SOCK_OPT* host);
void vsock_hton_VSOCK_ADDR(const VSOCK_ADDR* host, u8* wire);
void vsock_ntoh_VSOCK_ADDR(const u8* wire, VSOCK_ADDR* host);
void vsock_hton_VSOCK_ADDRUNIT(const VSOCK_ADDRUNIT* host, u8* wire);
void vsock_ntoh_VSOCK_ADDRUNIT(const u8* wire, VSOCK_ADDRUNIT* host);
