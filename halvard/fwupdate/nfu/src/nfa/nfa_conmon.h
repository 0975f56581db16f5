#pragma once
// The engine's link to the host's control-and-monitoring service: one client
// ("nfa_conmon_client", at most 24 requests) that connects, registers for control messages and the
// status, broadcast and local channels and subscribes to the status channel of every device (the
// init task), then queries each module handed to nfa_conmon_query for its versions, interfaces and
// manufacturer versions (one query task per module, resent every 3 s, retried from the start
// after 11 s up to four times) and reports it with NFA_CBACK_INF_DEVICE. Engine thread only; the
// client's sockets are slot 1 of the engine loop's tables. Internal results (nfa_debug.h).
#include "KLIB/ktypes.h"
#include "common/orvik_id.h"
#include "env/zup_env.h"
#include "fwupdate/nfu/src/nfa/nfa_api.h"
#include "socket/zup_time.h"

// 0x80000000 | (e + 23) when the client cannot be made.
[[nodiscard]] u32 nfa_conmon_setup(zup_env* env);
// Begins the init machine afresh (also after a change of the network-audio interface): 0x80000004
// without a client, 0x8000000B when its tasks cannot be made.
[[nodiscard]] u32 nfa_conmon_start();
[[nodiscard]] u32 nfa_conmon_restart();
u32 nfa_conmon_clean();
int nfa_conmon_is_initialized();
// Queries the module of that name (request id 0: the engine's own query): 0x80000005 for NULL,
// 0x8000000D for an unknown module, 0x8000000B when no task can be made.
[[nodiscard]] u32 nfa_conmon_query(const char* device_name, u16 request_id);
[[nodiscard]] u32 nfa_conmon_stop_query_all();
// 1 when the engine is initialised and the id is the client's own.
int nfa_conmon_is_local(const orvik_instance_id* id);
// The interface indexes of the client's networks (at most 2): 0x80000005, 0x80000004 before the
// init machine has finished, 0x80000017 without network information.
[[nodiscard]] u32 nfa_conmon_get_interface_indexes(s16* count, s32 indexes[2]);
// The engine thread blocks for 5 s after a refused connect and 2 s after a refused registration.
// Tests that run the engine without the service may shorten that wait; set before nfa_init, and
// NULL gives back the system's sleep. Returns the function it replaces.
typedef void (*NFA_CONMON_SLEEP_FUNC)(unsigned seconds);
NFA_CONMON_SLEEP_FUNC nfa_conmon_set_backoff_sleep(NFA_CONMON_SLEEP_FUNC function);

// The text of a vendor message type, "unknown" for a type not in the table.
const char* nfa_conmon_type_name(u16 type);

// Flash: sends the ready module (state 2) the flash request naming the TFTP server and the .ovk
// file (upgrade control v3 for upgrade version 0x0300, else the 80-byte legacy form), locks the
// network-audio interface and answers with START_UPDATE once the module reports its first upgrade
// status, or with NFA_ERR_TIMEOUT after 10 s. An upgrade that then makes no progress for 60 s (no
// upgrade status, no block of the file served; the module or the service gone) ends with
// UPDATE_STATUS state 2 and NFA_ERR_TIMEOUT, and the interface is unlocked when no other module
// updates. 0x80000005 NULL, 0x8000000D unknown, 0x80000008 not ready, 0x80000007 a file name that
// is empty or too long for the request (never sent cut), 0x8000000B no task, 0x80000000 | (e + 23)
// an SDK error.
[[nodiscard]] u32 nfa_conmon_start_update(const char* device_name, u16 request_id);
// Ends the flash of a module that the user gave up (state 3 or 4) at once: the module is ready
// again, its update reads as failed with NFA_ERR_TIMEOUT, and the interface is unlocked when no
// other module updates. Nothing is sent to the module. 0x80000005 NULL, 0x8000000D unknown,
// 0x80000008 no flash under way.
[[nodiscard]] u32 nfa_conmon_give_up_update(const char* device_name);
[[nodiscard]] u32 nfa_conmon_get_update_status(const char* device_name, tag_nfa_param_update_status_t* status,
                                               s16* result);
// The system reset (mode 0 or 1) of a ready module, which is queried again once it talks.
[[nodiscard]] u32 nfa_conmon_reboot(const char* device_name, u16 mode, u16 request_id);
// The SDK clock time of the last block the file server reported (nfa_note_file_served); zero
// before any.
zup_utime nfa_conmon_last_file_served();
// A module's last upgrade error as an engine result: 0 -> 0, the known upgrade codes -> 0xC000 |
// error, anything else NFA_ERR_OAPI_UNKNOWN.
NFA_ERR nfa_conmon_upgrade_error_to_result(u16 last_error);
