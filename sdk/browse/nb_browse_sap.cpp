// The SAP part of a browse: its socket on port 9875, the announcements it keeps and their ageing.
#include "browse/nb_browse_sap_private.h"
#include "browse/nb_browse_private.h"
#include "env/zup_interface_list.h"
#include "env/zup_log.h"
#include "socket/zup_clock.h"
#include "socket/zup_resolve.h"
#include "socket/zup_socket.h"

#include <cinttypes>
#include <cstdlib>
#include <new>

namespace {

// Goes through the browse, so sap->browse has to stay valid for as long as the part can log.
zup_log_t* log_of(const nb_browse_sap* sap)
{
    return nbbrowse::log_of(sap->browse);
}

// The record lives on this stack frame and is good only during the call, while the announcement it
// points at lasts until its removal. Callers pass an announcement that is still allocated, so
// removals are reported before unlink_and_free.
void report(nb_browse_sap* sap, nb_sap_announcement* announcement, int change)
{
    // Without a callback the announcements are still kept and aged; just the events are lost.
    if (!sap->node_changed)
        return;
    const nb_browse_node node{NB_BROWSE_NODE_AES67, &announcement->view};
    sap->node_changed(sap->browse, &node, change);
}

// Linking, lookup and unlinking all choose the bucket here, so an announcement is found again only
// while its session id, its origin address and the seed stay as they were when it was linked.
nb_sap_announcement** bucket_of(nb_browse_sap* sap, uint64_t session_id, uint32_t origin)
{
    // A seeded mix, so that a sender cannot choose ids that all fall in one bucket.
    uint64_t mixed = (session_id ^ sap->seed) + (static_cast<uint64_t>(origin) << 32 | origin);
    // The shifts carry high bits down and the multiplications carry low bits up, so that keys
    // differing anywhere tend to differ in the few low bits used below.
    mixed = (mixed ^ (mixed >> 30)) * 0xbf58476d1ce4e5b9ull;
    mixed = (mixed ^ (mixed >> 27)) * 0x94d049bb133111ebull;
    mixed ^= mixed >> 31;
    // The mask acts as a remainder because the bucket count is a power of two: 1024 - 1 = 1023
    // keeps ten bits, an index from 0 to 1023.
    return &sap->buckets[mixed & (NB_BROWSE_SAP_BUCKETS - 1)];
}

// Takes the key from the stored record, so view.parsed must be filled in before this is called.
nb_sap_announcement** bucket_of(nb_browse_sap* sap, const nb_sap_announcement* announcement)
{
    const sdp_descriptor& known = announcement->view.parsed.descriptor;
    return bucket_of(sap, known.origin_session_id, known.origin_address);
}

nb_sap_announcement* find(nb_browse_sap* sap, uint64_t session_id, uint32_t origin)
{
    for (nb_sap_announcement* announcement = *bucket_of(sap, session_id, origin); announcement;
         announcement = announcement->next_in_chain) {
        const sdp_descriptor& known = announcement->view.parsed.descriptor;
        // Different keys can share a bucket, so both parts are compared for each entry of the
        // chain.
        if (known.origin_session_id == session_id && known.origin_address == origin)
            return announcement;
    }
    return nullptr;
}

// The tail is the place of the latest heard, and the front of the chain is the cheapest insertion,
// as order in a bucket does not matter. The link node and view.parsed must be set up first.
void link_announcement(nb_browse_sap* sap, nb_sap_announcement* announcement)
{
    zup_list_insert_tail(&sap->announcements, &announcement->link);
    nb_sap_announcement** bucket = bucket_of(sap, announcement);
    announcement->next_in_chain = *bucket;
    *bucket = announcement;
}

// Sends no event; a caller that wants one reports first. The pointer is dead on return.
void unlink_and_free(nb_browse_sap* sap, nb_sap_announcement* announcement)
{
    zup_list_remove(&announcement->link);
    // Walking the addresses of the links instead of the entries lets one assignment unhook the
    // first entry of a bucket and a later one alike.
    for (nb_sap_announcement** at = bucket_of(sap, announcement); *at; at = &(*at)->next_in_chain) {
        if (*at == announcement) {
            *at = announcement->next_in_chain;
            break;
        }
    }
    delete announcement;
}

// Heard now: it moves to the end of the list, which so stays in the order last heard.
void heard_now(nb_browse_sap* sap, nb_sap_announcement* announcement, const zup_utime& now)
{
    announcement->last_heard = now;
    // The bucket chain is left alone, since hearing an announcement again does not alter its key.
    zup_list_insert_tail(&sap->announcements, &announcement->link);
}

// Room for one more: the announcement heard longest ago goes, reported removed.
void make_room(nb_browse_sap* sap)
{
    // With 4095 kept there is still room; with 4096 one goes, and the addition that follows brings
    // the count back to 4096.
    if (sap->announcements.count < NB_BROWSE_SAP_MAX_ANNOUNCEMENTS || !sap->announcements.head)
        return;
    auto* oldest = static_cast<nb_sap_announcement*>(sap->announcements.head->item);
    const sdp_descriptor& dropped = oldest->view.parsed.descriptor;
    // The longest dotted IPv4 address has 15 characters, which with the terminator makes 16.
    char origin[16];
    zup_log(log_of(sap), ZUP_LOGLEVEL_WARNING,
            "%s: %d SAP announcements kept already: dropping session %" PRIu64 " of %s, the longest unheard\n",
            "nb_browse_sap_parse", NB_BROWSE_SAP_MAX_ANNOUNCEMENTS, dropped.origin_session_id,
            zup_inet_ntoa(dropped.origin_address, origin, sizeof origin));
    report(sap, oldest, NB_BROWSE_NODE_REMOVED);
    unlink_and_free(sap, oldest);
}

// The interface the group is joined on: slot 0's, or the first listed one when slot 0 holds 0.
zup_error_t find_interface(nb_browse_sap* sap, zup_interface* found)
{
    // Messages carry the name of the calling function, not of this helper.
    static const char* const kFunction = "nb_browse_sap_open";
    zup_interface* interfaces = nullptr;
    size_t count = 0;
    const zup_error_t listed = zup_interface_list_with_env(sap->browse->env, &interfaces, &count);
    if (listed != ZUP_ERR_SUCCESS) {
        char text[256];
        zup_log(log_of(sap), ZUP_LOGLEVEL_ERROR, "%s: failed to get interface list: %s (%d)", kFunction,
                zup_error_message(listed, text), listed);
        return listed;
    }
    // Slot 1 plays no part here: the group is joined on one interface only.
    const uint32_t wanted = sap->browse->config.interface_indexes[0];
    // Stays NODEV when the list is empty or holds no interface with the wanted index.
    zup_error_t result = ZUP_ERR_NODEV;
    for (size_t i = 0; i < count; ++i) {
        if (wanted == 0 || interfaces[i].index == wanted) {
            *found = interfaces[i];
            result = ZUP_ERR_SUCCESS;
            break;
        }
    }
    // Runs for a match and for a miss; a match has been copied to *found by now.
    zup_interface_list_free(interfaces);
    if (result != ZUP_ERR_SUCCESS) {
        zup_log(log_of(sap), ZUP_LOGLEVEL_ERROR, "%s: failed to get active interface index : %d", kFunction,
                static_cast<int>(wanted));
        return result;
    }
#if !ZUP_REFLASHER_BUILD
    // An interface that matched by index is still refused when its name is empty.
    if (!found->name[0]) {
        zup_log(log_of(sap), ZUP_LOGLEVEL_ERROR,
                "%s: Interface index number (%d) is not available for browsing AES67 SAP/SDP\n", kFunction,
                static_cast<int>(found->index));
        return ZUP_ERR_NODEV;
    }
#endif
    return ZUP_ERR_SUCCESS;
}

} // namespace

