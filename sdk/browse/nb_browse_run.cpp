// Starting, stopping, the advertisement handler and the pass.
#include "browse/nb_browse_private.h"
#include "dnssd/nt_dnssd.h"
#include "env/zup_log.h"
#include "socket/zup_clock.h"

#include <cstdio>
#include <cstring>

using namespace nbbrowse;

namespace {

// Maps the reporting interface to a network; false when none takes it.
bool network_for_interface(nb_browse* browse, uint32_t interface, uint32_t* network)
{
    // One past the last slot, the number that stands for the localhost network.
    const uint32_t n = slots(browse);
    for (uint32_t slot = 0; slot < n; ++slot) {
        if (!(browse->config.network_mask & (1u << slot)))
            continue;
        // A reference into the browse's own configuration: a slot with index 0 adopts the first
        // interface that reaches it. If interface 5 reports first, the slot holds 5 from then on
        // and a reply from 7 no longer matches it. The next start copies the configuration afresh
        // and drops the learned index.
        uint32_t& index = browse->config.interface_indexes[slot];
        if (index == 0) {
            zup_log(log_of(browse), ZUP_LOGLEVEL_WARNING,
                    "%s: No interface index filter defined for network %u, setting interface index to %d\n",
                    "nb_browse_handle_advertisement", slot, static_cast<int>(interface));
            index = interface;
            *network = slot;
            return true;
        }
        if (index == interface) {
            *network = slot;
            return true;
        }
        if (browse->config.use_localhost && browse->localhost.index && interface == browse->localhost.index) {
            *network = n;
            return true;
        }
    }
    return false;
}

// Turns browse replies into work: an added instance is queued for resolving, a removed one is
// taken out of the tree. Replies that fit no network, type or name limit are dropped with a log
// line and do not fail the pass.
void DNSSD_API handle_advertisement(DNSServiceRef, DNSServiceFlags flags, uint32_t interface, DNSServiceErrorType error,
                                    const char* name, const char* regtype, const char* domain, void* context)
{
    static const char* const kFunction = "nb_browse_handle_advertisement";
    auto* browse = static_cast<nb_browse*>(context);
    zup_log_t* log = log_of(browse);
    // The strings may be null, for instance on an error, and are used below in log formats and
    // strlen.
    name = name ? name : "";
    regtype = regtype ? regtype : "";
    domain = domain ? domain : "";
    if (error != kDNSServiceErr_NoError) {
        zup_log(log, ZUP_LOGLEVEL_WARNING, "%s: browse %s.%s.%s failed: %d\n", kFunction, name, regtype, domain, error);
        browse->pass_error = ZUP_ERR_DNSSDFAIL;
        return;
    }
    uint32_t network = 0;
    // The browse is started on interface 0, meaning all of them, so unwanted interfaces are
    // filtered out here.
    if (!network_for_interface(browse, interface, &network)) {
        zup_log(log, ZUP_LOGLEVEL_DEBUG,
                "%s: Ignoring advertisement %s.%s.%s flags=0x%08x on invalid interface index %d", kFunction, name,
                regtype, domain, flags, static_cast<int>(interface));
        return;
    }
    const uint32_t type = nb_browse_index_for_service_name(regtype);
    if (type >= NB_NUM_TYPE_INDEXES) {
        zup_log(log, ZUP_LOGLEVEL_DEBUG, "%s: unknown service type %s\n", kFunction, regtype);
        return;
    }
    // The limit counts the terminator: with a limit of 32, a name of 31 characters passes and one
    // of 32 is dropped.
    if (!name[0] || strlen(name) >= NB_INDEX_INFOS[type].name_limit) {
        zup_log(log, ZUP_LOGLEVEL_DEBUG, "%s: Ignoring invalid name \"%s\" for service type %s\n", kFunction, name,
                regtype);
        return;
    }
    if (flags & kDNSServiceFlagsAdd) {
        // The resolve is just queued here. nb_browse_process starts it near the end of the pass,
        // so a burst of advertisements cannot exceed the resolve limit.
        if (!acquire_resolve(browse, network, type, name))
            browse->pass_error = ZUP_ERR_NOMEMORY;
        return;
    }
    NB_INDEX_INFOS[type].lost(browse, network, name);
    // A resolve still waiting or running for this name could otherwise answer later and put the
    // withdrawn instance back into the tree.
    release_matching(browse, network, name);
}

// Opens the SAP socket in place of a DNS-SD browse. A bad parameter and a missing device keep
// their own error codes; other failures become ZUP_ERR_NOTSOCK. The caller cleans up through
// nb_browse_stop.
zup_error_t start_sap(nb_browse* browse)
{
    const nb_index_info& row = NB_INDEX_INFOS[NB_TYPE_INDEX_AES67_DEVICE];
    const zup_error_t opened = nb_browse_sap_open(browse->sap, NB_BROWSE_SAP_GROUP);
    if (opened == ZUP_ERR_INVALIDPARAMETER) {
        zup_log(log_of(browse), ZUP_LOGLEVEL_ERROR, "%s: Interface index number must be provided for browsing %s\n",
                "nb_browse_start_config", row.label);
        return ZUP_ERR_INVALIDPARAMETER;
    }
    if (opened == ZUP_ERR_NODEV)
        return ZUP_ERR_NODEV;
    if (opened != ZUP_ERR_SUCCESS) {
        browse->type_sockets[NB_TYPE_INDEX_AES67_DEVICE] = -1;
        return ZUP_ERR_NOTSOCK;
    }
    browse->type_sockets[NB_TYPE_INDEX_AES67_DEVICE] = nb_browse_sap_get_socket(browse->sap);
    zup_log(log_of(browse), ZUP_LOGLEVEL_DEBUG, "%s: Started browsing for type %s (%s) using socket %d\n",
            "nb_browse_start_config", row.label, "SAP", browse->type_sockets[NB_TYPE_INDEX_AES67_DEVICE]);
    return ZUP_ERR_SUCCESS;
}

// Receives one SAP datagram; its result is only logged by the SAP part.
void process_sap(nb_browse* browse, orvik_sockets* ready, const char* label)
{
    const int socket = nb_browse_sap_get_socket(browse->sap);
    if (socket < 0 || !FD_ISSET(socket, &ready->read))
        return;
    zup_log(log_of(browse), ZUP_LOGLEVEL_DEBUG, "%s: processing %s socket %d\n", "nb_browse_process", label, socket);
    (void)nb_browse_sap_process(socket, browse->sap);
    // Takes the handled socket out of the caller's set, so that later code does not treat it as
    // still ready.
    orvik_sockets_remove_read(ready, socket);
}

// Starts browsing for one type and records its reference and socket. In shared mode each DNS-SD
// type records the connection's socket, otherwise the type gets its own.
zup_error_t start_type(nb_browse* browse, uint32_t type)
{
    const nb_index_info& row = NB_INDEX_INFOS[type];
    if (type == NB_TYPE_INDEX_AES67_DEVICE)
        return start_sap(browse);
    const nt_dnssd_calls* calls = nt_dnssd_calls_get();
    char regtype[NB_BROWSE_REGTYPE_SIZE];
    // DNS-SD takes a subtype after a comma: "_abc._udp" with subtype "x" becomes "_abc._udp,x".
    if (browse->subtype[0])
        snprintf(regtype, sizeof regtype, "%s,%s", row.regtype, browse->subtype);
    else
        snprintf(regtype, sizeof regtype, "%s", row.regtype);
    // A copy again, as the call overwrites the reference it is given and the connection's own must
    // survive for the next type.
    DNSServiceRef ref = shared(browse) ? browse->dnssd.ref : nullptr;
    const DNSServiceErrorType error =
        calls->browse(&ref, browse->dnssd.flags, 0, regtype, "local", handle_advertisement, browse);
    if (error != kDNSServiceErr_NoError || !ref) {
        zup_log(log_of(browse), ZUP_LOGLEVEL_ERROR, "Error starting %s (%s) browse (dnssd err=%d)\n", row.label,
                regtype, error);
        return ZUP_ERR_DNSSDFAIL;
    }
    browse->type_refs[type] = ref;
    browse->type_sockets[type] = shared(browse) ? browse->dnssd.socket : calls->ref_sock_fd(ref);
    zup_log(log_of(browse), ZUP_LOGLEVEL_DEBUG, "%s: Started browsing for type %s (%s) using socket %d\n",
            "nb_browse_start_config", row.label, regtype, browse->type_sockets[type]);
    return ZUP_ERR_SUCCESS;
}

// One reply on a socket that select() found ready; false when DNS-SD failed.
bool process_one(int socket, DNSServiceRef ref)
{
    return nt_dns_sd_process_result(socket, ref) == 0;
}

} // namespace

