// The engine's device browsing: the DNS-SD browse of media, control-and-monitoring and safe-mode
// advertisements on the network-audio interfaces, a record and a query for every module that
// advertises both media and control-and-monitoring, and the end of the list after the duration.
#include "fwupdate/nfu/src/nfa/nfa_browse.h"

#include "browse/nb_browse.h"
#include "fwupdate/nfu/src/nfa/nfa_clock.h"
#include "fwupdate/nfu/src/nfa/nfa_conmon.h"
#include "fwupdate/nfu/src/nfa/nfa_debug.h"
#include "fwupdate/nfu/src/nfa/nfa_device.h"
#include "fwupdate/nfu/src/nfa/nfa_main.h"
#include "fwupdate/nfu/src/nfa/nfa_task.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// The sockets function and the process function are registered under this same slot number in the
// main loop and must be set and cleared as a pair.
const int kSlot = 0;
// By the bits listed in kNames this is 0x1 + 0x4 + 0x8; the channel bit 0x2 is left out.
const u32 kBrowseTypes = 13; // media, control-and-monitoring, safe mode
const u32 kMaxSockets = 19;
// The longest text, with the four names joined by '|', has 30 characters and a terminator, so it
// fits.
const size_t kTypesText = 64;
const size_t kFormatText = 64;

// State of the single browse, shared by the library callbacks, the two loop functions and the
// watch task. It has no lock of its own. The browse object lives from setup to clean, while the
// other fields follow the current list request.
struct BrowseInfo {
    nb_browse* browse = nullptr;
    nb_browse_config config{};
    u32 sockets_changed = 0;
    u32 network_changed = 0;
    u32 node_changed = 0;
    // Time at which the library wants to be called again even without socket traffic; {0, 0} means
    // that no such time is set.
    zup_utime next_action{0, 0};
    // Set once a browse has started and cleared when nfa_browse_start stops it. It stays 1 after
    // the duration has run out, since the watch task only takes the browse off the loop.
    u32 browsing = 0;
    u16 request_id = 0;
    nfa_tcb_t* watch_task = nullptr;
};

BrowseInfo m_browse_info;

// Kept in the task's own work area, so it goes away with the task and needs no separate release.
struct WatchWork {
    s32 duration;
    zup_utime start;
};
static_assert(sizeof(WatchWork) <= NFA_TASK_WORK_SIZE, "watch work fits the task");

// ---- Prints ----

void nb_test_browse_types_to_string(u32 types, char (&text)[kTypesText])
{
    static const struct {
        u32 bit;
        const char* name;
    } kNames[] = {{0x1, "MEDIA"}, {0x2, "CHANNEL"}, {0x4, "CONMON"}, {0x8, "SAFE_MODE"}};
    text[0] = '\0';
    size_t used = 0;
    for (const auto& row : kNames) {
        // snprintf returns the length it wanted to write, so used can pass the end of the buffer
        // after a cut; this test then keeps the next row from writing. Types 5, for example, gives
        // "MEDIA|CONMON".
        if ((types & row.bit) != 0 && used < sizeof(text)) {
            int written = std::snprintf(text + used, sizeof(text) - used, "%s%s", used == 0 ? "" : "|", row.name);
            used += written > 0 ? static_cast<size_t>(written) : 0;
        }
    }
}

// The " all_types=..." fields shared by devices, channels and labels.
std::string type_fields(u32 all, u32 (*on_network)(const void*, u32), u32 (*on_localhost)(const void*),
                        const void* node)
{
    char text[kTypesText];
    std::string out;
    nb_test_browse_types_to_string(all, text);
    out += std::string(" all_types=") + text;
    // Without a browse object there is no network to ask about, so the line ends after all_types.
    nb_browse* browse = m_browse_info.browse;
    const u32 indexes = browse != nullptr ? nb_browse_num_interface_indexes(browse) : 0;
    for (u32 i = 0; i < indexes; ++i) {
        // node is an untyped pointer so that devices, channels and labels can share this function.
        // Each caller passes accessors that cast it back to the type it handed in.
        nb_test_browse_types_to_string(on_network(node, i), text);
        char field[kTypesText + 32];
        std::snprintf(field, sizeof(field), " network_types[%u]=%s", i, text);
        out += field;
    }
    if (browse != nullptr && nb_browse_using_localhost(browse) != 0) {
        nb_test_browse_types_to_string(on_localhost(node), text);
        out += std::string(" localhost_types=") + text;
    }
    return out;
}

