// Device address resolution: direct addresses, or a DNS-SD resolve of the routing service and an
// A query of its host, with the versions and safe mode read from the TXT record.
#include "routing/src/nr_addresses.h"

#include "dnssd/nt_dnssd.h"
#include "dnssd/nt_dnssd_txt.h"
#include "platform/zup_assert.h"
#include "routing/libs/lib_ngcp/ngcp.h"
#include "routing/src/nr_device.h"
#include "routing/src/nr_devices.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <sys/select.h>

namespace {

// Turns a device's name into socket addresses, one per list entry, or takes addresses that are set
// directly. Starting a resolve stores a DNS-SD reference and its socket in the entry; the caller
// collects the sockets, waits on them and passes the ready ones back. Processing a socket runs the
// callbacks, which move the entry from resolving to querying to valid, or straight to valid for
// the local machine. Callbacks cannot return a result, so they leave failures in `list->error`,
// which is cleared before each read and checked after it. An entry has at most one reference open
// at a time, and the device set is told whenever one is opened or dropped.
enum : uint32_t { TXT_VALUE_MAX = 63 };

zup_log_t* logOf(const nr_device_addresses* list)
{
    return list->device && list->device->env ? zup_env_get_log(list->device->env) : nullptr;
}

// Gives an empty text instead of null, so the result can go straight into a %s.
const char* nameOf(const nr_device_addresses* list)
{
    const char* name = list->device ? nr_device_get_name(list->device) : nullptr;
    return name ? name : "";
}

nr_devices* setOf(const nr_device_addresses* list)
{
    return list->device ? list->device->devices : nullptr;
}

// 0 means that there is no device set or that the localhost entry has no index; callers then skip
// the local case.
uint32_t localhostIndex(const nr_device_addresses* list)
{
    const nr_devices* devices = setOf(list);
    return devices ? nr_devices_get_localhost(devices)->index : 0;
}

// Besides testing, this binds an entry: one with index 0 takes the first index reported and is
// held to it from then on. After a first answer on 3, one on 4 is refused unless 4 is the
// localhost index.
bool canUseIndex(nr_device_address* entry, uint32_t localIndex, uint32_t reported)
{
    if (entry->interface_index == 0) {
        entry->interface_index = reported;
        return true;
    }
    return reported == entry->interface_index || (localIndex != 0 && reported == localIndex);
}

// One TXT key's value (key compared ignoring case); found with a NULL value for a key without
// "=". Walks the record through the DNS-SD layer's bounded unpacker.
bool txtValue(const unsigned char* txt, uint16_t length, const char* key, const char** value, uint32_t* valueLength,
              nt_dnssd_txt_nvpair* pair)
{
    // A null record gets length 0, so the loop does not run and the key counts as missing.
    nt_dnssd_txt_iter cursor{const_cast<uint8_t*>(txt), txt ? length : 0u};
    while (cursor.currlen > 0) {
        const int n = nt_dnssd_txt_nvpair_unpack_next(&cursor, pair);
        // A malformed record ends the search, so a key lying behind the bad part is reported as
        // not found.
        if (n < 0)
            return false;
        if (n == 0)
            continue;
        // The value is obtained through `pair`, so the caller has to keep `pair` unchanged until
        // it has used the value.
        if (strcasecmp(nt_dnssd_txt_nvpair_name(pair), key) == 0) {
            *value = nt_dnssd_txt_nvpair_value(pair, valueLength);
            return true;
        }
    }
    return false;
}

// "crcp_vers" and "router_vers" (or "safe") into the device; DNSSDFAIL for a missing or bad value.
zup_error_t readTxt(nr_device_addresses* list, const unsigned char* txt, uint16_t length)
{
    static const char* const kFunction = "device_address_resolve_callback";
    zup_log_t* log = logOf(list);
    nr_device* device = list->device;
    nt_dnssd_txt_nvpair pair{};
    const char* value = nullptr;
    uint32_t valueLength = 0;
    // The key's presence is enough; it may have any value or none.
    if (txtValue(txt, length, "safe", &value, &valueLength, &pair)) {
        zup_log(log, ZUP_LOGLEVEL_ERROR, "%s: txt record has 'safe' key, marking as being in safe mode\n", kFunction);
        device->safe_mode = 1;
        return ZUP_ERR_SUCCESS;
    }
    char text[TXT_VALUE_MAX + 1];
    const auto fetch = [&](const char* key) {
        // The search leaves `value` alone when the key is missing, so a pointer from an earlier
        // key has to be dropped first.
        value = nullptr;
        // Values of up to 63 bytes fit the buffer with their terminator; a longer one is treated
        // like a missing one.
        if (!txtValue(txt, length, key, &value, &valueLength, &pair) || !value || valueLength == 0 ||
            valueLength > TXT_VALUE_MAX) {
            zup_log(log, ZUP_LOGLEVEL_ERROR, "%s: txt record has missing or empty field '%s'\n", kFunction, key);
            return false;
        }
        // Values in a TXT record carry no terminator, and the parsers below need one.
        std::memcpy(text, value, valueLength);
        text[valueLength] = '\0';
        return true;
    };
    if (!fetch("crcp_vers"))
        return ZUP_ERR_DNSSDFAIL;
    unsigned major = 0, minor = 0, bugfix = 0;
    int consumed = 0;
    // The first character has to be a digit because %u would also accept leading blanks or a sign,
    // as in "-1.2.3".
    if (std::sscanf(text, "%u.%u.%u%n", &major, &minor, &bugfix, &consumed) != 3 || text[0] < '0' || text[0] > '9') {
        zup_log(log, ZUP_LOGLEVEL_ERROR, "%s: error parsing txt record field '%s'\n", kFunction, "crcp_vers");
        return ZUP_ERR_DNSSDFAIL;
    }
    // Four bits of major, four of minor, eight of bugfix: 1.2.3 becomes 0x1203. Parts too large
    // for their field lose their upper bits, so minor 17 is stored as 1.
    device->protocol_version = static_cast<uint16_t>(major << 12 | (minor << 8 & 0x0F00) | (bugfix & 0xFF));
    zup_log(log, ZUP_LOGLEVEL_DEBUG, "%s: device %s has crcp version %u.%u.%u (0x%04x)\n", kFunction, nameOf(list),
            major, minor, bugfix, device->protocol_version);
    if (!fetch("router_vers"))
        return ZUP_ERR_DNSSDFAIL;
    // Parsed into a local first, so a bad text does not touch the device's router version.
    orvik_version router{};
    if (!orvik_version_parse(text, &router)) {
        zup_log(log, ZUP_LOGLEVEL_ERROR, "%s: error parsing txt record field '%s'\n", kFunction, "router_vers");
        return ZUP_ERR_DNSSDFAIL;
    }
    device->router_version = router;
    zup_log(log, ZUP_LOGLEVEL_DEBUG, "%s: device %s has zadu version %u.%u.%u\n", kFunction, nameOf(list), router.major,
            router.minor, router.bugfix);
    return ZUP_ERR_SUCCESS;
}

// Runs inside `processSocket`, possibly several times for one read. It leaves the entry either
// valid, when the answer came on the localhost interface, or with a host name and port waiting for
// the address query.
void DNSSD_API resolveCallback(DNSServiceRef, DNSServiceFlags flags, uint32_t interface_index,
                               DNSServiceErrorType error, const char* fullname, const char* host_target, uint16_t port,
                               uint16_t txt_length, const unsigned char* txt, void* context)
{
    static const char* const kFunction = "device_address_resolve_callback";
    auto* entry = static_cast<nr_device_address*>(context);
    nr_device_addresses* list = entry->owner;
    zup_log_t* log = logOf(list);
    if (error != kDNSServiceErr_NoError) {
        zup_log(log, ZUP_LOGLEVEL_ERROR, "%s: dnssd error resolving record '%s': %d\n", kFunction, nameOf(list), error);
        list->error = ZUP_ERR_DNSSDFAIL;
        return;
    }
    const uint32_t localIndex = localhostIndex(list);
    // Comes before anything is stored, so an answer from a foreign interface changes nothing and
    // is not an error.
    if (!canUseIndex(entry, localIndex, interface_index)) {
        zup_log(log, ZUP_LOGLEVEL_DEBUG, "%s: Resolved device '%s' on invalid interface index %u using socket %d\n",
                kFunction, nameOf(list), interface_index, entry->socket);
        return;
    }
    // A waiting port means an earlier answer was already taken; later ones must not replace the
    // host name it goes with.
    if (entry->pending_port)
        return;
    if (port == 0) {
        // An address without a port could never be reached and is no valid entry.
        zup_log(log, ZUP_LOGLEVEL_ERROR, "%s: Resolved device '%s' without a port\n", kFunction, nameOf(list));
        list->error = ZUP_ERR_DNSSDFAIL;
        return;
    }
    zup_log(log, ZUP_LOGLEVEL_DEBUG, "%s: Resolved device '%s' using socket %d\n", kFunction, nameOf(list),
            entry->socket);
    zup_log(log, ZUP_LOGLEVEL_DEBUG, "%s: interface_index=%u flags=0x%08x fullname=%s hosttarget=%s port=%u)\n",
            kFunction, interface_index, flags, fullname ? fullname : "", host_target ? host_target : "", ntohs(port));
    // A device on this machine needs no address query: the localhost address is already known and
    // only the port comes from the answer. DNS-SD delivers the port in network order, hence ntohs.
    if (localIndex != 0 && interface_index == localIndex) {
        const nr_devices* devices = setOf(list);
        zup_sockaddr_init_inet(&entry->address, zup_sockaddr_host_inet(&nr_devices_get_localhost(devices)->address),
                               ntohs(port));
        entry->flags |= NR_DEVICE_ADDRESS_VALID;
        entry->host_target[0] = '\0';
        entry->pending_port = 0;
    } else {
        // The name is cut to the buffer's size and terminated. It is copied because the callback's
        // text is only good during the call.
        std::snprintf(entry->host_target, sizeof entry->host_target, "%s", host_target ? host_target : "");
        entry->pending_port = ntohs(port);
    }
    // Done on both paths. A bad record sets the list's error, which makes `processSocket` drop the
    // reference before it would start the address query.
    const zup_error_t txtResult = readTxt(list, txt, txt ? txt_length : 0);
    if (txtResult != ZUP_ERR_SUCCESS)
        list->error = txtResult;
}

// Completes an entry with the IPv4 address of the host found by the resolve. The waiting port acts
// as the gate: it is cleared on success, so further answers in the same read are ignored.
void DNSSD_API queryCallback(DNSServiceRef, DNSServiceFlags flags, uint32_t interface_index, DNSServiceErrorType error,
                             const char*, uint16_t, uint16_t, uint16_t rdlen, const void* rdata, uint32_t,
                             void* context)
{
    static const char* const kFunction = "device_address_query_callback";
    auto* entry = static_cast<nr_device_address*>(context);
    nr_device_addresses* list = entry->owner;
    zup_log_t* log = logOf(list);
    if (!entry->pending_port)
        return;
    if (error != kDNSServiceErr_NoError) {
        zup_log(log, ZUP_LOGLEVEL_DEBUG, "%s: dnssd error querying device %s: %d\n", kFunction, nameOf(list), error);
        list->error = ZUP_ERR_DNSSDFAIL;
        return;
    }
    // Queries go out on all interfaces, so this test picks out the answer that belongs to the
    // entry.
    if (!canUseIndex(entry, localhostIndex(list), interface_index)) {
        zup_log(log, ZUP_LOGLEVEL_DEBUG, "%s: Query result for %s on invalid interface %u\n", kFunction, nameOf(list),
                interface_index);
        return;
    }
    // An A record holds exactly four bytes of address.
    if (rdlen != 4 || !rdata) {
        zup_log(log, ZUP_LOGLEVEL_DEBUG, "%s: invalid rdlen querying device %s: %d\n", kFunction, nameOf(list), rdlen);
        list->error = ZUP_ERR_INVALIDDATA;
        return;
    }
    uint8_t bytes[4];
    std::memcpy(bytes, rdata, 4);
    uint32_t address = 0;
    // Copied byte for byte, so the address stays in network order; the port beside it is already
    // in host order. Going through a byte array also avoids assuming that `rdata` is aligned.
    std::memcpy(&address, bytes, 4);
    zup_log(log, ZUP_LOGLEVEL_DEBUG,
            "%s: queried device %s on interface %u using socket %d (flags=0x%08x host=%s) %u.%u.%u.%u\n", kFunction,
            nameOf(list), interface_index, entry->socket, flags, entry->host_target, bytes[0], bytes[1], bytes[2],
            bytes[3]);
    // Uses the waiting port, so it has to come before the port is cleared below.
    zup_sockaddr_init_inet(&entry->address, address, entry->pending_port);
    entry->host_target[0] = '\0';
    entry->pending_port = 0;
    entry->flags |= NR_DEVICE_ADDRESS_VALID;
}

// Tells the device set, when there is one, that the sockets to wait on have changed.
void socketsChanged(nr_device_addresses* list)
{
    if (nr_devices* devices = setOf(list))
        nr_devices_on_sockets_changed(devices);
}

// Second step of a resolve. Dropping the resolve's reference first leaves the host name and
// waiting port untouched, and both are still needed by the query and its callback. On failure the
// entry is left without a socket.
zup_error_t startQuery(nr_device_address* entry)
{
    nr_device_addresses* list = entry->owner;
    const nt_dnssd_calls* calls = nt_dnssd_calls_get();
    nr_device_address_cleanup_dns_socket(entry);
    DNSServiceRef ref = nullptr;
    // Avahi refuses the long-lived and force-multicast flags; answers come once per interface and
    // the interface test of the callback picks the entry's own.
    const DNSServiceErrorType error = calls->query_record(&ref, 0, 0, entry->host_target, kDNSServiceType_A,
                                                          kDNSServiceClass_IN, queryCallback, entry);
    if (error != kDNSServiceErr_NoError || !ref) {
        zup_log(logOf(list), ZUP_LOGLEVEL_ERROR, "%s: Error querying device %s: %d\n",
                "nr_device_address_process_socket", nameOf(list), error);
        return ZUP_ERR_DNSSDFAIL;
    }
    entry->ref = ref;
    entry->socket = calls->ref_sock_fd(ref);
    // Set only once the query runs; `processSocket` uses it to tell this step from the resolve.
    entry->flags |= NR_DEVICE_ADDRESS_QUERYING;
    zup_log(logOf(list), ZUP_LOGLEVEL_DEBUG, "%s: Querying device %s using socket %d\n",
            "nr_device_address_process_socket", nameOf(list), entry->socket);
    socketsChanged(list);
    return ZUP_ERR_SUCCESS;
}

// Reads one ready socket and moves its entry on by one step. `obtained` is set to 1 when an
// address became valid and is otherwise left alone, so one variable can serve several entries. A
// success without it means that more answers are awaited.
zup_error_t processSocket(nr_device_address* entry, int* obtained)
{
    static const char* const kFunction = "nr_device_address_process_socket";
    nr_device_addresses* list = entry->owner;
    const nr_device* device = list->device;
    // FD_SET is undefined for descriptors of FD_SETSIZE and above, so those go to the read without
    // the check.
    if (zup_socket_fits_select(entry->socket)) {
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(entry->socket, &readable);
        // A zero timeout makes select a pure poll.
        timeval zero{0, 0};
        const int ready = select(entry->socket + 1, &readable, nullptr, nullptr, &zero);
        // Reading a DNS-SD socket with nothing waiting would block the caller, so this returns
        // with the reference still open.
        if (ready == 0) {
            std::fprintf(stderr,
                         "%s(device=%s state=%d sdref=%p socket=%d): ERROR, about to read blocked mDNS socket (select "
                         "returned %d)\n",
                         kFunction, nameOf(list), device ? static_cast<int>(device->state) : -1,
                         static_cast<void*>(entry->ref), entry->socket, ready);
            return ZUP_ERR_INVALIDSTATE;
        }
        if (ready < 0)
            std::fprintf(stderr,
                         "%s(device=%s state=%d sdref=%p socket=%d): ERROR, about to read blocked mDNS socket (select "
                         "returned %d) errno=%d\n",
                         kFunction, nameOf(list), device ? static_cast<int>(device->state) : -1,
                         static_cast<void*>(entry->ref), entry->socket, ready, errno);
    }
    // Clears leftovers so that the check after the read sees only what this read's callbacks
    // reported.
    list->error = ZUP_ERR_SUCCESS;
    const int dnsError = nt_dns_sd_process_result(entry->socket, entry->ref);
    if (dnsError != 0) {
        zup_log(logOf(list), ZUP_LOGLEVEL_ERROR, "%s: nt_dns_sd_process_result finished, dns error=%d!\n", kFunction,
                dnsError);
        nr_device_address_cleanup_dns_socket(entry);
        return ZUP_ERR_DNSSDFAIL;
    }
    if (list->error != ZUP_ERR_SUCCESS) {
        // Saved before the field is reset, so the error is returned once and does not show up at
        // the next read.
        const zup_error_t error = list->error;
        list->error = ZUP_ERR_SUCCESS;
        zup_log(logOf(list), ZUP_LOGLEVEL_ERROR, "%s: nt_dns_sd_process_result finished, corventa error=%d!\n",
                kFunction, error);
        nr_device_address_cleanup_dns_socket(entry);
        return error;
    }
    if (entry->flags & NR_DEVICE_ADDRESS_QUERYING) {
        // Without a valid address the query stays open and waits for a later answer.
        if (entry->flags & NR_DEVICE_ADDRESS_VALID) {
            // Cleanup removes the resolving and querying flags but keeps the valid flag and the
            // address.
            nr_device_address_cleanup_dns_socket(entry);
            *obtained = 1;
        }
        return ZUP_ERR_SUCCESS;
    }
    // A socket that belongs to neither step has no way forward.
    if (!(entry->flags & NR_DEVICE_ADDRESS_RESOLVING))
        return ZUP_ERR_INVALIDSTATE;
    // The resolve callback already filled in the address, which happens for a device on the
    // localhost interface.
    if (entry->flags & NR_DEVICE_ADDRESS_VALID) {
        nr_device_address_cleanup_dns_socket(entry);
        *obtained = 1;
        return ZUP_ERR_SUCCESS;
    }
    // The resolve gave a host name, so its address is asked for next. With no name yet, the
    // resolve goes on.
    if (entry->host_target[0])
        return startQuery(entry);
    return ZUP_ERR_SUCCESS;
}

} // namespace

