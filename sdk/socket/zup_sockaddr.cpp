/*
 * Builds, reads, compares and prints the SDK's socket addresses. Initializers that fill in an
 * address start from a zeroed record, then set the family, the address and the length that the
 * system calls take. The IPv4 ones that take an address or text end in zup_sockaddr_init_inet,
 * while zup_sockaddr_set_unix_path completes and checks unix paths. Readers test the family first,
 * because the union holds one kind of address at a time.
 */
#include "socket/zup_sockaddr.h"
#include "socket/zup_resolve.h"

#include <arpa/inet.h>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

constexpr size_t kPathOffset = offsetof(sockaddr_un, sun_path);

void clear(zup_sockaddr* sa)
{
    // Zeroing the whole record matters for zup_sockaddr_equal, which compares IPv4 addresses byte
    // by byte, padding included.
    std::memset(sa, 0, sizeof *sa);
}

// The path must already be in place and terminated. "/tmp/a" gives 2 + 6 + 1 = 9, and the longest
// path gives 106, which fits the one-byte length.
void setUnixLength(zup_sockaddr* sa)
{
    sa->length = static_cast<uint8_t>(kPathOffset + std::strlen(sa->addr.un.sun_path) + 1);
}

} // namespace

zup_sockaddr* zup_sockaddr_init_null(zup_sockaddr* sa)
{
    // Only the family is reset; the length and the other bytes keep their old values, so test for
    // a null address by family.
    sa->addr.sa.sa_family = 0;
    return sa;
}

zup_error_t zup_sockaddr_init_unspec(zup_sockaddr* sa, int family, uint16_t port)
{
    if (family == 0)
        return ZUP_ERR_INVALIDPARAMETER;
    if (family != AF_INET)
        return ZUP_ERR_NOTSUPPORTED;
    return zup_sockaddr_init_inet(sa, htonl(INADDR_ANY), port);
}

zup_error_t zup_sockaddr_init(zup_sockaddr* sa, int family, const char* text, uint16_t port)
{
    if (family == 0)
        return ZUP_ERR_INVALIDPARAMETER;
    if (family != AF_INET)
        return ZUP_ERR_NOTSUPPORTED;
    // Cleared before parsing, because bad text returns without reaching zup_sockaddr_init_inet,
    // which would otherwise do it.
    clear(sa);
    uint32_t address = 0;
    if (!text || zup_inet_aton(text, &address) != ZUP_ERR_SUCCESS)
        return ZUP_ERR_INVALIDPARAMETER;
    return zup_sockaddr_init_inet(sa, address, port);
}

zup_error_t zup_sockaddr_init_inet(zup_sockaddr* sa, uint32_t address, uint16_t port)
{
    clear(sa);
    sa->addr.in.sin_family = AF_INET;
    sa->addr.in.sin_port = htons(port);
    sa->addr.in.sin_addr.s_addr = address;
    sa->length = ZUP_SOCKADDR_INET_LENGTH;
    return ZUP_ERR_SUCCESS;
}

zup_error_t zup_sockaddr_init_inaddr(zup_sockaddr* sa, const in_addr* address, uint16_t port)
{
    // The address is read before the record is cleared, so it may point into that same record.
    return zup_sockaddr_init_inet(sa, address->s_addr, port);
}

zup_error_t zup_sockaddr_init_loopback(zup_sockaddr* sa, int family, uint16_t port)
{
    if (family != AF_INET)
        return ZUP_ERR_NOTSUPPORTED;
    return zup_sockaddr_init_inet(sa, htonl(INADDR_LOOPBACK), port);
}

