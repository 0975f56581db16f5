// Resolves: acquired for an advertisement, started within the resolve limit, released when
// answered, withdrawn, timed out or stopped, and freed at the end of the pass.
#include "browse/nb_browse_private.h"
#include "env/zup_log.h"
#include "platform/zup_assert.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace nbbrowse {

namespace {

// Receives the answer to a resolve begun by start_resolve, which passed the resolve itself as
// context. An error or a fitting answer releases the resolve; a reply from another interface
// leaves it running.
void DNSSD_API handle_resolve(DNSServiceRef, DNSServiceFlags, uint32_t interface, DNSServiceErrorType error,
                              const char* fullname, const char* host_target, uint16_t port, uint16_t txt_length,
                              const unsigned char* txt, void* context)
{
    static const char* const kFunction = "nb_browse_handle_resolve";
    auto* resolve = static_cast<nb_resolve*>(context);
    nb_browse* browse = resolve->browse;
    // release_resolve sets the type to NB_NUM_TYPE_INDEXES, so this also catches a reply that
    // arrives for a released resolve.
    ZUP_ASSERT(resolve->type < NB_NUM_TYPE_INDEXES);
    if (error != kDNSServiceErr_NoError) {
        zup_log(log_of(browse), ZUP_LOGLEVEL_ERROR, "%s: Error resolving '%s' using socket %d (dns error=%d)\n",
                kFunction, fullname ? fullname : resolve->name, resolve->socket, error);
        browse->pass_error = ZUP_ERR_DNSSDFAIL;
        release_resolve(resolve);
        return;
    }
    const uint32_t wanted = interface_of(browse, resolve->network);
    if (interface != wanted) {
        // The resolve keeps running until a fitting reply or its time-out.
        if (resolve->network < slots(browse))
            zup_log(log_of(browse), ZUP_LOGLEVEL_WARNING, "%s: ignoring resolve for %s on interface %u (not %u)",
                    kFunction, resolve->name, interface, wanted);
        return;
    }
    char host[NB_BROWSE_NAME_SIZE] = "";
    if (host_target) {
        // Keeps the first label of the host name, so "amp-1.local." becomes "amp-1". A longer
        // label is cut to fit, and a null target leaves the host empty.
        size_t n = strcspn(host_target, ".");
        if (n >= sizeof host)
            n = sizeof host - 1;
        memcpy(host, host_target, n);
        host[n] = '\0';
    }
    // The type's handler must run before the release, which wipes the name, type and network it
    // may read. A null TXT record goes on with length 0, so its length never claims bytes that are
    // not there.
    NB_INDEX_INFOS[resolve->type].resolved(resolve, host, port, txt ? txt_length : 0, txt);
    release_resolve(resolve);
}

} // namespace

// Takes a released resolve if there is one, else allocates, and puts it at the tail of the queue.
// Returns null when memory runs out. The fields are set again because a reused resolve carries the
// values release_resolve left.
nb_resolve* acquire_resolve(nb_browse* browse, uint32_t network, uint32_t type, const char* name)
{
    nb_resolve* resolve = nullptr;
    if (browse->released.head) {
        resolve = static_cast<nb_resolve*>(browse->released.head->item);
        zup_list_remove(&resolve->link);
    } else {
        resolve = static_cast<nb_resolve*>(calloc(1, sizeof(nb_resolve)));
        if (!resolve)
            return nullptr;
        zup_list_node_init(&resolve->link, resolve);
    }
    resolve->browse = browse;
    resolve->socket = -1;
    resolve->active = 0;
    resolve->ref = nullptr;
    resolve->network = network;
    resolve->type = type;
    snprintf(resolve->name, sizeof resolve->name, "%s", name);
    zup_list_insert_tail(&browse->queued, &resolve->link);
    return resolve;
}

// Starts the DNS-SD operation but leaves the resolve in the queue: the caller moves it to the
// resolving list on success and releases it on failure. A failed one stays inactive, so that
// release has no reference to free.
zup_error_t start_resolve(nb_resolve* resolve)
{
    ZUP_ASSERT(!resolve->active);
    nb_browse* browse = resolve->browse;
    const nt_dnssd_calls* calls = nt_dnssd_calls_get();
    // A shared operation begins with a copy of the connection's reference, which the call replaces
    // with one of its own. The copy keeps browse->dnssd.ref intact.
    DNSServiceRef ref = shared(browse) ? browse->dnssd.ref : nullptr;
    const DNSServiceErrorType error =
        calls->resolve(&ref, browse->dnssd.flags, interface_of(browse, resolve->network), resolve->name,
                       NB_INDEX_INFOS[resolve->type].regtype, "local", handle_resolve, resolve);
    if (error != kDNSServiceErr_NoError || !ref) {
        zup_log(log_of(browse), ZUP_LOGLEVEL_ERROR, "Error resolving %s: %d\n", resolve->name, error);
        return ZUP_ERR_DNSSDFAIL;
    }
    resolve->ref = ref;
    if (shared(browse)) {
        resolve->socket = browse->dnssd.socket;
    } else {
        // Without sharing, the resolve brings a socket of its own, which the caller's select() set
        // must gain.
        resolve->socket = calls->ref_sock_fd(ref);
        browse->sockets_changed_flag = 1;
    }
    // Counted from the start of the pass. As the time-out is the same for each resolve of a run,
    // start order is also deadline order, which nb_browse_process uses for its next time-out.
    resolve->deadline = browse->pass_time;
    zup_utime_add(&resolve->deadline, &browse->config.resolve_timeout);
    resolve->active = 1;
    zup_log(log_of(browse), ZUP_LOGLEVEL_DEBUG, "%s: resolve '%s' initiated using socket %d\n", "nb_resolve_resolve",
            resolve->name, resolve->socket);
    return ZUP_ERR_SUCCESS;
}

// Ends a running operation and parks the resolve on the released list. The memory stays valid
// until free_released or reuse, so a caller up the stack, such as the loop in nb_browse_process,
// can still hold the pointer.
void release_resolve(nb_resolve* resolve)
{
    nb_browse* browse = resolve->browse;
    if (resolve->active) {
        if (!shared(browse))
            browse->sockets_changed_flag = 1;
        // In shared mode this ends the one operation and leaves the connection open.
        nt_dnssd_calls_get()->ref_deallocate(resolve->ref);
        resolve->ref = nullptr;
        resolve->active = 0;
        resolve->socket = -1;
    }
    resolve->network = 0;
    // This type and the empty name mark a released resolve; free_released asserts both.
    resolve->type = NB_NUM_TYPE_INDEXES;
    resolve->name[0] = '\0';
    zup_list_insert_tail(&browse->released, &resolve->link);
}

void free_released(nb_browse* browse)
{
    while (browse->released.head) {
        auto* resolve = static_cast<nb_resolve*>(browse->released.head->item);
        ZUP_ASSERT(resolve->type == NB_NUM_TYPE_INDEXES && !resolve->name[0]);
        zup_list_remove(&resolve->link);
        free(resolve);
    }
}

void release_matching(nb_browse* browse, uint32_t network, const char* name)
{
    for (zup_list* list : {&browse->resolving, &browse->queued}) {
        zup_list_node* node = list->head;
        while (node) {
            auto* resolve = static_cast<nb_resolve*>(node->item);
            // The next node is read first, because the release links this node into another list.
            node = node->next;
            if (resolve->network == network && strcmp(resolve->name, name) == 0)
                release_resolve(resolve);
        }
    }
}

} // namespace nbbrowse
