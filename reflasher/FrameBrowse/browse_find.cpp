/*
 * Searches one interface for safe-mode devices and keeps the caller's device set and counts in
 * step with what appears and disappears. browse_start takes the process-wide slot, resets the
 * shared state, creates environment and browse, runs the select() loop and tears everything down
 * again. Inside the loop nb_browse_process drives the callbacks: node changes edit the set
 * directly, while socket and network changes only raise flags for the loop. The context, record
 * pointers and status text are plain statics, which is why a run must hold the slot before
 * touching them.
 */
#include "FrameBrowse/browse_find.h"

#include "Shared/WizardLog.h"
#include "Shared/WorkerLink.h"
#include "Shared/ZupThreadEnv.h"
#include "browse/nb_browse.h"
#include "common/orvik_sockets.h"
#include "socket/zup_clock.h"

#include <cstdio>
#include <cstring>
#include <sys/select.h>

namespace {

constexpr uint32_t kAllDnsSdTypes = NB_BROWSE_TYPE_MEDIA_DEVICE | NB_BROWSE_TYPE_MEDIA_CHANNEL |
                                    NB_BROWSE_TYPE_CONMON_DEVICE | NB_BROWSE_TYPE_SAFE_MODE |
                                    NB_BROWSE_TYPE_UPGRADE_MODE | NB_BROWSE_TYPE_VIA_DEVICE;

// The running browse's context: one browse per process.
struct browse_context {
    zup_env* env;
    nb_browse* browse;
    int network_changed;
    int sockets_changed;
    orvik_sockets sockets;
};

// Borrowed from the caller of browse_use_records and null until then. They have to stay valid for
// the whole run.
uint16_t* num_v1_safe_mode_devices = nullptr;
uint16_t* num_v2_safe_mode_devices = nullptr;
safe_mode_handler_set_s* safe_mode_handler_set = nullptr;
browse_context ut_browser{};
browse_status_detail_t status_detail{};
// Atomic because browse_stop may change it from another thread while the loop is reading it.
std::atomic<int32_t> g_browse_state{BROWSE_ENDED};

WorkerSlot& browseSlot()
{
    static WorkerSlot slot;
    return slot;
}

// Step is 1 for a device that came and -1 for one that went. Only versions 0 and 2 have a counter;
// any other version changes nothing, on adding as on removal.
void countDevice(uint16_t version, int step)
{
    uint16_t* count = version == 0 ? num_v1_safe_mode_devices : version == 2 ? num_v2_safe_mode_devices : nullptr;
    if (count != nullptr)
        *count = static_cast<uint16_t>(*count + step);
}

zup_error_t browse_update_socket()
{
    // Emptied first, so nothing of the previous socket set carries over into the new one.
    orvik_sockets_clear(&ut_browser.sockets);
    const zup_error_t error = nb_browse_get_sockets(ut_browser.browse, &ut_browser.sockets);
    if (error != ZUP_ERR_SUCCESS) {
        char message[ZUP_ERROR_MESSAGE_SIZE];
        std::printf("Error getting sockets: %s\n", zup_error_message(error, message));
    }
    return error;
}

// Despite its name, format is printed as plain text, giving for example "Error starting browse: "
// and the SDK's message, cut to the size of the text field. The text is only stored here; the
// client gets it with the next report.
void setFailure(const char* format, zup_error_t error)
{
    char message[ZUP_ERROR_MESSAGE_SIZE];
    std::snprintf(status_detail.text, sizeof(status_detail.text), "%s: %s", format, zup_error_message(error, message));
}

// Sends the current state with the last stored error text. The client receives a pointer to the
// shared record, which later reports overwrite.
void report(const browse_client* client)
{
    status_detail.state = g_browse_state;
    if (client->status != nullptr)
        client->status(client->user, &status_detail);
}

// A client without a stop flag can still be ended through browse_stop, which works on the state
// instead.
bool stopAsked(const browse_client* client)
{
    return client->stop != nullptr && client->stop->load();
}

// Makes the browse and fetches its sockets; the error's text is set on failure.
zup_error_t startBrowse(uint32_t interfaceIndex)
{
    nb_browse_config config{};
    nb_browse_config_init_defaults(&config);
    config.num_interfaces = 1;
    config.interface_indexes[0] = interfaceIndex;
    zup_error_t error = nb_browse_new(ut_browser.env, NB_BROWSE_TYPE_SAFE_MODE, &ut_browser.browse);
    if (error != ZUP_ERR_SUCCESS) {
        setFailure("Error creating browse", error);
        return error;
    }
    if ((error = nb_browse_set_max_sockets(ut_browser.browse, 50)) != ZUP_ERR_SUCCESS) {
        setFailure("Error setting max browse sockets", error);
        return error;
    }
    // Callbacks and context are in place before the browse starts, since the network and socket
    // callbacks fetch the context and write to it.
    nb_browse_set_node_changed_callback(ut_browser.browse, nb_find_node_changed);
    nb_browse_set_network_changed_callback(ut_browser.browse, nb_find_network_changed);
    nb_browse_set_sockets_changed_callback(ut_browser.browse, nb_find_sockets_changed);
    nb_browse_set_context(ut_browser.browse, &ut_browser);
    if ((error = nb_browse_start_config(ut_browser.browse, &config)) != ZUP_ERR_SUCCESS) {
        setFailure("Error starting browse", error);
        return error;
    }
    // The loop waits on these sockets, so they must be known before its first select().
    if ((error = browse_update_socket()) != ZUP_ERR_SUCCESS)
        setFailure("Error browse_update_socket", error);
    return error;
}

// Runs until the state leaves BROWSE_BROWSING, the client asks to stop, or select() or the browse
// fails. On failure the error text is left for the final report.
void runLoop(const browse_client* client)
{
    zup_utime next{}; // when the browse wants to run again (SDK clock), zero for never
    while (g_browse_state == BROWSE_BROWSING && !stopAsked(client)) {
        // A fresh copy each round, because select() overwrites the set it is given with the
        // sockets that are ready.
        orvik_sockets ready = ut_browser.sockets;
        // Set anew each round, as select() may change it. One second is also the longest a stop
        // request waits for the loop to notice it while the network is quiet.
        timeval wait{1, 0};
        const int found = select(ready.limit, &ready.read, nullptr, nullptr, &wait);
        if (found < 0) {
            setFailure("Error selecting", zup_error_get_last());
            return;
        }
        zup_utime now{};
        zup_clock_get(&now);
        // Processes when a socket is ready or the browse's own time has come. With next at 10.5 s,
        // a quiet wake-up at 10.2 s does nothing and the one at 11.2 s processes. A zero next
        // leaves only the sockets to trigger it.
        if (found > 0 || (zup_utime_nonzero(&next) && zup_utime_compare(&now, &next) >= 0)) {
            const zup_error_t error = nb_browse_process(ut_browser.browse, &ready, &next);
            if (error != ZUP_ERR_SUCCESS) {
                setFailure("Error processing browse", error);
                return;
            }
        }
        ut_browser.network_changed = 0;
        // The callback raises this flag during processing; the sockets are fetched here, before
        // the next round copies them. A failed fetch is noted in the status text and the loop goes
        // on.
        if (ut_browser.sockets_changed) {
            if (browse_update_socket() != ZUP_ERR_SUCCESS)
                std::snprintf(status_detail.text, sizeof(status_detail.text), "Update socket failed");
            ut_browser.sockets_changed = 0;
        }
    }
}

} // namespace

