// The engine's link to the host's conmon manager service: the client "zav", its connection task,
// the interface list, the current network-audio interface, its change and its lock, and the
// service's events (a new network-audio interface restarts the control-and-monitoring part).
#include "fwupdate/nfu/src/nfa/nfa_cmm.h"

#include "fwupdate/nfu/src/nfa/nfa_clock.h"
#include "fwupdate/nfu/src/nfa/nfa_cmm_private.h"
#include "fwupdate/nfu/src/nfa/nfa_conmon.h"
#include "fwupdate/nfu/src/nfa/nfa_debug.h"
#include "fwupdate/nfu/src/nfa/nfa_main.h"
#include "fwupdate/nfu/src/nfa/nfa_task.h"

#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <sys/select.h>

using namespace nfa_cmm_detail;

namespace {

// Links the engine to the conmon manager service and keeps track of which host interface carries
// network audio. nfa_cmm_setup makes the client, then nfa_cmm_start creates a task that steps from
// connecting, through waiting for the service's data, to storing a current interface. That last
// step sets initialized, which the public list, change and lock calls check first. process_func
// feeds socket traffic to the client, and cmm_cb_event turns state events into updates of the
// shared CmmInfo, the answer to a requested change and a restart of the control-and-monitoring
// part. A second task gives each requested change a time limit.
const long kConnectTimeoutSeconds = 6;
// Whole seconds a requested change may go unanswered before its requester gets a timeout callback.
const long kChangeTimeoutSeconds = 5;

// Reads exactly six bytes, so mac must point to at least that many. All zero counts as no address.
bool mac_is_zero(const u8* mac)
{
    static const u8 zero[6] = {};
    return std::memcmp(mac, zero, sizeof(zero)) == 0;
}

// Both parts are needed: the name is what a change is asked by, the MAC is what the configuration
// is built from.
bool has_name_and_mac(const cmm_interface& interface)
{
    return interface.name[0] != L'\0' && !mac_is_zero(interface.mac_address);
}

// The clearing matters: the copy stops one short of the array, so the last character stays zero
// and ends even an overlong name.
void copy_interface(tag_nfa_param_etherif_t* out, const cmm_interface& interface)
{
    std::memset(out, 0, sizeof(*out));
    std::wcsncpy(out->name, interface.name, NFA_IF_NAME_LENGTH - 1);
    std::memcpy(out->mac, interface.mac_address, sizeof(out->mac));
}

// Compares the MAC too, so an interface that keeps its name but gets another address counts as a
// change in on_state_changed.
bool same_interface(const tag_nfa_param_etherif_t& a, const tag_nfa_param_etherif_t& b)
{
    return std::wcsncmp(a.name, b.name, NFA_IF_NAME_LENGTH) == 0 && std::memcmp(a.mac, b.mac, sizeof(a.mac)) == 0;
}

// Asks the client's latest system state, not state.current, and looks at entry 0 of the current
// configuration alone. out is written only on success, and a missing state, an empty configuration
// or an unfilled entry gives NFA_E_NO_INFO.
u32 get_current_iface(tag_nfa_param_etherif_t* out)
{
    if (out == nullptr) {
        return NFA_E_PARAM;
    }
    const CmmInfo& state = info();
    if (state.client == nullptr) {
        return NFA_E_NOT_READY;
    }
    const cmm_state* system = cmm_client_get_system_state(state.client);
    const cmm_config* current = system == nullptr ? nullptr : cmm_state_get_current_config(system);
    if (current == nullptr || cmm_config_num_interfaces(current) == 0) {
        return NFA_E_NO_INFO;
    }
    const cmm_interface* first = cmm_config_interface_at_index(current, 0);
    if (first == nullptr || !has_name_and_mac(*first)) {
        return NFA_E_NO_INFO;
    }
    copy_interface(out, *first);
    return 0;
}

// The filled interfaces of the options, packed at the front of a new buffer.
u32 get_iface_list(tag_nfa_param_etherif_list_t* list)
{
    if (list == nullptr) {
        return NFA_E_PARAM;
    }
    CmmInfo& state = info();
    if (state.client == nullptr) {
        return NFA_E_NOT_READY;
    }
    const cmm_options* options = cmm_client_get_system_options(state.client);
    const u16 total = options == nullptr ? 0 : cmm_options_num_interfaces(options);
    if (total == 0) {
        return NFA_E_NO_INFO;
    }
    // CmmInfo owns the buffer: this call ends the life of the list handed out before, and callers
    // must not free it.
    std::free(state.list);
    // Sized for the unfiltered total. With three options of which the second has no MAC, entries 0
    // and 2 land in slots 0 and 1, count is 2 and slot 2 stays zero.
    state.list = static_cast<tag_nfa_param_etherif_t*>(std::calloc(total, sizeof(tag_nfa_param_etherif_t)));
    if (state.list == nullptr) {
        return NFA_E_NO_MEMORY;
    }
    u64 count = 0;
    for (u16 i = 0; i < total; ++i) {
        const cmm_interface* interface = cmm_options_interface_at_index(options, i);
        if (interface != nullptr && has_name_and_mac(*interface)) {
            copy_interface(&state.list[count], *interface);
            ++count;
        }
    }
    // The count can be 0 with a result of 0, when no option was filled; callers must check it
    // before reading list[0].
    list->count = count;
    list->list = state.list;
    return 0;
}

// valid says which of config and lock the service is to take, so a lock request can pass a null
// config. A result of 0 means the request went out, not that the service has carried it out.
u32 send_system_config(u16 valid, cmm_config* config, u32 lock)
{
    cmm_system_config request{valid, config, lock};
    zup_error_t error = cmm_client_set_system_config(info().client, &request);
    if (error != ZUP_ERR_SUCCESS) {
        nfa_debug_printf(stderr, "[CMM   ][ERROR] cmm sending config: %s\n", nfa_debug_zup_to_string(error));
        return nfa_from_zup(error);
    }
    return 0;
}

// Ends in one of two ways: the change was answered, which zeroes pending_id, or the time ran out
// and the requester is told. A change asked for with id 0, as the connection task does, ends the
// watch at its first run without a callback.
u32 proc_watch_set_iface_timeout(nfa_tcb_t* task)
{
    CmmInfo& state = info();
    if (state.pending_id == 0) {
        (void)nfa_task_delete(task);
        return 0;
    }
    if (nfa_clock_elapsed_seconds(state.pending_time) < kChangeTimeoutSeconds) {
        return 2;
    }
    // The timeout callback carries the interface that was asked for, not the current one.
    nfa_debug_printf(stdout, "[CMM   ]callback NFA_CBACK_INF_SET_IF, req_id=0x%04X, TIMEOUT\n", state.pending_id);
    if (nfa_main_callback(&state.pending_iface, sizeof(state.pending_iface), NFA_CBACK_INF_SET_IF, state.pending_id,
                          NFA_ERR_TIMEOUT) != 0) {
        nfa_debug_printf(stdout, "[CMM   ]callback failed\n");
    }
    // The id stays: a change the service makes later is still answered for it.
    (void)nfa_task_delete(task);
    return 0;
}

// Looks the wanted name up in the service's options and sends a configuration holding that one
// interface. The MAC comes from the options, so the one in wanted is not used. The answer arrives
// later through on_state_changed or the watch task.
u32 set_current_iface(const tag_nfa_param_etherif_t* wanted, u16 request_id)
{
    if (wanted == nullptr) {
        return NFA_E_PARAM;
    }
    CmmInfo& state = info();
    if (state.client == nullptr) {
        return NFA_E_NOT_READY;
    }
    // change_pending and locked date from the last state event; either one refuses the request
    // before anything is sent.
    if (state.change_pending) {
        return NFA_E_STATE;
    }
    if (state.locked) {
        return NFA_E_LOCKED;
    }
    const cmm_options* options = cmm_client_get_system_options(state.client);
    if (options == nullptr) {
        return NFA_E_NO_INFO;
    }
    // The service's names have their own length limit. The zeroed array and the copy of one less
    // keep the name terminated.
    wchar_t name[CMM_INTERFACE_NAME_SIZE] = {};
    std::wcsncpy(name, wanted->name, CMM_INTERFACE_NAME_SIZE - 1);
    const cmm_interface* listed = cmm_options_interface_with_name(options, name);
    if (listed == nullptr) {
        return NFA_E_NOT_FOUND;
    }
    cmm_config* temp = cmm_client_get_temp_config(state.client);
    if (mac_is_zero(listed->mac_address) || temp == nullptr) {
        return NFA_E_NO_INFO;
    }
    // The temporary configuration belongs to the client and is used again for each change; without
    // the reset an interface added earlier could go out with the new one.
    cmm_config_reset(temp);
    zup_error_t error = cmm_config_add_interface(temp, options, listed->mac_address);
    if (error != ZUP_ERR_SUCCESS) {
        nfa_debug_printf(stderr, "[CMM   ][ERROR] cmm config add iface: %s\n", nfa_debug_zup_to_string(error));
        return nfa_from_zup(error);
    }
    u32 sent = send_system_config(CMM_SYSTEM_CONFIG_VALID_CONFIG, temp, 0);
    if (klib_failed(sent)) {
        return sent;
    }
    nfa_debug_printf(stdout, "[CMM   ]Request iface change to \"%ls\"\n", wanted->name);
    // Noted only after the request went out, so a failed send leaves the earlier pending data
    // alone and starts no watch.
    state.pending_id = request_id;
    state.pending_iface = *wanted;
    // answer_interface_change compares this address, because the caller may have given the name
    // alone.
    std::memcpy(state.pending_mac, listed->mac_address, sizeof(state.pending_mac));
    state.pending_time = nfa_clock_now();
    (void)nfa_task_create(proc_watch_set_iface_timeout, nullptr, 0x2100, 1, 1, "nfa_cmm_watch");
    return 0;
}

// ---- Connection task ----

struct ConnectWork {
    // 1 while a connect attempt is under way; a timeout puts it back to 0, which makes the next
    // run connect again.
    u32 connecting;
    // Start of the current attempt, meaningful only while connecting is 1.
    zup_utime connect_time;
};

ConnectWork* connect_work(nfa_tcb_t* task)
{
    return static_cast<ConnectWork*>(nfa_task_get_work(task));
}

// Declared ahead because the connection task installs it once a connect was issued.
u32 process_func(orvik_sockets* ready);

// Undoes both registrations made after a connect, so the loop does not go on with the socket of a
// closed connection.
void drop_socket()
{
    nfa_main_set_socket(-1, 0);
    nfa_main_set_socket_process_func(nullptr, 0);
}

// Sets initialized, which opens the public calls and lets on_state_changed react to new
// interfaces. On failure nothing in state is touched.
bool take_current(CmmInfo& state)
{
    tag_nfa_param_etherif_t current{};
    if (klib_failed(get_current_iface(&current))) {
        return false;
    }
    state.current = current;
    state.initialized = 1;
    return true;
}

// Follows the request for a first interface. It waits until no change is running, so an interface
// reported in the middle of one is not taken as current.
u32 proc_init_wait_current_iface(nfa_tcb_t* task)
{
    CmmInfo& state = info();
    if (state.change_pending || !take_current(state)) {
        return 2;
    }
    (void)nfa_task_delete(task);
    return 0;
}

// Needs both the options and the state from the service, since the current interface is read from
// one and the fallback is chosen from the other.
u32 proc_init_wait_system_info(nfa_tcb_t* task)
{
    CmmInfo& state = info();
    if (cmm_client_get_system_options(state.client) == nullptr ||
        cmm_client_get_system_state(state.client) == nullptr) {
        return 2;
    }
    if (take_current(state)) {
        (void)nfa_task_delete(task);
        return 0;
    }
    // No network-audio interface yet: ask for the first the service offers.
    tag_nfa_param_etherif_list_t list{};
    // The order of the tests matters: list[0] is read only after the count is known not to be 0.
    // Id 0 marks a request nobody waits for. On failure the next run tries the whole step again.
    if (klib_failed(get_iface_list(&list)) || list.count == 0 || klib_failed(set_current_iface(&list.list[0], 0))) {
        return 2;
    }
    (void)nfa_task_set_procedure(task, proc_init_wait_current_iface);
    return 0;
}

// Runs repeatedly: the first pass issues the connect, later ones wait for the connected state, and
// a timeout tears the attempt down so that the next pass starts over.
u32 proc_init_wait_connect(nfa_tcb_t* task)
{
    CmmInfo& state = info();
    ConnectWork* work = connect_work(task);
    if (cmm_client_has_active_request(state.client)) {
        return 2;
    }
    if (work->connecting == 0) {
        zup_error_t error = cmm_client_connect(state.client);
        if (error != ZUP_ERR_SUCCESS) {
            nfa_debug_printf(stderr, "[CMM   ][ERROR] cmm_client_connect: %s\n", nfa_debug_zup_to_string(error));
            return 2;
        }
        // The socket is fetched after the connect and handed to the loop with process_func,
        // through which the client makes progress towards the connected state.
        nfa_main_set_socket(cmm_client_get_socket(state.client), 0);
        nfa_main_set_socket_process_func(process_func, 0);
        work->connect_time = nfa_clock_now();
        work->connecting = 1;
        return 2;
    }
    if (cmm_client_get_connection_state(state.client) == CMM_CLIENT_CONNECTION_STATE_CONNECTED) {
        (void)nfa_task_set_procedure(task, proc_init_wait_system_info);
        return 0;
    }
    // Counted in whole seconds: from 10.8 to 16.5 the difference 6 is lowered to 5 and the wait
    // goes on; at 16.9 it is 6 and the attempt is dropped.
    if (nfa_clock_elapsed_seconds(work->connect_time) >= kConnectTimeoutSeconds) {
        nfa_debug_printf(stderr, "[CMM   ][ERROR]retry cmm client connect\n");
        (void)cmm_client_disconnect(state.client);
        drop_socket();
        work->connecting = 0;
    }
    return 2;
}

// Lets the client work only when its socket is readable or its own timer has run out; otherwise it
// returns without calling it.
u32 process_func(orvik_sockets* ready)
{
    NFA_ASSERT(ready);
    CmmInfo& state = info();
    if (state.client == nullptr) {
        return 5;
    }
    const zup_socket_t socket = cmm_client_get_socket(state.client);
    // Validity is tested first because FD_ISSET on a negative descriptor is undefined.
    bool due = zup_socket_is_valid(socket) && FD_ISSET(socket, &ready->read);
    // A zero next_action means that no timer is set. The time must lie strictly before now to be
    // due.
    if (!due && zup_utime_nonzero(&state.next_action)) {
        const zup_utime current = nfa_clock_now();
        due = zup_utime_compare(&state.next_action, &current) < 0;
    }
    if (!due) {
        return 0;
    }
    // The client writes its next timer into next_action, which the following pass reads.
    zup_error_t error = cmm_client_process(state.client, &state.next_action);
    return error == ZUP_ERR_SUCCESS ? 0 : nfa_from_zup(error);
}

// ---- Service events ----

void note_state(CmmInfo& state, const cmm_state* system)
{
    state.system_status = cmm_state_get_system_status(system);
    state.change_pending = state.system_status == CMM_SYSTEM_STATUS_CHANGING;
    // Worked out afresh for each state event, so a released lock is noticed. The loop makes no
    // exception for the engine's own process.
    state.locked = false;
    for (u16 i = 0; i < cmm_state_num_processes(system); ++i) {
        const cmm_process* process = cmm_state_process_at_index(system, i);
        if (process != nullptr && cmm_process_is_locking_configuration(process) != 0) {
            state.locked = true;
        }
    }
}

// With no request pending, the new interface goes out as NFA_CBACK_INF_GET_IF with id 0. With one
// pending, it is sent under that request's id, but only if the new interface is the one asked for.
void answer_interface_change(CmmInfo& state)
{
    u16 kind = NFA_CBACK_INF_GET_IF;
    u16 id = 0;
    // Say request 0x0012 wants "eth1". If the current interface becomes "eth0", nothing is sent
    // and the id stays; once "eth1" is current, the answer carries 0x0012.
    if (state.pending_id != 0) {
        // The request may carry the name alone: its MAC is the one the service listed for it.
        if (std::wcsncmp(state.pending_iface.name, state.current.name, NFA_IF_NAME_LENGTH) != 0 ||
            std::memcmp(state.pending_mac, state.current.mac, sizeof(state.pending_mac)) != 0) {
            return;
        }
        kind = NFA_CBACK_INF_SET_IF;
        id = state.pending_id;
        // Zeroed so that the watch task finds the change answered and ends without reporting a
        // timeout.
        state.pending_id = 0;
    }
    nfa_debug_printf(stdout, "[CMM   ]callback NFA_CBACK_INF_SET_IF, req_id=0x%04X, \"%ls\"\n", id, state.current.name);
    if (nfa_main_callback(&state.current, sizeof(state.current), kind, id, NFA_ERR_NOERR) != 0) {
        nfa_debug_printf(stderr, "[CMM   ][ERROR]callback failed\n");
    }
}

void on_state_changed(CmmInfo& state)
{
    const cmm_state* system = cmm_client_get_system_state(state.client);
    if (system == nullptr) {
        return;
    }
    // Comes before the early return below because the connection task reads change_pending while
    // initialized is still 0.
    note_state(state, system);
    tag_nfa_param_etherif_t current{};
    if (state.initialized == 0 || klib_failed(get_current_iface(&current)) || same_interface(current, state.current)) {
        return;
    }
    // Stored before the answer, which takes both its comparison and its payload from
    // state.current.
    state.current = current;
    if (state.system_status == CMM_SYSTEM_STATUS_READY) {
        answer_interface_change(state);
    }
    (void)nfa_conmon_restart();
    (void)nfa_main_create_initialized_check_task(0);
}

// One event can carry several flags, so each is tested on its own; a null event counts as no
// change. The state is handled before the prints.
void cmm_cb_event(cmm_client* client, const cmm_client_event_info_t* event)
{
    NFA_ASSERT(client);
    const u32 flags = event == nullptr ? 0 : event->changes;
    nfa_debug_printf(stdout, "[CMM   ]Got an event, flags=0x%08x\n", flags);
    CmmInfo& state = info();
    if ((flags & CMM_CLIENT_CHANGE_STATE) != 0) {
        on_state_changed(state);
    }
    if ((flags & CMM_CLIENT_CHANGE_CONNECTION_STATE) != 0) {
        print_connection(client);
    }
    if ((flags & CMM_CLIENT_CHANGE_OPTIONS) != 0) {
        nfa_debug_printf(stdout, "[CMM   ]Options have changed, now:\n");
        print_options(client);
    }
    if ((flags & CMM_CLIENT_CHANGE_STATE) != 0) {
        nfa_debug_printf(stdout, "[CMM   ]State has changed, now:\n");
        print_state(client);
    }
    if ((flags & CMM_CLIENT_CHANGE_LOCKING) != 0) {
        const cmm_process* own = cmm_client_get_process(client);
        nfa_debug_printf(stdout, "[CMM   ]Process has changed, now:\n");
        if (own != nullptr) {
            nfa_debug_printf(stdout, "[CMM   ]  %s: %d (%s)\n", own->name, static_cast<int>(own->id),
                             own->locking_configuration != 0 ? "true" : "false");
        }
    }
    if ((flags & CMM_CLIENT_CHANGE_REQUEST_COMPLETED) != 0) {
        nfa_debug_printf(stdout, "[CMM   ]Request completed\n");
    }
}

} // namespace