zup_error_t zup_sockaddr_init_struct_sockaddr(zup_sockaddr* sa, const sockaddr* system, socklen_t system_length)
{
    // The record is cleared before the system address is read, so system must not point into sa:
    // its family would then read as 0.
    clear(sa);
    if (system->sa_family == AF_INET) {
        std::memcpy(&sa->addr.in, system, sizeof(sockaddr_in));
        sa->length = ZUP_SOCKADDR_INET_LENGTH;
        return ZUP_ERR_SUCCESS;
    }
    if (system->sa_family != AF_UNIX)
        return ZUP_ERR_AFNOSUPPORT;
    // A path fills up to the end of the system address and need not be terminated there.
    const auto* source = reinterpret_cast<const sockaddr_un*>(system);
    // With system_length 0 the whole path field is searched for a terminator. A length of 9 leaves
    // 7 bytes of path, and a length of 2, as an unnamed socket reports, leaves none and gives an
    // empty path.
    size_t room = sizeof source->sun_path;
    if (system_length >= kPathOffset && system_length - kPathOffset < room)
        room = system_length - kPathOffset;
    const size_t length = strnlen(source->sun_path, room);
    if (length >= ZUP_UNIX_PATH_SIZE)
        return ZUP_ERR_TRUNCATED;
    // The family is set only after the length check, so a path that is too long leaves the record
    // null. The terminator comes from the earlier clearing.
    sa->addr.un.sun_family = AF_UNIX;
    std::memcpy(sa->addr.un.sun_path, source->sun_path, length);
    setUnixLength(sa);
    return ZUP_ERR_SUCCESS;
}

zup_error_t zup_sockaddr_init_unix(zup_sockaddr* sa, const char* path)
{
    clear(sa);
    // The family must be set first, as zup_sockaddr_set_unix_path refuses a record of another
    // family.
    sa->addr.un.sun_family = AF_UNIX;
    return zup_sockaddr_set_unix_path(sa, path);
}

zup_error_t zup_sockaddr_set_unix_path(zup_sockaddr* sa, const char* path)
{
    if (!sa || zup_sockaddr_family(sa) != AF_UNIX)
        return ZUP_ERR_INVALIDPARAMETER;
    // The path is put together here and checked before the record is touched, so a failure keeps
    // the old path and length.
    std::string full;
    if (!path || !*path) {
        char unique[ZUP_UNIQUE_UNIX_PATH_SIZE];
        const zup_error_t result = zup_get_unique_unix_path(unique, sizeof unique);
        if (result != ZUP_ERR_SUCCESS)
            return result;
        full = unique;
    } else if (path[0] == '/') {
        full = path;
    } else {
        char folder[4096];
        if (!getcwd(folder, sizeof folder))
            return zup_error_get_last();
        // Folder "/run/app" and path "x.sock" give "/run/app/x.sock"; parts such as ".." are kept
        // as written.
        full = std::string(folder) + "/" + path;
    }
    if (full.size() >= ZUP_UNIX_PATH_SIZE)
        return ZUP_ERR_TRUNCATED;
    // Clearing the field removes the rest of a longer earlier path and supplies the terminator,
    // since the copy below leaves it out.
    std::memset(sa->addr.un.sun_path, 0, sizeof sa->addr.un.sun_path);
    std::memcpy(sa->addr.un.sun_path, full.c_str(), full.size());
    setUnixLength(sa);
    return ZUP_ERR_SUCCESS;
}

const char* zup_sockaddr_unix_path(const zup_sockaddr* sa)
{
    return sa && zup_sockaddr_family(sa) == AF_UNIX ? sa->addr.un.sun_path : nullptr;
}

zup_error_t zup_sockaddr_set_port(zup_sockaddr* sa, uint16_t port)
{
    if (zup_sockaddr_family(sa) != AF_INET)
        return ZUP_ERR_AFNOSUPPORT;
    sa->addr.in.sin_port = htons(port);
    return ZUP_ERR_SUCCESS;
}

uint16_t zup_sockaddr_port(const zup_sockaddr* sa)
{
    // A unix-domain address also gives 0, so 0 alone does not mean an IPv4 address without a port.
    return zup_sockaddr_family(sa) == AF_INET ? ntohs(sa->addr.in.sin_port) : 0;
}

