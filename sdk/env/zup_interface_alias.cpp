// Alias IPv4 addresses, added and removed by kernel requests: the interface is named by its index
// and the address and prefix travel as numbers, so no name or address text ever reaches a command.
#include "env/zup_interface_list.h"
#include "env/zup_netlink.h"

#include <arpa/inet.h>
#include <cstring>
#include <linux/if_addr.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <unistd.h>

namespace {

// Turns an add or remove of one IPv4 address into a single rtnetlink message and waits for its
// result. Both public functions check their arguments, resolve the name to an index with indexOf,
// and pass plain numbers to changeAddress, which opens a routing socket, sends the request and
// closes the socket again. Nothing is kept between calls. The structs are sent as raw bytes, so
// their member order and sizes are the wire format.
struct AddressAttribute {
    rtattr header;
    uint32_t address;
};

struct AddressRequest {
    nlmsghdr header;
    ifaddrmsg message;
    AddressAttribute local;
    AddressAttribute peer; // IFA_ADDRESS: only when adding (a remove must match any prefix)
};

bool isInet(const zup_sockaddr* address)
{
    return zup_sockaddr_family(address) == AF_INET;
}

// The prefix length of a netmask of leading ones; -1 for any other mask.
int prefixOf(uint32_t netmask)
{
    const uint32_t mask = ntohl(netmask);
    int prefix = 0;
    // Testing the limit first keeps the shift below 32, where it would be undefined.
    while (prefix < 32 && (mask & (0x80000000u >> prefix)))
        ++prefix;
    const uint32_t expected = prefix == 0 ? 0 : 0xFFFFFFFFu << (32 - prefix);
    return mask == expected ? prefix : -1;
}

void setAttribute(AddressAttribute* attribute, unsigned short type, uint32_t address)
{
    attribute->header.rta_len = sizeof(AddressAttribute);
    attribute->header.rta_type = type;
    attribute->address = address;
}

zup_error_t changeAddress(uint16_t type, uint16_t flags, uint32_t index, uint32_t address, int prefix)
{
    AddressRequest request{};
    request.header.nlmsg_type = type;
    request.header.nlmsg_flags = flags;
    request.message.ifa_family = AF_INET;
    request.message.ifa_prefixlen = static_cast<unsigned char>(prefix);
    request.message.ifa_scope = RT_SCOPE_UNIVERSE;
    request.message.ifa_index = index;
    setAttribute(&request.local, IFA_LOCAL, address);
    // A remove ends before the peer attribute, an add sends the whole struct.
    size_t length = offsetof(AddressRequest, peer);
    if (type == RTM_NEWADDR) {
        setAttribute(&request.peer, IFA_ADDRESS, address);
        length = sizeof request;
    }
    int route = -1;
    zup_error_t result = zup_netlink_open(&route, 0);
    if (result != ZUP_ERR_SUCCESS)
        return result;
    result = zup_netlink_request(route, &request, length);
    // Closed before the result is looked at, so a refused request does not leak the socket.
    close(route);
    return result;
}

zup_error_t indexOf(const char* name, uint32_t* index)
{
    *index = if_nametoindex(name);
    return *index != 0 ? ZUP_ERR_SUCCESS : ZUP_ERR_NODEV;
}

} // namespace

zup_error_t zup_interface_add_address(const char* name, const zup_interface_address* address)
{
    // The null tests come first because isInet is handed the members' addresses.
    if (!name || !address || !isInet(&address->address) || !isInet(&address->netmask))
        return ZUP_ERR_INVALIDPARAMETER;
    const int prefix = prefixOf(zup_sockaddr_host_inet(&address->netmask));
    if (prefix < 0)
        return ZUP_ERR_INVALIDPARAMETER;
    uint32_t index = 0;
    const zup_error_t result = indexOf(name, &index);
    if (result != ZUP_ERR_SUCCESS)
        return result;
    // NLM_F_EXCL makes the kernel refuse an address that is already there instead of accepting it
    // quietly.
    return changeAddress(RTM_NEWADDR, NLM_F_CREATE | NLM_F_EXCL, index, zup_sockaddr_host_inet(&address->address),
                         prefix);
}

zup_error_t zup_interface_remove_address(const char* name, const zup_sockaddr* address)
{
    if (!name || !address || !isInet(address))
        return ZUP_ERR_INVALIDPARAMETER;
    uint32_t index = 0;
    const zup_error_t result = indexOf(name, &index);
    if (result != ZUP_ERR_SUCCESS)
        return result;
    // The caller gives no netmask, so the prefix stays 0 and the match rests on index and local
    // address.
    return changeAddress(RTM_DELADDR, 0, index, zup_sockaddr_host_inet(address), 0);
}
