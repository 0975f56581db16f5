// The interface list and the look-ups built on it.
#include "env/zup_interface_list.h"

#include "env/zup_env.h"
#include "env/zup_interface_system.h"
#include "platform/zup_profile.h"
#include "platform/zup_string.h"

#include <cstdlib>
#include <cstring>
#include <net/if.h>
#include <net/if_arp.h>
#include <netpacket/packet.h>

namespace {

// Linux names are at most 15 characters; the record keeps 63.
constexpr size_t kCompareLength = ZUP_INTERFACE_NAME_SIZE - 1;

// A packet entry chosen for the list. Both pointers lead into getifaddrs' list, so a candidate is
// usable only while the AddressList that read it is alive. The index also ties it to its link
// kind.
struct Candidate {
    const ifaddrs* entry;
    const sockaddr_ll* link;
    uint32_t index;
};

// What mediaOf finds out about a link. A speed of 0 means not known, and active is one of the
// conditions fill needs before it reports the interface as up.
struct Media {
    int kind;
    uint32_t speed;
    bool active;
};

// Owns getifaddrs' list for one call.
class AddressList {
public:
    // The table is kept so that the list is freed by the same system that allocated it, even if
    // another table is installed meanwhile.
    explicit AddressList(const zup_interface_system* system) : system_(system) {}
    ~AddressList()
    {
        if (list_)
            system_->free_addresses(list_);
    }
    AddressList(const AddressList&) = delete;
    AddressList& operator=(const AddressList&) = delete;