zup_error_t nb_browse_sap_new(nb_browse* browse, nb_browse_sap** sap)
{
    if (!browse || !sap)
        return ZUP_ERR_INVALIDPARAMETER;
    // The zeroed memory is what makes the buckets empty and the callback unset. It pairs with free
    // in nb_browse_sap_delete, while announcements use new and delete.
    auto* made = static_cast<nb_browse_sap*>(calloc(1, sizeof(nb_browse_sap)));
    if (!made)
        return ZUP_ERR_NOMEMORY;
    made->browse = browse;
    zup_list_init(&made->announcements);
    zup_utime now;
    zup_clock_get(&now);
    // Microseconds stay below 1000000 and so fit in the 20 bits the shift leaves free. The address
    // of the part sets apart two parts made at the same instant.
    made->seed = (static_cast<uint64_t>(now.tv_sec) << 20 ^ static_cast<uint64_t>(now.tv_usec)) ^
                 static_cast<uint64_t>(reinterpret_cast<uintptr_t>(made));
    // Zeroing left 0 here, which can be a real descriptor; nb_browse_sap_open creates a socket
    // only if this one is invalid.
    made->socket = ZUP_SOCKET_INVALID;
    *sap = made;
    return ZUP_ERR_SUCCESS;
}

// The result of the stop is dropped because a part that is already closed returns an error there.
// The announcements go before the part, since their list head and buckets lie inside it.
void nb_browse_sap_delete(nb_browse_sap* sap)
{
    if (!sap)
        return;
    (void)nb_browse_sap_stop(sap);
    nb_browse_aes67_delete_all(sap);
    free(sap);
}

