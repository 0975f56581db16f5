#pragma once
// An upgrade handler brings one firmware file to a set of devices. It runs on a thread of its own
// (ThreadUpgrade) with a private SDK environment and event loop: it waits for the device-model
// client, starts one state machine per device, copies every status change of a device into the
// device's record under the owner's lock, tells the owner at most once per event-loop pass and
// stops when every device is done or when it is aborted. A subclass supplies the device objects
// and the transport (firmware_upgrade_conmon_t).
//
// Every time the handler keeps (status, query and send times) reads the SDK clock (zup_clock_get),
// so that tests can move it.
#include "FirmwareUpgrade/device_upgrade.h"

#include "common/orvik_id.h"
#include "env/zup_env.h"
#include "platform/zup_error.h"
#include "socket/zup_sockaddr.h"

#include <atomic>
#include <cstdint>

struct ndm_client;

#define FIRMWARE_UPGRADE_MAX_DEVICES   256
#define FIRMWARE_UPGRADE_PATH_SIZE     1024
#define FIRMWARE_UPGRADE_FILE_SIZE     512
#define FIRMWARE_UPGRADE_FILE_PORT     9005
#define FIRMWARE_UPGRADE_PROTOCOL_TFTP 2
// The loop's longest wait per pass: how quickly abort, continue and time-outs take effect.
#define FIRMWARE_UPGRADE_PASS_USEC 100000
// Seconds a client may take to reach the host's service before the devices are given up (a
// connect the service never answers has no time-out of its own).
#define FIRMWARE_UPGRADE_CONNECT_TIMEOUT_S 10
// The error text of devices given up because a client could not reach the host's service.
#define UPGRADE_TEXT_CONNECT_FAILED "Failed to connect conmon client"

class firmware_upgrade_t;
typedef void (*firmware_upgrade_lock_fn)(firmware_upgrade_t* handler, int on);
typedef void (*firmware_upgrade_change_fn)(firmware_upgrade_t* handler, upgrade_device_info_t* record);
typedef void (*firmware_upgrade_notify_fn)(firmware_upgrade_t* handler);

class firmware_upgrade_t {
public:
    firmware_upgrade_t() = default;
    virtual ~firmware_upgrade_t();
    firmware_upgrade_t(const firmware_upgrade_t&) = delete;
    firmware_upgrade_t& operator=(const firmware_upgrade_t&) = delete;

    // The whole run on the calling thread: INVALIDPARAMETER without an event loop, the
    // device-model client's or the transport's start error, else the last result (0).
    [[nodiscard]] zup_error_t run(zup_env* env);
    // From any thread: ALREADY when an abort is pending, else recorded; 0.
    [[nodiscard]] zup_error_t signal_abort();
    // From any thread: ALREADY when a continue or an abort is pending, else recorded; 0.
    [[nodiscard]] zup_error_t signal_continue();
    [[nodiscard]] zup_error_t preflight();

    // Appends a device record (name cut to 31 characters); false when the table is full.
    [[nodiscard]] bool add_device(const char* name, const orvik_instance_id& instance, uint32_t upgrade_version);
    // The single file to send: false when the name does not fit the slot (nothing kept then).
    [[nodiscard]] bool set_file(const char* name);
    // IPv4 address in network order; the port is the file server's (9005).
    void set_file_server(uint32_t ipv4_address, uint16_t port = FIRMWARE_UPGRADE_FILE_PORT);
    void set_tftp_path(const char* path);
    void set_override(bool on, const uint8_t* manufacturer_id, const uint8_t* model_id);

    static const char* update_op_to_str(int op);

    // Run by a device object whenever its status may have changed.
    [[nodiscard]] zup_error_t device_status_changed(device_upgrade_t* device);
    // Every device not done enters the error state with this text (a client that cannot reach the
    // host's service: nothing would ever move them otherwise).
    void fail_devices(const char* text);

    // Filled by the owner before the run; read by it under its lock during the run.
    upgrade_device_info_t devices[FIRMWARE_UPGRADE_MAX_DEVICES] = {};
    char tftp_path[FIRMWARE_UPGRADE_PATH_SIZE] = {};
    uint32_t num_devices = 0;
    int override_flag = 0;
    orvik_id64 override_manufacturer_id{};
    orvik_id64 override_model_id{};
    zup_sockaddr file_server{};
    char file_name[FIRMWARE_UPGRADE_FILE_SIZE] = {};
    uint32_t num_files = 0;
    uint32_t file_protocol = FIRMWARE_UPGRADE_PROTOCOL_TFTP;
    int no_flash = 0;
    void* owner = nullptr;
    firmware_upgrade_lock_fn lock_cb = nullptr;
    firmware_upgrade_change_fn change_cb = nullptr;
    firmware_upgrade_notify_fn notify_cb = nullptr;
    int restart = 0; // devices start as after a reboot

    zup_env* env() const { return m_env; }
    zup_event_loop* loop() const { return m_loop; }
    zup_log_t* log() const { return m_log; }
    uint32_t done_count() const { return m_doneCount; }
    bool running() const { return m_running; }

protected:
    [[nodiscard]] virtual zup_error_t local_run() { return ZUP_ERR_SUCCESS; }
    virtual void local_cleanup() {}
    virtual void check_timeout() {}
    [[nodiscard]] virtual bool alloc_devices(uint32_t n) = 0;
    virtual void dealloc_devices() = 0;
    virtual device_upgrade_t* get_device(uint32_t i) = 0;

    void set_running(bool on) { m_running = on; }
    // Whole seconds of the SDK clock since the run began.
    long seconds_running() const;

private:
    static void on_device_model_state(ndm_client* client);
    static void on_postproc(unsigned cause, zup_event_loop* loop, int32_t id, void* context);
    void start_devices();
    void abort_devices();
    void continue_devices();
    void check_device_model_start();

    bool m_running = false;
    uint32_t m_doneCount = 0;
    ndm_client* m_ndm = nullptr;
    int32_t m_postprocId = 0;
    zup_utime m_startTime{};
    bool m_deviceModelGivenUp = false;
    zup_env* m_env = nullptr;
    zup_event_loop* m_loop = nullptr;
    zup_log_t* m_log = nullptr;
    std::atomic<int> m_continueRequest{0};
    std::atomic<int> m_abortRequest{0};
};
