// The control-and-monitoring part: its context, the client's set-up and clean-up, the engine loop
// hooks, the client callbacks and the init machine.
#include "fwupdate/nfu/src/nfa/nfa_conmon.h"

#include "fwupdate/nfu/src/nfa/nfa_conmon_private.h"
#include "fwupdate/nfu/src/nfa/nfa_debug.h"
#include "fwupdate/nfu/src/nfa/nfa_main.h"

#include <algorithm>
#include <cstring>
#include <unistd.h>

using namespace nfa_conmon_detail;

namespace {

// Runs the conmon client inside the engine loop and brings it from unconnected to registered and
// subscribed. nfa_conmon_setup must come first; nfa_conmon_start then clears what an earlier run
// left and creates the init task. Its procedures issue a request, wait for the completion callback
// to empty the task's pending slot, and go back to an earlier step on a timeout. sockets_func and
// process_func are hooked into the loop once a connect is issued and drive the client. All of it
// shares one Context, whose initialized flag turns 1 at the last step and opens the lookups at the
// end.
const int kSlot = 1;
const u32 kRequestLimit = 24;
const long kStepTimeoutSeconds = 6;
const unsigned kConnectBackoffSeconds = 5;
const unsigned kRegisterBackoffSeconds = 2;

// A wrapper, because the replaceable function returns nothing while sleep returns the seconds
// left.
void system_sleep(unsigned seconds)
{
    sleep(seconds);
}

// Not null at any time: nfa_conmon_set_backoff_sleep puts system_sleep in place of a null
// function.
NFA_CONMON_SLEEP_FUNC m_backoff_sleep = system_sleep;

// Blocks the engine thread, so no other task or socket is served during the wait.
void backoff(unsigned seconds)
{
    m_backoff_sleep(seconds);
}

// go writes this value together with the matching procedure. The procedure decides what runs next;
// the value only records the step.
enum InitState : u32 {
    INIT_STATE_CONNECT = 0,
    INIT_STATE_WAIT_CONNECT = 1,
    INIT_STATE_REGIST = 2,
    INIT_STATE_WAIT_REGIST = 3,
    INIT_STATE_SUBSCRIBE_GLOBAL = 4,
    INIT_STATE_WAIT_SUBSCRIBE_GLOBAL = 5,
    INIT_STATE_FINISH = 6,
};

// Lives in the task's raw work memory, which is why the constructor fills in fields by hand and
// the size is checked below.
struct InitWork {
    u32 state;
    // Handle of the request being waited for, null when none. Its address is listed in
    // Context::pending, so it must be taken off before the task's memory goes.
    PendingSlot pending;
    // When the request of the current step was issued; the step's timeout counts from here.
    zup_utime start;
    // 1 from an accepted connect until it succeeds, fails or times out.
    u32 connect_issued;
};
static_assert(sizeof(InitWork) <= NFA_TASK_WORK_SIZE, "init work fits the task");

InitWork* init_work(nfa_tcb_t* task)
{
    return static_cast<InitWork*>(nfa_task_get_work(task));
}

u32 sockets_func(orvik_sockets* sockets);
u32 process_func(orvik_sockets* ready, int select_result);

// hooks_set records that the loop holds these functions; process_func reads it before it installs
// sockets_func again.
void set_hooks()
{
    context().hooks_set = true;
    nfa_main_set_sockets_func(sockets_func, kSlot);
    nfa_main_set_process_func(process_func, kSlot);
}

void remove_hooks()
{
    context().hooks_set = false;
    nfa_main_set_sockets_func(nullptr, kSlot);
    nfa_main_set_process_func(nullptr, kSlot);
}

// Returns the client's error to the loop, so it must be installed only while the client has
// sockets.
u32 sockets_func(orvik_sockets* sockets)
{
    Context& ctx = context();
    if (ctx.client == nullptr) {
        return NFA_E_NOT_READY;
    }
    zup_error_t error = conmon_client_get_sockets(ctx.client, sockets);
    if (error != ZUP_ERR_SUCCESS) {
        nfa_debug_printf(stderr, "[CONMON][ERROR]conmon client get sockets: %s\n", nfa_debug_zup_to_string(error));
        return nfa_from_zup(error);
    }
    return 0;
}

// With ready sockets the client is processed at once. Without any, or after a failed select, it is
// processed only if its own timer has passed.
u32 process_func(orvik_sockets* ready, int select_result)
{
    Context& ctx = context();
    if (ctx.client == nullptr) {
        return NFA_E_NOT_READY;
    }
    if (select_result <= 0) {
        if (!zup_utime_nonzero(&ctx.next_action)) {
            return 0;
        }
        const zup_utime current = nfa_clock_now();
        if (zup_utime_compare(&ctx.next_action, &current) >= 0) {
            return 0;
        }
    }
    // An error is logged but not returned, so the loop keeps running.
    zup_error_t error = conmon_client_process_sockets(ctx.client, ready, &ctx.next_action);
    if (error != ZUP_ERR_SUCCESS) {
        nfa_debug_printf(stderr, "[CONMON][ERROR]conmon client process sockets: %s\n", nfa_debug_zup_to_string(error));
    }
    // The callback only raises the flag; the hook is set again here, after the client has finished
    // its processing.
    if (ctx.sockets_changed != 0) {
        ctx.sockets_changed = 0;
        // Not after a failed connect took the hooks away while the client was processed: the
        // client has no sockets then, and asking for them would end the engine thread.
        if (ctx.hooks_set) {
            nfa_main_set_sockets_func(sockets_func, kSlot);
        }
    }
    // These flags last for one processing pass at most.
    ctx.networks_changed = 0;
    ctx.device_name_changed = 0;
    ctx.subscriptions_changed = 0;
    return 0;
}

// Gives the Context that nfa_conmon_setup attached to the client, or null for a null client.
Context* context_of(conmon_client* client)
{
    return client == nullptr ? nullptr : static_cast<Context*>(conmon_client_context(client));
}

void cb_networks_changed(conmon_client* client)
{
    if (Context* ctx = context_of(client)) {
        ctx->networks_changed = 1;
    }
    nfa_debug_printf(stdout, "[CONMON]conmon_cb_networks_changed fired\n");
}

void cb_device_name_changed(conmon_client* client)
{
    Context* ctx = context_of(client);
    const char* name = client == nullptr ? nullptr : conmon_client_get_orvik_device_name(client);
    if (ctx == nullptr) {
        nfa_debug_printf(stdout, "[CONMON]conmon_cb_device_name_changed fired, %s\n", name ? name : "");
        return;
    }
    ctx->device_name_changed = 1;
    // Logged before the copy below, while ctx still holds the old name.
    nfa_debug_printf(stdout, "[CONMON]conmon_cb_device_name_changed fired, %s to %s\n", ctx->device_name,
                     name ? name : "");
    // Clearing first keeps the name terminated when the new one is too long, and leaves it empty
    // when the client has none.
    std::memset(ctx->device_name, 0, sizeof(ctx->device_name));
    if (name != nullptr) {
        std::strncpy(ctx->device_name, name, sizeof(ctx->device_name) - 1);
    }
}

void cb_sockets_changed(conmon_client* client)
{
    if (Context* ctx = context_of(client)) {
        ctx->sockets_changed = 1;
    }
    nfa_debug_printf(stdout, "[CONMON]conmon_cb_sockets_changed fired\n");
}

void cb_subscriptions_changed(conmon_client* client, uint16_t, const conmon_client_subscription* const*)
{
    if (Context* ctx = context_of(client)) {
        ctx->subscriptions_changed = 1;
    }
    nfa_debug_printf(stdout, "[CONMON]conmon_cb_subscriptions_changed fired\n");
}

// Works on the init task if one exists. A failure undoes the connect, but the task stays in its
// wait step until that step's timeout sends it back to connecting.
void cb_complete_connect_request(conmon_client* client, conmon_client_request_handle* handle, zup_error_t result)
{
    Context& ctx = context();
    InitWork* work = ctx.init_task == nullptr ? nullptr : init_work(ctx.init_task);
    // Only the matching handle empties the slot, so a late completion of an earlier attempt does
    // not pass for the current one.
    if (work != nullptr && work->pending == handle) {
        work->pending = nullptr;
    }
    if (result != ZUP_ERR_SUCCESS) {
        nfa_debug_printf(stderr, "[CONMON][ERROR]conmon_cb_complete_connect_request, result=%s, id=0x%p\n",
                         nfa_debug_zup_to_string(result), static_cast<void*>(handle));
        (void)conmon_client_disconnect(client);
        remove_hooks();
        if (work != nullptr) {
            work->connect_issued = 0;
        }
        // The pause counts towards the step's timeout, as start is not moved: a failure one second
        // after the connect plus five seconds of pause makes six, and the next run of the wait
        // step goes back to connecting.
        backoff(kConnectBackoffSeconds);
        return;
    }
    nfa_debug_printf(stdout, "[CONMON]conmon_cb_complete_connect_request, result=%s, id=0x%p\n",
                     nfa_debug_zup_to_string(result), static_cast<void*>(handle));
}

// ---- Init machine ----

u32 proc_init_connect(nfa_tcb_t* task);
u32 proc_init_wait_connect(nfa_tcb_t* task);
u32 proc_init_regist(nfa_tcb_t* task);
u32 proc_init_wait_regist(nfa_tcb_t* task);
u32 proc_init_subscribe_global(nfa_tcb_t* task);
u32 proc_init_wait_subscribe_global(nfa_tcb_t* task);
u32 proc_init_finish(nfa_tcb_t* task);

// Use this for each change of step, so that the recorded state and the procedure stay in line.
void go(nfa_tcb_t* task, InitState state, NFA_TASK_PROC procedure)
{
    init_work(task)->state = state;
    (void)nfa_task_set_procedure(task, procedure);
}

// Does nothing on an empty slot. The cancel needs the handle, so the slot is emptied after it.
void cancel_pending(PendingSlot* slot)
{
    if (*slot != nullptr) {
        conmon_client_request_cancel(context().client, *slot);
        *slot = nullptr;
    }
}

u32 proc_init_constructor(nfa_tcb_t* task)
{
    Context& ctx = context();
    InitWork* work = init_work(task);
    work->pending = nullptr;
    work->connect_issued = 0;
    // From here complete_pending can empty the slot; the destructor takes the address out again.
    ctx.pending.push_back(&work->pending);
    ctx.init_task = task;
    ctx.initialized = 0;
    go(task, INIT_STATE_CONNECT, proc_init_connect);
    return 0;
}

// Without the removal, Context::pending would keep a pointer into the memory of a deleted task.
void proc_init_destructor(nfa_tcb_t* task)
{
    Context& ctx = context();
    remove_pending(&init_work(task)->pending);
    // Tested so that a task that is no longer the registered one leaves its successor's pointer
    // alone.
    if (ctx.init_task == task) {
        ctx.init_task = nullptr;
    }
}

// A refused connect pauses and leaves the procedure in place, so the next run tries again.
u32 proc_init_connect(nfa_tcb_t* task)
{
    Context& ctx = context();
    InitWork* work = init_work(task);
    if (work->connect_issued == 0) {
        zup_error_t error = conmon_client_connect(ctx.client, cb_complete_connect_request, &work->pending);
        if (error != ZUP_ERR_SUCCESS) {
            nfa_debug_printf(stderr, "[CONMON][ERROR]conmon client connect: %s\n", nfa_debug_zup_to_string(error));
            backoff(kConnectBackoffSeconds);
            return 2;
        }
        work->start = nfa_clock_now();
        work->connect_issued = 1;
        // Hooked in only after the connect was accepted, since sockets_func would fail while the
        // client has no sockets.
        set_hooks();
    }
    go(task, INIT_STATE_WAIT_CONNECT, proc_init_wait_connect);
    return 0;
}

u32 proc_init_wait_connect(nfa_tcb_t* task)
{
    Context& ctx = context();
    InitWork* work = init_work(task);
    // Both tests are needed: the slot is also emptied by a failed connect, so the client's state
    // must confirm the connection.
    if (work->pending == nullptr && conmon_client_state(ctx.client) == CONMON_CLIENT_CONNECTED) {
        work->connect_issued = 0;
        go(task, INIT_STATE_REGIST, proc_init_regist);
        return 0;
    }
    // Takes everything back, request, connection and hooks, before the connect step issues a new
    // one.
    if (nfa_clock_elapsed_seconds(work->start) >= kStepTimeoutSeconds) {
        nfa_debug_printf(stderr, "[CONMON][ERROR]retry conmon client connect\n");
        cancel_pending(&work->pending);
        (void)conmon_client_disconnect(ctx.client);
        remove_hooks();
        work->connect_issued = 0;
        go(task, INIT_STATE_CONNECT, proc_init_connect);
        return 0;
    }
    return 2;
}

struct Registration {
    conmon_channel_type channel;
    // 0 for sending and 1 for receiving, as the log lines in the table show.
    uint16_t direction;
    const char* failure; // the log line before ": <error text>"
};

// Registered in this order; the first refusal stops the loop and the whole step is repeated.
const Registration kRegistrations[] = {
    {CONMON_CHANNEL_TYPE_STATUS, 0, "[CONMON][ERROR]register tx status msg failed"},
    {CONMON_CHANNEL_TYPE_STATUS, 1, "[CONMON][ERROR]register rx status msg failed"},
    {CONMON_CHANNEL_TYPE_BROADCAST, 0, "[CONMON][ERROR]register tx broadcast msg failed"},
    {CONMON_CHANNEL_TYPE_BROADCAST, 1, "[CONMON][ERROR]register rx broadcast msg failed"},
};

// last is true for the one request that was given the task's slot; the slot is emptied so that the
// repeated step does not start with a leftover handle. Returning 2 without a change of procedure
// makes proc_init_regist begin again with the control messages.
u32 registration_failed(InitWork* work, const char* what, zup_error_t error, bool last)
{
    if (last) {
        work->pending = nullptr;
    }
    nfa_debug_printf(stderr, "%s: %s\n", what, nfa_debug_zup_to_string(error));
    backoff(kRegisterBackoffSeconds);
    return 2;
}

// Sends six requests: control, the four of the table, and local. Only the last one fills the
// task's slot, so the wait step follows that one, while the results of the others are just logged
// by cb_complete_request.
u32 proc_init_regist(nfa_tcb_t* task)
{
    Context& ctx = context();
    InitWork* work = init_work(task);
    zup_error_t error = conmon_client_register_control_messages(ctx.client, cb_complete_request, nullptr, cb_control);
    if (error != ZUP_ERR_SUCCESS) {
        return registration_failed(work, "[CONMON][ERROR]register control msg failed", error, false);
    }
    for (const Registration& registration : kRegistrations) {
        error = conmon_client_register_monitoring_messages(ctx.client, cb_complete_request, nullptr,
                                                           registration.channel, registration.direction, cb_monitoring);
        if (error != ZUP_ERR_SUCCESS) {
            return registration_failed(work, registration.failure, error, false);
        }
    }
    error = conmon_client_register_monitoring_messages(ctx.client, cb_complete_request, &work->pending,
                                                       CONMON_CHANNEL_TYPE_LOCAL, 0, cb_monitoring_local);
    if (error != ZUP_ERR_SUCCESS) {
        return registration_failed(work, "[CONMON][ERROR]register tx local msg failed", error, true);
    }
    work->start = nfa_clock_now();
    go(task, INIT_STATE_WAIT_REGIST, proc_init_wait_regist);
    return 0;
}

// An empty slot means that the last registration was completed. On a timeout the request is
// cancelled and all six are sent again.
u32 proc_init_wait_regist(nfa_tcb_t* task)
{
    InitWork* work = init_work(task);
    if (work->pending == nullptr) {
        go(task, INIT_STATE_SUBSCRIBE_GLOBAL, proc_init_subscribe_global);
        return 0;
    }
    if (nfa_clock_elapsed_seconds(work->start) >= kStepTimeoutSeconds) {
        nfa_debug_printf(stderr, "[CONMON][ERROR]retry conmon client regist\n");
        cancel_pending(&work->pending);
        go(task, INIT_STATE_REGIST, proc_init_regist);
        return 0;
    }
    return 2;
}

// A refused subscription is tried again at the next run, without a pause.
u32 proc_init_subscribe_global(nfa_tcb_t* task)
{
    InitWork* work = init_work(task);
    zup_error_t error = conmon_client_subscribe_global(context().client, cb_complete_request, &work->pending,
                                                       CONMON_CHANNEL_TYPE_STATUS);
    if (error != ZUP_ERR_SUCCESS) {
        nfa_debug_printf(stderr, "[CONMON][ERROR]conmon_client_subscribe_global status: %s\n",
                         nfa_debug_zup_to_string(error));
        return 2;
    }
    work->start = nfa_clock_now();
    go(task, INIT_STATE_WAIT_SUBSCRIBE_GLOBAL, proc_init_wait_subscribe_global);
    return 0;
}

u32 proc_init_wait_subscribe_global(nfa_tcb_t* task)
{
    InitWork* work = init_work(task);
    // Completion alone is not enough, since a failed request empties the slot too; the client must
    // also report the subscription.
    if (work->pending == nullptr && conmon_client_is_subscribed_global(context().client, CONMON_CHANNEL_TYPE_STATUS)) {
        go(task, INIT_STATE_FINISH, proc_init_finish);
        return 0;
    }
    if (nfa_clock_elapsed_seconds(work->start) >= kStepTimeoutSeconds) {
        nfa_debug_printf(stderr, "[CONMON][ERROR]retry conmon client subscribe global\n");
        cancel_pending(&work->pending);
        // Goes back to the registrations, not just to the subscription, so both are done anew.
        go(task, INIT_STATE_REGIST, proc_init_regist);
        return 0;
    }
    return 2;
}

// The one place where initialized becomes 1. The task has done its work and deletes itself.
u32 proc_init_finish(nfa_tcb_t* task)
{
    nfa_debug_printf(stdout, "[CONMON]nfa_conmon: INIT_FINISH\n");
    context().initialized = 1;
    (void)nfa_task_delete(task);
    return 0;
}

// The module state at start, restart and clean-up. Query tasks that still run keep their places
// in the query and pending lists, so the watch-device task of the next start still times them out
// and nfa_conmon_stop_query_all still reaches them; their requests went with the connection.
void clear_module_state()
{
    Context& ctx = context();
    if (ctx.init_task != nullptr) {
        (void)nfa_task_delete(ctx.init_task);
    }
    if (ctx.watch_task != nullptr) {
        (void)nfa_task_delete(ctx.watch_task);
    }
    // The slots are emptied, not cancelled, so a late completion of an old request finds no match.
    for (PendingSlot* slot : ctx.pending) {
        *slot = nullptr;
    }
    if (ctx.client != nullptr) {
        // Has to come before the disconnect, while there is still a connection to send the request
        // on.
        if (conmon_client_is_subscribed_global(ctx.client, CONMON_CHANNEL_TYPE_STATUS)) {
            (void)conmon_client_unsubscribe_global(ctx.client, cb_complete_request, nullptr,
                                                   CONMON_CHANNEL_TYPE_STATUS);
        }
        if (conmon_client_state(ctx.client) != CONMON_CLIENT_NO_CONNECTION) {
            (void)conmon_client_disconnect(ctx.client);
        }
    }
    // The hooks stay away until the next accepted connect installs them again.
    remove_hooks();
    ctx.initialized = 0;
}

} // namespace

