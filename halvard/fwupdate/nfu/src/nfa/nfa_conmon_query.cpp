// The query of one module (versions, interfaces, manufacturer versions), the watch-device task
// that restarts silent queries, and the sending of queries and empty controls.
#include "corventa/conmon_corventa_halvard.h"
#include "corventa/conmon_corventa_interface.h"
#include "corventa/conmon_corventa_upgrade.h"
#include "fwupdate/nfu/src/nfa/nfa_conmon_private.h"
#include "fwupdate/nfu/src/nfa/nfa_debug.h"
#include "fwupdate/nfu/src/nfa/nfa_holder.h"
#include "fwupdate/nfu/src/nfa/nfa_main.h"
#include "fwupdate/nfu/src/nfa/nfa_ovkchk.h"

#include <algorithm>
#include <cstring>
#include <memory>

using namespace nfa_conmon_detail;

namespace {

// One second in microseconds, put into every message that send_query_message builds.
const u32 kCongestionDelayUs = 1000000;
// Measured from work->sent, which each send renews, so every resend starts a fresh wait.
const long kResendSeconds = 3;
// Counted from work->created, so the limit covers all stages together and a resend does not extend
// it. A module that stays silent is sent the versions query at about 0, 3, 6 and 9 s before its
// query is dropped.
const long kQueryTimeoutSeconds = 10; // a query older than this is dropped
// Tested with > before the counter is raised: counts 0, 1 and 2 still give a retry and 3 gives up.
// Starting from 0, that is the first query plus three retries.
const u32 kMaxRetries = 2;
const u32 kHasManfVersions = 0x1000;

// The stages run in this order, each as a send state followed by a wait state. A wait state goes
// on to the next stage once its answer is in, or back to its own send state when the answer is
// late.
enum QueryState : u32 {
    QUERY_STATE_VERSIONS = 0,
    QUERY_STATE_WAIT_VERSIONS = 1,
    QUERY_STATE_INTERFACE = 2,
    QUERY_STATE_WAIT_INTERFACE = 3,
    QUERY_STATE_MANUFACTURER = 4,
    QUERY_STATE_WAIT_MANUFACTURER = 5,
    QUERY_STATE_FINISH = 6,
};

// Looked up by name on every pass and not kept between passes, since the record may be freed
// meanwhile. Callers must handle NULL.
nfa_device_t* device_of(const QueryWork* work)
{
    return nfa_device_get(work->device_name);
}

// Changes the state value and the task procedure together, so that the recorded state always
// matches the procedure that runs on the next pass.
void go(nfa_tcb_t* task, QueryState state, NFA_TASK_PROC procedure)
{
    query_work(task)->state = state;
    (void)nfa_task_set_procedure(task, procedure);
}

// Must run before a resend, because the next send reuses the same slot and the handle of the
// outstanding request would be lost. A slot that is already NULL has nothing outstanding and is
// left alone.
void cancel_pending(QueryWork* work)
{
    if (work->pending != nullptr) {
        conmon_client_request_cancel(context().client, work->pending);
        work->pending = nullptr;
    }
}

u32 proc_query_versions(nfa_tcb_t* task);
u32 proc_query_wait_versions(nfa_tcb_t* task);
u32 proc_query_interface(nfa_tcb_t* task);
u32 proc_query_wait_interface(nfa_tcb_t* task);
u32 proc_query_manufacturer(nfa_tcb_t* task);
u32 proc_query_wait_manufacturer(nfa_tcb_t* task);
u32 proc_query_finish(nfa_tcb_t* task);

// Sends the query of a send state and waits for its answer.
u32 send_step(nfa_tcb_t* task, u16 type, QueryState next, NFA_TASK_PROC procedure)
{
    QueryWork* work = query_work(task);
    if (device_of(work) == nullptr) {
        return NFA_E_STATE;
    }
    // A send that fails is only logged, and the task still goes on to its wait state. The resend
    // after 3 s therefore covers failed sends as well as lost answers.
    send_query_message(context().client, work->device_name, type, &work->pending);
    work->sent = nfa_clock_now();
    go(task, next, procedure);
    return 0;
}

// Moves on once one of the bits has arrived (or is unsupported); resends after 3 s.
u32 wait_step(nfa_tcb_t* task, u32 bit, QueryState next, NFA_TASK_PROC next_procedure, QueryState resend,
              NFA_TASK_PROC resend_procedure)
{
    QueryWork* work = query_work(task);
    const nfa_device_t* device = device_of(work);
    if (device == nullptr) {
        return NFA_E_STATE;
    }
    // The bits live in the device record and are set outside this task. They are tested before the
    // age, so an answer that arrives just as the 3 s run out still counts and nothing is sent
    // again.
    if (((device->received | device->unsupported) & bit) != 0) {
        go(task, next, next_procedure);
        return 0;
    }
    if (nfa_clock_elapsed_seconds(work->sent) >= kResendSeconds) {
        cancel_pending(work);
        go(task, resend, resend_procedure);
        return 0;
    }
    // Nothing has changed in this pass; the passes that change the state return 0.
    return 2;
}

// The task joined the query and pending lists when it was made, so that the watch-device task
// and nfa_conmon_stop_query_all reach it before its first pass.
u32 proc_query_constructor(nfa_tcb_t* task)
{
    go(task, QUERY_STATE_VERSIONS, proc_query_versions);
    return 0;
}

// The slot lies inside the task's own work, so its address has to leave the shared pending list
// before the task goes away; otherwise complete_pending would search freed memory.
void proc_query_destructor(nfa_tcb_t* task)
{
    Context& ctx = context();
    remove_pending(&query_work(task)->pending);
    ctx.queries.erase(std::remove(ctx.queries.begin(), ctx.queries.end(), task), ctx.queries.end());
}

u32 proc_query_versions(nfa_tcb_t* task)
{
    return send_step(task, CONMON_CORVENTA_VERSIONS_QUERY, QUERY_STATE_WAIT_VERSIONS, proc_query_wait_versions);
}

u32 proc_query_wait_versions(nfa_tcb_t* task)
{
    QueryWork* work = query_work(task);
    nfa_device_t* device = device_of(work);
    if (device == nullptr) {
        return NFA_E_STATE;
    }
    // Does not use wait_step, because the versions answer also decides whether the manufacturer
    // stage applies, and that must be settled before the query moves on.
    if ((device->received & NFA_DEVICE_CONMON_VERSION) != 0) {
        // Flags of 0x1004 contain 0x1000, so the manufacturer versions will be asked for; flags of
        // 0x0004 do not, and the stage is marked unsupported. A model id beginning with these six
        // bytes is marked unsupported whatever its flags say.
        if ((device->capability_flags & kHasManfVersions) == 0 || std::memcmp(device->model_id, "QmxWin", 6) == 0) {
            device->unsupported |= NFA_DEVICE_CONMON_MANUFACTURER;
        }
        go(task, QUERY_STATE_INTERFACE, proc_query_interface);
        return 0;
    }
    if (nfa_clock_elapsed_seconds(work->sent) >= kResendSeconds) {
        cancel_pending(work);
        go(task, QUERY_STATE_VERSIONS, proc_query_versions);
        return 0;
    }
    return 2;
}

u32 proc_query_interface(nfa_tcb_t* task)
{
    return send_step(task, CONMON_CORVENTA_INTERFACE_CONTROL, QUERY_STATE_WAIT_INTERFACE, proc_query_wait_interface);
}

u32 proc_query_wait_interface(nfa_tcb_t* task)
{
    return wait_step(task, NFA_DEVICE_CONMON_INTERFACE, QUERY_STATE_MANUFACTURER, proc_query_manufacturer,
                     QUERY_STATE_INTERFACE, proc_query_interface);
}

u32 proc_query_manufacturer(nfa_tcb_t* task)
{
    const nfa_device_t* device = device_of(query_work(task));
    // A module that has left the table falls through to send_step, which looks it up again and
    // ends with NFA_E_STATE.
    if (device != nullptr && (device->unsupported & NFA_DEVICE_CONMON_MANUFACTURER) != 0) {
        // Nothing to ask a module without manufacturer versions.
        go(task, QUERY_STATE_WAIT_MANUFACTURER, proc_query_wait_manufacturer);
        // No message goes out and work->sent keeps its old value. That does no harm, since
        // wait_step finds the unsupported bit first and finishes without looking at the age.
        return 0;
    }
    return send_step(task, CONMON_CORVENTA_MANF_VERSIONS_QUERY, QUERY_STATE_WAIT_MANUFACTURER,
                     proc_query_wait_manufacturer);
}

u32 proc_query_wait_manufacturer(nfa_tcb_t* task)
{
    return wait_step(task, NFA_DEVICE_CONMON_MANUFACTURER, QUERY_STATE_FINISH, proc_query_finish,
                     QUERY_STATE_MANUFACTURER, proc_query_manufacturer);
}

void copy_version(T_VERSION& to, u32& build_to, const nfa_device_version_t& from)
{
    to = from.version;
    build_to = from.build;
}

tag_nfa_param_device_info_t device_info_of(const nfa_device_t& device)
{
    tag_nfa_param_device_info_t info;
    // Clears the whole structure, padding included, because it is handed to the callback as a
    // block of bytes.
    std::memset(&info, 0, sizeof(info));
    // Bounded by the smaller of the two arrays, as the name fields need not have the same size.
    std::memcpy(info.device_name, device.name, std::min(sizeof(info.device_name), sizeof(device.name)));
    std::memcpy(info.model_id, device.model_id, sizeof(info.model_id));
    copy_version(info.orvik_firmware_version, info.orvik_firmware_build, device.orvik_firmware);
    copy_version(info.orvik_software_version, info.orvik_software_build, device.orvik_software);
    std::memcpy(info.manf_id, device.manf_id, sizeof(info.manf_id));
    std::memcpy(info.manf_model_id, device.manf_model_id, sizeof(info.manf_model_id));
    std::memcpy(info.model_name, device.model_name, sizeof(info.model_name));
    copy_version(info.manf_firmware_version, info.manf_firmware_build, device.manf_firmware);
    copy_version(info.manf_software_version, info.manf_software_build, device.manf_software);
    return info;
}

// The file-fit flags of the module against the module firmware file the holder names.
void check_file_fit(tag_nfa_param_device_info_t* info)
{
    // A failure in any step below is logged and the check goes on with zeroed data, so the module
    // is still reported to the host when the file is missing or unreadable.
    tag_nfa_override_t override_info{};
    if (klib_failed(nfa_holder_get_override(&override_info))) {
        nfa_debug_printf(stdout, "[CONMON]nfa_holder_get_override failed\n");
    }
    const size_t kPathLength = 260;
    // One element longer than the length passed on, so the last one stays zero and the path is
    // always terminated.
    wchar_t path[kPathLength + 1] = {};
    if (klib_failed(nfa_holder_get_ovk_path(path, kPathLength))) {
        nfa_debug_printf(stdout, "[CONMON]nfa_holder_get_ovk_path failed\n");
    }
    // Kept in a local so that the hold lasts until the function returns, covering both the reading
    // of the file and the comparison with the module.
    auto hold = nfa_ovkchk_hold();
    auto file = std::make_unique<OvkFileInfo>();
    std::memset(file.get(), 0, sizeof(OvkFileInfo));
    int checked = nfa_ovkchk_ovkfile(path, file.get());
    if (checked != 0) {
        nfa_debug_printf(stdout, "[CONMON]nfa_ovkchk_ovkfile failed, %d, %s\n", checked,
                         nfa_debug_error_to_string(checked));
    }
    (void)nfa_ovkchk_devinfo(&override_info, file.get(), info);
}

// Reached once every stage is answered or marked unsupported. The module is set ready before the
// host is told, so a host that reacts inside the callback already finds it in that state. The task
// deletes itself last, because the request id and the name are read from its work.
u32 proc_query_finish(nfa_tcb_t* task)
{
    QueryWork* work = query_work(task);
    nfa_device_t* device = device_of(work);
    if (device == nullptr) {
        nfa_debug_printf(stderr, "[CONMON]callback failed\n");
        (void)nfa_task_delete(task);
        return NFA_E_STATE;
    }
    (void)nfa_device_set_state(device, NFA_DEVICE_STATE_READY);
    nfa_debug_printf(stdout, "[CONMON]callback NFA_CBACK_INF_DEVICE, req_id=0x%04x, %s\n", work->request_id,
                     work->device_name);
    tag_nfa_param_device_info_t info = device_info_of(*device);
    check_file_fit(&info);
    if (nfa_main_callback(&info, sizeof(info), NFA_CBACK_INF_DEVICE, work->request_id, NFA_ERR_NOERR) != 0) {
        nfa_debug_printf(stderr, "[CONMON]callback failed\n");
    }
    (void)nfa_task_delete(task);
    return 0;
}

// Gives every query older than 10 s one of three ends: a retry, the failed state once the retries
// are used up, or plain deletion when the module has left the table. The old task is deleted in
// all three cases.
u32 proc_watch_device(nfa_tcb_t*)
{
    // Copied: a retry adds a query, a deletion removes one.
    const std::vector<nfa_tcb_t*> queries = context().queries;
    for (nfa_tcb_t* task : queries) {
        QueryWork* work = query_work(task);
        if (nfa_clock_elapsed_seconds(work->created) <= kQueryTimeoutSeconds) {
            continue;
        }
        nfa_debug_printf(stdout, "[CONMON]timeout %s\n", work->device_name);
        nfa_device_t* device = device_of(work);
        if (device != nullptr) {
            if (device->query_retry_count > kMaxRetries) {
                (void)nfa_device_set_state(device, NFA_DEVICE_STATE_QUERY_FAILED);
            } else {
                nfa_debug_printf(stdout, "[CONMON]retry query %s\n", work->device_name);
                // Raised in the device record and not in the task, since each retry is a new task
                // with fresh work. The retry runs with request id 0, so its report carries 0 and
                // not the id of the query it replaces. It must be made before the old task is
                // deleted, because the name passed to it lies in that task's work.
                device->query_retry_count += 1;
                (void)nfa_conmon_query(work->device_name, 0);
            }
        }
        (void)nfa_task_delete(task);
    }
    return 2;
}

u32 proc_watch_device_constructor(nfa_tcb_t* task)
{
    context().watch_task = task;
    (void)nfa_task_set_procedure(task, proc_watch_device);
    return 0;
}

void proc_watch_device_destructor(nfa_tcb_t* task)
{
    // Clears the pointer only if it still names this task, so a watch task registered later is not
    // forgotten.
    if (context().watch_task == task) {
        context().watch_task = nullptr;
    }
}

} // namespace