uint16_t zup_sockaddr_port_netorder(const zup_sockaddr* sa)
{
    return zup_sockaddr_family(sa) == AF_INET ? sa->addr.in.sin_port : 0;
}

int zup_inaddr_is_multicast(uint32_t address)
{
    return (ntohl(address) & 0xF0000000u) == 0xE0000000u;
}

int zup_sockaddr_is_multicast(const zup_sockaddr* sa)
{
    return zup_sockaddr_family(sa) == AF_INET && zup_inaddr_is_multicast(zup_sockaddr_host_inet(sa));
}

int zup_sockaddr_is_zero_addr(const zup_sockaddr* sa)
{
    // True for the IPv4 wildcard whatever its port, and otherwise only for the null address; a
    // unix-domain address is not zero.
    if (zup_sockaddr_family(sa) == AF_INET)
        return zup_sockaddr_host_inet(sa) == htonl(INADDR_ANY);
    return zup_sockaddr_is_null(sa);
}

int zup_sockaddr_is_loopback(const zup_sockaddr* sa)
{
    return zup_sockaddr_family(sa) == AF_INET && zup_sockaddr_host_inet(sa) == htonl(INADDR_LOOPBACK);
}

int zup_sockaddr_is_local(const zup_sockaddr* sa)
{
    return zup_sockaddr_is_loopback(sa) || zup_sockaddr_family(sa) == AF_UNIX;
}

char* zup_sockaddr_host_str(const zup_sockaddr* sa, char* buffer, size_t size)
{
    if (!buffer || size == 0)
        return buffer;
    // Emptied first, so a null address, or IPv4 with too small a buffer, gives an empty text and
    // not what the buffer held before.
    buffer[0] = '\0';
    if (zup_sockaddr_family(sa) == AF_UNIX) {
        std::snprintf(buffer, size, "%s", sa->addr.un.sun_path);
    } else if (zup_sockaddr_family(sa) == AF_INET && size >= 16) {
        zup_inet_ntoa(zup_sockaddr_host_inet(sa), buffer, size);
    }
    return buffer;
}

char* zup_sockaddr_to_string(const zup_sockaddr* sa, char* buffer, size_t size)
{
    zup_sockaddr_host_str(sa, buffer, size);
    // An empty host text means there was no room or no address, so no port is added to it.
    if (buffer && size > 0 && buffer[0] != '\0' && zup_sockaddr_family(sa) == AF_INET) {
        const size_t used = std::strlen(buffer);
        std::snprintf(buffer + used, size - used, ":%u (len=%u)", static_cast<unsigned>(zup_sockaddr_port(sa)),
                      static_cast<unsigned>(sa->length));
    }
    return buffer;
}

int zup_sockaddr_equal(const zup_sockaddr* a, const zup_sockaddr* b)
{
    // Two null addresses do not count as equal.
    if (!zup_sockaddr_valid(a) || !zup_sockaddr_valid(b))
        return 0;
    if (zup_sockaddr_family(a) == AF_UNIX)
        return zup_sockaddr_family(b) == AF_UNIX && std::strcmp(a->addr.un.sun_path, b->addr.un.sun_path) == 0;
    // For IPv4 this compares family, port and address together. The length bound keeps the
    // comparison inside the union, and a unix-domain b of the same length still differs in its
    // family bytes.
    return a->length == b->length && a->length <= sizeof a->addr && std::memcmp(&a->addr, &b->addr, a->length) == 0;
}

int zup_sockaddr_addr_equal(const zup_sockaddr* a, const zup_sockaddr* b)
{
    return zup_sockaddr_valid(a) && zup_sockaddr_valid(b) && zup_sockaddr_family(a) == AF_INET &&
           zup_sockaddr_family(b) == AF_INET && zup_sockaddr_host_inet(a) == zup_sockaddr_host_inet(b);
}