void browse_use_records(uint16_t* type1Count, uint16_t* type2Count, safe_mode_handler_set_s* set)
{
    num_v1_safe_mode_devices = type1Count;
    num_v2_safe_mode_devices = type2Count;
    safe_mode_handler_set = set;
}

// Compares names exactly, including case. Returns -1 also when no set is in use or the name is
// null, and never looks beyond the array's capacity.
int find_safe_mode_handler_by_name(const char* name)
{
    if (safe_mode_handler_set == nullptr || name == nullptr)
        return -1;
    const uint32_t count = safe_mode_handler_set->count < RFL_SAFE_MODE_MAX_HANDLERS ? safe_mode_handler_set->count
                                                                                     : RFL_SAFE_MODE_MAX_HANDLERS;
    for (uint32_t i = 0; i < count; ++i) {
        if (std::strcmp(safe_mode_handler_set->handlers[i].name, name) == 0)
            return static_cast<int>(i);
    }
    return -1;
}

void browse_device_added(const char* name, const char* routerInfo, uint16_t version)
{
    safe_mode_handler_set_s* set = safe_mode_handler_set;
    if (set == nullptr)
        return;
    // A device the set has no room for is neither kept nor counted: the counts stay the set's.
    if (set->count >= RFL_SAFE_MODE_MAX_HANDLERS) {
        log_printf("Safe mode device %s not listed: more than %d devices\n", name != nullptr ? name : "<null>",
                   RFL_SAFE_MODE_MAX_HANDLERS);
        return;
    }
    // The first free slot is at index count. A null name is stored as an empty one and a long name
    // is cut to fit. There is no check for duplicates: a name added twice takes two entries and is
    // counted twice.
    safe_mode_handler_s& entry = set->handlers[set->count];
    entry.version = version;
    std::snprintf(entry.name, sizeof(entry.name), "%s", name != nullptr ? name : "");
    ++set->count;
    countDevice(version, 1);
    log_printf("Discovered device %s: %s\n", name != nullptr ? name : "<null>",
               routerInfo != nullptr ? routerInfo : "<null>");
}

