#pragma once
// The finder's module-wide state, shared by its start and loop (UpgradeFind.cpp) and the status
// messages it reads into the device set (UpgradeFindStatus.cpp). Only the finder's thread
// touches it, except the stop word.
#include "FrameUpgrade/UpgradeFind.h"
#include "common/orvik_id.h"
#include "common/orvik_sockets.h"
#include "conmonclient/conmon_client.h"
#include "socket/zup_time.h"

#include <atomic>
#include <cstdint>

struct nb_browse;
struct zup_env;

namespace upgrade_find {

enum RequestKind : int {
    KIND_VERSIONS = 0,
    KIND_INTERFACES = 1,
    KIND_MANF_VERSIONS = 2,
    KIND_LOCK = 3,
    KIND_COUNT = 4,
};

struct Request {
    conmon_client_request_handle* handle;
    uint32_t retries;
    zup_utime sent; // zero when no answer is awaited
};

struct Entry {
    orvik_instance_id id;
    char name[256];
    Request requests[KIND_COUNT];
};

struct State {
    zup_env* env;
    nb_browse* browse;
    conmon_client* client;
    int browse_mode;
    device_set_s* set;
    tftp_env_t* tftp;
    void* context;
    find_status_fn report;
    orvik_sockets sockets;
    bool network_changed;
    bool sockets_changed;
    find_status_detail_t status;
    zup_error_t last_result;
    bool waiting;
    zup_utime next_timeout; // the browse's, absolute (SDK clock)
    Entry entries[RFL_MAX_DEVICES];
    uint32_t entry_count;
    // Senders whose answers were refused (malformed), each once.
    orvik_instance_id refused[RFL_MAX_DEVICES];
    uint32_t refused_count;
};

extern State g_find;
extern std::atomic<bool> g_stop_requested;
extern std::atomic<uint32_t> g_refused_devices;

// Notes a sender whose answer was refused.
void note_refused(const orvik_instance_id& id);

// The conmon client's name for the instance, else the entry's advertised name.
const char* entry_display_name(const Entry& entry);
Entry* entry_by_instance(const orvik_instance_id& id);
Entry* entry_by_name(const char* name);
// Sets state 1 with an empty message and reports, unless a stop was requested.
void report_change();
// The monitor callback: status-channel messages of other devices.
void monitor_cb(conmon_client* client, conmon_channel_type type, uint16_t direction, const conmon_message_head* head,
                const uint8_t* body);

} // namespace upgrade_find