std::string version_text(const char* label, const orvik_version* version)
{
    char text[64];
    // A missing version prints as 0.0.0 instead of being left out, so the fields of the line stay
    // the same.
    std::snprintf(text, sizeof(text), " %s=%u.%u.%u", label, version ? version->major : 0, version ? version->minor : 0,
                  version ? version->bugfix : 0);
    return text;
}

// Writes no line end; print_tree and browse_cb_node_changed add it. The media and
// control-and-monitoring details are printed only when the device advertises that type.
void nb_test_print_device(const nb_browse_device* device)
{
    const u32 types = nb_browse_device_get_browse_types(device);
    std::string line = std::string("name=\"") + nb_browse_device_get_name(device) + "\"";
    line += type_fields(
        types,
        [](const void* n, u32 i) {
            return nb_browse_device_get_browse_types_on_network(static_cast<const nb_browse_device*>(n), i);
        },
        [](const void* n) {
            return nb_browse_device_get_browse_types_on_localhost(static_cast<const nb_browse_device*>(n));
        },
        device);
    if (types != 0) {
        const char* default_name = nb_browse_device_get_default_name(device);
        line += std::string(" default_name=\"") + (default_name ? default_name : "") + "\"";
    }
    if ((types & NB_BROWSE_TYPE_MEDIA_DEVICE) != 0) {
        line += version_text("router_version", nb_browse_device_get_router_version(device));
        line += version_text("crcp_version", nb_browse_device_get_crcp_version(device));
        line += version_text("crcp_min_version", nb_browse_device_get_crcp_min_version(device));
        const char* info = nb_browse_device_get_router_info(device);
        line += std::string(" router_info=\"") + (info ? info : "") + "\"";
    }
    if ((types & NB_BROWSE_TYPE_CONMON_DEVICE) != 0) {
        if (const orvik_instance_id* id = nb_browse_device_get_instance_id(device)) {
            const u8* d = id->device_id.data;
            char text[64];
            std::snprintf(text, sizeof(text), " instance_id=%02x%02x%02x%02x%02x%02x%02x%02x/%d", d[0], d[1], d[2],
                          d[3], d[4], d[5], d[6], d[7], id->process_id);
            line += text;
        }
    }
    nfa_debug_printf(stdout, "%s", line.c_str());
}

// Gives the sample rate and the encodings in brackets, with '*' at the native one. A rate of 48000
// with no other encodings, native PCM 24 and map 0x000e reads "48000/[*24->0x000e]". Missing
// formats or a native value of 0 give "-".
std::string format_text(const nb_browse_channel* channel)
{
    const orvik_formats* formats = nb_browse_channel_get_formats(channel);
    if (formats == nullptr || formats->native == 0) {
        return "-";
    }
    char text[kFormatText] = {};
    size_t used = 0;
    // The text stops at its 64 bytes, as the log's line does.
    auto advance = [&](int written) {
        used += written > 0 ? static_cast<size_t>(written) : 0;
        // Held at 63 at most, so text + used stays inside the buffer and the remaining size never
        // falls below 1, however much the last snprintf wanted to write.
        used = used < sizeof(text) ? used : sizeof(text) - 1;
    };
    advance(std::snprintf(text, sizeof(text), "%u/[", formats->samplerate));
    // Bounded by the array size as well as by the count in the record, so a larger count does not
    // read past non_pcm.
    for (u16 i = 0; i < formats->num_non_pcm && i < ORVIK_FORMATS_MAX_NON_PCM; ++i) {
        advance(std::snprintf(text + used, sizeof(text) - used, "%s%s%u", i == 0 ? "" : ",",
                              formats->non_pcm[i] == formats->native ? "*" : "",
                              static_cast<unsigned>(formats->non_pcm[i])));
    }
    if (formats->native_pcm != 0) {
        advance(std::snprintf(text + used, sizeof(text) - used, "%s%s%d->0x%04x", formats->num_non_pcm != 0 ? "," : "",
                              formats->native_pcm == formats->native ? "*" : "", static_cast<int>(formats->native_pcm),
                              static_cast<unsigned>(formats->pcm_map)));
    }
    advance(std::snprintf(text + used, sizeof(text) - used, "]"));
    return text;
}