namespace nfa_cmm_detail {

// The single instance, built at first use and shared with the prints. It has no lock, so it must
// stay on the engine thread.
CmmInfo& info()
{
    static CmmInfo instance;
    return instance;
}

} // namespace nfa_cmm_detail

// The process locale is not set here: setlocale is not safe while other threads run, and the
// program (QApplication) sets it from the environment before any thread starts.
u32 nfa_cmm_setup(zup_env* env)
{
    NFA_ASSERT(env);
    CmmInfo& state = info();
    state.client = cmm_client_new(env);
    if (state.client == nullptr) {
        return NFA_E_NO_INFO;
    }
    // The client is already stored in state, so nfa_cmm_clean releases it even if this step fails.
    zup_error_t error = cmm_client_init(state.client, "zav");
    if (error != ZUP_ERR_SUCCESS) {
        return nfa_from_zup(error);
    }
    // Set before nfa_cmm_start connects, so the first events already reach the engine.
    cmm_client_set_event_cb(state.client, cmm_cb_event);
    return 0;
}

// Returns as soon as the task exists; the connection comes later, and nfa_cmm_is_initialized tells
// when an interface is known.
u32 nfa_cmm_start()
{
    if (info().client == nullptr) {
        nfa_debug_printf(stderr, "[CMM   ][ERROR]start cmm_client initalize failed\n");
        return NFA_E_NOT_READY;
    }
    nfa_tcb_t* task = nfa_task_create(proc_init_wait_connect, nullptr, 0x2000, 1, 1, "nfa_cmm_init");
    if (task == nullptr) {
        return NFA_E_NO_MEMORY;
    }
    // The task has no constructor, and its first procedure reads connecting, so the work memory
    // must be zeroed here.
    std::memset(connect_work(task), 0, sizeof(ConnectWork));
    return 0;
}

