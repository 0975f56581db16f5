#pragma once
// The browse object and the steps its files share.
#include "browse/nb_browse.h"
#include "browse/nb_browse_sap.h"
#include "dnssd/nt_dnssd_calls.h"
#include "eventloop/zup_list.h"
#include "socket/zup_interface.h"

#define NB_BROWSE_SUBTYPE_SIZE  18 // 17 characters and the terminator
#define NB_RESOLVE_NAME_SIZE    64
#define NB_BROWSE_REGTYPE_SIZE  50 // browsed type with a subtype, cut to 49 characters
#define NB_BROWSE_RESOLVE_LIMIT 16
// Operations that are subordinates of a shared connection (Avahi's header lacks the name).
#define NB_DNSSD_FLAG_SHARE_CONNECTION 0x4000u

struct nb_browse {
    zup_env* env;
    zup_interface localhost;
    nb_browse_config config;
    int running;
    uint32_t browse_types;
    nb_browse_network* network;
    char subtype[NB_BROWSE_SUBTYPE_SIZE];
    int connection_mode;
    struct {
        DNSServiceRef ref;
        DNSServiceFlags flags;
        int socket;
    } dnssd;
    DNSServiceRef type_refs[NB_NUM_TYPE_INDEXES];
    int type_sockets[NB_NUM_TYPE_INDEXES]; // slot 6: the SAP socket
    nb_browse_sap* sap;
    uint32_t num_types;
    uint32_t resolve_limit;
    zup_list resolving;
    zup_list queued;
    zup_list released;
    void* context;
    nb_browse_node_changed_fn node_changed;
    nb_browse_network_changed_fn network_changed;
    nb_browse_sockets_changed_fn sockets_changed;
    zup_utime pass_time;
    zup_error_t pass_error;
    int sockets_changed_flag;
    int tree_changed_flag;
};

struct nb_resolve {
    nb_browse* browse;
    int active;
    uint32_t network;
    uint32_t type;
    char name[NB_RESOLVE_NAME_SIZE];
    DNSServiceRef ref;
    int socket;
    zup_list_node link;
    zup_utime deadline;
};

namespace nbbrowse {

zup_log_t* log_of(const nb_browse* browse);
bool shared(const nb_browse* browse);
// Slots in use (at most two).
uint32_t slots(const nb_browse* browse);
// The interface of a network: the slot's index, or the loopback's for the localhost network.
uint32_t interface_of(const nb_browse* browse, uint32_t network);

nb_resolve* acquire_resolve(nb_browse* browse, uint32_t network, uint32_t type, const char* name);
zup_error_t start_resolve(nb_resolve* resolve);
void release_resolve(nb_resolve* resolve);
void free_released(nb_browse* browse);
// Releases the queued and resolving resolves of that network and name, of any type.
void release_matching(nb_browse* browse, uint32_t network, const char* name);

// The PTR record of the service type that points at the instance, on the interface.
zup_error_t reconfirm_ptr(nb_browse* browse, const char* instance, const char* service, int tcp, uint32_t interface);

// TXT keys: 0 absent, 1 present without value, 2 with value (*value, *length set).
int txt_find(const unsigned char* txt, uint16_t txt_length, const char* key, bool ignore_case,
             const unsigned char** value, uint32_t* length);

// Splits "channel@device"; false (nothing written) without '@'.
bool split_channel_name(const char* name, char* channel, char* device);

} // namespace nbbrowse
