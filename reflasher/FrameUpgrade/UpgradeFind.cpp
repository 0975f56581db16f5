/*
 * Runs one device find on the calling thread: start_find opens the environment, the browse and the
 * client, listen_step repeats until a stop, an error or the time limit, and end_find releases what
 * was opened. A browsed device becomes an Entry and is sent its four queries at once; answers come
 * back through monitor_cb, while handle_response and check_timeouts resend what stays unanswered.
 * These steps share g_find, which a new find resets, so two finds must not overlap. An error text
 * written by fail stays in the status and goes out with the FINISHED report.
 */
#include "FrameUpgrade/UpgradeFind.h"

#include "FrameUpgrade/UpgradeFindPrivate.h"
#include "Shared/WizardLog.h"
#include "browse/nb_browse.h"
#include "corventa/conmon_corventa.h"
#include "env/zup_env.h"
#include "eventloop/zup_event_loop.h"
#include "socket/zup_clock.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <algorithm>
#include <sys/select.h>
#include <unistd.h>

namespace upgrade_find {

State g_find;
std::atomic<bool> g_stop_requested{false};
std::atomic<uint32_t> g_refused_devices{0};

} // namespace upgrade_find

using namespace upgrade_find;

namespace {

// Tested with >, so a query is resent while retries is 0, 1 or 2: three resends, four sends in
// all. Both time-out tables are indexed by that count and need kMaxRetries + 1 entries.
const uint32_t kMaxRetries = 2;
const uint32_t kBrowseSockets = 50;
const uint32_t kRequestLimit = 512;
const long kListenSeconds = 40;
const uint32_t kCongestionDelayUs = 1000000;
// Reply time-outs handed to the client, by retry count; and the finder's own check (whole s).
const zup_utime kReplyTimeouts[] = {{1, 1}, {3, 1}, {5, 1}};
// Whole elapsed seconds must exceed these values, so resends come 2, 3 and 5 s after the last
// send: at 1.9 s tv_sec is 1, which is not above 1.
const long kResponseTimeouts[] = {1, 2, 4};

// kKinds is indexed by RequestKind, so its rows must stay in the enum's order, which differs from
// the order of sending.
struct KindInfo {
    uint16_t query;
    const char* resend;
    const char* give_up;
    const char* label;
};

// Resend and give-up texts end with the device name and a line end.
const KindInfo kKinds[KIND_COUNT] = {
    {CONMON_CORVENTA_VERSIONS_QUERY, "Sending versions query again for ",
     "Retries exceed max number of retries ..NOT sending versions again for ", "versions"},
    {CONMON_CORVENTA_INTERFACE_CONTROL, "Sending interfaces query again for ",
     "Retries exceed max number of retries ..NOT sending interfaces again for ", "interfaces"},
    {CONMON_CORVENTA_MANF_VERSIONS_QUERY, "Sending manf versions again for ",
     "Retries exceed max number of retries ..NOT sending manf versions again for ", "manf versions"},
    {CONMON_CORVENTA_LOCK_STATUS_QUERY, "Sending lock query again for ",
     "Retries exceed max number of retries ..NOT sending lock query again for ", "lock"},
};

// The order the queries go out in for a new device.
const RequestKind kSendOrder[] = {KIND_VERSIONS, KIND_MANF_VERSIONS, KIND_INTERFACES, KIND_LOCK};

unsigned handle_word(const conmon_client_request_handle* handle)
{
    return static_cast<unsigned>(reinterpret_cast<uintptr_t>(handle));
}

// The state test ends the loop once listen_step has set STOPPING, and keeps it from starting when
// LISTENING was never set.
bool stop_requested()
{
    return g_stop_requested.load() || g_find.status.state != FIND_STATE_LISTENING;
}

void report_status()
{
    if (g_find.report != nullptr)
        g_find.report(g_find.context, &g_find.status);
}

// Writes "what: <error text>" into the status message; the find then ends.
void fail(const char* what, zup_error_t error)
{
    char text[ZUP_ERROR_MESSAGE_SIZE];
    (void)zup_error_message(error, text);
    // Cut to the message's 255 characters.
    const std::string full = std::string(what) + ": " + text;
    const size_t kept = std::min(full.size(), sizeof(g_find.status.message) - 1);
    std::memcpy(g_find.status.message, full.data(), kept);
    g_find.status.message[kept] = '\0';
}

// Declared early because the calls form a ring: a send registers handle_response, whose time-out
// branch leads through handle_timed_out back to send_conmon_query.
void handle_response(conmon_client* client, conmon_client_request_handle* handle, zup_error_t result);

// Hands the query to the client with the time-out picked by request.retries, which must be 0 to 2
// here. The device name is looked up anew on each send, so a resend uses the client's name once it
// knows one.
void send_conmon_query(Entry& entry, RequestKind kind)
{
    Request& request = entry.requests[kind];
    uint8_t body[CONMON_CORVENTA_MESSAGE_HEAD_SIZE];
    conmon_corventa_init_query_message(body, kKinds[kind].query, kCongestionDelayUs);
    const char* name = entry_display_name(entry);
    log_printf("Sending message to '%s' with type %x\n", name, static_cast<unsigned>(kKinds[kind].query));
    request.handle = nullptr;
    const zup_error_t error = conmon_client_send_control_message(
        g_find.client, handle_response, &request.handle, name, 0xFFFF, CONMON_VENDOR_ID_CORVENTA, body,
        conmon_corventa_query_message_get_size(body), &kReplyTimeouts[request.retries]);
    if (error != ZUP_ERR_SUCCESS) {
        char text[ZUP_ERROR_MESSAGE_SIZE];
        log_printf("Error sending control message (request): %s\n", zup_error_message(error, text));
        request.handle = nullptr;
    }
    // Recorded even when the send failed: the time-out check then sends it again.
    zup_clock_get(&request.sent);
}

// A query that got no answer in time: sent again, or given up after the third resend.
void handle_timed_out(Entry& entry, RequestKind kind)
{
    Request& request = entry.requests[kind];
    const char* name = entry_display_name(entry);
    // Starting from retries 0, three calls resend with table entries 0, 1 and 2 and leave retries
    // at 1, 2 and 3. A fourth finds 3 > 2 and only logs.
    if (request.retries > kMaxRetries) {
        log_printf("%s%s\n", kKinds[kind].give_up, name);
        return;
    }
    // The count goes up after the send because the send indexes kReplyTimeouts with it. Raised
    // first, the third resend would read index 3, past the end.
    send_conmon_query(entry, kind);
    request.retries += 1;
    log_printf("%s%s\n", kKinds[kind].resend, name);
}

// Completion callback shared by the connect, the subscription and the device queries. It carries
// only a request's outcome; the device's data arrives in monitor_cb. A time-out is matched by
// handle to its entry and kind, and the outcome is left in waiting and last_result for
// wait_for_response.
void handle_response(conmon_client*, conmon_client_request_handle* handle, zup_error_t result)
{
    // A null handle must not be searched for: requests whose send failed hold null and would
    // match.
    if (result == ZUP_ERR_TIMEDOUT && handle != nullptr) {
        log_printf("Message timed out for handler is 0x%08x\n", handle_word(handle));
        for (uint32_t e = 0; e < g_find.entry_count; ++e) {
            Entry& entry = g_find.entries[e];
            for (int kind = 0; kind < KIND_COUNT; ++kind) {
                if (entry.requests[kind].handle == handle) {
                    handle_timed_out(entry, static_cast<RequestKind>(kind));
                    e = g_find.entry_count;
                    break;
                }
            }
        }
    }
    g_find.waiting = false;
    g_find.last_result = result;
}

// Backs up the client's own time-outs. It goes by the time of the last send, so it also catches
// sends that failed and have no handle.
void check_timeouts()
{
    zup_utime now;
    zup_clock_get(&now);
    for (uint32_t e = 0; e < g_find.entry_count; ++e) {
        Entry& entry = g_find.entries[e];
        for (int kind = 0; kind < KIND_COUNT; ++kind) {
            Request& request = entry.requests[kind];
            // A zero sent means record_answer has taken the answer. Skipping requests past their
            // last resend also keeps retries inside kResponseTimeouts.
            if (!zup_utime_nonzero(&request.sent) || request.retries > kMaxRetries)
                continue;
            zup_utime elapsed = now;
            zup_utime_sub(&elapsed, &request.sent);
            if (elapsed.tv_sec <= kResponseTimeouts[request.retries])
                continue;
            log_printf("Timed out for Handler id for %s node %s(0x%08x)\n", entry.name, kKinds[kind].label,
                       handle_word(request.handle));
            handle_timed_out(entry, static_cast<RequestKind>(kind));
        }
    }
}

// Lets the client and its timers run (the client's reply time-outs run on the env's loop).
void process_client()
{
    const zup_utime now_only{0, 0};
    (void)zup_event_loop_process(g_find.env->loop, &now_only, nullptr);
    (void)conmon_client_process(g_find.client);
}

// Waits up to 2 s (20 passes of 100 ms) for the answer to the request just sent.
zup_error_t wait_for_response()
{
    // handle_response clears this flag, so the request sent before this call must have been given
    // that callback.
    g_find.waiting = true;
    for (int pass = 0; pass < 20; ++pass) {
        usleep(100000);
        process_client();
        if (!g_find.waiting)
            return g_find.last_result;
    }
    return ZUP_ERR_TIMEDOUT;
}

// Turns a newly browsed device into an Entry and queries it. Other changes, removals included, are
// ignored, so an entry stays for the rest of the find.
void node_changed(nb_browse*, const nb_browse_node* node, int change)
{
    if (change != NB_BROWSE_NODE_ADDED)
        return;
    if (node == nullptr || node->node == nullptr) {
        log_printf("%s: Error: no node\n", "nb_find_node_changed");
        return;
    }
    if (node->type != NB_BROWSE_NODE_DEVICE) {
        log_printf("%s: Error: node type %u is not a device\n", "nb_find_node_changed", node->type);
        return;
    }
    const auto* device = static_cast<const nb_browse_device*>(node->node);
    const char* name = nb_browse_device_get_name(device);
    const char* info = nb_browse_device_get_router_info(device);
    const orvik_instance_id* id = g_find.browse_mode == BROWSE_MODE_SAFE
                                      ? nb_browse_device_get_safe_mode_instance_id(device)
                                      : nb_browse_device_get_instance_id(device);
    if (id == nullptr || g_find.entry_count >= RFL_MAX_DEVICES)
        return;
    Entry& entry = g_find.entries[g_find.entry_count];
    // Clears the slot so that retries begin at 0. Id and name must be filled in before the sends
    // below, which address the device through entry_display_name.
    entry = Entry{};
    entry.id = *id;
    std::snprintf(entry.name, sizeof(entry.name), "%s", name != nullptr ? name : "<null>");
    log_printf("Discovered device %s: %s\n", entry.name, info != nullptr && info[0] != '\0' ? info : "<null>");
    for (RequestKind kind : kSendOrder)
        send_conmon_query(entry, kind);
    g_find.entry_count += 1;
}

void network_changed(nb_browse*)
{
    g_find.network_changed = true;
}

void sockets_changed(nb_browse*)
{
    // Only noted here; listen_step rebuilds the socket set after nb_browse_process has returned.
    g_find.sockets_changed = true;
}

zup_error_t update_sockets()
{
    // The set is rebuilt from nothing, so the client's socket has to be added again after the
    // browse's own.
    orvik_sockets_clear(&g_find.sockets);
    const zup_error_t error = nb_browse_get_sockets(g_find.browse, &g_find.sockets);
    if (error != ZUP_ERR_SUCCESS) {
        char text[ZUP_ERROR_MESSAGE_SIZE];
        std::printf("Error getting sockets: %s\n", zup_error_message(error, text));
        return error;
    }
    const zup_socket_t s = conmon_client_get_socket(g_find.client);
    if (!zup_socket_is_valid(s))
        return ZUP_ERR_INVALIDSTATE;
    orvik_sockets_add_read(&g_find.sockets, s);
    return ZUP_ERR_SUCCESS;
}

// One pass of the loop: wait up to 1 s for a socket, run the timers, then let client and browse
// handle what is due. False ends the find, with either an error text or state STOPPING.
bool listen_step(const zup_utime& began)
{
    // select overwrites the set it is given, so it gets a copy and g_find.sockets stays whole for
    // the next pass.
    fd_set ready = g_find.sockets.read;
    timeval wait{1, 0};
    const int count = select(g_find.sockets.limit, &ready, nullptr, nullptr, &wait);
    if (count < 0 && errno != EINTR) {
        fail("Error selecting", zup_error_from_system_error(errno));
        return false;
    }
    // Run even when no socket is ready, because the client's reply time-outs, and through them the
    // resends, depend on this loop.
    const zup_utime now_only{0, 0};
    (void)zup_event_loop_process(g_find.env->loop, &now_only, nullptr);
    zup_utime now;
    zup_clock_get(&now);
    zup_utime& next_timeout = g_find.next_timeout;
    // With no socket ready, the pass goes on only when the browse has work due. If next_timeout is
    // 10.5, it returns at 10.2 and continues at 10.6; zero means no time is set.
    if (count <= 0 && (!zup_utime_nonzero(&next_timeout) || zup_utime_compare(&next_timeout, &now) > 0))
        return true;
    zup_error_t error = conmon_client_process(g_find.client);
    if (error != ZUP_ERR_SUCCESS) {
        fail("Error processing conmon client", error);
        return false;
    }
    // The browse gets its usual set with only the ready sockets marked. After a time-out or an
    // interrupted select the marks cannot be used, so they are emptied.
    orvik_sockets browse_ready = g_find.sockets;
    browse_ready.read = ready;
    if (count <= 0)
        FD_ZERO(&browse_ready.read);
    error = nb_browse_process(g_find.browse, &browse_ready, &next_timeout);
    if (error != ZUP_ERR_SUCCESS) {
        fail("Error processing browse", error);
        return false;
    }
    g_find.network_changed = false;
    if (g_find.sockets_changed) {
        if (update_sockets() != ZUP_ERR_SUCCESS)
            std::snprintf(g_find.status.message, sizeof(g_find.status.message), "Update socket failed");
        g_find.sockets_changed = false;
    }
    // The clock is read again because the processing above takes time. Only whole seconds count:
    // 39.9 s goes on, 40.0 s stops.
    zup_clock_get(&now);
    zup_utime elapsed = now;
    zup_utime_sub(&elapsed, &began);
    if (elapsed.tv_sec >= kListenSeconds) {
        log_printf("%s: Stopping find thread\n", "upgrade_be_find_devices");
        g_find.status.state = FIND_STATE_STOPPING;
        return false;
    }
    check_timeouts();
    return true;
}

// Leaves waiting alone, so this outcome cannot end the wait for the subscription that start_find
// sends right after the registration.
void monitor_registered(conmon_client*, conmon_client_request_handle*, zup_error_t result)
{
    if (result != ZUP_ERR_SUCCESS) {
        char text[ZUP_ERROR_MESSAGE_SIZE];
        std::fprintf(stderr, "Failed to subscribe to conmon status channel: %s (%d)\n", zup_error_message(result, text),
                     static_cast<int>(result));
    } else {
        std::printf("Conmon status registration successful\n");
    }
}

// Start steps 2 to 11; false when the find must end (the message says why).
bool start_find(uint32_t interface_index)
{
    // Where creating the environment, browse or client fails, its pointer is set to null before
    // returning, since end_find releases whatever is not null.
    zup_error_t error = zup_env_setup_local(&g_find.env, nullptr, nullptr);
    if (error != ZUP_ERR_SUCCESS) {
        g_find.env = nullptr;
        fail("Error initialising environment", error);
        return false;
    }
    nb_browse_config config;
    nb_browse_config_init_defaults(&config);
    config.num_interfaces = 1;
    config.interface_indexes[0] = interface_index;
    uint32_t types = 0;
    if (g_find.browse_mode == BROWSE_MODE_UPDATE)
        types = NB_BROWSE_TYPE_CONMON_DEVICE;
    else if (g_find.browse_mode == BROWSE_MODE_SAFE)
        types = NB_BROWSE_TYPE_SAFE_MODE;
    if (types == 0) {
        fail("Error setting max browse sockets", ZUP_ERR_INVALIDPARAMETER);
        return false;
    }
    error = nb_browse_new(g_find.env, types, &g_find.browse);
    if (error != ZUP_ERR_SUCCESS) {
        g_find.browse = nullptr;
        fail("Error creating browse", error);
        return false;
    }
    error = nb_browse_set_max_sockets(g_find.browse, kBrowseSockets);
    if (error != ZUP_ERR_SUCCESS) {
        fail("Error setting max browse sockets", error);
        return false;
    }
    // The callbacks are in place before the browse starts, so no change reported from then on is
    // lost. They do not use the context set here but work on g_find directly.
    nb_browse_set_context(g_find.browse, &g_find);
    nb_browse_set_node_changed_callback(g_find.browse, node_changed);
    nb_browse_set_network_changed_callback(g_find.browse, network_changed);
    nb_browse_set_sockets_changed_callback(g_find.browse, sockets_changed);
    error = nb_browse_start_config(g_find.browse, &config);
    g_find.entry_count = 0;
    if (error != ZUP_ERR_SUCCESS) {
        fail("Error starting browse", error);
        return false;
    }
    error = conmon_client_new(g_find.env, &g_find.client, RFL_FIND_CLIENT_NAME);
    if (error != ZUP_ERR_SUCCESS) {
        g_find.client = nullptr;
        fail("Error creating client", error);
        return false;
    }
    (void)conmon_client_set_request_limit(g_find.client, kRequestLimit);
    conmon_client_set_context(g_find.client, g_find.context);
    conmon_client_request_handle* handle = nullptr;
    // This only starts the connect; its outcome arrives through handle_response while
    // wait_for_response runs the client.
    error = conmon_client_connect(g_find.client, handle_response, &handle);
    if (error == ZUP_ERR_SUCCESS)
        error = wait_for_response();
    if (error != ZUP_ERR_SUCCESS) {
        fail("Error connecting client", error);
        return false;
    }
    // Read once the connect has succeeded. The first network's address becomes the TFTP host
    // address; with no network listed the old value stays.
    const conmon_networks* networks = conmon_client_get_networks(g_find.client);
    if (networks != nullptr && networks->count > 0)
        g_find.tftp->host_address = networks->networks[0].address;
    std::printf("Registering events..\n");
    // Registered before the subscription so that monitor_cb is in place when status messages
    // begin. A failure here is only printed, whereas a failed subscription ends the find.
    error = conmon_client_register_monitoring_messages(g_find.client, monitor_registered, &handle,
                                                       CONMON_CHANNEL_TYPE_STATUS, 1, monitor_cb);
    if (error != ZUP_ERR_SUCCESS) {
        char text[ZUP_ERROR_MESSAGE_SIZE];
        std::fprintf(stderr, "Failed to register external monitoring channel (status): %s (%d)\n",
                     zup_error_message(error, text), static_cast<int>(error));
    }
    error = conmon_client_subscribe_global(g_find.client, handle_response, &handle, CONMON_CHANNEL_TYPE_STATUS);
    if (error == ZUP_ERR_SUCCESS)
        error = wait_for_response();
    if (error != ZUP_ERR_SUCCESS) {
        fail("Error subscribing for messages", error);
        return false;
    }
    error = update_sockets();
    if (error != ZUP_ERR_SUCCESS) {
        fail("Error upgrade_be_find_update_socket", error);
        return false;
    }
    return true;
}

void end_find()
{
    // Browse and client were created on the environment, so it is released last. The null checks
    // let this run after a start that broke off at any step.
    if (g_find.browse != nullptr)
        nb_browse_delete(g_find.browse);
    g_find.browse = nullptr;
    if (g_find.client != nullptr) {
        log_printf("find client deleted.\n");
        (void)conmon_client_delete(g_find.client);
        g_find.client = nullptr;
    }
    if (g_find.env != nullptr) {
        log_printf("find client released.\n");
        zup_env_release(g_find.env);
        g_find.env = nullptr;
    }
}

// The refused senders that never got a record (a later well-formed answer makes one).
uint32_t count_refused()
{
    // Held for the whole count because the set is shared with other threads. With two refused
    // senders, one of which has a record by now, the result is 1.
    std::lock_guard<std::mutex> lock(device_set_lock());
    uint32_t refused = 0;
    const device_set_s& set = *g_find.set;
    for (uint32_t r = 0; r < g_find.refused_count; ++r) {
        bool recorded = false;
        for (uint32_t i = 0; i < set.count && i < RFL_MAX_DEVICES && !recorded; ++i)
            recorded = set.devices[i].process_id == g_find.refused[r].process_id &&
                       std::memcmp(set.devices[i].device_id, g_find.refused[r].device_id.data, RFL_DEVICE_ID_SIZE) == 0;
        refused += recorded ? 0 : 1;
    }
    return refused;
}

} // namespace

