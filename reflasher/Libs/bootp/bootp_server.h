#pragma once
// The BOOTP server's run: adds the alias address to the served interface, gives the selected
// devices their addresses one at a time in table order, keeps answering each (always with its one
// address) until its TFTP fetch begins, and removes the alias again at the stop.
// A device has BOOTP_DEVICE_TIMEOUT_S from the moment it is served to begin its fetch: one that
// has not (it never takes an answer: no broadcast flag, gone silent, never fetching) is given up,
// its serving ends as failed (done RFL_DONE_FAILED, a "Timed out" text), and the next device is
// served, so that no device can hold up the others or keep the run from ending. A device whose
// requests fail is given up the same way. The time is the SDK clock (zup_clock_get).
// Plain select() waits, no SDK environment. Reports through a callback:
//   kind 1 an error (the run then waits for the stop request), 2 serving, 6 the table changed
//   (a device's status text, address or end was written with something new).
//
// State word (one per process, initial 4): 0 starting, 1 failed (waiting for the stop), 2
// serving, 3 stop requested, 4 ended. Only bootp_server_stop writes 3 from outside; the run sees
// it within 2 s while serving and within 1 s while idle or failed. One run at a time.
#include "Shared/UpgradeEnv.h"

#include <cstdint>

#define BOOTP_STATUS_TEXT_SIZE 1024
#define BOOTP_DEVICE_TIMEOUT_S 60

enum : int32_t {
    BOOTP_STATUS_KIND_ERROR = 1,
    BOOTP_STATUS_KIND_RUNNING = 2,
    BOOTP_STATUS_KIND_TABLE_CHANGED = 6,
};

enum : int32_t {
    BOOTP_STATE_STARTING = 0,
    BOOTP_STATE_FAILED = 1,
    BOOTP_STATE_RUNNING = 2,
    BOOTP_STATE_STOP = 3,
    BOOTP_STATE_ENDED = 4,
};

struct bootp_status_detail {
    int32_t kind;
    char text[BOOTP_STATUS_TEXT_SIZE];
};

typedef void (*bootp_status_callback)(void* user, const bootp_status_detail* detail);

struct bootp_callback_record {
    bootp_status_callback callback;
    void* user;
};

[[nodiscard]] int bootp_server_main(bootp_status_callback callback, void* user, bootp_env_s* env, device_set_s* devices,
                                    const char* interface_name);
[[nodiscard]] int bootp_server_stop();
// Before a run that starts after the previous one ended: drops a stop request no run saw.
void bootp_server_reset();
int32_t bootp_server_get_state();
// The time a device has to begin its fetch, from the next run on; 0 restores BOOTP_DEVICE_TIMEOUT_S.
void bootp_server_set_device_timeout_ms(long milliseconds);
// Logs the text and hands it to the callback, if any.
void bootp_server_update_status(const bootp_callback_record* record, int32_t kind, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