// Copies the configuration, opens the shared connection if that mode is used, then starts the
// selected types. Refused calls leave the old tree and configuration alone; past those checks both
// are replaced, even if the start then fails. A type that fails to start undoes the ones before
// it.
zup_error_t nb_browse_start_config(nb_browse* browse, const nb_browse_config* config)
{
    if (!browse || !config)
        return ZUP_ERR_INVALIDPARAMETER;
    if (browse->running)
        return ZUP_ERR_INVALIDSTATE;
    if (config->num_interfaces > NB_BROWSE_MAX_INTERFACES)
        return ZUP_ERR_INVALIDPARAMETER;
    nb_browse_network_clear(browse->network);
    browse->config = *config;
    // Two 32-bit indexes need at most 10 + 1 + 10 characters and the terminator, 22 in all.
    char indexes[32];
    snprintf(indexes, sizeof indexes, "%u", config->interface_indexes[0]);
    if (config->num_interfaces > 1)
        snprintf(indexes, sizeof indexes, "%u,%u", config->interface_indexes[0], config->interface_indexes[1]);
    zup_log(log_of(browse), ZUP_LOGLEVEL_DEBUG, "%s: starting browse on %d interfaces: %s\n", __func__,
            static_cast<int>(config->num_interfaces), indexes);
    const nt_dnssd_calls* calls = nt_dnssd_calls_get();
    // Must come before the types: start_type copies this reference and these flags into each
    // operation.
    if (shared(browse)) {
        const DNSServiceErrorType error = calls->create_connection(&browse->dnssd.ref);
        if (error != kDNSServiceErr_NoError) {
            zup_log(log_of(browse), ZUP_LOGLEVEL_ERROR, "Error connecting to DNS-SD service (dnssd err=%d)\n", error);
            // Cleared so that a later nb_browse_stop does not deallocate a connection that was
            // never made.
            browse->dnssd.ref = nullptr;
            return ZUP_ERR_DNSSDFAIL;
        }
        browse->dnssd.socket = calls->ref_sock_fd(browse->dnssd.ref);
        browse->dnssd.flags = NB_DNSSD_FLAG_SHARE_CONNECTION;
        if (browse->dnssd.socket < 0) {
            nb_browse_stop(browse);
            return ZUP_ERR_DNSSDFAIL;
        }
    }
    for (uint32_t type = 0; type < NB_NUM_TYPE_INDEXES; ++type) {
        if (!(browse->browse_types & (1u << type)))
            continue;
        const zup_error_t started = start_type(browse, type);
        if (started != ZUP_ERR_SUCCESS) {
            // running is still 0 here, but nb_browse_stop goes by the references and sockets it
            // finds, so it also clears a half-finished start.
            nb_browse_stop(browse);
            return started;
        }
    }
    browse->running = 1;
    return ZUP_ERR_SUCCESS;
}