// Disconnects before the client is deleted. The reset at the end clears the pointers, so a second
// call finds nothing to release.
u32 nfa_cmm_clean()
{
    CmmInfo& state = info();
    if (state.client != nullptr) {
        (void)cmm_client_disconnect(state.client);
        cmm_client_terminate(state.client);
        cmm_client_delete(state.client);
    }
    std::free(state.list);
    state = CmmInfo{};
    return 0;
}

// Stays 1 after a lost connection; only nfa_cmm_clean takes it back to 0.
int nfa_cmm_is_initialized()
{
    return static_cast<int>(info().initialized);
}

// The null test comes first, so without a client the answer is false and the client is not asked.
bool nfa_cmm_is_busy()
{
    const CmmInfo& state = info();
    return state.client != nullptr && (state.change_pending || cmm_client_has_active_request(state.client) != 0);
}

// The list stays valid until the list is built again or nfa_cmm_clean runs.
u32 nfa_cmm_get_iface_list(tag_nfa_param_etherif_list_t* list)
{
    if (list == nullptr) {
        return NFA_E_PARAM;
    }
    if (info().initialized == 0) {
        return NFA_E_NOT_READY;
    }
    return get_iface_list(list);
}

u32 nfa_cmm_get_current_iface(tag_nfa_param_etherif_t* out)
{
    if (out == nullptr) {
        return NFA_E_PARAM;
    }
    if (info().initialized == 0) {
        return NFA_E_NOT_READY;
    }
    return get_current_iface(out);
}

