#pragma once
// The engine thread ("nfa"): it holds the SDK environment and every SDK client of the engine and
// runs them, with the task list, from one select() with a 20 ms time-out. Slot 0 of the socket
// tables belongs to the browse, slot 1 to the control-and-monitoring client; the one extra
// socket belongs to the conmon manager client.
//
// The task list and the settings holder are made before the thread starts and cleaned after it
// has ended, so requests and settings that arrive right after nfa_init are kept.
#include "KLIB/ktypes.h"
#include "common/orvik_sockets.h"
#include "fwupdate/nfu/src/nfa/nfa_api.h"

#include <cstddef>

typedef u32 (*NFA_SOCKETS_FUNC)(orvik_sockets* sockets);
typedef u32 (*NFA_PROCESS_FUNC)(orvik_sockets* ready, int select_result);
typedef u32 (*NFA_SOCKET_PROCESS_FUNC)(orvik_sockets* ready);

const int NFA_MAIN_SOCKET_SLOTS = 2;
const u32 NFA_MAIN_TASK_PRIORITY = 12;
const u32 NFA_MAIN_TASK_STACK_SIZE = 16000;

// 0x80000008 while the engine runs, 0x80000011 without the host's conmon manager service.
[[nodiscard]] u32 nfa_main_init(NFA_CALLBACK callback, u16 request_id);
// Stops the engine thread and returns once it has ended.
[[nodiscard]] u32 nfa_main_exit();
bool nfa_main_is_running();
// The next request id: the last plus one, 1 after 0xFFFF, never 0.
u16 nfa_main_make_request_id();

// Delivers one callback: 0x80000005 for NULL payload, 0x80000006 for a length of 0 or above 1384
// or a kind above 9, 0x80000004 without a callback.
[[nodiscard]] u32 nfa_main_callback(const void* payload, size_t length, u16 kind, u16 request_id, NFA_ERR result);

void nfa_main_set_sockets_func(NFA_SOCKETS_FUNC function, int slot);
void nfa_main_set_process_func(NFA_PROCESS_FUNC function, int slot);
void nfa_main_set_socket(int socket, int slot);
void nfa_main_set_socket_process_func(NFA_SOCKET_PROCESS_FUNC function, int slot);

// Queues a request task (priority 0x5000, user id 1, attribute 2) with its work data, only while
// the engine runs: 0, 0x80000004 when it does not run, 0x8000000B when no task can be made.
[[nodiscard]] u32 nfa_main_queue_request(u32 (*procedure)(struct nfa_tcb_t*), const char* name, const void* work,
                                         size_t length);

// The task that raises the INIT callback once the conmon manager and control-and-monitoring
// parts are ready; 0x8000000B when it cannot be made.
[[nodiscard]] u32 nfa_main_create_initialized_check_task(u16 request_id);

// Whether a process named "conmon_cmm" runs: a line of <root>/<pid>/comm equal to it.
bool nfa_main_conmon_manager_runs();
// Where the process list is read ("/proc", or a test's folder of the same shape; NULL: "/proc").
void nfa_main_set_proc_root(const char* root);