namespace nfa_conmon_detail {

// The single instance, built at first use; engine thread only, as nothing here locks it.
Context& context()
{
    static Context instance;
    return instance;
}

// Must run before the slot's memory is released, because complete_pending reads through each
// listed pointer. An address that is not listed changes nothing.
void remove_pending(PendingSlot* slot)
{
    std::vector<PendingSlot*>& pending = context().pending;
    pending.erase(std::remove(pending.begin(), pending.end(), slot), pending.end());
}

// Empties the first slot that holds the handle. False is normal for requests issued with a null
// slot, such as most registrations.
bool complete_pending(conmon_client_request_handle* handle)
{
    for (PendingSlot* slot : context().pending) {
        if (*slot == handle) {
            *slot = nullptr;
            return true;
        }
    }
    return false;
}

// The shared completion for everything but the connect. It empties the slot whatever the result,
// so waiting steps that need success must check for it themselves.
void cb_complete_request(conmon_client*, conmon_client_request_handle* handle, zup_error_t result)
{
    (void)complete_pending(handle);
    nfa_debug_printf(stdout, "[CONMON]conmon_cb_complete_request, result=%s, id=0x%p\n",
                     nfa_debug_zup_to_string(result), static_cast<void*>(handle));
}

void cb_control(conmon_client*, const conmon_message_head*, const uint8_t*)
{
    // Control messages addressed to the host are not for the engine.
}

} // namespace nfa_conmon_detail

