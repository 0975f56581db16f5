#pragma once
// One device's upgrade state machine, run by its handler (firmware_upgrade_t) on the handler's
// thread, and the device record the handler shares with its owner.
#include "common/orvik_id.h"
#include "env/zup_env.h"
#include "platform/zup_error.h"
#include "socket/zup_time.h"

#include <cstdint>

#define UPGRADE_DEVICE_NAME_SIZE 32
#define UPGRADE_ERROR_TEXT_SIZE  128
// Upgrade versions from this one on take the version-3 upgrade control.
#define UPGRADE_VERSION_3 0x300

enum upgrade_status : int32_t {
    UPGRADE_STATUS_ERROR = -1,
    UPGRADE_STATUS_NOT_STARTED = 0,
    UPGRADE_STATUS_SAVING_CONFIG = 1,
    UPGRADE_STATUS_UPDATING = 2,
    UPGRADE_STATUS_UPDATE_DONE = 3,
    UPGRADE_STATUS_RESTORING_CONFIG = 4,
    UPGRADE_STATUS_DONE = 5,
};

enum upgrade_update_op : int32_t {
    UPGRADE_OP_ERROR = -1,
    UPGRADE_OP_NONE = 0,
    UPGRADE_OP_PREPARING = 1,
    UPGRADE_OP_GET_FILE = 2,
    UPGRADE_OP_FLASHING = 3,
    UPGRADE_OP_DONE = 4,
};

struct upgrade_status_block_t {
    upgrade_status state;
    int32_t device_error; // the device's last upgrade error code
    char error_text[UPGRADE_ERROR_TEXT_SIZE];
    int32_t file_index;
    upgrade_update_op update_op;
    int32_t reboot_required;
};

struct upgrade_device_info_t {
    char name[UPGRADE_DEVICE_NAME_SIZE];
    orvik_instance_id instance_id;
    uint32_t upgrade_version;
    int32_t final_state; // 0 unless set: the owner sets update done once the upgrade has finished
    zup_utime last_status_time;
    zup_utime last_query_time;
    upgrade_status_block_t status;
};

bool upgrade_status_block_equal(const upgrade_status_block_t& a, const upgrade_status_block_t& b);

class firmware_upgrade_t;

class device_upgrade_t {
public:
    device_upgrade_t() = default;
    virtual ~device_upgrade_t() = default;
    device_upgrade_t(const device_upgrade_t&) = delete;
    device_upgrade_t& operator=(const device_upgrade_t&) = delete;

    // Gives the object its handler and record and clears its status, transfer and failure.
    void attach(zup_env* env, firmware_upgrade_t* handler, upgrade_device_info_t* record);
    // Drops a next-state event still queued (before the object or its loop goes).
    void detach();

    [[nodiscard]] zup_error_t start();
    [[nodiscard]] zup_error_t start_from_reboot();
    [[nodiscard]] zup_error_t continue_from_reboot();
    void next_state();
    void schedule_next_state();
    void set_status(upgrade_status s);
    void set_update_op(upgrade_update_op op, bool notify);
    bool is_done() const;
    bool is_active() const;
    bool is_waiting() const;
    void error_enter();
    void abort();
    // Keeps the reason of a failure on the object (for diagnosis) and logs it.
    void record_failure(zup_error_t error, const char* text);
    // Ends a transfer in progress (the subclass's cleanup).
    void end_transfer();

    upgrade_status state() const { return m_status.state; }
    upgrade_status_block_t& status() { return m_status; }
    const upgrade_status_block_t& status() const { return m_status; }
    upgrade_device_info_t* record() const { return m_record; }
    firmware_upgrade_t* handler() const { return m_handler; }
    const char* name() const;
    bool working() const { return m_working; }
    zup_error_t failure_error() const { return m_failError; }
    const char* failure_text() const { return m_failText; }

protected:
    // Starts the transfer from state 0 (the subclass sets state 2); an SDK error code.
    [[nodiscard]] virtual zup_error_t upload_and_flash_enter() = 0;
    // Ends the transfer: the working flag is cleared.
    virtual void upload_and_flash_cleanup() = 0;

    void set_working(bool on) { m_working = on; }
    void report_status();
    zup_log_t* log() const;

private:
    [[nodiscard]] zup_error_t next_state_body();
    static void on_next_state_event(unsigned cause, zup_event_loop* loop, int32_t id, void* context);

    zup_env* m_env = nullptr;
    firmware_upgrade_t* m_handler = nullptr;
    upgrade_device_info_t* m_record = nullptr;
    upgrade_status_block_t m_status{};
    bool m_working = false;
    zup_error_t m_failError = ZUP_ERR_SUCCESS;
    const char* m_failText = "";
    upgrade_status m_failState = UPGRADE_STATUS_NOT_STARTED;
    int32_t m_nextStateEventId = 0;
};