// Releases what a start or a pass has set up and empties the tree. It does not test running, so it
// serves for failed starts and repeated calls too. The configuration is kept.
void nb_browse_stop(nb_browse* browse)
{
    if (!browse)
        return;
    const nt_dnssd_calls* calls = nt_dnssd_calls_get();
    if (browse->browse_types & NB_BROWSE_TYPE_AES67_DEVICE) {
        // A failed start may leave the socket open: it is closed here in every case.
        const int socket = nb_browse_sap_get_socket(browse->sap);
        if (socket >= 0)
            zup_log(log_of(browse), ZUP_LOGLEVEL_DEBUG, "%s: Stopping browsing for type %s using socket %d\n", __func__,
                    "AES67", socket);
        (void)nb_browse_sap_stop(browse->sap);
        browse->type_sockets[NB_TYPE_INDEX_AES67_DEVICE] = -1;
    }
    for (uint32_t type = 0; type < NB_NUM_TYPE_INDEXES; ++type) {
        // The AES67 type has no DNS-SD reference, so this test skips it; its socket was dealt with
        // above.
        if (!(browse->browse_types & (1u << type)) || !browse->type_refs[type])
            continue;
        zup_log(log_of(browse), ZUP_LOGLEVEL_DEBUG, "%s: Stopping browsing for type %s using socket %d\n", __func__,
                NB_INDEX_INFOS[type].label, browse->type_sockets[type]);
        // In shared mode the type references belong to the connection and end when it is
        // deallocated below, so they are just forgotten here.
        if (!shared(browse))
            calls->ref_deallocate(browse->type_refs[type]);
        browse->type_refs[type] = nullptr;
        browse->type_sockets[type] = -1;
    }
    // The loop ends because release_resolve moves the head to the released list. Running resolves
    // must go before the shared connection does, since their references are not valid after it.
    while (browse->resolving.head)
        release_resolve(static_cast<nb_resolve*>(browse->resolving.head->item));
    while (browse->queued.head)
        release_resolve(static_cast<nb_resolve*>(browse->queued.head->item));
    free_released(browse);
    nb_browse_aes67_delete_all(browse->sap);
    if (browse->dnssd.ref) {
        calls->ref_deallocate(browse->dnssd.ref);
        browse->dnssd.ref = nullptr;
    }
    browse->dnssd.flags = 0;
    browse->dnssd.socket = -1;
    nb_browse_network_clear(browse->network);
    browse->running = 0;
}

