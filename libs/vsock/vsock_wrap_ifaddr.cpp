// Local interface addresses and IPv4 multicast membership.
#include "vsock/vsock_wrap.h"

#include "vsock/vsock_wrap_errors.h"
#include "vsock/vsock_wrap_internal.h"

#include <cerrno>
#include <cstring>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

namespace {

// getifaddrs names IPv4 label aliases ("eth0:1") as interfaces of their own; they belong to
// the interface before the colon.
size_t baseNameLength(const char* name)
{
    // For "eth0:1" the colon is at offset 4, so the length is 4 and covers "eth0". A name without
    // a colon counts in full.
    const char* colon = std::strchr(name, ':');
    return colon != nullptr ? static_cast<size_t>(colon - name) : std::strlen(name);
}

bool sameInterface(const char* a, const char* b)
{
    const size_t length = baseNameLength(a);
    // The lengths have to agree first. Comparing "eth1" with "eth10" over 4 characters alone would
    // call them the same interface.
    return length == baseNameLength(b) && std::strncmp(a, b, length) == 0;
}

bool isUp(const ifaddrs* entry)
{
    // The null test on the name also protects sameInterface, which callers reach only for entries
    // that passed here.
    return entry->ifa_name != nullptr && (entry->ifa_flags & IFF_UP) != 0;
}

// Index 0: the first loopback interface that is up; k >= 1: the k-th distinct name among the
// other interfaces that are up, in order of first appearance.
const ifaddrs* findInterface(const ifaddrs* list, int index)
{
    if (index == 0) {
        for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
            if (isUp(entry) && (entry->ifa_flags & IFF_LOOPBACK) != 0)
                return entry;
        }
        return nullptr;
    }
    // getifaddrs gives one entry per address, so a name can come up several times. With lo, eth0,
    // wlan0 and eth0:1 all up, index 1 gives eth0, index 2 gives wlan0 and index 3 finds nothing.
    int seen = 0;
    for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
        if (!isUp(entry) || (entry->ifa_flags & IFF_LOOPBACK) != 0)
            continue;
        bool earlier = false;
        // Looks back over the entries before this one under the same filter, so a name counts only
        // at its first appearance. The order of the system's list therefore decides the numbering.
        for (const ifaddrs* before = list; before != entry; before = before->ifa_next) {
            if (isUp(before) && (before->ifa_flags & IFF_LOOPBACK) == 0 &&
                sameInterface(before->ifa_name, entry->ifa_name)) {
                earlier = true;
                break;
            }
        }
        // The && keeps seen unchanged for a repeated name, since ++seen runs only when earlier is
        // false.
        if (!earlier && ++seen == index)
            return entry;
    }
    return nullptr;
}

// Counts the leading one bits of an IPv6 netmask. A mask of ffff:ffff:ffff:ffff:: has eight full
// bytes, so the count stops at 64; all ones give 128. A missing mask gives 0.
u32 prefixLength(const sockaddr* netmask)
{
    if (netmask == nullptr || netmask->sa_family != AF_INET6)
        return 0;
    const u8* bytes = reinterpret_cast<const sockaddr_in6*>(netmask)->sin6_addr.s6_addr;
    u32 bits = 0;
    for (int i = 0; i < 16; ++i) {
        for (int bit = 7; bit >= 0; --bit) {
            if ((bytes[i] >> bit & 1) == 0)
                return bits;
            ++bits;
        }
    }
    return bits;
}

bool isLinkLocal(const u8* address)
{
    // Tests for fe80::/10. The second byte may run from 0x80 to 0xBF because only its top two bits
    // belong to the prefix.
    return address[0] == 0xFE && address[1] >= 0x80 && address[1] <= 0xBF;
}

