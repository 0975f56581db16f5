// The browse object: creation, configuration, connection mode and socket budget.
#include "browse/nb_browse_private.h"
#include "env/zup_interface_list.h"
#include "env/zup_log.h"

#include <cstdlib>
#include <cstring>

namespace nbbrowse {

zup_log_t* log_of(const nb_browse* browse)
{
    return zup_env_get_log(browse->env);
}

bool shared(const nb_browse* browse)
{
    return browse->connection_mode == NB_DNSSD_CONNECTION_MODE_SHARED;
}

// The number of configured interfaces, capped at the size of interface_indexes so that it can
// bound an index into that array.
uint32_t slots(const nb_browse* browse)
{
    return browse->config.num_interfaces < NB_BROWSE_MAX_INTERFACES ? browse->config.num_interfaces
                                                                    : NB_BROWSE_MAX_INTERFACES;
}

// Networks below slots() are the configured interfaces, and any higher number means localhost.
// With one interface configured, network 0 gives interface_indexes[0] and network 1 gives the
// localhost index.
uint32_t interface_of(const nb_browse* browse, uint32_t network)
{
    return network < slots(browse) ? browse->config.interface_indexes[network] : browse->localhost.index;
}

} // namespace nbbrowse

using namespace nbbrowse;

// Asks the daemon for its version on each call. A daemon that does not answer counts as one that
// cannot share, so the result is always SHARED or SEPARATE, never DEFAULT.
int nb_browse_dnssd_default_connection_mode()
{
    uint32_t version = 0;
    if (nt_dnssd_calls_get()->daemon_version(&version) == kDNSServiceErr_NoError && version >= 1610100)
        return NB_DNSSD_CONNECTION_MODE_SHARED;
    return NB_DNSSD_CONNECTION_MODE_SEPARATE;
}

zup_error_t nb_browse_new(zup_env* env, uint32_t browse_types, nb_browse** browse)
{
    // At least one of the low seven type bits must be set: 0x80 alone is refused, 0x81 passes.
    if (!browse || !(browse_types & 0x7f))
        return ZUP_ERR_INVALIDPARAMETER;
    // Zeroed memory leaves the callbacks, the context, the subtype and the running flag unset;
    // only fields that need another start value are set below.
    auto* made = static_cast<nb_browse*>(calloc(1, sizeof(nb_browse)));
    if (!made)
        return ZUP_ERR_NOMEMORY;
    // The network and SAP objects are made while env is still null, so their constructors cannot
    // use the browse's environment or log.
    made->network = nb_browse_network_new(made, browse_types);
    if (!made->network) {
        free(made);
        return ZUP_ERR_NOMEMORY;
    }
    // From here a failure has to undo the network too, since the caller gets no object to delete.
    if (nb_browse_sap_new(made, &made->sap) != ZUP_ERR_SUCCESS) {
        nb_browse_network_delete(made->network);
        free(made);
        return ZUP_ERR_NOMEMORY;
    }
    made->env = env ? env : zup_env_get();
    made->browse_types = browse_types;
    nb_browse_network_set_config(made->network, &made->config);
    made->connection_mode = nb_browse_dnssd_default_connection_mode();
    // 0 is a valid descriptor, so the zero from calloc cannot stand for "no socket"; -1 does.
    made->dnssd.socket = -1;
    for (int& socket : made->type_sockets)
        socket = -1;
    // num_types is the fixed part of the socket budget in separate mode: one socket for each type
    // browsed.
    for (uint32_t i = 0; i < NB_NUM_TYPE_INDEXES; ++i)
        if (browse_types & (1u << i))
            ++made->num_types;
    made->resolve_limit = NB_BROWSE_RESOLVE_LIMIT;
    zup_list_init(&made->resolving);
    zup_list_init(&made->queued);
    zup_list_init(&made->released);
    // A missing loopback interface does not fail the creation: its index becomes 0 and a warning
    // is logged.
    const zup_error_t found = zup_interface_get_loopback(&made->localhost);
    if (found != ZUP_ERR_SUCCESS) {
        made->localhost.index = 0;
        zup_log(log_of(made), ZUP_LOGLEVEL_WARNING, "%s: Error getting localhost interface index: %d\n", __func__,
                found);
    } else {
        zup_log(log_of(made), ZUP_LOGLEVEL_DEBUG, "%s: Found localhost interface with index %d\n", __func__,
                static_cast<int>(made->localhost.index));
    }
    *browse = made;
    return ZUP_ERR_SUCCESS;
}

void nb_browse_delete(nb_browse* browse)
{
    if (!browse)
        return;
    // Stopped first, while the network and SAP objects still exist.
    nb_browse_stop(browse);
    nb_browse_network_delete(browse->network);
    nb_browse_sap_delete(browse->sap);
    free(browse);
}

// Clears the whole structure first, so the one interface counted here has index 0 until the caller
// sets another.
void nb_browse_config_init_defaults(nb_browse_config* config)
{
    memset(config, 0, sizeof *config);
    config->num_interfaces = 1;
    config->network_mask = 0xFFFFFFFFu;
    config->use_localhost = 1;
    config->resolve_timeout = zup_utime{30, 0};
}

zup_error_t nb_browse_start(nb_browse* browse)
{
    nb_browse_config config;
    nb_browse_config_init_defaults(&config);
    return nb_browse_start_config(browse, &config);
}

const nb_browse_config* nb_browse_get_config(const nb_browse* browse)
{
    return &browse->config;
}

uint32_t nb_browse_num_interface_indexes(const nb_browse* browse)
{
    return browse->config.num_interfaces;
}

uint32_t nb_browse_interface_index_at_index(const nb_browse* browse, uint32_t index)
{
    // Bounded by the array, not by the configured count: an index past that count but inside the
    // array gives the entry stored there.
    return index < NB_BROWSE_MAX_INTERFACES ? browse->config.interface_indexes[index] : 0;
}

