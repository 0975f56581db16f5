// The Linux sources of the interface list: getifaddrs, the kernel's link dump (each link's kind),
// the wireless query (SIOCGIWNAME) and the link settings (ETHTOOL_GLINKSETTINGS). The list reads
// links through the kernel, not /sys/class/net: sysfs shows the namespace it was mounted in, not
// necessarily the caller's.
#include "env/zup_interface_system.h"

#include "env/zup_netlink.h"
#include "platform/zup_string.h"

// glibc's interface header first: the kernel's headers then leave out what it already defines.
#include <net/if.h>

#include <atomic>
#include <climits>
#include <cstring>
#include <linux/ethtool.h>
#include <linux/if_link.h>
#include <linux/rtnetlink.h>
#include <linux/sockios.h>
#include <linux/wireless.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Supplies the interface list with its Linux data through a table of functions, which can be
// exchanged at run time. One plain socket serves the wireless and link-settings ioctls, while link
// kinds come from a kernel dump over a separate netlink socket that is closed within the call. For
// each link message in the dump, a parser looks up the caller's entry by index and stores the kind
// text there. Installing null brings the Linux table back.
struct LinkDumpRequest {
    nlmsghdr header;
    ifinfomsg link;
};

// Lends the caller's array to the dump callback, so it only needs to last for the dump.
struct KindTable {
    zup_interface_link_kind* links;
    size_t count;
};

// The socket never carries data; interface ioctls just need some descriptor to act on. The output
// is written only on success.
zup_error_t openQueries(int* queries)
{
    const int made = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (made < 0)
        return zup_error_get_last();
    *queries = made;
    return ZUP_ERR_SUCCESS;
}

void closeQueries(int queries)
{
    close(queries);
}

void collectKind(const zup_netlink_message* message, void* context)
{
    const auto* table = static_cast<const KindTable*>(context);
    zup_interface_link_kind_from_message(message, table->links, table->count);
}

zup_error_t linkKinds(zup_interface_link_kind* links, size_t count)
{
    // Cleared first because a plain Ethernet link reports no kind and a link may be missing from
    // the dump; both must read as an empty string.
    for (size_t i = 0; i < count; ++i)
        links[i].kind[0] = '\0';
    int route = -1;
    zup_error_t result = zup_netlink_open(&route, 0);
    if (result != ZUP_ERR_SUCCESS)
        return result;
    LinkDumpRequest request{};
    request.header.nlmsg_type = RTM_GETLINK;
    request.link.ifi_family = AF_UNSPEC;
    KindTable table{links, count};
    result = zup_netlink_dump(route, &request, sizeof request, collectKind, &table);
    close(route);
    return result;
}

ifreq requestFor(const char* name)
{
    ifreq request{};
    zup_char_lcpy(request.ifr_name, name, IFNAMSIZ);
    return request;
}

// Any failure of the query counts as not wireless, so the caller moves on to the link settings.
int isWireless(int queries, const char* name)
{
    iwreq request{};
    zup_char_lcpy(request.ifr_name, name, IFNAMSIZ);
    return ioctl(queries, SIOCGIWNAME, &request) == 0 ? 1 : 0;
}

// The settings record and room for the link-mode masks the kernel asks for (at most 3 x 127 words).
struct SettingsBuffer {
    // Kept as 32-bit words for alignment. The masks need up to 3 x 127 x 4 = 1524 bytes, and the
    // extra word makes up for the division rounding down.
    uint32_t words[(sizeof(ethtool_link_settings) + 3 * SCHAR_MAX * sizeof(uint32_t)) / sizeof(uint32_t) + 1];
};

// The settings are request and answer in one, and are left unchanged on failure. The kernel writes
// the masks directly behind the record, so it has to work on the larger buffer, not on the
// caller's struct.
zup_error_t querySettings(int queries, const char* name, SettingsBuffer* buffer, ethtool_link_settings* settings)
{
    std::memcpy(buffer->words, settings, sizeof *settings);
    ifreq request = requestFor(name);
    request.ifr_data = reinterpret_cast<char*>(buffer->words);
    if (ioctl(queries, SIOCETHTOOL, &request) != 0)
        return zup_error_get_last();
    std::memcpy(settings, buffer->words, sizeof *settings);
    return ZUP_ERR_SUCCESS;
}