namespace nfa_conmon_detail {

// Valid only for tasks made by nfa_conmon_query; the cast does not check what kind of task it is
// given.
QueryWork* query_work(nfa_tcb_t* task)
{
    return static_cast<QueryWork*>(nfa_task_get_work(task));
}

bool create_watch_task()
{
    return nfa_task_create(proc_watch_device_constructor, proc_watch_device_destructor, 0x3100, 1, 1,
                           "nfa_conmon_watch_device") != nullptr;
}

// Builds the body for the type in a zeroed buffer and takes the size from the finished message.
// The request handle goes into *pending, which must stay valid until the request completes or is
// cancelled. A type not listed sends nothing and leaves the slot as it was.
void send_query_message(conmon_client* client, const char* device_name, u16 type, PendingSlot* pending)
{
    conmon_message_body_t body;
    std::memset(body, 0, sizeof(body));
    u16 size = 0;
    switch (type) {
    case CONMON_CORVENTA_INTERFACE_CONTROL:
        conmon_corventa_init_interface_control(body, kCongestionDelayUs);
        size = conmon_corventa_interface_control_get_size(body);
        break;
    case CONMON_CORVENTA_CLOCKING_CONTROL:
        conmon_corventa_init_clocking_control(body, kCongestionDelayUs);
        size = conmon_corventa_clocking_control_get_size(body);
        break;
    case CONMON_CORVENTA_VERSIONS_QUERY:
    case 0x87: // AUDIO_INTERFACE_QUERY
    case CONMON_CORVENTA_MANF_VERSIONS_QUERY:
    case 0x131: // ORVIK_READY_QUERY
        conmon_corventa_init_query_message(body, type, kCongestionDelayUs);
        size = conmon_corventa_query_message_get_size(body);
        break;
    case CONMON_CORVENTA_SRATE_CONTROL:
        conmon_corventa_init_srate_control(body, kCongestionDelayUs);
        size = conmon_corventa_srate_control_get_size(body);
        break;
    case CONMON_CORVENTA_ENC_CONTROL:
        conmon_corventa_init_enc_control(body, kCongestionDelayUs);
        size = conmon_corventa_enc_control_get_size(body);
        break;
    case CONMON_CORVENTA_SRATE_PULLUP_CONTROL:
        conmon_corventa_init_srate_pullup_control(body, kCongestionDelayUs);
        size = conmon_corventa_srate_pullup_control_get_size(body);
        break;
    case CONMON_CORVENTA_ACCESS_CONTROL:
        conmon_corventa_init_access_control(body, kCongestionDelayUs);
        size = conmon_corventa_access_control_get_size(body);
        break;
    default:
        return;
    }
    // These two types go to the client's local channel, so device_name is not used for them.
    if (type == CONMON_CORVENTA_ACCESS_CONTROL || type == 0x131) {
        zup_error_t error =
            conmon_client_send_monitoring_message(client, cb_complete_request, pending, CONMON_CHANNEL_TYPE_LOCAL,
                                                  0xFFFF, CONMON_VENDOR_ID_CORVENTA, body, size);
        if (error != ZUP_ERR_SUCCESS) {
            nfa_debug_printf(stderr, "[CONMON][ERROR]conmon_client_send_monitoring_message (Local): %s\n",
                             nfa_debug_zup_to_string(error));
        }
        return;
    }
    // The control time-out of 1.5 s is shorter than the 3 s resend wait, so a request normally
    // ends by itself before cancel_pending would have to cancel it.
    zup_error_t error = conmon_client_send_control_message(client, cb_complete_request, pending, device_name, 0xFFFF,
                                                           CONMON_VENDOR_ID_CORVENTA, body, size, &kControlTimeout);
    if (error != ZUP_ERR_SUCCESS) {
        nfa_debug_printf(stderr, "[CONMON][ERROR]conmon_client_send_control_message: %s\n",
                         nfa_debug_zup_to_string(error));
    }
}

} // namespace nfa_conmon_detail

