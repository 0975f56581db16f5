#pragma once
// The safe-mode browse: DNS-SD browsing of the safe-mode service type ("_orvik-safe._udp") on the
// served interface, in an SDK environment of its own, waiting in its own select() loop. Each
// device found is kept with the safe-mode version of its TXT record ("safe": absent or 0 is
// type 1, 2 is type 2, others are kept but counted nowhere); a device that goes lowers its count
// and leaves the set. At most 512 devices: a further one is logged and neither kept nor counted.
//
// One browse runs at a time (its context is process-wide): a run waits until the previous one
// has ended. Its owner reads the counts and the set once the run has ended.
#include <atomic>
#include <cstdint>

struct nb_browse;
struct nb_browse_node;

#define RFL_SAFE_MODE_MAX_HANDLERS 512
#define RFL_SAFE_MODE_NAME_SIZE    256
#define RFL_BROWSE_TEXT_SIZE       256

struct safe_mode_handler_s {
    uint16_t version;
    char name[RFL_SAFE_MODE_NAME_SIZE];
};

struct safe_mode_handler_set_s {
    safe_mode_handler_s handlers[RFL_SAFE_MODE_MAX_HANDLERS];
    uint32_t count;
};

enum browse_state : int32_t {
    BROWSE_STARTING = 0,
    BROWSE_BROWSING = 1,
    BROWSE_STOP_REQUESTED = 2,
    BROWSE_ENDED = 3,
};

struct browse_status_detail_t {
    int32_t state;
    char text[RFL_BROWSE_TEXT_SIZE]; // the error of a failed browse
};

// How a run reports and is stopped; the callback runs on the browse's thread.
struct browse_client {
    void* user;
    void (*status)(void* user, const browse_status_detail_t* detail);
    const std::atomic<bool>* stop; // this run's stop request
};

// The whole run; returns 0. interfaceIndex 0: the first interface that reaches the network.
[[nodiscard]] int browse_start(const browse_client* client, uint16_t* type1Count, uint16_t* type2Count,
                               safe_mode_handler_set_s* set, uint32_t interfaceIndex);
// Asks the running browse to stop (state 2); 0.
[[nodiscard]] int browse_stop();
// Waits up to timeoutMs until no browse runs; true when none does.
[[nodiscard]] bool browse_wait_ended(int timeoutMs);

// What the browse reports of one safe-mode device, as the run enters it (exposed for tests).
void browse_device_added(const char* name, const char* routerInfo, uint16_t version);
void browse_device_removed(const char* name);
// The first of the set's entries with that name, or -1.
int find_safe_mode_handler_by_name(const char* name);
// Points the entry functions above at these records (browse_start does so for its run).
void browse_use_records(uint16_t* type1Count, uint16_t* type2Count, safe_mode_handler_set_s* set);

// The browse's callbacks.
void nb_find_node_changed(nb_browse* browse, const nb_browse_node* node, int change);
void nb_find_network_changed(nb_browse* browse);
void nb_find_sockets_changed(nb_browse* browse);