u32 nfa_conmon_setup(zup_env* env)
{
    NFA_ASSERT(env);
    Context& ctx = context();
    zup_error_t error = conmon_client_new(env, &ctx.client, "nfa_conmon_client");
    if (error != ZUP_ERR_SUCCESS) {
        // Leaves no half-made client behind: the other functions take null as not set up.
        ctx.client = nullptr;
        nfa_debug_printf(stderr, "[CONMON][ERROR]conmon client new: %s\n", nfa_debug_zup_to_string(error));
        return nfa_from_zup(error);
    }
    // The Context is static and so outlives the client that points to it.
    conmon_client_set_context(ctx.client, &ctx);
    conmon_client_set_networks_changed_callback(ctx.client, cb_networks_changed);
    conmon_client_set_orvik_device_name_changed_callback(ctx.client, cb_device_name_changed);
    conmon_client_set_sockets_changed_callback(ctx.client, cb_sockets_changed);
    conmon_client_set_subscriptions_changed_callback(ctx.client, cb_subscriptions_changed);
    (void)conmon_client_set_request_limit(ctx.client, kRequestLimit);
    ctx.queries.clear();
    ctx.pending.clear();
    return 0;
}

// Serves first starts and restarts alike and returns before the connection is up;
// nfa_conmon_is_initialized tells when the init task is through.
u32 nfa_conmon_start()
{
    Context& ctx = context();
    if (ctx.client == nullptr) {
        return NFA_E_NOT_READY;
    }
    // Comes before the new tasks are created, since it deletes whichever init and watch tasks the
    // Context holds.
    clear_module_state();
    nfa_tcb_t* init = nfa_task_create(proc_init_constructor, proc_init_destructor, 0x3000, 1, 1, "nfa_conmon_init");
    if (init == nullptr || !create_watch_task()) {
        return NFA_E_NO_MEMORY;
    }
    return 0;
}