    // Meant to be called once per object, since a second list would replace the first without
    // freeing it.
    zup_error_t read()
    {
        if (system_->get_addresses(&list_) != 0) {
            // After a failure the pointer is not relied on; null keeps the destructor from freeing
            // it.
            list_ = nullptr;
            return zup_error_get_last();
        }
        return ZUP_ERR_SUCCESS;
    }
    const ifaddrs* first() const { return list_; }

private:
    const zup_interface_system* system_;
    ifaddrs* list_ = nullptr;
};

// getifaddrs gives a null ifa_addr for an interface without an address, so the pointer is tested
// before the family is read.
bool hasFamily(const ifaddrs* entry, int family)
{
    return entry->ifa_name && entry->ifa_addr && entry->ifa_addr->sa_family == family;
}

#if ZUP_REFLASHER_BUILD
bool startsWith(const char* text, const char* prefix)
{
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}
#endif

// Bridges, vlans and bonds stand for the aggregate link types: kind 4 and always active.
bool isAggregateKind(const char* kind)
{
    return std::strcmp(kind, "bridge") == 0 || std::strcmp(kind, "vlan") == 0 || std::strcmp(kind, "bond") == 0;
}

// The checks run from cheap to costly and the first that fits decides. The media starts as NONE,
// speed 0 and inactive, and stays so on every error return; the caller still lists a link that
// returns NOTSUPPORTED, and it then never counts as up.
zup_error_t mediaOf(const zup_interface_system* system, int queries, const Candidate& candidate, const char* kind,
                    Media* media)
{
    *media = Media{ZUP_INTERFACE_MEDIA_NONE, 0, false};
    if (candidate.link->sll_hatype == ARPHRD_LOOPBACK) {
        *media = Media{ZUP_INTERFACE_MEDIA_LOOPBACK, 0, true};
        return ZUP_ERR_SUCCESS;
    }
    if (isAggregateKind(kind)) {
        *media = Media{ZUP_INTERFACE_MEDIA_OTHER, 0, true};
        return ZUP_ERR_SUCCESS;
    }
    char name[IFNAMSIZ];
    zup_char_lcpy(name, candidate.entry->ifa_name, sizeof name);
    // Asked before the link settings, so a wireless link does not depend on having a readable
    // speed.
    if (system->is_wireless(queries, name)) {
#if ZUP_REFLASHER_BUILD
        // Peer-to-peer wireless links carry no device traffic.
        if (startsWith(name, "awd") || startsWith(name, "p2p"))
            return ZUP_ERR_NOTSUPPORTED;
#endif
        *media = Media{ZUP_INTERFACE_MEDIA_WIRELESS, 0, true};
        return ZUP_ERR_SUCCESS;
    }
    uint32_t speed = 0;
    // An error goes back unchanged because the caller treats NOTSUPPORTED differently from the
    // rest.
    const zup_error_t result = system->link_speed(queries, name, &speed);
    if (result != ZUP_ERR_SUCCESS)
        return result;
    // Both 0 and the unknown marker count as no speed: 1000 gives ETHERNET with 1000, while either
    // of the others gives OTHER with 0.
    const bool known = speed != 0 && speed != ZUP_INTERFACE_SPEED_UNKNOWN;
    *media = Media{known ? ZUP_INTERFACE_MEDIA_ETHERNET : ZUP_INTERFACE_MEDIA_OTHER, known ? speed : 0,
                   (candidate.entry->ifa_flags & IFF_RUNNING) != 0};
    return ZUP_ERR_SUCCESS;
}

// The netmask pointer may be null, and a missing or non-IPv4 source becomes a null address, so the
// target is set either way.
void setAddress(zup_sockaddr* target, const sockaddr* source)
{
    if (source && source->sa_family == AF_INET)
        zup_sockaddr_init_inaddr(target, &reinterpret_cast<const sockaddr_in*>(source)->sin_addr, 0);
    else
        zup_sockaddr_init_null(target);
}

// Expects a zeroed record, as calloc delivers it, because a short hardware address leaves its tail
// unwritten. The last argument is the head of the same list the candidate came from and is
// searched for the first IPv4 address.
void fill(zup_interface* record, const Candidate& candidate, const Media& media, const ifaddrs* all)
{
    const ifaddrs* entry = candidate.entry;
    zup_char_lcpy(record->name, entry->ifa_name, sizeof record->name);
    record->loopback = (entry->ifa_flags & IFF_LOOPBACK) ? 1 : 0;
    record->multicast = (entry->ifa_flags & IFF_MULTICAST) ? 1 : 0;
    // The length comes from the entry, so it is cut to the size of the field before the copy.
    const size_t length = candidate.link->sll_halen < sizeof record->hardware_address ? candidate.link->sll_halen
                                                                                      : sizeof record->hardware_address;
    std::memcpy(record->hardware_address, candidate.link->sll_addr, length);
    record->index = candidate.index;
    record->media = media.kind;
    record->link_speed = media.speed;
    const unsigned upAndRunning = IFF_UP | IFF_RUNNING;
    // Needs both flags and an active medium: a link with IFF_UP but no IFF_RUNNING gives 0, and so
    // does one with both flags whose media stayed inactive.
    record->up = (entry->ifa_flags & upAndRunning) == upAndRunning && media.active ? 1 : 0;
    zup_sockaddr_init_null(&record->address);
    zup_sockaddr_init_null(&record->netmask);
    // A labelled address ("va:1") carries another name and is not the interface's first.
    for (const ifaddrs* other = all; other; other = other->ifa_next) {
        // The first IPv4 entry in list order wins; further ones are reached through
        // zup_interface_list_all_addresses.
        if (hasFamily(other, AF_INET) && std::strncmp(other->ifa_name, entry->ifa_name, kCompareLength) == 0) {
            setAddress(&record->address, other->ifa_addr);
            setAddress(&record->netmask, other->ifa_netmask);
            break;
        }
    }
}

// The array must have room for ZUP_INTERFACE_MAX_COUNT candidates; the loop condition stops there
// and ignores later links.
size_t collectCandidates(const zup_interface_system* system, const ifaddrs* all, Candidate* candidates)
{
    size_t count = 0;
    for (const ifaddrs* entry = all; entry && count < ZUP_INTERFACE_MAX_COUNT; entry = entry->ifa_next) {
        // An interface appears once for each of its addresses, but its packet entry describes the
        // link itself, so an interface with three IP addresses is still collected once.
        if (!hasFamily(entry, AF_PACKET))
            continue;
        const auto* link = reinterpret_cast<const sockaddr_ll*>(entry->ifa_addr);
        if (link->sll_hatype != ARPHRD_ETHER && link->sll_hatype != ARPHRD_LOOPBACK)
            continue;
        // The kernel's index is signed. Anything not positive becomes 0 and triggers the look-up
        // by name, which may leave it at 0 too.
        uint32_t index = link->sll_ifindex > 0 ? static_cast<uint32_t>(link->sll_ifindex) : 0;
        if (index == 0)
            index = system->name_to_index(entry->ifa_name);
        candidates[count++] = Candidate{entry, link, index};
    }
    return count;
}

// Only reports the omission. Without a log it returns silently, and the list comes out the same in
// both cases.
void logLeftOut(zup_env* env, const char* name, zup_error_t failure)
{
    zup_log_t* log = zup_env_get_log(env);
    if (!log)
        return;
    char message[ZUP_ERROR_MESSAGE_SIZE];
    zup_log(log, ZUP_LOGLEVEL_WARNING, "%s: couldn't get media interface properties for '%s': %s (%d)",
            "zup_interface_list_with_env", name, zup_error_message(failure, message), failure);
}

// Owns one list for the look-ups.
class InterfaceList {
public:
    // The destructor may run before any read or after a failed one, which is why the members start
    // as null and 0. That state is also an empty range, so a loop over it does nothing.
    InterfaceList() = default;
    ~InterfaceList() { zup_interface_list_free(records_); }
    InterfaceList(const InterfaceList&) = delete;
    InterfaceList& operator=(const InterfaceList&) = delete;

