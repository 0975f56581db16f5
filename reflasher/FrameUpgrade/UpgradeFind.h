#pragma once
// The device finder: one find on the calling thread. It browses DNS-SD on one interface for
// control-and-monitoring devices (update mode) or safe-mode devices (restore mode), asks every
// device found, through a control-and-monitoring client "upgrade_tool" of its own, for its
// versions, manufacturer versions, interfaces and lock (each query resent up to three times),
// writes the answers into the shared device set and reports every changed record. It ends when
// stopped or 40 s (SDK clock) after it began listening.
//
// Module-wide state: one find at a time per process. The caller of a new find waits until the
// previous one has returned.
#include "Shared/UpgradeEnv.h"

#include <cstdint>

#define RFL_ID_FIND_STATUS   100000
#define RFL_FIND_CLIENT_NAME "upgrade_tool"

enum : uint32_t {
    FIND_STATE_NONE = 0,
    FIND_STATE_LISTENING = 1, // also: a device record changed
    FIND_STATE_STOPPING = 2,  // stop requested or time up
    FIND_STATE_FINISHED = 3,  // reported once, at the end
};

struct find_status_detail_t {
    uint32_t state;
    char message[256]; // empty, or the error that ended the find
};

// Runs on the finder's thread; context as given to upgrade_be_find_devices.
typedef void (*find_status_fn)(void* context, const find_status_detail_t* status);

// The whole find. Returns when it has ended (after its FINISHED report).
void upgrade_be_find_devices(void* context, find_status_fn report, device_set_s* set, tftp_env_t* tftp, int browse_mode,
                             uint32_t interface_index);
// After a find has ended: how many devices it heard only with malformed answers, which it refused
// (they have no record in the set).
uint32_t upgrade_be_find_refused_devices();
// Any thread: the find leaves its loop at the next check (at most 1 s later).
void upgrade_be_find_stop();
// Before a new find starts (no find running): forget an earlier stop request.
void upgrade_be_find_clear_stop();
