// Socket addresses and their text forms.
#include "routing/libs/lib_crcp/crcp_socket_address.h"

#include <arpa/inet.h>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Builds, reads, compares and prints the socket addresses carried in routing-control messages. A
// received address enters through crcp_sockaddr_resolve, which checks its length byte against its
// family and the packet; a local one starts in crcp_sockaddr_init_unspec, on which the IPv4
// initialisers build. After that the family byte decides what counts: for families other than IPv4
// and IPv6 the port reads 0 and two addresses never compare equal. The plain accessors and
// initialisers need a non-null address, while the comparisons, the zero and multicast tests and
// the text forms accept null.
bool hasPort(const crcp_sockaddr* address)
{
    return address->family == CRCP_SOCKADDR_FAMILY_INET || address->family == CRCP_SOCKADDR_FAMILY_INET6;
}

// A result of 0 would make memcmp compare nothing and report a match, so both callers test hasPort
// first.
size_t addressBytes(const crcp_sockaddr* address)
{
    if (address->family == CRCP_SOCKADDR_FAMILY_INET)
        return 4;
    if (address->family == CRCP_SOCKADDR_FAMILY_INET6)
        return 16;
    return 0;
}

char* render(const crcp_sockaddr* address, bool withPort, char* text, size_t* length)
{
    std::string out;
    char piece[16];
    if (!address) {
        out = "null";
    } else if (address->family == CRCP_SOCKADDR_FAMILY_INET) {
        std::snprintf(piece, sizeof piece, "%u.%u.%u.%u", address->address[0], address->address[1], address->address[2],
                      address->address[3]);
        out = piece;
    } else if (address->family == CRCP_SOCKADDR_FAMILY_INET6) {
        for (int i = 0; i < 8; ++i) {
            std::snprintf(piece, sizeof piece, i == 0 ? "%x" : ":%x", ngcp_get_u16(address->address + 2 * i));
            out += piece;
        }
    } else {
        out = "<unknown>";
    }
    if (address && withPort && hasPort(address)) {
        std::snprintf(piece, sizeof piece, ".%u", crcp_sockaddr_port(address));
        out += piece;
    }
    // With *length 5, "10.0.0.1.4440" leaves "10.0." and the ending zero, six bytes written, and
    // *length then becomes 13. A null text only measures; with a null length nothing is copied, as
    // the room is unknown.
    if (text && length) {
        size_t kept = out.size() < *length ? out.size() : *length;
        std::memcpy(text, out.data(), kept);
        text[kept] = '\0';
    }
    if (length)
        *length = out.size();
    return text;
}

} // namespace

const crcp_sockaddr* crcp_sockaddr_resolve(const ngcp_packet* packet, uint16_t raw, uint16_t lower)
{
    // Only the two bytes of length and family are asked for at first, because the family must be
    // read before the real size is known; room bounds the rest.
    size_t room = 0;
    const uint8_t* at =
        ngcp_offset_resolve_sized(packet, raw, lower, 0, NGCP_OFFSET_ALIGN_32, CRCP_SOCKADDR_UNSPEC_SIZE, &room);
    if (!at)
        return nullptr;
    auto* address = reinterpret_cast<const crcp_sockaddr*>(at);
    size_t needed = CRCP_SOCKADDR_UNSPEC_SIZE;
    if (address->family == CRCP_SOCKADDR_FAMILY_INET)
        needed = CRCP_SOCKADDR_INET_SIZE;
    else if (address->family == CRCP_SOCKADDR_FAMILY_INET6)
        needed = CRCP_SOCKADDR_INET6_SIZE;
    // An IPv4 address whose length byte is 6 is refused, since its four address bytes would end
    // beyond what it declares. A length above the family's size passes as long as it fits the
    // room.
    if (address->length < needed || address->length > room)
        return nullptr;
    return address;
}

