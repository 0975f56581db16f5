#pragma once
// The upgrade engine's transport over the host's control-and-monitoring service: a client of its
// own ("upgrade_tool_conmon"), the two forms of the upgrade control prepared once per run (the
// version-3 body, vendor type 0x75, for upgrade version 0x300 and above; the 80-byte legacy body,
// 0x71, below), the devices' upgrade status messages on the status channel, queries to silent
// version-3 devices while flashing and the 300 s give-up.
#include "FirmwareUpgrade/firmware_upgrade.h"

#include "conmon/conmon_message.h"
#include "conmonclient/conmon_client.h"

#include <cstdint>

#define UPGRADE_CONMON_CLIENT_NAME       "upgrade_tool_conmon"
#define UPGRADE_CONMON_MAX_REQUESTS      512
#define UPGRADE_CONMON_REQUEST_NAME_SIZE 256
#define UPGRADE_CONMON_LEGACY_BODY_SIZE  80
// Seconds: no status while flashing (or none at all after the upgrade control) before the device
// is given up; a silent version-3 device flashing is asked for its status this often.
#define UPGRADE_CONMON_STATUS_TIMEOUT_S 300
#define UPGRADE_CONMON_QUERY_INTERVAL_S 10

// Texts a device's record may end with (the page shows "Error: " and the text).
#define UPGRADE_TEXT_TIMED_OUT            "Timed out"
#define UPGRADE_TEXT_NO_FLASH_UNSUPPORTED "No-flash not supported"
#define UPGRADE_TEXT_FAILED               "Upgrade failed" // a failure reported without its error code

class firmware_upgrade_conmon_t;

class device_upgrade_conmon_t : public device_upgrade_t {
public:
    [[nodiscard]] zup_error_t handle_conmon_zup_message(const uint8_t* body, uint32_t size);

    uint16_t last_reported_state = 0;
    bool waiting = false; // the upgrade control waits until the handler is ready

protected:
    [[nodiscard]] zup_error_t upload_and_flash_enter() override;
    void upload_and_flash_cleanup() override;

private:
    firmware_upgrade_conmon_t* conmon_handler() const;
};

struct upgrade_conmon_request_t {
    char device_name[UPGRADE_CONMON_REQUEST_NAME_SIZE];
    conmon_client_request_handle* handle;
    zup_utime send_time;
};

enum : uint32_t {
    UPGRADE_CONMON_READY_CONNECTED = 1,
    UPGRADE_CONMON_READY_REGISTERED = 2,
    UPGRADE_CONMON_READY_SUBSCRIBED = 4,
    UPGRADE_CONMON_READY_ALL = 7,
};

class firmware_upgrade_conmon_t : public firmware_upgrade_t {
public:
    firmware_upgrade_conmon_t();
    ~firmware_upgrade_conmon_t() override;

    [[nodiscard]] zup_error_t init_upgrade_message_body();
    zup_error_t init_upgrade_message_body_v3();
    zup_error_t init_upgrade_message_body_v2();
    [[nodiscard]] zup_error_t send_upgrade_message_to_device(device_upgrade_conmon_t* device);
    [[nodiscard]] zup_error_t send_upgrade_message_to_device_body(upgrade_device_info_t* record);
    [[nodiscard]] virtual zup_error_t send_upgrade_query(upgrade_device_info_t* record);
    void check_for_waiting_children();
    // The record's last status time becomes now (under the owner's lock: the record is shared).
    void touch_status_time(upgrade_device_info_t* record);
    bool ready_to_send() const { return (m_ready & UPGRADE_CONMON_READY_ALL) == UPGRADE_CONMON_READY_ALL; }
    device_upgrade_conmon_t* device_for_name(const char* name);
    device_upgrade_conmon_t* device_for_orvik_instance(const orvik_instance_id& id);
    static firmware_upgrade_conmon_t* get_this_from_conmon(conmon_client* client);

    // The prepared bodies (after local_run), for inspection.
    const uint8_t* v3_body() const { return m_bodyV3; }
    uint16_t v3_body_size() const { return m_bodyV3Size; }
    const uint8_t* legacy_body() const { return m_bodyLegacy; }
    uint16_t legacy_body_size() const { return m_bodyLegacySize; }
    conmon_client* client() const { return m_conmon; }

protected:
    [[nodiscard]] zup_error_t local_run() override;
    void local_cleanup() override;
    void check_timeout() override;
    [[nodiscard]] bool alloc_devices(uint32_t n) override;
    void dealloc_devices() override;
    device_upgrade_t* get_device(uint32_t i) override;

private:
    static void cm_connect(conmon_client* client, conmon_client_request_handle* handle, zup_error_t result);
    static void cm_register(conmon_client* client, conmon_client_request_handle* handle, zup_error_t result);
    static void cm_subscribe(conmon_client* client, conmon_client_request_handle* handle, zup_error_t result);
    static void cm_send_message(conmon_client* client, conmon_client_request_handle* handle, zup_error_t result);
    static void cm_message(conmon_client* client, conmon_channel_type type, uint16_t direction,
                           const conmon_message_head* head, const uint8_t* body);
    upgrade_conmon_request_t* request_for_handle(const conmon_client_request_handle* handle);
    void check_device_timeout(upgrade_conmon_request_t* request, const zup_utime& now);

    device_upgrade_conmon_t* m_devices = nullptr;
    uint32_t m_numDeviceObjects = 0;
    conmon_client* m_conmon = nullptr;
    conmon_message_body_t m_bodyV3{};
    uint16_t m_bodyV3Size = 0;
    uint8_t m_bodyLegacy[CONMON_MESSAGE_MAX_BODY_SIZE] = {};
    uint16_t m_bodyLegacySize = 0;
    uint32_t m_ready = 0;
    bool m_connectGivenUp = false;
    upgrade_conmon_request_t m_requests[UPGRADE_CONMON_MAX_REQUESTS] = {};
    uint32_t m_numRequests = 0;
};
