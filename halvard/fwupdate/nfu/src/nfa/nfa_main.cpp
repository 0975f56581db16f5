#include "fwupdate/nfu/src/nfa/nfa_main.h"

#include "OSWRAP/oswrap.h"
#include "env/zup_env.h"
#include "fwupdate/nfu/src/nfa/nfa_browse.h"
#include "fwupdate/nfu/src/nfa/nfa_cmm.h"
#include "fwupdate/nfu/src/nfa/nfa_conmon.h"
#include "fwupdate/nfu/src/nfa/nfa_debug.h"
#include "fwupdate/nfu/src/nfa/nfa_device.h"
#include "fwupdate/nfu/src/nfa/nfa_holder.h"
#include "fwupdate/nfu/src/nfa/nfa_task.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <sys/select.h>

namespace {

std::atomic<NFA_CALLBACK> m_callback_func{nullptr};
std::atomic<u16> m_cb_request_id{0};
std::atomic<bool> m_running{false};
std::atomic<u16> m_last_request_id{0};
OSWRAP_ID m_hMyTskId = 0;
zup_env* m_zup_env = nullptr;

// Socket tables: engine thread only.
NFA_SOCKETS_FUNC m_sockets_func_tbl[NFA_MAIN_SOCKET_SLOTS] = {};
NFA_PROCESS_FUNC m_process_func_tbl[NFA_MAIN_SOCKET_SLOTS] = {};
int m_socket_tbl[1] = {-1};
NFA_SOCKET_PROCESS_FUNC m_socket_proc_func_tbl[1] = {};
bool m_sockets_update_needed = true;

// Start and stop are serialised; the engine thread never takes this lock.
std::mutex m_lifecycle;
// Guards the running flag against the task list's life: a request queues a task only while the
// engine runs, and the list is cleaned only after the flag fell. Held briefly, never while
// waiting for the thread, so a callback on the engine thread may make requests.
std::mutex m_request_gate;

const u32 kSelectTimeoutUs = 20000;

void set_running(bool running)
{
    std::lock_guard<std::mutex> hold(m_request_gate);
    m_running.store(running);
}

void clear_socket_tables()
{
    for (int slot = 0; slot < NFA_MAIN_SOCKET_SLOTS; ++slot) {
        m_sockets_func_tbl[slot] = nullptr;
        m_process_func_tbl[slot] = nullptr;
    }
    m_socket_tbl[0] = -1;
    m_socket_proc_func_tbl[0] = nullptr;
    m_sockets_update_needed = true;
}

u32 proc_check_initialized(nfa_tcb_t* task)
{
    if (nfa_cmm_is_initialized() == 0 || nfa_conmon_is_initialized() == 0) {
        return 2;
    }
    tag_nfa_param_etherif_t current{};
    if (klib_failed(nfa_cmm_get_current_iface(&current))) {
        return 2;
    }
    u16 id = 0;
    std::memcpy(&id, nfa_task_get_work(task), sizeof(id));
    nfa_debug_printf(stdout, "[MAIN  ]callback NFA_CBACK_INF_INIT, req_id=0x%04X, IF='%ls'\n", id, current.name);
    if (nfa_main_callback(current.name, sizeof(current.name), NFA_CBACK_INF_INIT, id, NFA_ERR_NOERR) != 0) {
        nfa_debug_printf(stderr, "[MAIN  ][ERROR]callback failed\n");
    }
    (void)nfa_task_delete(task);
    return 0;
}

u32 set_up_engine()
{
    (void)nfa_device_system_setup();
    zup_error_t envResult = zup_env_setup(&m_zup_env);
    if (envResult != ZUP_ERR_SUCCESS) {
        m_zup_env = nullptr;
        return nfa_from_zup(envResult);
    }
    u32 result = nfa_browse_setup(m_zup_env);
    if (!klib_failed(result)) {
        result = nfa_conmon_setup(m_zup_env);
    }
    if (!klib_failed(result)) {
        result = nfa_cmm_setup(m_zup_env);
    }
    if (!klib_failed(result)) {
        result = nfa_conmon_start();
    }
    if (!klib_failed(result)) {
        result = nfa_cmm_start();
    }
    if (!klib_failed(result)) {
        result = nfa_main_create_initialized_check_task(m_cb_request_id.load());
    }
    return result;
}

// Rebuilds the socket set when a part changed its sockets; false when a part failed.
bool rebuild_sockets(orvik_sockets& sockets)
{
    if (!m_sockets_update_needed) {
        return true;
    }
    orvik_sockets_clear(&sockets);
    for (int slot = 0; slot < NFA_MAIN_SOCKET_SLOTS; ++slot) {
        if (m_sockets_func_tbl[slot] != nullptr && klib_failed(m_sockets_func_tbl[slot](&sockets))) {
            return false;
        }
    }
    if (m_socket_tbl[0] != -1) {
        orvik_sockets_add_read(&sockets, m_socket_tbl[0]);
    }
    m_sockets_update_needed = false;
    return true;
}

// One wait and the processing after it; false ends the loop.
bool wait_and_process(const orvik_sockets& sockets)
{
    orvik_sockets ready = sockets;
    // With no socket the pass still waits: an engine without clients must not spin a core.
    timeval timeout{0, kSelectTimeoutUs};
    int selected = select(ready.limit, &ready.read, nullptr, nullptr, &timeout);
    if (selected < 0) {
        zup_error_t error = zup_error_from_system_error(errno);
        if (error == ZUP_ERR_INTERRUPTED) {
            return true;
        }
        nfa_debug_printf(stderr, "[MAIN  ][ERROR]select(): %s\n", nfa_debug_zup_to_string(error));
        return false;
    }
    for (int slot = 0; slot < NFA_MAIN_SOCKET_SLOTS; ++slot) {
        if (m_process_func_tbl[slot] != nullptr && klib_failed(m_process_func_tbl[slot](&ready, selected))) {
            return true;
        }
    }
    if (m_socket_tbl[0] != -1 && m_socket_proc_func_tbl[0] != nullptr) {
        (void)m_socket_proc_func_tbl[0](&ready);
    }
    return true;
}

void thread_nfa_main(void* argument)
{
    if (argument == nullptr) {
        nfa_debug_printf(stdout, "Option:: NONE\n");
    }
    clear_socket_tables();
    if (klib_failed(set_up_engine())) {
        set_running(false);
    }
    orvik_sockets sockets{};
    orvik_sockets_clear(&sockets);
    while (m_running.load()) {
        (void)nfa_task_run();
        if (!rebuild_sockets(sockets) || !wait_and_process(sockets)) {
            break;
        }
    }
    set_running(false);
    (void)nfa_cmm_clean();
    (void)nfa_conmon_clean();
    (void)nfa_browse_clean();
    if (m_zup_env != nullptr) {
        zup_env_release(m_zup_env);
        m_zup_env = nullptr;
    }
    (void)nfa_device_system_clean();
    clear_socket_tables();
    m_callback_func.store(nullptr);
    m_cb_request_id.store(0);
    oswrap_ExtTsk();
}

// Waits until the engine thread has ended and frees its task; the task list and the settings
// go with it. Both results of the task layer, ORed (0 when both succeeded).
u32 finish_engine_thread()
{
    // The thread leaves by itself once the running flag is off, perhaps before it is asked: a
    // task that has left is not asked (it would never answer); one in a long pass is waited for.
    const OSWRAP_ER terminated = oswrap_endTask(m_hMyTskId);
    OSWRAP_ER deleted = OSWRAP_E_OK;
    do {
        // A thread that stopped by itself may still be on its way out of its last call.
        deleted = oswrap_DelTsk(m_hMyTskId);
        if (deleted == OSWRAP_E_STATE) {
            (void)oswrap_yield();
        }
    } while (deleted == OSWRAP_E_STATE);
    if (deleted == OSWRAP_E_OK) {
        m_hMyTskId = 0;
    }
    {
        std::lock_guard<std::mutex> hold(m_request_gate);
        (void)nfa_task_exit();
        (void)nfa_holder_clean();
    }
    return terminated | deleted;
}

} // namespace