    zup_error_t read() { return zup_interface_list(&records_, &count_); }
    zup_interface* begin() const { return records_; }
    zup_interface* end() const { return records_ + count_; }
    size_t count() const { return count_; }

private:
    zup_interface* records_ = nullptr;
    size_t count_ = 0;
};

// The first listed interface that matches; the output (when given) is only written on a match.
template <typename Matches>
zup_error_t findFirst(zup_interface* out, Matches matches)
{
    // The list is freed on return, so a match is copied out to the caller and no pointer into the
    // list escapes.
    InterfaceList list;
    const zup_error_t result = list.read();
    if (result != ZUP_ERR_SUCCESS)
        return result;
    for (const zup_interface& record : list) {
        if (matches(record)) {
            if (out)
                *out = record;
            return ZUP_ERR_SUCCESS;
        }
    }
    return ZUP_ERR_NOTFOUND;
}

} // namespace

zup_error_t zup_interface_list(zup_interface** interfaces, size_t* count)
{
    return zup_interface_list_with_env(nullptr, interfaces, count);
}

// Works in stages: read the addresses, pick candidates, fetch all link kinds in one dump, then
// examine each link. A failure in the shared stages fails the call, while a failure on a single
// link only drops that link. The outputs are null and 0 from the start and change only when at
// least one record is filled.
zup_error_t zup_interface_list_with_env(zup_env* env, zup_interface** interfaces, size_t* count)
{
    if (!interfaces || !count)
        return ZUP_ERR_INVALIDPARAMETER;
    *interfaces = nullptr;
    *count = 0;
    const zup_interface_system* system = zup_interface_get_system();
    // Must outlive the fill loop, because the candidates point into its list.
    AddressList all(system);
    zup_error_t result = all.read();
    if (result != ZUP_ERR_SUCCESS)
        return result;
    Candidate candidates[ZUP_INTERFACE_MAX_COUNT];
    const size_t found = collectCandidates(system, all.first(), candidates);
    // No candidates is a success with an empty result, and it avoids a zero-size allocation whose
    // result could be null and pass for lack of memory.
    if (found == 0)
        return ZUP_ERR_SUCCESS;
    auto* records = static_cast<zup_interface*>(std::calloc(found, sizeof(zup_interface)));
    if (!records)
        return ZUP_ERR_NOMEMORY;
    // Runs parallel to the candidates: the dump finds its target by index, and kinds[i] is later
    // read together with candidates[i].
    zup_interface_link_kind kinds[ZUP_INTERFACE_MAX_COUNT] = {};
    for (size_t i = 0; i < found; ++i)
        kinds[i].index = candidates[i].index;
    int queries = -1;
    result = system->open_queries(&queries);
    if (result == ZUP_ERR_SUCCESS) {
        result = system->link_kinds(kinds, found);
        // Closed here because the shared error path below only frees the records; after a failed
        // open there is nothing to close.
        if (result != ZUP_ERR_SUCCESS)
            system->close_queries(queries);
    }
    if (result != ZUP_ERR_SUCCESS) {
        std::free(records);
        return result;
    }
    // Counts separately from i so the records stay without gaps: if the second of three candidates
    // is dropped, the first and third land in records 0 and 1 and the count is 2.
    size_t filled = 0;
    for (size_t i = 0; i < found; ++i) {
        Media media{};
        const zup_error_t properties = mediaOf(system, queries, candidates[i], kinds[i].kind, &media);
        // NOTSUPPORTED means the link has no settings to read, so it is listed with media NONE;
        // any other error leaves it out.
        if (properties == ZUP_ERR_SUCCESS || properties == ZUP_ERR_NOTSUPPORTED)
            fill(&records[filled++], candidates[i], media, all.first());
        else
            logLeftOut(env, candidates[i].entry->ifa_name, properties);
    }
    system->close_queries(queries);
    // Every link was dropped, so the array is released and the caller sees the same null and 0 as
    // for an empty system.
    if (filled == 0) {
        std::free(records);
        return ZUP_ERR_SUCCESS;
    }
    *interfaces = records;
    *count = filled;
    return ZUP_ERR_SUCCESS;
}