// Checks the configuration and the group, then creates or reuses the socket, sets its options,
// binds it and joins the group. The socket is stored in the part at once, so a later failure
// leaves it there for the stop or the delete to close.
zup_error_t nb_browse_sap_open(nb_browse_sap* sap, const char* group)
{
    if (!sap || !group)
        return ZUP_ERR_INVALIDPARAMETER;
    const nb_browse_config& config = sap->browse->config;
    // An index in slot 0 is enough even when num_interfaces is 0; only when both are 0 is the call
    // refused, and a socket left from before is closed.
    if (config.interface_indexes[0] == 0 && config.num_interfaces == 0) {
        (void)zup_socket_close(&sap->socket);
        return ZUP_ERR_INVALIDPARAMETER;
    }
    // Parsed before the socket is touched, so a malformed group changes nothing.
    uint32_t group_address = 0;
    if (zup_inet_aton(group, &group_address) != ZUP_ERR_SUCCESS)
        return ZUP_ERR_INVALIDDATA;
    zup_sockaddr local;
    (void)zup_sockaddr_init_unspec(&local, AF_INET, NB_BROWSE_SAP_PORT);
    zup_log_t* log = log_of(sap);
    if (!zup_socket_is_valid(sap->socket)) {
        const zup_error_t made = zup_socket_init_datagram(&sap->socket, AF_INET);
        if (made != ZUP_ERR_SUCCESS) {
            zup_log(log, ZUP_LOGLEVEL_ERROR, "%s: failed to create aes67 udp socket", __func__);
            return made;
        }
    }
    // Both reuse options act at bind and so come before it. A failure is only a warning, as the
    // bind can still succeed when nothing else holds the port.
    const zup_error_t reuse_address = zup_socket_set_reuse_address(sap->socket, 1);
    if (reuse_address != ZUP_ERR_SUCCESS)
        zup_log(log, ZUP_LOGLEVEL_WARNING, "%s: failed to setopt for reusing aes67 sap address : erronum (%d)",
                __func__, reuse_address);
    const zup_error_t reuse_port = zup_socket_set_reuse_port(sap->socket, 1);
    if (reuse_port != ZUP_ERR_SUCCESS)
        zup_log(log, ZUP_LOGLEVEL_WARNING, "%s: failed to setopt for reusing aes67 sap port : erronum (%d)", __func__,
                reuse_port);
    const zup_error_t bound = zup_socket_bind(sap->socket, &local);
    if (bound != ZUP_ERR_SUCCESS) {
        zup_log(log, ZUP_LOGLEVEL_ERROR, "%s: failed to listen bind() for aes67", __func__);
        return bound;
    }
    zup_interface interface {
    };
    const zup_error_t found = find_interface(sap, &interface);
    if (found != ZUP_ERR_SUCCESS)
        return found;
    // Being bound to the port is not enough for multicast: the membership makes the host take in
    // the group on this interface.
    const zup_error_t joined = zup_socket_add_membership(sap->socket, group_address, &interface);
    if (joined != ZUP_ERR_SUCCESS) {
        char text[256];
        zup_log(log, ZUP_LOGLEVEL_ERROR, "%s: failed to add membership to interface index %d, %s (%d)", __func__,
                static_cast<int>(interface.index), zup_error_message(joined, text), joined);
        return joined;
    }
    return ZUP_ERR_SUCCESS;
}