// Called when the network-audio interface changes. The client object is kept; its connection,
// registrations and subscription are made anew.
u32 nfa_conmon_restart()
{
    return nfa_conmon_start();
}

// The queries are stopped while the client and the query list still exist; the Context is reset
// last.
u32 nfa_conmon_clean()
{
    Context& ctx = context();
    clear_module_state();
    (void)nfa_conmon_stop_query_all();
    if (ctx.client != nullptr) {
        (void)conmon_client_delete(ctx.client);
    }
    ctx = Context{};
    return 0;
}

// Drops to 0 on a restart and returns to 1 when the init task finishes.
int nfa_conmon_is_initialized()
{
    return static_cast<int>(context().initialized);
}

// Compares device and process id, so another process on the same device is not local. 0 also comes
// back while the own id is unknown, so it does not prove that an id is remote.
int nfa_conmon_is_local(const orvik_instance_id* id)
{
    Context& ctx = context();
    if (id == nullptr || ctx.initialized == 0 || ctx.client == nullptr) {
        return 0;
    }
    const orvik_instance_id* own = conmon_client_get_instance_id(ctx.client);
    if (own == nullptr) {
        return 0;
    }
    return std::memcmp(&own->device_id, &id->device_id, sizeof(id->device_id)) == 0 && own->process_id == id->process_id
               ? 1
               : 0;
}