uint32_t nb_browse_using_localhost(const nb_browse* browse)
{
    return browse->config.use_localhost;
}

// Null or an empty text removes the filter. The old subtype is cleared before the length check, so
// a text that is too long leaves no filter, not the former one.
zup_error_t nb_browse_set_subtype(nb_browse* browse, const char* subtype)
{
    browse->subtype[0] = '\0';
    if (!subtype || !subtype[0])
        return ZUP_ERR_SUCCESS;
    // A length equal to the buffer size is refused as well, because the terminator needs the last
    // byte; the strcpy below relies on this.
    if (strlen(subtype) >= NB_BROWSE_SUBTYPE_SIZE)
        return ZUP_ERR_TRUNCATED;
    strcpy(browse->subtype, subtype);
    return ZUP_ERR_SUCCESS;
}

// The id filter is kept as a subtype text in the same field, so it and nb_browse_set_subtype
// replace each other's value.
zup_error_t nb_browse_set_id64_filter(nb_browse* browse, const orvik_id64* id)
{
    if (!id) {
        browse->subtype[0] = '\0';
        return ZUP_ERR_SUCCESS;
    }
    char text[ORVIK_ID64_DNSSD_TEXT_SIZE];
    orvik_id64_to_dnssd_text(id, text);
    return nb_browse_set_subtype(browse, text);
}

zup_error_t nb_browse_set_dnssd_connection_mode(nb_browse* browse, int mode)
{
    if (mode < 0 || mode > NB_DNSSD_CONNECTION_MODE_SEPARATE)
        return ZUP_ERR_INVALIDPARAMETER;
    // The mode is fixed while the browse runs; even setting the present mode again is refused.
    if (browse->running)
        return ZUP_ERR_INVALIDSTATE;
    // Resolved before it is stored, so connection_mode holds SHARED or SEPARATE and shared() needs
    // no third case.
    if (mode == NB_DNSSD_CONNECTION_MODE_DEFAULT)
        mode = nb_browse_dnssd_default_connection_mode();
    // A request for sharing that the daemon cannot meet falls back to separate connections and
    // still succeeds; nb_browse_dnssd_connection_mode tells which mode was taken.
    if (mode == NB_DNSSD_CONNECTION_MODE_SHARED &&
        nb_browse_dnssd_default_connection_mode() != NB_DNSSD_CONNECTION_MODE_SHARED) {
        zup_log(log_of(browse), ZUP_LOGLEVEL_NOTICE,
                "%s: the DNS-SD daemon cannot share connections, using separate connections\n", __func__);
        mode = NB_DNSSD_CONNECTION_MODE_SEPARATE;
    }
    browse->connection_mode = mode;
    return ZUP_ERR_SUCCESS;
}

int nb_browse_dnssd_connection_mode(const nb_browse* browse)
{
    return browse->connection_mode;
}

uint32_t nb_browse_get_min_sockets(const nb_browse* browse)
{
    // Separate mode needs a socket for each type and at least one for resolving; shared mode puts
    // everything on one connection.
    return shared(browse) ? 1 : browse->num_types + 1;
}

uint32_t nb_browse_get_max_sockets(const nb_browse* browse)
{
    return shared(browse) ? 1 : browse->num_types + browse->resolve_limit;
}

// Turns a total into a limit on resolves. With 3 types a total of 10 leaves 7 for resolving, and
// nb_browse_get_max_sockets gives 3 + 7 = 10 again in separate mode; a total of 3 is refused, as
// it leaves none. In shared mode the limit is stored, but the reported maximum stays 1.
zup_error_t nb_browse_set_max_sockets(nb_browse* browse, uint32_t total)
{
    if (total < browse->num_types + 1)
        return ZUP_ERR_INVALIDPARAMETER;
    const uint32_t limit = total - browse->num_types;
    // While running, a total that gives the present limit is accepted as no change; any other is
    // refused.
    if (browse->running && limit != browse->resolve_limit)
        return ZUP_ERR_INVALIDSTATE;
    browse->resolve_limit = limit;
    return ZUP_ERR_SUCCESS;
}

void nb_browse_set_context(nb_browse* browse, void* context)
{
    browse->context = context;
}

void* nb_browse_get_context(const nb_browse* browse)
{
    return browse->context;
}

void nb_browse_set_node_changed_callback(nb_browse* browse, nb_browse_node_changed_fn fn)
{
    // Kept here for the getter and handed on to the network and SAP objects, so all three must be
    // set together.
    browse->node_changed = fn;
    nb_browse_network_set_node_changed_callback(browse->network, fn);
    nb_browse_aes67_set_node_changed_callback(browse->sap, fn);
}

void nb_browse_set_network_changed_callback(nb_browse* browse, nb_browse_network_changed_fn fn)
{
    browse->network_changed = fn;
}

void nb_browse_set_sockets_changed_callback(nb_browse* browse, nb_browse_sockets_changed_fn fn)
{
    browse->sockets_changed = fn;
}

nb_browse_node_changed_fn nb_browse_get_node_changed_callback(const nb_browse* browse)
{
    return browse->node_changed;
}

nb_browse_network_changed_fn nb_browse_get_network_changed_callback(const nb_browse* browse)
{
    return browse->network_changed;
}

nb_browse_sockets_changed_fn nb_browse_get_sockets_changed_callback(const nb_browse* browse)
{
    return browse->sockets_changed;
}

nb_browse_network* nb_browse_get_network(const nb_browse* browse)
{
    return browse->network;
}

nb_browse_sap* nb_browse_get_sap(const nb_browse* browse)
{
    return browse->sap;
}