// Returns null for a count of 0 or above the maximum. The device is only referenced, not owned.
nr_device_addresses* nr_device_addresses_new(nr_device* device, uint32_t count)
{
    if (count == 0 || count > NR_DEVICE_ADDRESSES_MAX)
        return nullptr;
    auto* list = static_cast<nr_device_addresses*>(std::calloc(1, sizeof(nr_device_addresses)));
    if (!list)
        return nullptr;
    list->device = device;
    list->count = count;
    // Covers the whole array, not just `count` entries. The zeroed memory would otherwise leave
    // socket 0, a real descriptor, where -1 means none.
    for (nr_device_address& entry : list->addresses) {
        entry.owner = list;
        entry.socket = -1;
    }
    return list;
}

// Dropping an open reference notifies the device's set, so the device has to be alive still when
// its list is deleted.
void nr_device_addresses_delete(nr_device_addresses* list)
{
    if (!list)
        return;
    for (uint32_t i = 0; i < list->count; ++i)
        nr_device_address_cleanup_dns_socket(&list->addresses[i]);
    std::free(list);
}

uint32_t nr_device_addresses_num_addresses(const nr_device_addresses* list)
{
    return list ? list->count : 0;
}

// Null also stands for an entry that is not resolved yet, so it does not mark the end of the list.
const zup_sockaddr* nr_device_addresses_address_at_index(const nr_device_addresses* list, uint32_t index)
{
    if (!list || index >= list->count || !(list->addresses[index].flags & NR_DEVICE_ADDRESS_VALID))
        return nullptr;
    return &list->addresses[index].address;
}