namespace upgrade_find {

const char* entry_display_name(const Entry& entry)
{
    if (g_find.client != nullptr) {
        if (const char* known = conmon_client_device_name_for_instance_id(g_find.client, &entry.id))
            return known;
    }
    return entry.name;
}

Entry* entry_by_instance(const orvik_instance_id& id)
{
    for (uint32_t e = 0; e < g_find.entry_count; ++e) {
        Entry& entry = g_find.entries[e];
        if (entry.id.process_id == id.process_id && orvik_id64_equals(&entry.id.device_id, &id.device_id))
            return &entry;
    }
    return nullptr;
}

Entry* entry_by_name(const char* name)
{
    for (uint32_t e = 0; name != nullptr && e < g_find.entry_count; ++e) {
        if (std::strcmp(g_find.entries[e].name, name) == 0)
            return &g_find.entries[e];
    }
    return nullptr;
}

void note_refused(const orvik_instance_id& id)
{
    // A sender that is refused repeatedly counts once. After RFL_MAX_DEVICES different senders
    // further ones are dropped, so the count stops there.
    for (uint32_t i = 0; i < g_find.refused_count; ++i) {
        if (g_find.refused[i].process_id == id.process_id &&
            orvik_id64_equals(&g_find.refused[i].device_id, &id.device_id))
            return;
    }
    if (g_find.refused_count < RFL_MAX_DEVICES)
        g_find.refused[g_find.refused_count++] = id;
}

void report_change()
{
    // Without this test a late answer would put the state back to LISTENING and hide the stop.
    if (g_stop_requested.load() || g_find.status.state == FIND_STATE_STOPPING)
        return;
    g_find.status.state = FIND_STATE_LISTENING;
    g_find.status.message[0] = '\0';
    report_status();
}

} // namespace upgrade_find

