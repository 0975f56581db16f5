#pragma once
// The state of the engine's conmon manager part, shared by its files (engine thread only).
#include "cmm/cmm_client.h"
#include "fwupdate/nfu/src/nfa/nfa_api.h"
#include "socket/zup_time.h"

namespace nfa_cmm_detail {

struct CmmInfo {
    cmm_client* client = nullptr;
    zup_utime next_action{0, 0};
    u16 system_status = 0;
    bool change_pending = false; // the service is making a configuration change
    bool locked = false;         // some process holds the configuration lock
    u32 initialized = 0;
    tag_nfa_param_etherif_t current{};
    u16 pending_id = 0; // the request id of the change asked for (0: none)
    tag_nfa_param_etherif_t pending_iface{};
    u8 pending_mac[6] = {};
    zup_utime pending_time{0, 0};
    tag_nfa_param_etherif_t* list = nullptr; // the interface list handed out last
};

CmmInfo& info();

void print_connection(const cmm_client* client);
void print_options(const cmm_client* client);
void print_state(const cmm_client* client);

} // namespace nfa_cmm_detail
