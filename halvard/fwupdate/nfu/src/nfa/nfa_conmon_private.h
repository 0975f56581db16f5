#pragma once
// The state the control-and-monitoring part shares between its files (engine thread only).
#include "conmonclient/conmon_client.h"
#include "fwupdate/nfu/src/nfa/nfa_clock.h"
#include "fwupdate/nfu/src/nfa/nfa_conmon.h"
#include "fwupdate/nfu/src/nfa/nfa_device.h"
#include "fwupdate/nfu/src/nfa/nfa_task.h"
#include "socket/zup_time.h"

#include <vector>

namespace nfa_conmon_detail {

typedef conmon_client_request_handle* PendingSlot;

struct Context {
    conmon_client* client = nullptr;
    u32 sockets_changed = 0;
    u32 networks_changed = 0;
    u32 device_name_changed = 0;
    u32 subscriptions_changed = 0;
    zup_utime next_action{0, 0};
    u32 initialized = 0;
    nfa_tcb_t* init_task = nullptr;
    nfa_tcb_t* watch_task = nullptr;
    std::vector<nfa_tcb_t*> queries;   // the query tasks in progress, in creation order
    std::vector<PendingSlot*> pending; // the pending-request slot of every live init or query task
    char device_name[NFA_DEVICE_NAME_SIZE] = {};
    u32 local_ready = 0;
    bool hooks_set = false; // the client's hooks are in slot 1 of the engine loop
};

Context& context();

// The work of a query task. The module is named, not pointed at: a device-list request may free
// the records while a query still runs, and a name that is no longer in the table stops the query.
struct QueryWork {
    char device_name[NFA_DEVICE_NAME_SIZE + 1];
    u32 state;
    PendingSlot pending;
    zup_utime sent;
    zup_utime created;
    u16 request_id;
};
static_assert(sizeof(QueryWork) <= NFA_TASK_WORK_SIZE, "query work fits the task");

QueryWork* query_work(nfa_tcb_t* task);

void remove_pending(PendingSlot* slot);
// Sets the slot that holds this handle to NULL; false when no slot holds it.
bool complete_pending(conmon_client_request_handle* handle);

// Request completion of every request sent here.
void cb_complete_request(conmon_client* client, conmon_client_request_handle* handle, zup_error_t result);
void cb_control(conmon_client* client, const conmon_message_head* head, const uint8_t* body);
void cb_monitoring(conmon_client* client, conmon_channel_type channel_type, uint16_t direction,
                   const conmon_message_head* head, const uint8_t* body);
void cb_monitoring_local(conmon_client* client, conmon_channel_type channel_type, uint16_t direction,
                         const conmon_message_head* head, const uint8_t* body);

// Sends a query or an empty control of that type to the module (local-channel types go as
// monitoring messages); an error is logged only.
void send_query_message(conmon_client* client, const char* device_name, u16 type, PendingSlot* pending);

// The time-out of every control message the engine sends.
const zup_utime kControlTimeout{1, 500000};

// An upgrade status (0x70) of a module in the table.
void on_upgrade_status(nfa_device_t* device, const conmon_message_head* head, const uint8_t* body);

// Creates the watch-device task; false when it cannot be made.
bool create_watch_task();

} // namespace nfa_conmon_detail