void upgrade_be_find_devices(void* context, find_status_fn report, device_set_s* set, tftp_env_t* tftp, int browse_mode,
                             uint32_t interface_index)
{
    // Drops everything of the previous find except the stop word. A stop left over from earlier
    // would end this find right after its start, so the caller has to clear it beforehand.
    g_find = State{};
    g_refused_devices = 0;
    g_find.context = context;
    g_find.report = report;
    g_find.set = set;
    g_find.tftp = tftp;
    g_find.browse_mode = browse_mode;
    if (start_find(interface_index)) {
        if (!g_stop_requested.load()) {
            g_find.status.state = FIND_STATE_LISTENING;
            report_status();
        }
        // Taken after start_find, so the waits for connect and subscription do not use up
        // listening time.
        zup_utime began;
        zup_clock_get(&began);
        while (!stop_requested() && listen_step(began)) {
        }
    }
    end_find();
    // Counted after the loop, because until then a refused sender may still get a record, and
    // stored before the FINISHED report so that its receiver can already read it.
    g_refused_devices = count_refused();
    g_find.status.state = FIND_STATE_FINISHED;
    report_status();
}

uint32_t upgrade_be_find_refused_devices()
{
    return g_refused_devices.load();
}

void upgrade_be_find_stop()
{
    g_stop_requested = true;
}

void upgrade_be_find_clear_stop()
{
    g_stop_requested = false;
}