// Adds the browse's sockets to the caller's set without clearing it first. The result holds until
// the sockets change, which nb_browse_process reports through sockets_changed.
zup_error_t nb_browse_get_sockets(const nb_browse* browse, orvik_sockets* sockets)
{
    if (!browse || !sockets)
        return ZUP_ERR_INVALIDPARAMETER;
    if (!browse->running)
        return ZUP_ERR_INVALIDSTATE;
    if (shared(browse)) {
        if (!browse->dnssd.ref) {
            zup_log(log_of(browse), ZUP_LOGLEVEL_ERROR, "Shared DNS-SD socket has not been initialised");
            return ZUP_ERR_INVALIDSTATE;
        }
        if (browse->dnssd.socket < 0) {
            zup_log(log_of(browse), ZUP_LOGLEVEL_ERROR, "Shared DNS-SD socket is invalid");
            return ZUP_ERR_DNSSDFAIL;
        }
        // One socket carries the browses and the resolves here. SAP is not DNS-SD and needs its
        // own.
        orvik_sockets_add_read(sockets, browse->dnssd.socket);
        const int sap_socket = nb_browse_sap_get_socket(browse->sap);
        if (sap_socket >= 0)
            orvik_sockets_add_read(sockets, sap_socket);
        return ZUP_ERR_SUCCESS;
    }
    // Without sharing, each selected type has a socket, SAP included through its slot, and each
    // running resolve adds one more.
    for (uint32_t type = 0; type < NB_NUM_TYPE_INDEXES; ++type)
        if ((browse->browse_types & (1u << type)) && browse->type_sockets[type] >= 0)
            orvik_sockets_add_read(sockets, browse->type_sockets[type]);
    for (zup_list_node* node = browse->resolving.head; node; node = node->next)
        orvik_sockets_add_read(sockets, static_cast<nb_resolve*>(node->item)->socket);
    return ZUP_ERR_SUCCESS;
}