void browse_device_removed(const char* name)
{
    const int at = find_safe_mode_handler_by_name(name);
    if (at < 0)
        return;
    safe_mode_handler_set_s* set = safe_mode_handler_set;
    // Must precede the move below, which overwrites the entry whose version is needed here.
    countDevice(set->handlers[at].version, -1);
    // Closes the gap and keeps the order. With 5 entries and at = 1, three entries move from slots
    // 2 to 4 into 1 to 3, slot 4 is zeroed and the count becomes 4. For the last entry nothing
    // moves.
    const uint32_t following = set->count - static_cast<uint32_t>(at) - 1;
    std::memmove(&set->handlers[at], &set->handlers[at + 1], following * sizeof(safe_mode_handler_s));
    std::memset(&set->handlers[set->count - 1], 0, sizeof(safe_mode_handler_s));
    --set->count;
}

void nb_find_node_changed(nb_browse* browse, const nb_browse_node* node, int change)
{
    if (node == nullptr) {
        log_printf("%s: Error: no node\n", "nb_find_node_changed");
        return;
    }
    if (node->type != NB_BROWSE_NODE_DEVICE) {
        log_printf("%s: Error: node type %u is not a device\n", "nb_find_node_changed", node->type);
        return;
    }
    auto* device = static_cast<nb_browse_device*>(node->node);
    const char* name = nb_browse_device_get_name(device);
    if (change == NB_BROWSE_NODE_ADDED) {
        // Comparing the count before and after shows whether the device was really entered. One
        // turned away by a full set is not reconfirmed.
        const uint32_t before = safe_mode_handler_set != nullptr ? safe_mode_handler_set->count : 0;
        browse_device_added(name, nb_browse_device_get_router_info(device),
                            nb_browse_device_get_safe_mode_version(device));
        if (safe_mode_handler_set != nullptr && safe_mode_handler_set->count != before)
            (void)nb_browse_device_reconfirm(device, kAllDnsSdTypes, 0);
    } else if (change == NB_BROWSE_NODE_REMOVED) {
        browse_device_removed(name);
    }
    (void)browse;
}

void nb_find_network_changed(nb_browse* browse)
{
    static_cast<browse_context*>(nb_browse_get_context(browse))->network_changed = 1;
}

// Only raises a flag; runLoop fetches the new sockets after nb_browse_process has returned.
void nb_find_sockets_changed(nb_browse* browse)
{
    static_cast<browse_context*>(nb_browse_get_context(browse))->sockets_changed = 1;
}

// Returns 0 on every path; success or failure shows in the reports. A run that gets past the slot
// ends with a BROWSE_ENDED report, even when setup failed, and then carries the error text.
int browse_start(const browse_client* client, uint16_t* type1Count, uint16_t* type2Count, safe_mode_handler_set_s* set,
                 uint32_t interfaceIndex)
{
    // Used when the client has no stop flag. It is static so that the reference handed to the slot
    // stays valid.
    static const std::atomic<bool> never{false};
    WorkerSlotHold slot(browseSlot(), client->stop != nullptr ? *client->stop : never);
    // Without the slot the run leaves at once, sending no report and touching none of the shared
    // state, which may belong to another run.
    if (!slot.held())
        return 0;
    // Reset only now that the slot is held, as an earlier run may have been using these until
    // then.
    status_detail = browse_status_detail_t{};
    ut_browser = browse_context{};
    orvik_sockets_clear(&ut_browser.sockets);
    browse_use_records(type1Count, type2Count, set);
    g_browse_state = stopAsked(client) ? BROWSE_STOP_REQUESTED : BROWSE_STARTING;
    ZupThreadEnv environment;
    ut_browser.env = environment.Init();
    bool failed = true;
    if (ut_browser.env == nullptr)
        setFailure("Error initialising environment", ZUP_ERR_NOMEMORY);
    else if (startBrowse(interfaceIndex) == ZUP_ERR_SUCCESS)
        failed = false;
    if (!failed) {
        // Moves on to browsing only if the state is still BROWSE_STARTING. A stop that came during
        // setup is thereby kept, and runLoop ends at its first check; a plain store would
        // overwrite it.
        int32_t starting = BROWSE_STARTING;
        (void)g_browse_state.compare_exchange_strong(starting, BROWSE_BROWSING);
        report(client);
        runLoop(client);
    }
    // The browse goes before the environment it was created in. This also runs after a failed
    // start, which may have left a browse behind.
    nb_browse_delete(ut_browser.browse);
    ut_browser.browse = nullptr;
    if (ut_browser.env != nullptr) {
        log_printf("find client released.\n");
        environment.Clean();
        ut_browser.env = nullptr;
    }
    // Set before the report so that the client's last message carries the ended state.
    g_browse_state = BROWSE_ENDED;
    report(client);
    return 0;
}

int browse_stop()
{
    int32_t running = BROWSE_BROWSING;
    if (!g_browse_state.compare_exchange_strong(running, BROWSE_STOP_REQUESTED)) {
        // A failed exchange writes the state it found into running, so the expected value is set
        // again before the second try. A browse that has ended stays ended.
        running = BROWSE_STARTING;
        (void)g_browse_state.compare_exchange_strong(running, BROWSE_STOP_REQUESTED);
    }
    return 0;
}

bool browse_wait_ended(int timeoutMs)
{
    return browseSlot().waitIdle(timeoutMs);
}