void nb_test_print_channel(const nb_browse_channel* channel)
{
    const nb_browse_device* device = nb_browse_channel_get_device(channel);
    const u32 types = nb_browse_channel_get_browse_types(channel);
    char head[96];
    std::snprintf(head, sizeof(head), " id=%u device=\"%s\"", nb_browse_channel_get_id(channel),
                  device ? nb_browse_device_get_name(device) : "");
    std::string line = head;
    line += type_fields(
        types,
        [](const void* n, u32 i) {
            return nb_browse_channel_get_browse_types_on_network(static_cast<const nb_browse_channel*>(n), i);
        },
        [](const void* n) {
            return nb_browse_channel_get_browse_types_on_localhost(static_cast<const nb_browse_channel*>(n));
        },
        channel);
    if (types != 0) {
        const char* name = nb_browse_channel_get_canonical_name(channel);
        line += std::string(" canonical_name=\"") + (name ? name : "") + "\"";
    }
    // Unlike the device and label printers this one ends its own line, which is why print_tree
    // adds no line end after a channel.
    line += " format=" + format_text(channel) + "\n";
    nfa_debug_printf(stdout, "%s", line.c_str());
}

void nb_test_print_label(const nb_browse_label* label)
{
    // A label knows its device only through its channel; if either link is missing, the device
    // name is printed empty.
    const nb_browse_channel* channel = nb_browse_label_get_channel(label);
    const nb_browse_device* device = channel ? nb_browse_channel_get_device(channel) : nullptr;
    std::string line = std::string("name=\"") + nb_browse_label_get_name(label) + "\" device=\"" +
                       (device ? nb_browse_device_get_name(device) : "") + "\"";
    line += type_fields(
        nb_browse_label_get_browse_types(label),
        [](const void* n, u32 i) {
            return nb_browse_label_get_browse_types_on_network(static_cast<const nb_browse_label*>(n), i);
        },
        [](const void* n) {
            return nb_browse_label_get_browse_types_on_localhost(static_cast<const nb_browse_label*>(n));
        },
        label);
    nfa_debug_printf(stdout, "%s", line.c_str());
}

void print_tree(nb_browse* browse)
{
    nb_browse_network* network = nb_browse_get_network(browse);
    const u32 devices = network ? nb_browse_network_get_num_devices(network) : 0;
    for (u32 d = 0; d < devices; ++d) {
        const nb_browse_device* device = nb_browse_network_device_at_index(network, d);
        nfa_debug_printf(stdout, "  ");
        nb_test_print_device(device);
        nfa_debug_printf(stdout, "\n");
        for (u32 c = 0; c < nb_browse_device_get_num_channels(device); ++c) {
            const nb_browse_channel* channel = nb_browse_device_channel_at_index(device, c);
            nfa_debug_printf(stdout, "    ");
            nb_test_print_channel(channel);
            for (u32 l = 0; l < nb_browse_channel_get_num_labels(channel); ++l) {
                nfa_debug_printf(stdout, "      ");
                nb_test_print_label(nb_browse_channel_label_at_index(channel, l));
                nfa_debug_printf(stdout, "\n");
            }
        }
    }
}

// ---- Callbacks ----

void browse_cb_sockets_changed(nb_browse*)
{
    // Only noted here. process_func acts on it once nb_browse_process has returned.
    m_browse_info.sockets_changed = 1;
    nfa_debug_printf(stdout, "[BROWSE]browse_cb_sockets_changed fired\n");
}

void browse_cb_networks_changed(nb_browse* browse)
{
    m_browse_info.network_changed = 1;
    nfa_debug_printf(stdout, "[BROWSE]browse_cb_networks_changed fired\n");
    nfa_debug_printf(stdout, "[BROWSE]NETWORK:\n");
    print_tree(browse);
}