// Clears all 20 bytes of the structure whatever the family, so the target needs that much room
// even for an 8-byte IPv4 address. An unknown family becomes family 0 with length 2.
void crcp_sockaddr_init_unspec(crcp_sockaddr* address, uint8_t family)
{
    std::memset(address, 0, sizeof *address);
    if (family == CRCP_SOCKADDR_FAMILY_INET6) {
        address->family = family;
        address->length = CRCP_SOCKADDR_INET6_SIZE;
    } else if (family == CRCP_SOCKADDR_FAMILY_INET) {
        address->family = family;
        address->length = CRCP_SOCKADDR_INET_SIZE;
    } else {
        address->length = CRCP_SOCKADDR_UNSPEC_SIZE;
    }
}

int crcp_sockaddr_init_inet_str(crcp_sockaddr* address, const char* text, uint16_t port)
{
    in_addr parsed{};
    // Text that does not parse leaves the address untouched.
    if (text && inet_pton(AF_INET, text, &parsed) != 1)
        return 0;
    uint32_t raw = 0;
    std::memcpy(&raw, &parsed, sizeof raw);
    crcp_sockaddr_init_inet(address, raw, port);
    return 1;
}

void crcp_sockaddr_init_inet(crcp_sockaddr* address, uint32_t raw_address, uint16_t port)
{
    crcp_sockaddr_init_unspec(address, CRCP_SOCKADDR_FAMILY_INET);
    ngcp_put_u16(address->port, port);
    std::memcpy(address->address, &raw_address, 4);
}

uint8_t crcp_sockaddr_family(const crcp_sockaddr* address)
{
    return address->family;
}

uint8_t crcp_sockaddr_size(const crcp_sockaddr* address)
{
    return address->length;
}

uint16_t crcp_sockaddr_port(const crcp_sockaddr* address)
{
    return hasPort(address) ? ngcp_get_u16(address->port) : 0;
}

uint16_t crcp_sockaddr_port_raw(const crcp_sockaddr* address)
{
    return hasPort(address) ? ngcp_get_raw16(address->port) : 0;
}

uint32_t crcp_sockaddr_inaddr_raw(const crcp_sockaddr* address)
{
    if (address->family != CRCP_SOCKADDR_FAMILY_INET)
        return 0xFFFFFFFFu;
    uint32_t raw;
    std::memcpy(&raw, address->address, sizeof raw);
    return raw;
}

int crcp_sockaddr_set_port_raw(crcp_sockaddr* address, uint16_t raw_port)
{
    // A family 0 address is only two bytes long on the wire, so a port written there would land on
    // whatever follows it.
    if (!hasPort(address))
        return 0;
    ngcp_put_raw16(address->port, raw_port);
    return 1;
}

// Ignores the port. Two nulls are equal, but two family 0 addresses are not, even when both
// pointers are the same.
int crcp_sockaddr_equal_addr(const crcp_sockaddr* a, const crcp_sockaddr* b)
{
    if (!a && !b)
        return 1;
    if (!a || !b || a->length != b->length || a->family != b->family || !hasPort(a))
        return 0;
    return std::memcmp(a->address, b->address, addressBytes(a)) == 0 ? 1 : 0;
}

int crcp_sockaddr_equal(const crcp_sockaddr* a, const crcp_sockaddr* b)
{
    if (!a && !b)
        return 1;
    if (!crcp_sockaddr_equal_addr(a, b))
        return 0;
    return std::memcmp(a->port, b->port, 2) == 0 ? 1 : 0;
}

int crcp_sockaddr_is_zero_addr(const crcp_sockaddr* address)
{
    if (!address || !hasPort(address))
        return 0;
    static const uint8_t zero[16] = {};
    return std::memcmp(address->address, zero, addressBytes(address)) == 0 ? 1 : 0;
}

int crcp_sockaddr_is_multicast(const crcp_sockaddr* address)
{
    if (!address)
        return 0;
    if (address->family == CRCP_SOCKADDR_FAMILY_INET)
        return address->address[0] >= 224 && address->address[0] <= 239 ? 1 : 0;
    if (address->family == CRCP_SOCKADDR_FAMILY_INET6)
        return address->address[0] == 0xFF ? 1 : 0;
    return 0;
}

char* crcp_sockaddr_to_string(const crcp_sockaddr* address, char* text, size_t* length)
{
    return render(address, true, text, length);
}

char* crcp_sockaddr_addr_to_string(const crcp_sockaddr* address, char* text, size_t* length)
{
    return render(address, false, text, length);
}
