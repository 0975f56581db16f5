#pragma once
// The addresses of one routing device, one per network interface (at most two): set directly, or
// resolved by DNS-SD (the routing service "_netaudio-arc._udp." in "local" under the device's
// name, then an A query of its host unless it answered on the local host). The resolve also reads
// "crcp_vers", "router_vers" and "safe" from the TXT record into the device. The DNS-SD sockets go
// to the owner's select() loop; each is read only after a zero-timeout select() says it is
// readable.
#include "common/orvik_sockets.h"
#include "dnssd/nt_dnssd_calls.h"
#include "platform/zup_error.h"
#include "socket/zup_sockaddr.h"

#include <cstdint>

struct nr_device;
struct nr_device_addresses;

enum : uint32_t {
    NR_DEVICE_ADDRESS_VALID = 0x1,
    NR_DEVICE_ADDRESS_RESOLVING = 0x2,
    NR_DEVICE_ADDRESS_QUERYING = 0x4,
};

#define NR_DEVICE_ADDRESSES_MAX    2
#define NR_DEVICE_HOST_TARGET_SIZE 1009
#define NR_ROUTING_SERVICE_TYPE    "_netaudio-arc._udp."

struct nr_device_address {
    nr_device_addresses* owner;
    uint32_t flags;
    uint32_t interface_index; // 0: not yet known, taken from the first answer
    DNSServiceRef ref;
    int socket; // -1 when no operation runs
    char host_target[NR_DEVICE_HOST_TARGET_SIZE];
    uint16_t pending_port; // host order; non-zero while the host's address is queried
    zup_sockaddr address;
};

struct nr_device_addresses {
    nr_device* device;
    uint32_t count;
    nr_device_address addresses[NR_DEVICE_ADDRESSES_MAX];
    zup_error_t error; // left by a DNS-SD callback for the socket pass
};

// count 1 or 2; NULL otherwise or when memory fails.
nr_device_addresses* nr_device_addresses_new(nr_device* device, uint32_t count);
void nr_device_addresses_delete(nr_device_addresses* list);
uint32_t nr_device_addresses_num_addresses(const nr_device_addresses* list);
// The entry's address when valid, else NULL.
const zup_sockaddr* nr_device_addresses_address_at_index(const nr_device_addresses* list, uint32_t index);
uint32_t nr_device_addresses_num_valid_addresses(const nr_device_addresses* list);
// Stops the entry's operation; an address of non-zero family is copied and valid, else the entry
// is left with the null address and not valid.
zup_error_t nr_device_addresses_set_address_at_index(nr_device_addresses* list, uint32_t index,
                                                     const zup_sockaddr* address);
// 0 or DNSSDFAIL.
[[nodiscard]] zup_error_t nr_device_addresses_resolve_address_at_index(nr_device_addresses* list, uint32_t index,
                                                                       uint32_t interface_index);
zup_error_t nr_device_addresses_get_sockets(const nr_device_addresses* list, orvik_sockets* sockets);
// Processes each entry whose socket is ready (and takes it out of the set); *obtained is set when
// an address came. 0 or the first error.
[[nodiscard]] zup_error_t nr_device_addresses_process_sockets(nr_device_addresses* list, orvik_sockets* ready,
                                                              int* obtained);
void nr_device_address_cleanup_dns_socket(nr_device_address* entry);