// A device that advertises media and control-and-monitoring, is not the host's own and is not
// in the table yet gets a record and a query.
void detect_module(const nb_browse_device* device)
{
    // The host's own device is on the network too and must not be listed as a module to update.
    if (nfa_conmon_is_local(nb_browse_device_get_instance_id(device)) != 0) {
        return;
    }
    // Both bits are needed, not just one of them: types 1 (media alone) fails the test, while 13
    // passes because 13 & 5 is 5.
    const u32 wanted = NB_BROWSE_TYPE_MEDIA_DEVICE | NB_BROWSE_TYPE_CONMON_DEVICE;
    if ((nb_browse_device_get_browse_types(device) & wanted) != wanted) {
        return;
    }
    const char* name = nb_browse_device_get_name(device);
    // Change events for one device can come repeatedly; a name already in the table gets no second
    // record and no second query. Since a list request empties the table, the next browse can find
    // the module again.
    if (nfa_device_get(name) != nullptr) {
        return;
    }
    // The query follows only when the record exists.
    if (!klib_failed(nfa_device_create(name))) {
        (void)nfa_conmon_query(name, 0);
    }
}

void browse_cb_node_changed(nb_browse*, const nb_browse_node* node, int change)
{
    static const char* const kKinds[] = {"DEVICE", "CHANNEL", "LABEL"};
    static const char* const kChanges[] = {"ADDED", "MODIFIED", "REMOVED"};
    m_browse_info.node_changed = 1;
    nfa_debug_printf(stdout, "[BROWSE]browse_cb_node_changed fired\n");
    // The type and the change are used as array indexes, so values outside the three known ones
    // print "?" instead.
    const char* kind = node->type < 3 ? kKinds[node->type] : "?";
    const char* what = change >= 0 && change < 3 ? kChanges[change] : "?";
    nfa_debug_printf(stdout, "[BROWSE]%s NODE %s: ", kind, what);
    switch (node->type) {
    case NB_BROWSE_NODE_DEVICE:
        nb_test_print_device(static_cast<const nb_browse_device*>(node->node));
        break;
    case NB_BROWSE_NODE_CHANNEL:
        nb_test_print_channel(static_cast<const nb_browse_channel*>(node->node));
        break;
    case NB_BROWSE_NODE_LABEL:
        nb_test_print_label(static_cast<const nb_browse_label*>(node->node));
        break;
    default:
        break;
    }
    nfa_debug_printf(stdout, "\n");
    std::fflush(stdout);
    // Of the events, only a changed device leads to detection; the others are just logged. A
    // device that does not yet advertise both types is looked at again at its next change.
    if (node->type == NB_BROWSE_NODE_DEVICE && change == NB_BROWSE_NODE_CHANGED) {
        detect_module(static_cast<const nb_browse_device*>(node->node));
    }
}

// ---- Engine loop ----

u32 sockets_func(orvik_sockets* sockets)
{
    // After nfa_browse_clean the pointer is null, and the loop gets an error instead of sockets.
    if (m_browse_info.browse == nullptr) {
        return NFA_E_NOT_READY;
    }
    zup_error_t error = nb_browse_get_sockets(m_browse_info.browse, sockets);
    if (error != ZUP_ERR_SUCCESS) {
        nfa_debug_printf(stderr, "[BROWSE][ERROR]nb_browse_get_sockets: %s\n", nfa_debug_zup_to_string(error));
        return nfa_from_zup(error);
    }
    return 0;
}

// Compares seconds first and microseconds only when the seconds are equal. The test is strict: a
// time of 10 s 500000 us is not yet due at exactly that moment, but is at 10 s 500001 us.
bool next_action_due()
{
    const zup_utime& next = m_browse_info.next_action;
    if (!zup_utime_nonzero(&next)) {
        return false;
    }
    const zup_utime current = nfa_clock_now();
    if (next.tv_sec == current.tv_sec) {
        return next.tv_usec < current.tv_usec;
    }
    return next.tv_sec < current.tv_sec;
}