bool nfa_main_is_running()
{
    return m_running.load();
}

u16 nfa_main_make_request_id()
{
    u16 last = m_last_request_id.load();
    u16 next = 0;
    do {
        next = static_cast<u16>(last == 0xFFFF ? 1 : last + 1);
    } while (!m_last_request_id.compare_exchange_weak(last, next));
    return next;
}

u32 nfa_main_init(NFA_CALLBACK callback, u16 request_id)
{
    std::lock_guard<std::mutex> lifecycle(m_lifecycle);
    if (m_callback_func.load() != nullptr || m_cb_request_id.load() != 0 || m_running.load()) {
        return NFA_E_STATE;
    }
    if (m_hMyTskId != 0) {
        // The thread of an earlier start stopped by itself (a failed set-up): free it first.
        (void)finish_engine_thread();
    }
    if (!nfa_main_conmon_manager_runs()) {
        return NFA_E_CONMON_ABSENT;
    }
    u32 result = nfa_task_init();
    if (!klib_failed(result)) {
        result = nfa_holder_setup();
        if (klib_failed(result)) {
            (void)nfa_task_exit();
        }
    }
    if (klib_failed(result)) {
        return result;
    }
    if (callback != nullptr) {
        m_callback_func.store(callback);
    }
    m_cb_request_id.store(request_id);
    NFA_ASSERT(m_running.load() == false);
    set_running(true);
    T_OSWRAP_CTSK creTskTbl{0, 0, thread_nfa_main, NFA_MAIN_TASK_PRIORITY, NFA_MAIN_TASK_STACK_SIZE, nullptr, "nfa"};
    OSWRAP_ID id = 0;
    OSWRAP_ER created = oswrap_AcreTsk(&id, &creTskTbl);
    OSWRAP_ER started = created == OSWRAP_E_OK ? oswrap_StaTsk(id, nullptr) : created;
    if (started == OSWRAP_E_OK) {
        m_hMyTskId = id;
        return 0;
    }
    // No thread: undo the registration, so that nothing waits for an INIT that cannot come.
    if (created == OSWRAP_E_OK) {
        (void)oswrap_DelTsk(id);
    }
    set_running(false);
    m_callback_func.store(nullptr);
    m_cb_request_id.store(0);
    {
        std::lock_guard<std::mutex> hold(m_request_gate);
        (void)nfa_task_exit();
        (void)nfa_holder_clean();
    }
    return KLIB_E_FAIL;
}