u32 nfa_conmon_query(const char* device_name, u16 request_id)
{
    if (device_name == nullptr) {
        return NFA_E_PARAM;
    }
    nfa_device_t* device = nfa_device_get(device_name);
    if (device == nullptr) {
        return NFA_E_NOT_FOUND;
    }
    // The constructor does not run until the task's first pass, so the work can be filled in below
    // before anything reads it. A query already running for the same module is neither looked for
    // nor ended; the watch task's retry relies on this and deletes the old task itself.
    nfa_tcb_t* task = nfa_task_create(proc_query_constructor, proc_query_destructor, 0x3200, 1, 1, "nfa_conmon_query");
    if (task == nullptr) {
        return NFA_E_NO_MEMORY;
    }
    QueryWork* work = query_work(task);
    // Cleared first so that bytes beyond the copied name are zero.
    std::memset(work->device_name, 0, sizeof(work->device_name));
    std::memcpy(work->device_name, device->name, sizeof(device->name));
    work->request_id = request_id;
    work->pending = nullptr;
    // Has to be set before the task joins the list, as the watch task judges every listed query by
    // this time.
    work->created = nfa_clock_now();
    context().pending.push_back(&work->pending);
    context().queries.push_back(task);
    (void)nfa_device_set_state(device, NFA_DEVICE_STATE_QUERYING);
    return 0;
}

u32 nfa_conmon_stop_query_all()
{
    // Copied because the destructor erases its task from the live list, which would invalidate a
    // loop over it. The modules keep the state they had; only the tasks go.
    const std::vector<nfa_tcb_t*> queries = context().queries;
    for (nfa_tcb_t* task : queries) {
        (void)nfa_task_delete(task);
    }
    context().queries.clear();
    return 0;
}