// The first query learns how many mask words the kernel has; the second reads the settings.
zup_error_t linkSpeed(int queries, const char* name, uint32_t* speed)
{
    SettingsBuffer buffer{};
    ethtool_link_settings settings{};
    settings.cmd = ETHTOOL_GLINKSETTINGS;
    zup_error_t result = querySettings(queries, name, &buffer, &settings);
    if (result != ZUP_ERR_SUCCESS)
        return result;
    // Asked with a count of 0, the kernel answers with its own count negated: -3 means the request
    // must be repeated with 3.
    if (settings.link_mode_masks_nwords < 0) {
        const int8_t words = static_cast<int8_t>(-settings.link_mode_masks_nwords);
        // Starts again from a cleared record so that nothing from the first answer is sent back.
        settings = ethtool_link_settings{};
        settings.cmd = ETHTOOL_GLINKSETTINGS;
        settings.link_mode_masks_nwords = words;
        result = querySettings(queries, name, &buffer, &settings);
        if (result != ZUP_ERR_SUCCESS)
            return result;
    }
    *speed = settings.speed;
    return ZUP_ERR_SUCCESS;
}

unsigned nameToIndex(const char* name)
{
    return if_nametoindex(name);
}

// Filled by position, so the order must follow the members of zup_interface_system.
const zup_interface_system kLinux = {
    getifaddrs, freeifaddrs, nameToIndex, openQueries, closeQueries, linkKinds, isWireless, linkSpeed,
};

// Atomic, so a reader sees either the old or the new table. The list functions load it once per
// call and stay with that table throughout.
std::atomic<const zup_interface_system*> g_system{&kLinux};

} // namespace

void zup_interface_link_kind_from_message(const zup_netlink_message* message, zup_interface_link_kind* links,
                                          size_t count)
{
    if (message->type != RTM_NEWLINK)
        return;
    // Reads through a copy, which leaves the message's own reader where it was.
    zup_reader body = message->body;
    ifinfomsg link{};
    if (!zup_reader_copy(&body, &link, sizeof link))
        return;
    zup_interface_link_kind* target = nullptr;
    for (size_t i = 0; i < count; ++i) {
        if (links[i].index == static_cast<uint32_t>(link.ifi_index))
            target = &links[i];
    }
    // The dump covers all links, including those that were not chosen as candidates.
    if (!target)
        return;
    uint16_t type = 0;
    zup_reader payload{};
    while (zup_netlink_next_attribute(&body, &type, &payload)) {
        if (type != IFLA_LINKINFO)
            continue;
        zup_reader info = payload;
        zup_reader kind{};
        // The kind is nested inside the link info. Reusing type is harmless, since the outer loop
        // sets it again before testing it.
        while (zup_netlink_next_attribute(&info, &type, &kind)) {
            if (type != IFLA_INFO_KIND)
                continue;
            // The search for the terminator is bounded by the payload, so a kind without one is
            // still read correctly, and a longer one is cut to leave room for the terminator added
            // below.
            const size_t length = strnlen(reinterpret_cast<const char*>(kind.at), zup_reader_left(&kind));
            const size_t kept = length < ZUP_INTERFACE_LINK_KIND_SIZE - 1 ? length : ZUP_INTERFACE_LINK_KIND_SIZE - 1;
            std::memcpy(target->kind, kind.at, kept);
            target->kind[kept] = '\0';
            return;
        }
    }
}

const zup_interface_system* zup_interface_linux_system()
{
    return &kLinux;
}

const zup_interface_system* zup_interface_get_system()
{
    return g_system.load();
}

// Returns the previous table so the caller can put it back later. The table is not copied, so it
// must stay valid while it is installed or a call still uses it.
const zup_interface_system* zup_interface_set_system(const zup_interface_system* system)
{
    return g_system.exchange(system ? system : &kLinux);
}