// indexes must have room for two entries and is not checked for null. Both outputs are written
// only on success, and entries past count are left as they were.
u32 nfa_conmon_get_interface_indexes(s16* count, s32 indexes[2])
{
    if (count == nullptr) {
        return NFA_E_PARAM;
    }
    Context& ctx = context();
    if (ctx.initialized == 0 || ctx.client == nullptr) {
        return NFA_E_NOT_READY;
    }
    const conmon_networks* networks = conmon_client_get_networks(ctx.client);
    if (networks == nullptr) {
        return NFA_E_NO_INFO;
    }
    // With three networks, the first two are taken and count is 2.
    const u16 used = std::min<u16>(networks->count, 2);
    for (u16 i = 0; i < used; ++i) {
        indexes[i] = static_cast<s32>(networks->networks[i].interface_index);
    }
    *count = static_cast<s16>(used);
    return 0;
}

// Returns the function in use before, so a test can put it back; null selects the real sleep.
NFA_CONMON_SLEEP_FUNC nfa_conmon_set_backoff_sleep(NFA_CONMON_SLEEP_FUNC function)
{
    NFA_CONMON_SLEEP_FUNC previous = m_backoff_sleep;
    m_backoff_sleep = function != nullptr ? function : system_sleep;
    return previous;
}
