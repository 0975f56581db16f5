#pragma once
// Socket addresses of the SDK: IPv4 or unix-domain, or the null address (family 0, nothing set).
//
// Linux's sockaddr has no length byte, so the record keeps the length beside the system address:
// 16 for IPv4, and for a unix-domain address the path length + 3 (the family's two bytes, the
// path and its terminator), which is what bind and connect take. Unix paths have at most 103
// characters. Ports are given in host order and stored in network order; IPv4 addresses are
// in network order everywhere.
#include "platform/zup_error.h"

#include <cstddef>
#include <cstdint>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>

#define ZUP_UNIX_PATH_SIZE       104 // 103 characters and the terminator
#define ZUP_SOCKADDR_INET_LENGTH 16
// The buffer zup_get_unique_unix_path needs: "/tmp/zup-XXXXXX/sXXXXXX" and its terminator.
#define ZUP_UNIQUE_UNIX_PATH_SIZE 24

struct zup_sockaddr {
    union {
        sockaddr sa;
        sockaddr_in in;
        sockaddr_un un;
    } addr;
    uint8_t length;
};

inline int zup_sockaddr_family(const zup_sockaddr* sa)
{
    return sa->addr.sa.sa_family;
}

inline uint32_t zup_sockaddr_host_inet(const zup_sockaddr* sa)
{
    return sa->addr.in.sin_addr.s_addr;
}

inline int zup_sockaddr_is_null(const zup_sockaddr* sa)
{
    return sa->addr.sa.sa_family == 0;
}

inline int zup_sockaddr_valid(const zup_sockaddr* sa)
{
    return sa && sa->addr.sa.sa_family != 0;
}

// The system address and the length handed to bind, connect and sendto.
inline const sockaddr* zup_sockaddr_system(const zup_sockaddr* sa)
{
    return &sa->addr.sa;
}

inline socklen_t zup_sockaddr_length(const zup_sockaddr* sa)
{
    return sa->length;
}

zup_sockaddr* zup_sockaddr_init_null(zup_sockaddr* sa);
// AF_INET: 0.0.0.0 with the port. Family 0: INVALIDPARAMETER; others NOTSUPPORTED.
[[nodiscard]] zup_error_t zup_sockaddr_init_unspec(zup_sockaddr* sa, int family, uint16_t port);
// AF_INET from dotted text; bad text gives INVALIDPARAMETER and a null address.
[[nodiscard]] zup_error_t zup_sockaddr_init(zup_sockaddr* sa, int family, const char* text, uint16_t port);
zup_error_t zup_sockaddr_init_inet(zup_sockaddr* sa, uint32_t address, uint16_t port);
zup_error_t zup_sockaddr_init_inaddr(zup_sockaddr* sa, const in_addr* address, uint16_t port);
[[nodiscard]] zup_error_t zup_sockaddr_init_loopback(zup_sockaddr* sa, int family, uint16_t port);
// From a system address of family AF_INET or AF_UNIX (sizes taken from the family; a unix path
// is read up to system_length when given, else up to its terminator). AFNOSUPPORT for other
// families and TRUNCATED for a unix path over 103 characters, both leaving a null address.
[[nodiscard]] zup_error_t zup_sockaddr_init_struct_sockaddr(zup_sockaddr* sa, const sockaddr* system,
                                                            socklen_t system_length = 0);
// A unix-domain address; a NULL or empty path gets a new unique name.
[[nodiscard]] zup_error_t zup_sockaddr_init_unix(zup_sockaddr* sa, const char* path);
// A relative path is taken from the working folder. TRUNCATED over 103 characters.
[[nodiscard]] zup_error_t zup_sockaddr_set_unix_path(zup_sockaddr* sa, const char* path);
// A new unique name in the process's private folder (made once, mode 0700, under /tmp); the file
// that makes it unique is left in place (a bind replaces it). NOBUFS below
// ZUP_UNIQUE_UNIX_PATH_SIZE, NODATA when no file can be made.
[[nodiscard]] zup_error_t zup_get_unique_unix_path(char* buffer, size_t size);
const char* zup_sockaddr_unix_path(const zup_sockaddr* sa);

[[nodiscard]] zup_error_t zup_sockaddr_set_port(zup_sockaddr* sa, uint16_t port);
uint16_t zup_sockaddr_port(const zup_sockaddr* sa);
uint16_t zup_sockaddr_port_netorder(const zup_sockaddr* sa);

int zup_inaddr_is_multicast(uint32_t address);
int zup_sockaddr_is_multicast(const zup_sockaddr* sa);
int zup_sockaddr_is_zero_addr(const zup_sockaddr* sa);
// 1 only for 127.0.0.1 itself.
int zup_sockaddr_is_loopback(const zup_sockaddr* sa);
int zup_sockaddr_is_local(const zup_sockaddr* sa);

// The path, or the dotted text (empty when size < 16), or an empty text.
char* zup_sockaddr_host_str(const zup_sockaddr* sa, char* buffer, size_t size);
// The host text; IPv4 gets ":<port> (len=16)" appended.
char* zup_sockaddr_to_string(const zup_sockaddr* sa, char* buffer, size_t size);

int zup_sockaddr_equal(const zup_sockaddr* a, const zup_sockaddr* b);
// Both valid IPv4 with the same address (ports ignored).
int zup_sockaddr_addr_equal(const zup_sockaddr* a, const zup_sockaddr* b);