// Writes the records of one family for the chosen interface; returns the new record count.
int collect(const ifaddrs* list, const char* name, int family, VSOCK_ADDRUNIT* out, int written, int count)
{
    // The room left in out is tested before each entry, so a full array ends the walk and further
    // addresses are dropped without an error.
    for (const ifaddrs* entry = list; entry != nullptr && written < count; entry = entry->ifa_next) {
        if (!isUp(entry) || entry->ifa_addr == nullptr || !sameInterface(entry->ifa_name, name))
            continue;
        if (entry->ifa_addr->sa_family != (family == NETC_AF_INET ? AF_INET : AF_INET6))
            continue;
        // Starts zeroed, so the address bytes that IPv4 does not fill, and the mask when the
        // system gives none, read as 0.
        VSOCK_ADDRUNIT record{};
        record.family = family;
        if (family == NETC_AF_INET) {
            std::memcpy(record.addr, &reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr, 4);
            if (entry->ifa_netmask != nullptr && entry->ifa_netmask->sa_family == AF_INET)
                std::memcpy(&record.mask, &reinterpret_cast<const sockaddr_in*>(entry->ifa_netmask)->sin_addr, 4);
        } else {
            const sockaddr_in6* in6 = reinterpret_cast<const sockaddr_in6*>(entry->ifa_addr);
            std::memcpy(record.addr, &in6->sin6_addr, 16);
            // Only link-local addresses need a scope to tell interfaces apart, so others report 0.
            record.scopeId = isLinkLocal(record.addr) ? in6->sin6_scope_id : 0;
            record.mask = prefixLength(entry->ifa_netmask);
        }
        out[written++] = record;
    }
    return written;
}

// The membership request: the group and, as interface, the socket's local address.
s32 changeMembership(int handle, const netc_addr* local, const netc_addr* group, int option)
{
    if (local == nullptr || group == nullptr)
        return VSOCK_E_PARAM;
    // If either address is not IPv4, nothing is joined or left and the answer is still VSOCK_OK.
    if (local->family != NETC_AF_INET || group->family != NETC_AF_INET)
        return VSOCK_OK;
    ip_mreq request{};
    std::memcpy(&request.imr_multiaddr, group->addr, 4);
    std::memcpy(&request.imr_interface, local->addr, 4); // zero: the any-address
    if (setsockopt(vsock_detail::descriptorOf(handle), IPPROTO_IP, option, &request, sizeof(request)) < 0)
        return vsock_mapSystemError(VSOCK_CALL_SOCKOPT, errno);
    return VSOCK_OK;
}

// Frees the system's list on every path.
struct InterfaceList {
    ifaddrs* list = nullptr;
    ~InterfaceList()
    {
        if (list != nullptr)
            freeifaddrs(list);
    }
};

} // namespace

// Returns the number of records written, which is 0 when the interface has no address of the
// wanted family. With NETC_AF_NONE the IPv4 records come first, so a small count can leave no room
// for IPv6.
s32 vsock_wrapGetLocalAddr(int interfaceIndex, int family, VSOCK_ADDRUNIT* out, int count)
{
    if (interfaceIndex < 0 || (family != NETC_AF_NONE && family != NETC_AF_INET && family != NETC_AF_INET6) ||
        out == nullptr || count <= 0)
        return VSOCK_E_PARAM;
    InterfaceList interfaces;
    if (getifaddrs(&interfaces.list) != 0)
        return VSOCK_E_GENERIC;
    // The result points into the system's list, so it and its name are valid only while interfaces
    // lives.
    const ifaddrs* chosen = findInterface(interfaces.list, interfaceIndex);
    if (chosen == nullptr)
        return VSOCK_E_NOTACTIVE;
    int written = 0;
    if (family == NETC_AF_NONE || family == NETC_AF_INET)
        written = collect(interfaces.list, chosen->ifa_name, NETC_AF_INET, out, written, count);
    if (family == NETC_AF_NONE || family == NETC_AF_INET6)
        written = collect(interfaces.list, chosen->ifa_name, NETC_AF_INET6, out, written, count);
    return written;
}

s32 vsock_wrapAddMulticast(int handle, const netc_addr* local, const netc_addr* group)
{
    return changeMembership(handle, local, group, IP_ADD_MEMBERSHIP);
}

s32 vsock_wrapDelMulticast(int handle, const netc_addr* local, const netc_addr* group)
{
    // Linux finds the membership by the interface the join named, so the leave names it too.
    return changeMembership(handle, local, group, IP_DROP_MEMBERSHIP);
}