// A result of 0 means the request was sent; the outcome comes as a callback with request_id. Use
// an id other than 0, since 0 stands for no request.
u32 nfa_cmm_set_iface(const tag_nfa_param_etherif_t* interface_info, u16 request_id)
{
    if (interface_info == nullptr) {
        return NFA_E_PARAM;
    }
    if (info().initialized == 0) {
        return NFA_E_NOT_READY;
    }
    tag_nfa_param_etherif_t current{};
    u32 result = get_current_iface(&current);
    if (klib_failed(result)) {
        return result;
    }
    // The name alone decides: asking for the current name gives NFA_E_VALUE whatever MAC was
    // passed.
    if (std::wcsncmp(current.name, interface_info->name, NFA_IF_NAME_LENGTH) == 0) {
        return NFA_E_VALUE;
    }
    return set_current_iface(interface_info, request_id);
}

// Compares the wish with the engine's own process entry, not with state.locked, which covers other
// processes as well.
u32 nfa_cmm_lock_iface(u32 lock)
{
    CmmInfo& state = info();
    if (state.client == nullptr || state.initialized == 0) {
        return NFA_E_NOT_READY;
    }
    if (state.change_pending) {
        return NFA_E_STATE;
    }
    const cmm_process* own = cmm_client_get_process(state.client);
    if (own == nullptr) {
        return NFA_E_NO_INFO;
    }
    // Both sides become bool before the comparison, so any non-zero lock means lock.
    if ((cmm_process_is_locking_configuration(own) != 0) == (lock != 0)) {
        return 1;
    }
    u32 sent = send_system_config(CMM_SYSTEM_CONFIG_VALID_LOCK, nullptr, lock != 0 ? 1 : 0);
    if (klib_failed(sent)) {
        return sent;
    }
    nfa_debug_printf(stdout, "[CMM   ]Request iface %s\n", lock != 0 ? "LOCK" : "UNLOCK");
    return 0;
}
