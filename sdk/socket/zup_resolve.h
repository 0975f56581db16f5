#pragma once
// The resolver, dotted IPv4 texts and the host's names.
#include "platform/zup_error.h"
#include "socket/zup_sockaddr.h"

#include <cstddef>
#include <cstdint>

// Resolves a UDP address of family 0 (any; AF_INET preferred) or AF_INET. Resolver failures map
// to NODATA, TRYAGAIN, INVALIDPARAMETER, FAULT, NOTSUPPORTED, NOMEMORY or NOTFOUND; with family 0
// and no IPv4 result, NOTSUPPORTED.
[[nodiscard]] zup_error_t zup_sockaddr_init_dns_datagram(zup_sockaddr* sa, int family, const char* host,
                                                         const char* service);

// INVALIDPARAMETER for text that is not an address.
[[nodiscard]] zup_error_t zup_inet_aton(const char* text, uint32_t* address);
// "a.b.c.d" without leading zeros; NULL (buffer untouched) when size < 16.
char* zup_inet_ntoa(uint32_t address, char* buffer, size_t size);

// The host name cut to size and always terminated; 0.
zup_error_t zup_inet_get_host_name(char* buffer, size_t size);
// With a size: copies the name terminated within *size (when buffer and *size are non-zero), then
// sets *size to the name's length + 1. The mapped error when the name cannot be read.
[[nodiscard]] zup_error_t zup_inet_get_host_name_2(char* buffer, size_t* size);
// "OSX-PC" cut to *size; *size becomes the written length + 1.
[[nodiscard]] zup_error_t zup_inet_get_default_device_name(char* buffer, size_t* size);