// A null part and a closed one give the same answer.
int nb_browse_sap_get_socket(const nb_browse_sap* sap)
{
    return sap ? sap->socket : ZUP_SOCKET_INVALID;
}

zup_error_t nb_browse_sap_process(int socket, nb_browse_sap* sap)
{
    if (!sap)
        return ZUP_ERR_INVALIDPARAMETER;
    // Goes in as the room in the buffer, 1473 bytes, and comes back as the number received.
    size_t length = sizeof sap->buffer;
    zup_sockaddr sender;
    const zup_error_t received = zup_socket_recvfrom(socket, sap->buffer, &length, &sender);
    if (received != ZUP_ERR_SUCCESS) {
        zup_log(log_of(sap), ZUP_LOGLEVEL_ERROR, "%s: failed to get aes67 socket data - errno - %d", __func__,
                received);
        return received;
    }
    // A length of 1472 passes; 1473 means that the spare byte was filled, so the datagram may have
    // been longer still.
    if (length > NB_BROWSE_SAP_BUFFER_SIZE) {
        // Never read cut: a cut at a line end would keep a description without its media section.
        zup_log(log_of(sap), ZUP_LOGLEVEL_ERROR, "%s: dropped a SAP datagram of more than %d bytes", __func__,
                NB_BROWSE_SAP_BUFFER_SIZE);
        return ZUP_ERR_INVALIDDATA;
    }
    // A sender that is not IPv4 is passed on as 0.
    const uint32_t from = zup_sockaddr_family(&sender) == AF_INET ? zup_sockaddr_host_inet(&sender) : 0;
    // The parser's own error is not handed on: NOTSUPPORTED for an unreadable origin also becomes
    // INVALIDDATA here.
    if (nb_browse_sap_parse(sap, sap->buffer, length, from) != ZUP_ERR_SUCCESS) {
        zup_log(log_of(sap), ZUP_LOGLEVEL_ERROR, "%s: failed to parse SAP + SDP packet", __func__);
        return ZUP_ERR_INVALIDDATA;
    }
    return ZUP_ERR_SUCCESS;
}

// Looks the announcement up by its origin, checks who sent it, then refreshes, changes, removes or
// adds. A deletion of something unknown does nothing and succeeds.
zup_error_t nb_browse_sap_parse(nb_browse_sap* sap, uint8_t* datagram, size_t length, uint32_t sender)
{
    if (!sap || !datagram)
        return ZUP_ERR_INVALIDPARAMETER;
    // Cleared first so that no field of the previous datagram shows through where this one has
    // none.
    sap->parsed = sdp_parsed_structure{};
    const zup_error_t read = get_sdp_parsed_structure(datagram, length, &sap->parsed);
    if (read != ZUP_ERR_SUCCESS)
        return read;
    const sdp_descriptor& heard = sap->parsed.descriptor;
    const bool deletion = sap->parsed.message_type == SAP_MESSAGE_TYPE_DELETION;
    char from[16];
    if (!has_sdp_flag(&heard, SDP_FLAG_ORIGIN)) {
        // Its session id and address were not read: there is nothing to know it by.
        zup_log(log_of(sap), ZUP_LOGLEVEL_WARNING, "%s: ignoring a SAP %s from %s whose origin could not be read\n",
                __func__, deletion ? "deletion" : "announcement", zup_inet_ntoa(sender, from, sizeof from));
        return ZUP_ERR_NOTSUPPORTED;
    }
    nb_sap_announcement* known = find(sap, heard.origin_session_id, heard.origin_address);
    zup_utime now;
    zup_clock_get(&now);
    if (known && known->announcer != sender) {
        // A repeat with the same hash from another address is passed over without a log line,
        // which would otherwise come with each repetition. It does not refresh last_heard either.
        if (deletion || known->view.parsed.message_id_hash != sap->parsed.message_id_hash) {
            char by[16];
            zup_log(log_of(sap), ZUP_LOGLEVEL_WARNING,
                    "%s: ignoring a %s of session %" PRIu64 " from %s: it was announced by %s\n", __func__,
                    deletion ? "deletion" : "change", heard.origin_session_id, zup_inet_ntoa(sender, from, sizeof from),
                    zup_inet_ntoa(known->announcer, by, sizeof by));
        }
        // Ignoring the datagram is a normal outcome, not an error for the caller to handle.
        return ZUP_ERR_SUCCESS;
    }
    if (known && !deletion) {
        // Done before the hashes are compared, so that an unchanged repeat also keeps the
        // announcement from ageing out.
        heard_now(sap, known, now);
        if (known->view.parsed.message_id_hash != sap->parsed.message_id_hash) {
            // The whole record is replaced, yet the bucket stays right: find matched the same
            // session id and origin address.
            known->view.parsed = sap->parsed;
            report(sap, known, NB_BROWSE_NODE_CHANGED);
        }
    } else if (known) {
        report(sap, known, NB_BROWSE_NODE_REMOVED);
        unlink_and_free(sap, known);
    } else if (!deletion) {
        // Allocated before make_room, so that running out of memory does not cost an announcement
        // already kept.
        auto* added = new (std::nothrow) nb_sap_announcement{};
        if (!added)
            return ZUP_ERR_SUCCESS; // dropped: the next announcement will bring it
        make_room(sap);
        zup_list_node_init(&added->link, added);
        added->view.parsed = sap->parsed;
        added->view.context = nb_browse_get_context(sap->browse);
        added->last_heard = now;
        added->announcer = sender;
        // Comes after view.parsed is set, as the bucket is computed from it, and before the event,
        // so that the callback finds the announcement counted.
        link_announcement(sap, added);
        report(sap, added, NB_BROWSE_NODE_ADDED);
    }
    return ZUP_ERR_SUCCESS;
}

