#pragma once
// The host's network interfaces: the list (kind, link speed, hardware address, first IPv4
// address, up), look-ups by name, index, hardware address and loopback, identifier completion,
// every IPv4 address of one interface, alias addresses, and a watcher of interface changes.
//
// Every look-up builds the list afresh from the system; nothing is cached. At most 32 links are
// considered, in the system's order. On Linux the links are getifaddrs' packet entries: loopback,
// and Ethernet-type links (Ethernet, veth, macvlan, bridge, vlan, bond, wireless) told apart by
// their link kind, the wireless query and their link settings; other link types (tun, tunnels)
// are not listed. Kinds (zup_interface_media): loopback 2; bridge, vlan and bond 4; wireless 3;
// Ethernet 1 with a known speed, 4 without; 0 (never up) when the link has no settings to read.
// An interface is up when it is administratively up, has its carrier and its medium is active.
//
// Results are 0 or a zup_error_t; a look-up that finds nothing gives NOTFOUND and leaves the
// output record untouched. No shared state and no locks.
#include "platform/zup_error.h"
#include "socket/zup_interface.h"
#include "socket/zup_sockaddr.h"

#include <cstddef>
#include <cstdint>

struct zup_env;
struct zup_event_loop;

#define ZUP_INTERFACE_MAX_COUNT 32

// A request to complete an identifier: flags 1 name known, 2 index known; 3 on return when
// completed, 0 when not found.
enum : uint32_t {
    ZUP_INTERFACE_IDENTIFIER_NAME = 1,
    ZUP_INTERFACE_IDENTIFIER_INDEX = 2,
};

struct zup_interface_identifier {
    uint32_t flags;
    char name[ZUP_INTERFACE_NAME_SIZE];
    uint32_t index;
};

// Exactly one of the two is given (name non-NULL or index non-zero).
struct zup_interface_idref {
    const char* name;
    uint32_t index;
};

struct zup_interface_address {
    zup_sockaddr address;
    zup_sockaddr netmask;
};

struct zup_interface_handle;
typedef void (*zup_interface_changed_fn)(int cause, zup_interface_handle* handle, uint32_t changed_index_mask);

// The list as one heap array (free it with zup_interface_list_free); no interfaces: NULL and 0.
[[nodiscard]] zup_error_t zup_interface_list(zup_interface** interfaces, size_t* count);
// With an environment whose log is set, an interface left out because its link settings could
// not be read is logged at Warning.
[[nodiscard]] zup_error_t zup_interface_list_with_env(zup_env* env, zup_interface** interfaces, size_t* count);
void zup_interface_list_free(zup_interface* interfaces);

// The first listed interface that matches every criterion the flags name (INVALIDPARAMETER for
// flags 0).
[[nodiscard]] zup_error_t zup_interface_get(zup_interface* interface, const zup_interface_identifier* identifier);
[[nodiscard]] zup_error_t zup_interface_get_by_idref(zup_interface* interface, const zup_interface_idref* idref);
// The output record may be NULL: the look-up then only tells whether the interface exists.
[[nodiscard]] zup_error_t zup_interface_get_by_index(zup_interface* interface, uint32_t index);
// Exact, case-sensitive.
[[nodiscard]] zup_error_t zup_interface_get_by_name(zup_interface* interface, const char* name);
[[nodiscard]] zup_error_t zup_interface_get_by_etheraddr(zup_interface* interface, const uint8_t* address);
[[nodiscard]] zup_error_t zup_interface_get_loopback(zup_interface* interface);
int zup_etheraddr_is_zero(const uint8_t* address);

// Completes each identifier by index (flag 2) or else by name (flag 1); NOTFOUND for an empty
// list. The environment is not used.
[[nodiscard]] zup_error_t zup_interface_get_identifiers(zup_env* env, zup_interface_identifier* identifiers,
                                                        size_t count);

// Every IPv4 address on the interface's index, labelled ones ("eth0:1") included: the first *count
// go into addresses (when given), and *count becomes the number found.
[[nodiscard]] zup_error_t zup_interface_list_all_addresses(const zup_interface* interface, size_t* count,
                                                           zup_interface_address* addresses);

// Adds or removes an alias IPv4 address through the kernel (no command is run): NODEV for a name
// that names no interface, INVALIDPARAMETER for a netmask that is not a prefix; the kernel's
// refusal as its mapped error (an address already there, one that is not there: ADDRNOTAVAIL, no
// rights). Changing addresses needs administrator rights over the network.
[[nodiscard]] zup_error_t zup_interface_add_address(const char* name, const zup_interface_address* address);
[[nodiscard]] zup_error_t zup_interface_remove_address(const char* name, const zup_sockaddr* address);

// Watches for link and IPv4 address changes: the callback gets cause 0 and a mask with bit
// (index modulo 32) set for every interface a kernel report names. Cause 1 (the loop gives up
// the socket): mask 0, and the handle is gone afterwards.
[[nodiscard]] zup_error_t zup_interface_add_notify(zup_event_loop* loop, zup_interface_changed_fn fn, void* context,
                                                   zup_interface_handle** handle);
[[nodiscard]] zup_error_t zup_interface_add_notify_with_env(zup_env* env, zup_interface_changed_fn fn, void* context,
                                                            zup_interface_handle** handle);
zup_error_t zup_interface_handle_remove(zup_interface_handle* handle);
void* zup_interface_handle_user(const zup_interface_handle* handle);

// The bits of one kernel report datagram (several messages OR their bits); 0 for a datagram too
// short to name an interface.
uint32_t zup_interface_change_mask(const void* datagram, size_t length);

#define ZUP_INTERFACE_DISPLAY_NAME_SIZE 63

// Linux interfaces have no display names: the system name, cut to 62 characters. Always 0.
zup_error_t zup_osx_interface_display_name_from_bsd_name(char* display_name, const char* name);