// Accepts null, which is what an empty list hands out.
void zup_interface_list_free(zup_interface* interfaces)
{
    std::free(interfaces);
}

// With both flags set, name and index must fit the same record: eth0 with index 2 finds nothing
// when eth0 has index 3.
zup_error_t zup_interface_get(zup_interface* interface, const zup_interface_identifier* identifier)
{
    if (!interface || !identifier || identifier->flags == 0)
        return ZUP_ERR_INVALIDPARAMETER;
    return findFirst(interface, [identifier](const zup_interface& record) {
        if ((identifier->flags & ZUP_INTERFACE_IDENTIFIER_NAME) &&
            std::strncmp(record.name, identifier->name, sizeof record.name) != 0)
            return false;
        return !(identifier->flags & ZUP_INTERFACE_IDENTIFIER_INDEX) || record.index == identifier->index;
    });
}

zup_error_t zup_interface_get_by_idref(zup_interface* interface, const zup_interface_idref* idref)
{
    if (!interface || !idref)
        return ZUP_ERR_INVALIDPARAMETER;
    const bool byName = idref->name != nullptr;
    const bool byIndex = idref->index != 0;
    // Equal means both or neither were given, and each is refused, so no precedence between name
    // and index is needed.
    if (byName == byIndex)
        return ZUP_ERR_INVALIDPARAMETER;
    return byIndex ? zup_interface_get_by_index(interface, idref->index)
                   : zup_interface_get_by_name(interface, idref->name);
}

zup_error_t zup_interface_get_by_index(zup_interface* interface, uint32_t index)
{
    return findFirst(interface, [index](const zup_interface& record) { return record.index == index; });
}

zup_error_t zup_interface_get_by_name(zup_interface* interface, const char* name)
{
    if (!name)
        return ZUP_ERR_INVALIDPARAMETER;
    return findFirst(interface, [name](const zup_interface& record) { return std::strcmp(record.name, name) == 0; });
}

// The caller's buffer must hold as many bytes as the record's hardware address. Several links can
// share one, such as a vlan and its parent, and then the first listed is returned.
zup_error_t zup_interface_get_by_etheraddr(zup_interface* interface, const uint8_t* address)
{
    if (!address)
        return ZUP_ERR_INVALIDPARAMETER;
    return findFirst(interface, [address](const zup_interface& record) {
        return std::memcmp(record.hardware_address, address, sizeof record.hardware_address) == 0;
    });
}

