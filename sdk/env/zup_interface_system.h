#pragma once
// What the interface list asks of the system, behind one table so that tests can stand in for
// links the test machine cannot make (wireless, vlan, bond, more than 32 links). The Linux table
// reads getifaddrs, the links' kinds from a kernel link dump, the wireless query and the link
// settings; a test installs its own table and removes it again.
#include "env/zup_netlink.h"
#include "platform/zup_error.h"

#include <cstddef>
#include <cstdint>
#include <ifaddrs.h>

#define ZUP_INTERFACE_LINK_KIND_SIZE 16

// The kernel's kind of one link ("bridge", "vlan", "bond", "veth", ...; empty when it has none).
struct zup_interface_link_kind {
    uint32_t index;
    char kind[ZUP_INTERFACE_LINK_KIND_SIZE];
};

#define ZUP_INTERFACE_SPEED_UNKNOWN 0xFFFFFFFFu

struct zup_interface_system {
    // getifaddrs and freeifaddrs; a failure leaves its reason in errno.
    int (*get_addresses)(ifaddrs** list);
    void (*free_addresses)(ifaddrs* list);
    // if_nametoindex: the index of a name (a ":label" after it is dropped), 0 when none.
    unsigned (*name_to_index)(const char* name);
    // Opens what the link queries need (a datagram socket on Linux): 0 or the mapped error.
    zup_error_t (*open_queries)(int* queries);
    void (*close_queries)(int queries);
    // Fills in the kind of each link named by index: 0 or the mapped error.
    zup_error_t (*link_kinds)(zup_interface_link_kind* links, size_t count);
    // 1 for a wireless link.
    int (*is_wireless)(int queries, const char* name);
    // The link settings: 0 with the speed in Mbit/s (ZUP_INTERFACE_SPEED_UNKNOWN when the link
    // does not know it), NOTSUPPORTED for a link without settings, or the mapped error.
    zup_error_t (*link_speed)(int queries, const char* name, uint32_t* speed);
};

const zup_interface_system* zup_interface_linux_system();
const zup_interface_system* zup_interface_get_system();
// Installs system for every later look-up (NULL: the Linux table) and returns the one it replaces.
const zup_interface_system* zup_interface_set_system(const zup_interface_system* system);

// The kinds one kernel link-dump message gives, for the links named in `links`.
void zup_interface_link_kind_from_message(const zup_netlink_message* message, zup_interface_link_kind* links,
                                          size_t count);