u32 nfa_main_exit()
{
    std::lock_guard<std::mutex> lifecycle(m_lifecycle);
    set_running(false);
    if (m_hMyTskId == 0) {
        return 0;
    }
    u32 combined = finish_engine_thread() & 0x7FFFFFFFu;
    switch (combined) {
    case 0:
        return 0;
    case 7:
    case 8:
        return 19;
    case 0x13:
        nfa_debug_printf(stderr, "[MAIN  ][ERROR]Terminating the OS thread failed, errorcode=\n");
        return 21;
    default:
        return 22;
    }
}

u32 nfa_main_callback(const void* payload, size_t length, u16 kind, u16 request_id, NFA_ERR result)
{
    if (payload == nullptr) {
        return NFA_E_PARAM;
    }
    if (length == 0 || length > NFA_CALLBACK_PAYLOAD_SIZE || kind > NFA_CBACK_INF_MAX) {
        return NFA_E_VALUE;
    }
    NFA_CALLBACK callback = m_callback_func.load();
    if (callback == nullptr) {
        return NFA_E_NOT_READY;
    }
    tag_nfa_api_param_t record;
    std::memset(&record, 0, sizeof(record));
    record.kind = kind;
    record.request_id = request_id;
    std::memcpy(record.payload, payload, length);
    callback(result, &record);
    return 0;
}

void nfa_main_set_sockets_func(NFA_SOCKETS_FUNC function, int slot)
{
    NFA_ASSERT(slot >= 0 && slot < NFA_MAIN_SOCKET_SLOTS);
    m_sockets_func_tbl[slot] = function;
    m_sockets_update_needed = true;
}

void nfa_main_set_process_func(NFA_PROCESS_FUNC function, int slot)
{
    NFA_ASSERT(slot >= 0 && slot < NFA_MAIN_SOCKET_SLOTS);
    m_process_func_tbl[slot] = function;
}

void nfa_main_set_socket(int socket, int slot)
{
    NFA_ASSERT(slot == 0);
    m_socket_tbl[slot] = socket;
    m_sockets_update_needed = true;
}

void nfa_main_set_socket_process_func(NFA_SOCKET_PROCESS_FUNC function, int slot)
{
    NFA_ASSERT(slot == 0);
    m_socket_proc_func_tbl[slot] = function;
}

u32 nfa_main_queue_request(NFA_TASK_PROC procedure, const char* name, const void* work, size_t length)
{
    std::lock_guard<std::mutex> hold(m_request_gate);
    if (!m_running.load()) {
        return NFA_E_NOT_READY;
    }
    nfa_tcb_t* task = nfa_task_safe_create(procedure, nullptr, 0x5000, 1, 2, name, work, length);
    return task == nullptr ? NFA_E_NO_MEMORY : 0;
}

u32 nfa_main_create_initialized_check_task(u16 request_id)
{
    nfa_tcb_t* task = nfa_task_create(proc_check_initialized, nullptr, 0x1000, 1, 1, "nfa_main_check_initialized");
    if (task == nullptr) {
        return NFA_E_NO_MEMORY;
    }
    std::memcpy(nfa_task_get_work(task), &request_id, sizeof(request_id));
    return 0;
}