uint32_t nr_device_addresses_num_valid_addresses(const nr_device_addresses* list)
{
    uint32_t valid = 0;
    for (uint32_t i = 0; list && i < list->count; ++i) {
        const nr_device_address& entry = list->addresses[i];
        if (!(entry.flags & NR_DEVICE_ADDRESS_VALID))
            continue;
        // An address without a port could not be reached; only Unix sockets have none.
        ZUP_ASSERT(zup_sockaddr_family(&entry.address) == AF_UNIX || zup_sockaddr_port(&entry.address) != 0);
        ++valid;
    }
    return valid;
}

// A running resolve or query is dropped first, so that a late answer cannot overwrite the address
// set here. A null address makes the entry invalid.
zup_error_t nr_device_addresses_set_address_at_index(nr_device_addresses* list, uint32_t index,
                                                     const zup_sockaddr* address)
{
    if (!list || index >= list->count)
        return ZUP_ERR_INVALIDPARAMETER;
    nr_device_address& entry = list->addresses[index];
    nr_device_address_cleanup_dns_socket(&entry);
    if (address && !zup_sockaddr_is_null(address)) {
        entry.address = *address;
        entry.flags |= NR_DEVICE_ADDRESS_VALID;
    } else {
        zup_sockaddr_init_null(&entry.address);
        entry.flags &= ~NR_DEVICE_ADDRESS_VALID;
    }
    return ZUP_ERR_SUCCESS;
}