u32 process_func(orvik_sockets* ready, int select_result)
{
    BrowseInfo& info = m_browse_info;
    if (info.browse == nullptr) {
        return NFA_E_NOT_READY;
    }
    // Lets the library work in two cases, when select reported ready sockets or when its own time
    // has come. A select that timed out or failed otherwise costs nothing here.
    if (select_result <= 0 && !next_action_due()) {
        return 0;
    }
    // Also replaces next_action, which sets the time for the following passes. An error is logged
    // and the pass goes on, so that a change of sockets is still handled below.
    zup_error_t error = nb_browse_process(info.browse, ready, &info.next_action);
    if (error != ZUP_ERR_SUCCESS) {
        nfa_debug_printf(stderr, "[BROWSE][ERROR]nb_browse_process: %s\n", nfa_debug_zup_to_string(error));
    }
    if (info.sockets_changed != 0) {
        info.sockets_changed = 0;
        // Registering the same function again is how the main loop learns that the set of sockets
        // is different. It has to come after nb_browse_process, so that a change reported during
        // that call is picked up in the same pass.
        nfa_main_set_sockets_func(sockets_func, kSlot);
    }
    info.network_changed = 0;
    info.node_changed = 0;
    return 0;
}

void register_slot()
{
    nfa_main_set_sockets_func(sockets_func, kSlot);
    nfa_main_set_process_func(process_func, kSlot);
}

void unregister_slot()
{
    nfa_main_set_sockets_func(nullptr, kSlot);
    nfa_main_set_process_func(nullptr, kSlot);
}

// Clears the pointer along with the task, so a second call does nothing and no later code can
// reach a deleted task.
void delete_watch_task()
{
    if (m_browse_info.watch_task != nullptr) {
        (void)nfa_task_delete(m_browse_info.watch_task);
        m_browse_info.watch_task = nullptr;
    }
}

// Ends the list of the current request: it builds the filter, sends the DEVICE_LIST answer, stops
// the queries, removes itself and takes the browse off the loop.
u32 proc_watch_timeout(nfa_tcb_t* task)
{
    BrowseInfo& info = m_browse_info;
    const WatchWork* work = static_cast<const WatchWork*>(nfa_task_get_work(task));
    // With a duration of 5 the task keeps waiting at 4 elapsed seconds and ends at 5; a duration
    // of 0 ends at its first run.
    if (nfa_clock_elapsed_seconds(work->start) < work->duration) {
        return 2;
    }
    nfa_debug_printf(stdout,
                     "[BROWSE]callback NFA_CBACK_INF_DEVICE_LIST, req_id=0x%04x, NFA_ERR_DURATION_EXPIRE, timeout=%d\n",
                     info.request_id, work->duration);
    tag_nfa_dev_filter_info_t filter{};
    if (nfa_get_dev_filter_info(&filter) != NFA_ERR_NOERR) {
        nfa_debug_printf(stdout, "[BROWSE]get_dev_filter_info failed\n");
        // The answer is sent even without a usable file. Zeroing again removes anything the failed
        // call may have left in the filter.
        std::memset(&filter, 0, sizeof(filter));
    }
    // NFA_ERR_DURATION_EXPIRE is the regular end of a list here, not a fault: it is sent with a
    // filled filter as well as with an empty one.
    if (nfa_main_callback(&filter, sizeof(filter), NFA_CBACK_INF_DEVICE_LIST, info.request_id,
                          NFA_ERR_DURATION_EXPIRE) != 0) {
        nfa_debug_printf(stderr, "[BROWSE][ERROR]callback failed\n");
    }
    (void)nfa_conmon_stop_query_all();
    // The pointer is dropped before the task is deleted, so delete_watch_task will not delete it a
    // second time.
    if (info.watch_task == task) {
        info.watch_task = nullptr;
    }
    (void)nfa_task_delete(task);
    // The library's browse is not stopped, only no longer served. nfa_browse_start finds browsing
    // still set and stops it before the next one.
    unregister_slot();
    return 0;
}

} // namespace