// Goes by the interface flag stored in the record, not by its media kind. Unlike the look-ups by
// name or index, it requires an output record.
zup_error_t zup_interface_get_loopback(zup_interface* interface)
{
    if (!interface)
        return ZUP_ERR_INVALIDPARAMETER;
    return findFirst(interface, [](const zup_interface& record) { return record.loopback != 0; });
}

// Reads six bytes. A null pointer gives 0, so a missing address does not count as a zero one.
int zup_etheraddr_is_zero(const uint8_t* address)
{
    static const uint8_t kZero[6] = {};
    return address && std::memcmp(address, kZero, sizeof kZero) == 0 ? 1 : 0;
}

// All identifiers are completed from one list, so they agree with each other even if interfaces
// change meanwhile. An empty or failed list returns before any identifier is touched.
zup_error_t zup_interface_get_identifiers(zup_env*, zup_interface_identifier* identifiers, size_t count)
{
    if (!identifiers || count == 0)
        return ZUP_ERR_INVALIDPARAMETER;
    InterfaceList list;
    const zup_error_t result = list.read();
    if (result != ZUP_ERR_SUCCESS)
        return result;
    if (list.count() == 0)
        return ZUP_ERR_NOTFOUND;
    for (size_t i = 0; i < count; ++i) {
        zup_interface_identifier& identifier = identifiers[i];
        const zup_interface* match = nullptr;
        for (const zup_interface& record : list) {
            // The index has precedence: with both flags set the given name is not compared and is
            // overwritten by the match. With neither flag nothing matches.
            if (identifier.flags & ZUP_INTERFACE_IDENTIFIER_INDEX) {
                if (record.index == identifier.index) {
                    match = &record;
                    break;
                }
            } else if (identifier.flags & ZUP_INTERFACE_IDENTIFIER_NAME) {
                if (std::strncmp(record.name, identifier.name, sizeof record.name) == 0) {
                    match = &record;
                    break;
                }
            }
        }
        // A miss clears only the flags and the call still succeeds, so callers must check each
        // identifier's flags.
        if (!match) {
            identifier.flags = 0;
            continue;
        }
        zup_char_lcpy(identifier.name, match->name, sizeof identifier.name);
        identifier.index = match->index;
        identifier.flags = ZUP_INTERFACE_IDENTIFIER_NAME | ZUP_INTERFACE_IDENTIFIER_INDEX;
    }
    return ZUP_ERR_SUCCESS;
}

// The count carries the capacity in and the number found out: with room for 2 and three addresses
// present, two are written and the count becomes 3. Without an array it just counts.
zup_error_t zup_interface_list_all_addresses(const zup_interface* interface, size_t* count,
                                             zup_interface_address* addresses)
{
    if (!interface || !count)
        return ZUP_ERR_INVALIDPARAMETER;
    const zup_interface_system* system = zup_interface_get_system();
    AddressList all(system);
    const zup_error_t result = all.read();
    if (result != ZUP_ERR_SUCCESS)
        return result;
    size_t found = 0;
    // Index 0 is what an unknown name maps to: it names no interface.
    for (const ifaddrs* entry = all.first(); entry && interface->index != 0; entry = entry->ifa_next) {
        // Comparing indexes instead of names is what includes labelled addresses, since the text
        // "eth0:1" differs from "eth0".
        if (!hasFamily(entry, AF_INET) || system->name_to_index(entry->ifa_name) != interface->index)
            continue;
        if (addresses && found < *count) {
            setAddress(&addresses[found].address, entry->ifa_addr);
            setAddress(&addresses[found].netmask, entry->ifa_netmask);
        }
        // Counted even when there was no room, so the caller learns the size it needs.
        ++found;
    }
    *count = found;
    return ZUP_ERR_SUCCESS;
}

zup_error_t zup_osx_interface_display_name_from_bsd_name(char* display_name, const char* name)
{
    // The buffer must hold ZUP_INTERFACE_DISPLAY_NAME_SIZE bytes; a null name gives an empty
    // string.
    if (display_name)
        zup_char_lcpy(display_name, name ? name : "", ZUP_INTERFACE_DISPLAY_NAME_SIZE);
    return ZUP_ERR_SUCCESS;
}