// Starts over for one entry; the old address stops being valid at once, even if the start then
// fails. Interface 0 leaves the choice open, and the entry then keeps the interface of its first
// answer.
zup_error_t nr_device_addresses_resolve_address_at_index(nr_device_addresses* list, uint32_t index,
                                                         uint32_t interface_index)
{
    if (!list || index >= list->count)
        return ZUP_ERR_INVALIDPARAMETER;
    nr_device_address& entry = list->addresses[index];
    nr_device_address_cleanup_dns_socket(&entry);
    entry.flags &= ~NR_DEVICE_ADDRESS_VALID;
    entry.host_target[0] = '\0';
    // A port left over from an earlier run would make the resolve callback ignore the new answer.
    entry.pending_port = 0;
    entry.interface_index = interface_index;
    const nt_dnssd_calls* calls = nt_dnssd_calls_get();
    DNSServiceRef ref = nullptr;
    // With Avahi a resolve on interface 0 is answered once, on one interface: an entry that knows
    // its interface asks there.
    const DNSServiceErrorType error = calls->resolve(&ref, 0, interface_index, nameOf(list), NR_ROUTING_SERVICE_TYPE,
                                                     "local", resolveCallback, &entry);
    if (error != kDNSServiceErr_NoError || !ref)
        return ZUP_ERR_DNSSDFAIL;
    entry.ref = ref;
    entry.socket = calls->ref_sock_fd(ref);
    zup_log(logOf(list), ZUP_LOGLEVEL_DEBUG, "%s: Resolving device '%s' on interface %d using socket %d\n",
            "nr_device_addresses_resolve_address_at_index", nameOf(list), static_cast<int>(interface_index),
            entry.socket);
    entry.flags |= NR_DEVICE_ADDRESS_RESOLVING;
    socketsChanged(list);
    return ZUP_ERR_SUCCESS;
}