u32 nfa_browse_setup(zup_env* env)
{
    NFA_ASSERT(env);
    BrowseInfo& info = m_browse_info;
    // Starts from default values, so nothing of an earlier run is carried over; it also drops the
    // old pointers without releasing what they point to, which is the work of nfa_browse_clean.
    info = BrowseInfo{};
    zup_error_t error = nb_browse_new(env, kBrowseTypes, &info.browse);
    if (error != ZUP_ERR_SUCCESS) {
        info.browse = nullptr;
        nfa_debug_printf(stderr, "[BROWSE][ERROR]nb_browse_new: %s\n", nfa_debug_zup_to_string(error));
        return nfa_from_zup(error);
    }
    error = nb_browse_set_max_sockets(info.browse, kMaxSockets);
    if (error != ZUP_ERR_SUCCESS) {
        nfa_debug_printf(stderr, "[BROWSE][ERROR]nb_browse_set_max_sockets: %s\n", nfa_debug_zup_to_string(error));
        return nfa_from_zup(error);
    }
    nb_browse_set_context(info.browse, &info);
    nb_browse_set_sockets_changed_callback(info.browse, browse_cb_sockets_changed);
    nb_browse_set_network_changed_callback(info.browse, browse_cb_networks_changed);
    nb_browse_set_node_changed_callback(info.browse, browse_cb_node_changed);
    return 0;
}

u32 nfa_browse_clean()
{
    BrowseInfo& info = m_browse_info;
    nb_browse_delete(info.browse);
    info.browse = nullptr;
    // Has to come before the reset below, which would lose the pointer to the task.
    delete_watch_task();
    unregister_slot();
    info = BrowseInfo{};
    return 0;
}

u32 nfa_browse_start(s16 count, const s32* interface_indexes, u16 request_id, s16 duration)
{
    BrowseInfo& info = m_browse_info;
    if (info.browse == nullptr) {
        return NFA_E_NOT_READY;
    }
    // A browse that is still running is replaced. It leaves the loop before it is stopped, so the
    // loop does not ask a stopped browse for its sockets.
    if (info.browsing != 0) {
        unregister_slot();
        nb_browse_stop(info.browse);
        info.browsing = 0;
    }
    nb_browse_config_init_defaults(&info.config);
    // Without interfaces the library's defaults stay in force and localhost browsing is not
    // switched on here.
    if (count != 0 && interface_indexes != nullptr) {
        // At most two interfaces are taken, as many as proc_get_device_list has room for; a count
        // of 3 would use the first two.
        const u32 used = count > 2 ? 2u : static_cast<u32>(count);
        info.config.use_localhost = 1;
        info.config.num_interfaces = used;
        for (u32 i = 0; i < used; ++i) {
            info.config.interface_indexes[i] = static_cast<u32>(interface_indexes[i]);
        }
    }
    zup_error_t error = nb_browse_start_config(info.browse, &info.config);
    if (error != ZUP_ERR_SUCCESS) {
        nfa_debug_printf(stderr, "[BROWSE][ERROR]nb_browse_start_config: %s\n", nfa_debug_zup_to_string(error));
        return nfa_from_zup(error);
    }
    info.browsing = 1;
    info.request_id = request_id;
    // A time left over from the previous browse must not trigger the new one; the first
    // nb_browse_process call sets a fresh value.
    info.next_action = zup_utime{0, 0};
    register_slot();
    // The earlier request's timer goes away here. Otherwise it would end the new browse too early,
    // and with the new request id, since the task reads the id from m_browse_info.
    delete_watch_task();
    // A negative duration means no time limit: no watch task is made, and the browse goes on until
    // it is replaced or cleaned up.
    if (duration < 0) {
        return 0;
    }
    nfa_tcb_t* task = nfa_task_create(proc_watch_timeout, nullptr, 0x4000, 1, 1, "nfa_browse_watch_timeout");
    if (task != nullptr) {
        WatchWork* work = static_cast<WatchWork*>(nfa_task_get_work(task));
        work->duration = duration;
        // The time counts from here, after the browse has started, and not from the moment the
        // client made its request.
        work->start = nfa_clock_now();
        info.watch_task = task;
    }
    return 0;
}
