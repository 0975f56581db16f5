/*
 * Looks up UDP addresses through getaddrinfo, converts IPv4 addresses to and from dotted text, and
 * reports names for the host. A lookup ends either in an SDK error code or in a record filled by
 * zup_sockaddr_init_struct_sockaddr. The two host-name functions share one reader and differ when
 * it fails: one gives an empty name, the other the error. Nothing is kept between calls.
 */
#include "socket/zup_resolve.h"

#include "platform/zup_string.h"

#include <arpa/inet.h>
#include <cstdio>
#include <cstring>
#include <netdb.h>
#include <unistd.h>

namespace {

constexpr size_t kHostNameMax = 256;

zup_error_t fromResolverResult(int result)
{
    switch (result) {
#ifdef EAI_ADDRFAMILY
    case EAI_ADDRFAMILY:
#endif
#ifdef EAI_NODATA
    case EAI_NODATA:
#endif
        return ZUP_ERR_NODATA;
    case EAI_AGAIN:
        return ZUP_ERR_TRYAGAIN;
    case EAI_BADFLAGS:
        return ZUP_ERR_INVALIDPARAMETER;
    case EAI_FAIL:
        return ZUP_ERR_FAULT;
    case EAI_FAMILY:
    case EAI_SOCKTYPE:
        return ZUP_ERR_NOTSUPPORTED;
    case EAI_MEMORY:
        return ZUP_ERR_NOMEMORY;
    case EAI_NONAME:
    case EAI_SERVICE:
        return ZUP_ERR_NOTFOUND;
    default:
        // EAI_SYSTEM lands here: the resolver leaves its cause in errno, so nothing that could
        // change errno may run between getaddrinfo and this call.
        return zup_error_get_last();
    }
}

// The host name, terminated, in a buffer one byte longer than the longest name.
bool readHostName(char (&name)[kHostNameMax + 1])
{
    std::memset(name, 0, sizeof name);
    return gethostname(name, kHostNameMax) == 0;
}

} // namespace

zup_error_t zup_sockaddr_init_dns_datagram(zup_sockaddr* sa, int family, const char* host, const char* service)
{
    if (!sa)
        return ZUP_ERR_INVALIDPARAMETER;
    addrinfo hints{};
    hints.ai_family = family;
    hints.ai_socktype = SOCK_DGRAM;
    hints.ai_protocol = IPPROTO_UDP;
    addrinfo* results = nullptr;
    const int resolved = getaddrinfo(host, service, &hints, &results);
    if (resolved != 0)
        return fromResolverResult(resolved);
    const addrinfo* chosen = nullptr;
    // A given family already limits the results through the hints, so the first entry will do.
    // With family 0 a list of IPv6 then IPv4 gives the second entry.
    if (family != 0) {
        chosen = results;
    } else {
        static const int kPreferred[] = {AF_INET};
        for (int preferred : kPreferred) {
            for (const addrinfo* at = results; at && !chosen; at = at->ai_next) {
                if (at->ai_family == preferred)
                    chosen = at;
            }
        }
    }
    // The record holds IPv4 and unix-domain addresses only.
    zup_error_t result = ZUP_ERR_NOTSUPPORTED;
    if (chosen && chosen->ai_family == AF_INET && chosen->ai_addrlen >= sizeof(sockaddr_in))
        result = zup_sockaddr_init_struct_sockaddr(sa, chosen->ai_addr, chosen->ai_addrlen);
    // The chosen entry is part of this list, so the list can be freed only after the address has
    // been copied out.
    freeaddrinfo(results);
    return result;
}

zup_error_t zup_inet_aton(const char* text, uint32_t* address)
{
    in_addr parsed{};
    // inet_aton also takes short forms: "127.1" gives 127.0.0.1.
    if (!text || !address || inet_aton(text, &parsed) == 0)
        return ZUP_ERR_INVALIDPARAMETER;
    *address = parsed.s_addr;
    return ZUP_ERR_SUCCESS;
}

char* zup_inet_ntoa(uint32_t address, char* buffer, size_t size)
{
    if (!buffer || size < 16)
        return nullptr;
    unsigned char bytes[4];
    // Network order puts the first part at the lowest memory address, so copying the bytes gives
    // the dotted order on any host.
    std::memcpy(bytes, &address, sizeof bytes);
    std::snprintf(buffer, size, "%u.%u.%u.%u", bytes[0], bytes[1], bytes[2], bytes[3]);
    return buffer;
}

zup_error_t zup_inet_get_host_name(char* buffer, size_t size)
{
    // glibc's gethostname leaves a name cut to a short buffer unterminated: read it whole, then cut.
    char name[kHostNameMax + 1];
    if (!readHostName(name))
        name[0] = '\0';
    if (buffer)
        zup_char_lcpy(buffer, name, size);
    return ZUP_ERR_SUCCESS;
}

zup_error_t zup_inet_get_host_name_2(char* buffer, size_t* size)
{
    char name[kHostNameMax + 1];
    if (!readHostName(name))
        return zup_error_get_last();
    // The size reported is that of the whole name even when the copy was cut, so a caller can ask
    // with a NULL buffer first.
    if (size) {
        if (buffer && *size != 0)
            zup_char_lcpy(buffer, name, *size);
        *size = std::strlen(name) + 1;
    }
    return ZUP_ERR_SUCCESS;
}

zup_error_t zup_inet_get_default_device_name(char* buffer, size_t* size)
{
    if (!buffer || !size || *size == 0)
        return ZUP_ERR_INVALIDPARAMETER;
    zup_char_lcpy(buffer, "OSX-PC", *size);
    *size = std::strlen(buffer) + 1;
    return ZUP_ERR_SUCCESS;
}