// Adds the open sockets and skips entries holding -1. The result is always success, and a null
// list adds nothing.
zup_error_t nr_device_addresses_get_sockets(const nr_device_addresses* list, orvik_sockets* sockets)
{
    for (uint32_t i = 0; list && i < list->count; ++i) {
        if (list->addresses[i].socket >= 0)
            orvik_sockets_add_read(sockets, list->addresses[i].socket);
    }
    return ZUP_ERR_SUCCESS;
}

// Handles the ready sockets in entry order and stops at the first error, so later ones stay marked
// in `ready`. `obtained` is written even then, and tells whether an address was gained before the
// error.
zup_error_t nr_device_addresses_process_sockets(nr_device_addresses* list, orvik_sockets* ready, int* obtained)
{
    int got = 0;
    zup_error_t result = ZUP_ERR_SUCCESS;
    for (uint32_t i = 0; i < list->count; ++i) {
        nr_device_address& entry = list->addresses[i];
        // Remembered now because processing may close the socket or replace it with the query's,
        // and it is the old number that has to leave the ready set.
        const int socket = entry.socket;
        if (!zup_socket_fits_select(socket) || !FD_ISSET(socket, &ready->read))
            continue;
        result = processSocket(&entry, &got);
        zup_log(logOf(list), ZUP_LOGLEVEL_DEBUG, "%s: removing processed socket %d (%s) from active sockets\n",
                "nr_device_addresses_process_sockets", socket, nameOf(list));
        // Taken out before the result is checked, so a failed socket does not stay marked as
        // ready.
        orvik_sockets_remove_read(ready, socket);
        if (result != ZUP_ERR_SUCCESS)
            break;
    }
    if (obtained)
        *obtained = got;
    return result;
}

// Can be called repeatedly: without a socket and a reference it returns early and sends no notice.
// The valid flag, address, host name and waiting port are kept, which `startQuery` relies on.
void nr_device_address_cleanup_dns_socket(nr_device_address* entry)
{
    if (entry->socket < 0 && !entry->ref)
        return;
    // Releasing the reference also closes its socket, so the descriptor must not be closed
    // separately.
    if (entry->ref)
        nt_dnssd_calls_get()->ref_deallocate(entry->ref);
    entry->ref = nullptr;
    entry->socket = -1;
    entry->flags &= ~(NR_DEVICE_ADDRESS_RESOLVING | NR_DEVICE_ADDRESS_QUERYING);
    // Comes last, so the device set finds the entry already without its socket.
    socketsChanged(entry->owner);
}
