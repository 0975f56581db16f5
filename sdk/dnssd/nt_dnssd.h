#pragma once
// The SDK's thin layer over the system's DNS-SD client interface: a connection handle that may
// hold one connection shared by many operations, per-operation services whose sockets the SDK
// event loop serves, the more-coming post-processing that runs callbacks once a whole batch of
// answers has been handled, and the guarded steps that process one answer without ever blocking
// inside the DNS-SD library.
//
// Results: 0, NT_DNSSD_ERR_RESOURCE (-255) when memory or an event-loop registration could not be
// had, NT_DNSSD_ERR_CONNECTION (-254) when the DNS-SD interface refused a connection or its
// version, NT_DNSSD_ERR_NOT_FOUND (-246) when an entry or list to remove was not found or a time
// limit ran out, the SDK's error codes where they come from SDK calls, and the DNS-SD interface's
// own (negative) codes. Everything runs on the thread of the handle's event loop; the layer logs
// through nt_log.
#include "dnssd/nt_dnssd_calls.h"
#include "eventloop/zup_event_loop.h"
#include "socket/zup_socket.h"
#include "socket/zup_time.h"

#include <cstdint>

enum : int {
    NT_DNSSD_ERR_RESOURCE = -255,
    NT_DNSSD_ERR_CONNECTION = -254,
    NT_DNSSD_ERR_NOT_FOUND = -246,
};

enum : uint32_t {
    NT_DNSSD_FLAG_TRY_SHARED = 0x1,  // creation: share one connection when the daemon can
    NT_DNSSD_FLAG_SHARED = 0x4000,   // the handle holds a shared connection
    NT_DNSSD_FLAG_MORE_COMING = 0x1, // of an answer's DNS-SD flags
    NT_DNSSD_SHARED_MIN_VERSION = 1610100,
};

// A post-processing callback gets the context it was registered with.
typedef void (*nt_dnssd_postprocess_fn)(void* context);

struct nt_dnssd_service;

struct nt_dnssd_postprocess_entry {
    nt_dnssd_postprocess_fn callback;
    void* context;
    nt_dnssd_service* service;
};

#define NT_DNSSD_POSTPROCESS_BLOCK_ENTRIES 32

struct nt_dnssd_postprocess_block {
    uint32_t count; // used entries; a cleared entry keeps its place
    nt_dnssd_postprocess_block* _next;
    nt_dnssd_postprocess_entry entries[NT_DNSSD_POSTPROCESS_BLOCK_ENTRIES];
};

// Entries added while the list runs wait in the pending chain for the next run.
struct nt_dnssd_postprocess_list {
    nt_dnssd_postprocess_block* pending;
    nt_dnssd_postprocess_block* processing;
};

struct nt_dnssd_handle {
    zup_event_loop* loop;
    DNSServiceRef shared_connection;
    uint32_t flags;
    char* domain; // NULL: "local"
    nt_dnssd_postprocess_list postprocess;
};

// Owned by the caller; zeroed by nt_dnssd_release_service.
struct nt_dnssd_service {
    nt_dnssd_handle* handle;
    DNSServiceRef connection;
    int shared; // answers arrive through the handle's shared connection
    nt_dnssd_postprocess_list postprocess;
};

// ---- Handle ----
// size is not used. With NT_DNSSD_FLAG_TRY_SHARED the handle shares one connection when the
// daemon is new enough, and is an ordinary handle (result 0) when it is not.
[[nodiscard]] int nt_dnssd_new_with_size(zup_event_loop* loop, nt_dnssd_handle** handle, uint32_t flags, uint32_t size);
void nt_dnssd_release(nt_dnssd_handle* handle);
[[nodiscard]] int nt_dnssd_set_domain(nt_dnssd_handle* handle, const char* domain);
const char* nt_dnssd_domain(const nt_dnssd_handle* handle);
const char* nt_dnssd_domain_name(const nt_dnssd_handle* handle);

// ---- Services ----
[[nodiscard]] int nt_dnssd_init_service(nt_dnssd_handle* handle, nt_dnssd_service* service);
[[nodiscard]] int nt_dnssd_add_handler(nt_dnssd_handle* handle, DNSServiceRef connection, nt_dnssd_service* service);
[[nodiscard]] int nt_dnssd_remove_handler(nt_dnssd_service* service);
nt_dnssd_service* nt_dnssd_disconnect_service(nt_dnssd_service* service);
void nt_dnssd_disconnect_sdref(nt_dnssd_handle* handle, DNSServiceRef connection);
int nt_dnssd_release_service(nt_dnssd_service* service);
[[nodiscard]] int nt_dnssd_set_notify_when_done(nt_dnssd_service* service, nt_dnssd_postprocess_fn callback,
                                                void* context);
// Both NULL: every entry of the service.
int nt_dnssd_clear_notify_when_done(nt_dnssd_service* service, nt_dnssd_postprocess_fn callback, void* context);
// Runs the service's list unless flags carry NT_DNSSD_FLAG_MORE_COMING.
void nt_dnssd_process_morecoming(nt_dnssd_service* service, DNSServiceFlags flags);

// The event-loop callbacks of a service's and of a handle's shared connection.
void nt_dnssd_service_handle_event_callback(int cause, zup_socket_t socket, int type, void* context);
void nt_dnssd_handle_handle_event_callback(int cause, zup_socket_t socket, int type, void* context);

// ---- Processing answers ----
// One answer of the reference, only when its socket is the given one and holds a byte: never
// blocks inside the DNS-SD library.
[[nodiscard]] int nt_dns_sd_process_result(zup_socket_t socket, DNSServiceRef connection);
// Waits (limit NULL: 0.5 s) until the socket is readable and processes one answer: 0,
// NT_DNSSD_ERR_NOT_FOUND when the limit ran out, -1 on any other failure.
[[nodiscard]] int nt_dnssd_sdref_process_one(DNSServiceRef connection, const zup_utime* limit);

// ---- Post-processing lists ----
void nt_dnssd_postprocess_init(nt_dnssd_postprocess_list* list);
// Runs every pending entry once (a nested run of the same list is not supported).
void nt_dnssd_postprocess(nt_dnssd_postprocess_list* list);
[[nodiscard]] int nt_dnssd_postprocess_add_node(nt_dnssd_postprocess_list* list, nt_dnssd_postprocess_fn callback,
                                                void* context, nt_dnssd_service* service);
int nt_dnssd_postprocess_remove_node(nt_dnssd_postprocess_list* list, nt_dnssd_postprocess_fn callback, void* context);
int nt_dnssd_postprocess_remove_service(nt_dnssd_postprocess_list* list, nt_dnssd_service* service);