// Runs one pass: replies are read, late resolves dropped, queued ones started, released ones freed
// and the callbacks called last. An error return skips the remaining steps; resolves released by
// then wait on their list for a later pass or nb_browse_stop.
zup_error_t nb_browse_process(nb_browse* browse, orvik_sockets* ready, zup_utime* next_timeout)
{
    if (!browse || !ready)
        return ZUP_ERR_INVALIDPARAMETER;
    zup_log_t* log = log_of(browse);
    // One time for the whole pass, used both to judge deadlines and to set new ones.
    zup_clock_get(&browse->pass_time);
    // The handlers return nothing, so they report through these fields, which therefore start
    // clean in each pass.
    browse->pass_error = ZUP_ERR_SUCCESS;
    browse->sockets_changed_flag = 0;
    browse->tree_changed_flag = 0;

    if (shared(browse)) {
        const int socket = browse->dnssd.socket;
        if (socket >= 0 && FD_ISSET(socket, &ready->read)) {
            zup_log(log, ZUP_LOGLEVEL_DEBUG, "%s: processing shared socket %d\n", __func__, socket);
            const int result = nt_dns_sd_process_result(socket, browse->dnssd.ref);
            zup_log(log, ZUP_LOGLEVEL_DEBUG, "%s: processed shared socket %d with err %d\n", __func__, socket, result);
            if (result != 0)
                return ZUP_ERR_DNSSDFAIL;
        }
        process_sap(browse, ready, "AES67");
    } else {
        zup_list_node* node = browse->resolving.head;
        while (node) {
            auto* resolve = static_cast<nb_resolve*>(node->item);
            node = node->next; // the handler releases the resolve
            // Kept in a local because the handler may release the resolve, which sets its socket
            // to -1, while the set below still needs the number.
            const int socket = resolve->socket;
            if (socket < 0 || !FD_ISSET(socket, &ready->read))
                continue;
            zup_log(log, ZUP_LOGLEVEL_DEBUG, "%s: processing resolve %p (type=%d name=%s sdref=%p s=%u)\n", __func__,
                    static_cast<void*>(resolve), static_cast<int>(resolve->type), resolve->name,
                    static_cast<void*>(resolve->ref), static_cast<unsigned>(socket));
            const bool processed = process_one(socket, resolve->ref);
            zup_log(log, ZUP_LOGLEVEL_DEBUG, "%s: processed resolve %p with err %d\n", __func__,
                    static_cast<void*>(resolve), processed ? 0 : 1);
            orvik_sockets_remove_read(ready, socket);
            if (!processed)
                return ZUP_ERR_DNSSDFAIL;
            // The call itself may succeed while the handler reports an error reply, hence the
            // second test.
            if (browse->pass_error != ZUP_ERR_SUCCESS)
                return browse->pass_error;
        }
    }

    // Time-outs: the resolving list is in start order, so the earliest deadlines come first.
    zup_list_node* node = browse->resolving.head;
    while (node) {
        auto* resolve = static_cast<nb_resolve*>(node->item);
        node = node->next;
        // A deadline equal to the pass time is not late yet. With a start at 100 s and a time-out
        // of 5 s, a pass at exactly 105 s keeps the resolve and the next one after that drops it.
        if (zup_utime_compare(&resolve->deadline, &browse->pass_time) >= 0)
            continue;
        const nb_index_info& row = NB_INDEX_INFOS[resolve->type];
        zup_log(log, ZUP_LOGLEVEL_DEBUG, "%s: Resolve %s/%s (%s) timed out, removing and reconfirming\n", __func__,
                row.label, resolve->name, row.regtype);
        // Name and interface are fetched before the release, which empties the name and resets the
        // network to 0.
        char name[NB_RESOLVE_NAME_SIZE];
        strcpy(name, resolve->name);
        const uint32_t interface = interface_of(browse, resolve->network);
        release_resolve(resolve);
        // An instance that does not answer may be gone without a goodbye. If the daemon finds the
        // PTR record stale, the browse reports a removal. Interface 0 would address every
        // interface, so it is skipped, and a failed request does not end the pass.
        if (interface)
            (void)reconfirm_ptr(browse, name, row.service, row.tcp, interface);
    }

    // In shared mode these replies were already read from the one socket above.
    if (!shared(browse)) {
        for (uint32_t type = 0; type < NB_NUM_TYPE_INDEXES; ++type) {
            const int socket = browse->type_sockets[type];
            if (!(browse->browse_types & (1u << type)) || socket < 0 || !FD_ISSET(socket, &ready->read))
                continue;
            if (type == NB_TYPE_INDEX_AES67_DEVICE) {
                process_sap(browse, ready, "SAP");
                continue;
            }
            zup_log(log, ZUP_LOGLEVEL_DEBUG, "%s: processing %s socket %d\n", __func__, NB_INDEX_INFOS[type].label,
                    socket);
            const bool processed = process_one(socket, browse->type_refs[type]);
            orvik_sockets_remove_read(ready, socket);
            if (!processed)
                return ZUP_ERR_DNSSDFAIL;
            if (browse->pass_error != ZUP_ERR_SUCCESS)
                return browse->pass_error;
        }
    }

    // Fills the free places in queue order: with a limit of 16, 14 running and 5 queued, two start
    // and three wait. Starting after the socket checks also keeps a new socket from being tested
    // against a ready set made before it existed.
    while (browse->resolving.count < browse->resolve_limit && browse->queued.head) {
        auto* resolve = static_cast<nb_resolve*>(browse->queued.head->item);
        if (start_resolve(resolve) != ZUP_ERR_SUCCESS) {
            // A resolve that cannot start is dropped, and the rest of the queue waits for the next
            // pass instead of failing one by one.
            release_resolve(resolve);
            break;
        }
        zup_list_insert_tail(&browse->resolving, &resolve->link);
    }
    // Placed after the last step that releases a resolve, when no loop of this pass holds a
    // pointer to one.
    free_released(browse);

    // The callbacks come after the lists have settled, so a sockets_changed handler that calls
    // nb_browse_get_sockets finds the resolves just started.
    if (browse->tree_changed_flag && browse->network_changed)
        browse->network_changed(browse);
    if (browse->sockets_changed_flag && browse->sockets_changed)
        browse->sockets_changed(browse);
    // This is a point in time on the pass clock, not a duration. The head started first and so is
    // due first; 0,0 says that no resolve is running.
    if (next_timeout)
        *next_timeout =
            browse->resolving.head ? static_cast<nb_resolve*>(browse->resolving.head->item)->deadline : zup_utime{0, 0};
    // Ageing is not part of the next time-out: it runs in a pass made for another reason.
    if (nb_browse_get_aes67_node_count(browse->sap))
        (void)nb_browse_aes67_node_timeout_process(browse->sap);
    return ZUP_ERR_SUCCESS;
}