// Closes only the socket; the announcements stay until they age out or are deleted.
zup_error_t nb_browse_sap_stop(nb_browse_sap* sap)
{
    if (!sap)
        return ZUP_ERR_INVALIDPARAMETER;
    if (!zup_socket_is_valid(sap->socket))
        return ZUP_ERR_SOCKTNOSUPPORT;
    (void)zup_socket_close(&sap->socket);
    return ZUP_ERR_SUCCESS;
}

uint32_t nb_browse_get_aes67_node_count(const nb_browse_sap* sap)
{
    return sap ? sap->announcements.count : 0;
}

// Unlike its neighbours it takes no null part. Each pass frees the head, so the loop ends with an
// empty list and empty buckets.
void nb_browse_aes67_delete_all(nb_browse_sap* sap)
{
    while (sap->announcements.head)
        unlink_and_free(sap, static_cast<nb_sap_announcement*>(sap->announcements.head->item));
}

zup_error_t nb_browse_aes67_node_timeout_process(nb_browse_sap* sap)
{
    zup_utime now;
    zup_clock_get(&now);
    // The list runs from the longest unheard: the walk ends at the first one still fresh.
    while (sap->announcements.head) {
        auto* announcement = static_cast<nb_sap_announcement*>(sap->announcements.head->item);
        // Whole seconds are compared: heard at second 1000, an announcement stays through second
        // 4599 and goes at 4600.
        if (now.tv_sec - announcement->last_heard.tv_sec < NB_BROWSE_SAP_TIMEOUT_SECONDS)
            break;
        report(sap, announcement, NB_BROWSE_NODE_REMOVED);
        unlink_and_free(sap, announcement); // the callback may have changed the list: from the head again
    }
    return ZUP_ERR_SUCCESS;
}

// Null turns the events off. Announcements already kept are not reported again to a new callback.
void nb_browse_aes67_set_node_changed_callback(nb_browse_sap* sap, nb_browse_node_changed_fn fn)
{
    sap->node_changed = fn;
}

const sdp_descriptor* nb_browse_aes67_get_sdp_descriptor(const nb_browse_node* node, const sdp_descriptor** descriptor)
{
    const sdp_descriptor* found = nullptr;
    // The type is checked before the cast, because for other types the pointer leads to a tree
    // structure. The result points into the node and is not a copy.
    if (node && node->type == NB_BROWSE_NODE_AES67 && node->node)
        found = &static_cast<const nb_browse_aes67_node*>(node->node)->parsed.descriptor;
    if (descriptor)
        *descriptor = found;
    return found;
}
