// The handler's side of the transport: the client and its readiness, the two upgrade control
// bodies, sending, queries, incoming status messages and the time-out check.
#include "ConMon/firmware_upgrade_conmon.h"

#include "common/orvik_names.h"
#include "corventa/conmon_corventa.h"
#include "corventa/conmon_corventa_upgrade.h"
#include "env/zup_log.h"
#include "socket/zup_clock.h"

#include <cstdio>
#include <cstring>
#include <netinet/in.h>
#include <new>

namespace {

// Drives the upgrade of a set of devices through one asynchronous client. local_run prepares both
// control bodies, creates the client and asks it to connect; cm_connect then requests registration
// and subscription, and upgrade controls go out only when all three ready bits are set. Each
// upgrade control sent leaves an entry in m_requests, which links the client's reply to a device
// and gives check_timeout its starting time. Status messages arrive in cm_message, are matched to
// a device and handed to it.
const zup_utime kControlReplyTimeout{5, 0};
const zup_utime kQueryReplyTimeout{1, 0};

bool is_zero(const orvik_id64& id)
{
    for (uint8_t byte : id.data) {
        if (byte != 0)
            return false;
    }
    return true;
}

// Whole seconds from `since` to `now` (0 when since is later).
long seconds_since(const zup_utime& now, const zup_utime& since)
{
    // The early return keeps the subtraction from going below zero. Parts of a second are dropped,
    // so 300.9 s counts as 300.
    if (zup_utime_compare(&now, &since) <= 0)
        return 0;
    zup_utime difference = now;
    zup_utime_sub(&difference, &since);
    return static_cast<long>(difference.tv_sec);
}

} // namespace

firmware_upgrade_conmon_t::firmware_upgrade_conmon_t() = default;

// The clean-up runs here because a base destructor can no longer reach these overrides. The client
// goes first, since its callbacks look up device objects.
firmware_upgrade_conmon_t::~firmware_upgrade_conmon_t()
{
    local_cleanup();
    dealloc_devices();
}

// The context pointer alone is not enough: the client must also be the handler's current one. A
// null result tells the callback to do nothing, as happens once m_conmon has been cleared or
// replaced.
firmware_upgrade_conmon_t* firmware_upgrade_conmon_t::get_this_from_conmon(conmon_client* client)
{
    auto* handler = static_cast<firmware_upgrade_conmon_t*>(conmon_client_context(client));
    return handler != nullptr && handler->m_conmon == client ? handler : nullptr;
}

// ---- Bodies ----

zup_error_t firmware_upgrade_conmon_t::init_upgrade_message_body()
{
    const zup_error_t v3 = init_upgrade_message_body_v3();
    const zup_error_t legacy = init_upgrade_message_body_v2();
    return v3 != ZUP_ERR_SUCCESS ? v3 : legacy;
}

zup_error_t firmware_upgrade_conmon_t::init_upgrade_message_body_v3()
{
    // The bodies describe one file name on one IPv4 server, so a run with two files, or with an
    // IPv6 server, is refused.
    if (num_files != 1 || zup_sockaddr_family(&file_server) != AF_INET)
        return ZUP_ERR_INVALIDPARAMETER;
    std::memset(m_bodyV3, 0, sizeof(m_bodyV3));
    conmon_corventa_message_size_info info{0, 0};
    zup_error_t err = conmon_corventa_init_upgrade_control_v3(m_bodyV3, &info, 0);
    if (err != ZUP_ERR_SUCCESS)
        return err;
    conmon_corventa_upgrade_file_info file{};
    file.protocol = static_cast<uint16_t>(file_protocol);
    file.port = zup_sockaddr_port(&file_server);
    file.address = zup_sockaddr_host_inet(&file_server);
    file.file_length = 0;
    file.file_name = file_name;
    err = conmon_corventa_upgrade_control_set_source_file(m_bodyV3, &info, &file);
    if (err != ZUP_ERR_SUCCESS)
        return err;
    if (override_flag != 0) {
        static const orvik_id64 kNone{};
        // The override ids go out as a pair: with a manufacturer id but an all-zero model id, both
        // are sent as zeros rather than one real and one empty id.
        const bool both = !is_zero(override_manufacturer_id) && !is_zero(override_model_id);
        err = conmon_corventa_upgrade_control_set_override(m_bodyV3, both ? override_manufacturer_id.data : kNone.data,
                                                           both ? override_model_id.data : kNone.data);
        if (err != ZUP_ERR_SUCCESS)
            return err;
    }
    if (no_flash != 0)
        conmon_corventa_upgrade_control_message_set_actions_enable(m_bodyV3, CONMON_CORVENTA_UPGRADE_ACTION_WRITE,
                                                                   false);
    m_bodyV3Size = static_cast<uint16_t>(info.used);
    return ZUP_ERR_SUCCESS;
}

zup_error_t firmware_upgrade_conmon_t::init_upgrade_message_body_v2()
{
    if (num_files != 1 || zup_sockaddr_family(&file_server) != AF_INET)
        return ZUP_ERR_INVALIDPARAMETER;
    std::memset(m_bodyLegacy, 0, sizeof(m_bodyLegacy));
    // The body's 64-byte field keeps the first 63 characters of the name.
    conmon_corventa_init_upgrade_control(m_bodyLegacy, 0, ntohl(zup_sockaddr_host_inet(&file_server)),
                                         zup_sockaddr_port(&file_server), file_name);
    m_bodyLegacySize = conmon_corventa_upgrade_control_get_size(m_bodyLegacy);
    return ZUP_ERR_SUCCESS;
}

// ---- Run ----

zup_error_t firmware_upgrade_conmon_t::local_run()
{
    m_ready = 0;
    m_connectGivenUp = false;
    std::fprintf(stderr, "%s:Initialising\n", "local_run");
    // The bodies come first: they need no client, so an error here returns with nothing to
    // release. They are not rebuilt during the run, so the file name, server and flags must be set
    // before it starts.
    zup_error_t err = init_upgrade_message_body();
    if (err != ZUP_ERR_SUCCESS)
        return err;
    conmon_client_config* config = conmon_client_config_new(UPGRADE_CONMON_CLIENT_NAME);
    if (config == nullptr)
        return ZUP_ERR_NOMEMORY;
    err = conmon_client_new_config(env(), config, &m_conmon);
    conmon_client_config_delete(config);
    if (err != ZUP_ERR_SUCCESS) {
        m_conmon = nullptr;
        return err;
    }
    std::fprintf(stderr, "%s:Conmon client created\n", "local_run");
    // The context must be set before connecting, because the callbacks find their handler through
    // it.
    conmon_client_set_context(m_conmon, this);
    (void)conmon_client_set_request_limit(m_conmon, num_devices + 1);
    // Entries of an earlier run hold handles of a client that is gone, so the table starts empty.
    std::memset(m_requests, 0, sizeof(m_requests));
    m_numRequests = 0;
    conmon_client_request_handle* handle = ORVIK_NULL_REQUEST_ID;
    // Success means only that the request was taken; cm_connect learns whether the connection came
    // about. On an immediate error the client is deleted here, so a failed run leaves none behind.
    err = conmon_client_connect(m_conmon, cm_connect, &handle);
    if (err != ZUP_ERR_SUCCESS) {
        std::fprintf(stderr, "%s:Failed to connect conmon client: %u\n", "local_run", static_cast<unsigned>(err));
        (void)conmon_client_delete(m_conmon);
        m_conmon = nullptr;
        return err;
    }
    return ZUP_ERR_SUCCESS;
}

void firmware_upgrade_conmon_t::local_cleanup()
{
    if (m_conmon != nullptr) {
        (void)conmon_client_delete(m_conmon);
        m_conmon = nullptr;
    }
    // The bits belong to the deleted client; left set, they would make ready_to_send true with no
    // client to send through.
    m_ready = 0;
}

bool firmware_upgrade_conmon_t::alloc_devices(uint32_t n)
{
    dealloc_devices();
    if (n == 0)
        return true;
    m_devices = new (std::nothrow) device_upgrade_conmon_t[n];
    if (m_devices == nullptr)
        return false;
    m_numDeviceObjects = n;
    return true;
}

void firmware_upgrade_conmon_t::dealloc_devices()
{
    if (m_devices != nullptr) {
        for (uint32_t i = 0; i < m_numDeviceObjects; ++i)
            m_devices[i].detach();
    }
    delete[] m_devices;
    m_devices = nullptr;
    m_numDeviceObjects = 0;
}

device_upgrade_t* firmware_upgrade_conmon_t::get_device(uint32_t i)
{
    return i < m_numDeviceObjects ? &m_devices[i] : nullptr;
}

// ---- Readiness ----

void firmware_upgrade_conmon_t::cm_connect(conmon_client* client, conmon_client_request_handle*, zup_error_t result)
{
    firmware_upgrade_conmon_t* handler = get_this_from_conmon(client);
    if (handler == nullptr)
        return;
    if (result != ZUP_ERR_SUCCESS) {
        // Nothing would ever be sent: every waiting device would wait for good.
        zup_log(handler->log(), ZUP_LOGLEVEL_ERROR, "%s: connect answered with error %d\n", "cm_connect",
                static_cast<int>(result));
        handler->fail_devices(UPGRADE_TEXT_CONNECT_FAILED);
        return;
    }
    // Readiness is a set of bits: connected alone gives 1, registered added gives 3, and only with
    // subscribed, at 7, does ready_to_send hold. The last two answers may come in either order,
    // since both callbacks check for waiting devices.
    handler->m_ready |= UPGRADE_CONMON_READY_CONNECTED;
    conmon_client_request_handle* handle = ORVIK_NULL_REQUEST_ID;
    zup_error_t err = conmon_client_register_monitoring_messages(
        client, cm_register, &handle, CONMON_CHANNEL_TYPE_STATUS, CONMON_CHANNEL_DIRECTION_RX, cm_message);
    if (err == ZUP_ERR_SUCCESS)
        err = conmon_client_subscribe_global(client, cm_subscribe, &handle, CONMON_CHANNEL_TYPE_STATUS);
    if (err != ZUP_ERR_SUCCESS) {
        zup_log(handler->log(), ZUP_LOGLEVEL_ERROR, "%s: status channel not requested: %d\n", "cm_connect",
                static_cast<int>(err));
        handler->fail_devices(UPGRADE_TEXT_CONNECT_FAILED);
    }
}

void firmware_upgrade_conmon_t::cm_register(conmon_client* client, conmon_client_request_handle*, zup_error_t)
{
    firmware_upgrade_conmon_t* handler = get_this_from_conmon(client);
    if (handler == nullptr)
        return;
    handler->m_ready |= UPGRADE_CONMON_READY_REGISTERED;
    handler->check_for_waiting_children();
}

void firmware_upgrade_conmon_t::cm_subscribe(conmon_client* client, conmon_client_request_handle*, zup_error_t)
{
    firmware_upgrade_conmon_t* handler = get_this_from_conmon(client);
    if (handler == nullptr)
        return;
    handler->m_ready |= UPGRADE_CONMON_READY_SUBSCRIBED;
    handler->check_for_waiting_children();
}

void firmware_upgrade_conmon_t::check_for_waiting_children()
{
    if (!ready_to_send())
        return;
    for (uint32_t i = 0; i < m_numDeviceObjects; ++i) {
        device_upgrade_conmon_t& device = m_devices[i];
        if (!device.waiting)
            continue;
        // Cleared before the send, so that a later call cannot send this device's control a second
        // time.
        device.waiting = false;
        const zup_error_t err = send_upgrade_message_to_device_body(device.record());
        // upload_and_flash_enter has already returned success for this device, so the failure is
        // recorded on the device itself. The loop goes on, and one failed send does not hold back
        // the others.
        if (err != ZUP_ERR_SUCCESS) {
            device.record_failure(err, "Send message failed");
            device.end_transfer();
            device.error_enter();
        }
    }
}

// ---- Sending ----

zup_error_t firmware_upgrade_conmon_t::send_upgrade_message_to_device(device_upgrade_conmon_t* device)
{
    if (ready_to_send())
        return send_upgrade_message_to_device_body(device->record());
    // The device is only marked; check_for_waiting_children sends its control once the last ready
    // bit is set. Success here therefore means accepted, not sent.
    device->waiting = true;
    device->set_update_op(UPGRADE_OP_PREPARING, true);
    return ZUP_ERR_SUCCESS;
}

zup_error_t firmware_upgrade_conmon_t::send_upgrade_message_to_device_body(upgrade_device_info_t* record)
{
    if (record == nullptr || m_conmon == nullptr)
        return ZUP_ERR_INVALIDSTATE;
    const bool legacy = record->upgrade_version < UPGRADE_VERSION_3;
    const uint8_t* body = legacy ? m_bodyLegacy : m_bodyV3;
    const uint16_t size = legacy ? m_bodyLegacySize : m_bodyV3Size;
    std::fprintf(stderr, "%s:send upgrade message to %s\n", "send_upgrade_message_to_device_body", record->name);
    // Room is checked before sending, so that no control goes out without an entry for its reply
    // and time-out. Entries are not freed during a run: with 512 recorded, the next control fails
    // with ZUP_ERR_NOBUFS.
    if (m_numRequests >= UPGRADE_CONMON_MAX_REQUESTS)
        return ZUP_ERR_NOBUFS;
    conmon_client_request_handle* handle = ORVIK_NULL_REQUEST_ID;
    const zup_error_t err =
        conmon_client_send_control_message(m_conmon, cm_send_message, &handle, record->name, 0xFFFF,
                                           CONMON_VENDOR_ID_CORVENTA, body, size, &kControlReplyTimeout);
    if (err != ZUP_ERR_SUCCESS)
        return err;
    upgrade_conmon_request_t& request = m_requests[m_numRequests++];
    std::snprintf(request.device_name, sizeof(request.device_name), "%s", record->name);
    request.handle = handle;
    zup_clock_get(&request.send_time);
    return ZUP_ERR_SUCCESS;
}

zup_error_t firmware_upgrade_conmon_t::send_upgrade_query(upgrade_device_info_t* record)
{
    // A null record, a legacy device or a missing client counts as success and nothing is sent, so
    // callers need no check of their own.
    if (record == nullptr || record->upgrade_version < UPGRADE_VERSION_3 || m_conmon == nullptr)
        return ZUP_ERR_SUCCESS;
    conmon_message_body_t body{};
    conmon_corventa_message_size_info info{0, 0};
    // The query is a version-3 control with no source file set. No entry is made for it in
    // m_requests, so it does not affect the time-out of the upgrade control.
    zup_error_t err = conmon_corventa_init_upgrade_control_v3(body, &info, 0);
    if (err == ZUP_ERR_SUCCESS)
        err = conmon_client_send_control_message(m_conmon, cm_send_message, nullptr, record->name, 0xFFFF,
                                                 CONMON_VENDOR_ID_CORVENTA, body, static_cast<uint16_t>(info.used),
                                                 &kQueryReplyTimeout);
    zup_utime now{};
    zup_clock_get(&now);
    if (lock_cb != nullptr)
        lock_cb(this, 1);
    // The time is stored even when the send failed, which holds check_device_timeout back for a
    // full interval before its next attempt.
    record->last_query_time = now;
    if (lock_cb != nullptr)
        lock_cb(this, 0);
    zup_log(log(), ZUP_LOGLEVEL_WARNING, "%s: Sending upgrade query to device %s...\n", "send_upgrade_query",
            record->name);
    return err;
}

void firmware_upgrade_conmon_t::touch_status_time(upgrade_device_info_t* record)
{
    zup_utime now{};
    zup_clock_get(&now);
    if (lock_cb != nullptr)
        lock_cb(this, 1);
    record->last_status_time = now;
    if (lock_cb != nullptr)
        lock_cb(this, 0);
}

upgrade_conmon_request_t* firmware_upgrade_conmon_t::request_for_handle(const conmon_client_request_handle* handle)
{
    // Answered entries have a null handle, so a null argument would otherwise match the first of
    // them instead of a pending request.
    if (handle == nullptr)
        return nullptr;
    for (uint32_t i = 0; i < m_numRequests; ++i) {
        if (m_requests[i].handle == handle)
            return &m_requests[i];
    }
    return nullptr;
}

void firmware_upgrade_conmon_t::cm_send_message(conmon_client* client, conmon_client_request_handle* handle,
                                                zup_error_t result)
{
    firmware_upgrade_conmon_t* handler = get_this_from_conmon(client);
    if (handler == nullptr)
        return;
    upgrade_conmon_request_t* request = handler->request_for_handle(handle);
    if (request == nullptr)
        return;
    // The client hands the same handle out again for later requests (queries among them).
    request->handle = nullptr;
    // A successful reply settles only the request. The entry stays for check_timeout, and the
    // device's progress comes from its status messages.
    if (result == ZUP_ERR_SUCCESS)
        return;
    device_upgrade_conmon_t* device = handler->device_for_name(request->device_name);
    if (device == nullptr || device->is_done())
        return;
    // A missing reply does not prove that the control was lost, so the device is asked for its
    // status and left running. For a legacy device the query does nothing and the 300 s limit
    // decides. Any other error aborts the device at once.
    if (result == ZUP_ERR_TIMEDOUT)
        (void)handler->send_upgrade_query(device->record());
    else
        device->abort();
}

// ---- Devices ----

device_upgrade_conmon_t* firmware_upgrade_conmon_t::device_for_name(const char* name)
{
    if (name == nullptr)
        return nullptr;
    for (uint32_t i = 0; i < m_numDeviceObjects; ++i) {
        if (m_devices[i].record() != nullptr && orvik_name_equals(m_devices[i].record()->name, name))
            return &m_devices[i];
    }
    return nullptr;
}

// Both parts of the id must match: the same device id with another process id finds nothing here,
// and cm_message then tries the device name.
device_upgrade_conmon_t* firmware_upgrade_conmon_t::device_for_orvik_instance(const orvik_instance_id& id)
{
    for (uint32_t i = 0; i < m_numDeviceObjects; ++i) {
        const upgrade_device_info_t* record = m_devices[i].record();
        if (record != nullptr && record->instance_id.process_id == id.process_id &&
            std::memcmp(record->instance_id.device_id.data, id.device_id.data, sizeof(id.device_id.data)) == 0)
            return &m_devices[i];
    }
    return nullptr;
}

void firmware_upgrade_conmon_t::cm_message(conmon_client* client, conmon_channel_type type, uint16_t direction,
                                           const conmon_message_head* head, const uint8_t* body)
{
    firmware_upgrade_conmon_t* handler = get_this_from_conmon(client);
    if (handler == nullptr || head == nullptr || body == nullptr || type != CONMON_CHANNEL_TYPE_STATUS ||
        direction != CONMON_CHANNEL_DIRECTION_RX)
        return;
    orvik_instance_id instance{};
    conmon_message_head_get_instance_id(head, &instance);
    device_upgrade_conmon_t* device = handler->device_for_orvik_instance(instance);
    if (device == nullptr)
        device = handler->device_for_name(conmon_client_device_name_for_instance_id(client, &instance));
    if (device == nullptr)
        return;
    if (conmon_message_head_get_message_class(head) != 0xFFFF ||
        std::memcmp(conmon_message_head_get_vendor_id(head), CONMON_VENDOR_ID_CORVENTA, 8) != 0)
        return;
    const uint16_t size = conmon_message_head_get_size(head);
    // The message size includes the head. A size below that of the head gives 0 instead of
    // wrapping round to a huge unsigned number, and the check that follows drops the message.
    const uint32_t bodySize = size > CONMON_MESSAGE_HEAD_SIZE ? size - CONMON_MESSAGE_HEAD_SIZE : 0;
    if (bodySize < CONMON_CORVENTA_MESSAGE_HEAD_SIZE) {
        zup_log(handler->log(), ZUP_LOGLEVEL_WARNING,
                "%s: finished (message body too small for corventa vendor messages)\n", "cm_message");
        std::fprintf(stderr, "%s: finished (message body too small for corventa vendor messages)\n", "cm_message");
        return;
    }
    (void)device->handle_conmon_zup_message(
        body, bodySize < CONMON_MESSAGE_MAX_BODY_SIZE ? bodySize : static_cast<uint32_t>(CONMON_MESSAGE_MAX_BODY_SIZE));
}

// ---- Time-outs ----

void firmware_upgrade_conmon_t::check_device_timeout(upgrade_conmon_request_t* request, const zup_utime& now)
{
    // The caller walks the requests, not the devices, so a device still waiting for readiness is
    // not timed here; one that has left UPDATING is passed over.
    device_upgrade_conmon_t* device = device_for_name(request->device_name);
    if (device == nullptr || device->state() != UPGRADE_STATUS_UPDATING)
        return;
    upgrade_device_info_t* record = device->record();
    const bool heard = zup_utime_nonzero(&record->last_status_time) != 0;
    // Silence counts from the last status, or from the upgrade control when none came yet.
    const long silent = seconds_since(now, heard ? record->last_status_time : request->send_time);
    // The limit itself is still allowed: 300 whole seconds of silence pass, 301 abort the device.
    if (silent > UPGRADE_CONMON_STATUS_TIMEOUT_S) {
        zup_log(log(), ZUP_LOGLEVEL_WARNING, "%s: Timed out waiting for upgrade status from device %s.. Aborting\n",
                "check_timeout", record->name);
        std::snprintf(device->status().error_text, sizeof(device->status().error_text), "%s", UPGRADE_TEXT_TIMED_OUT);
        device->abort();
        return;
    }
    if (!heard || device->status().update_op != UPGRADE_OP_FLASHING)
        return;
    const long sinceQuery = seconds_since(now, record->last_query_time);
    // Both spans must reach 10 s. With the last status 25 s ago and the last query 4 s ago nothing
    // is sent; six seconds later, if the device is still silent, the next query goes out. Without
    // the second condition, every check after the first 10 s would send another.
    if (silent >= UPGRADE_CONMON_QUERY_INTERVAL_S && sinceQuery >= UPGRADE_CONMON_QUERY_INTERVAL_S)
        (void)send_upgrade_query(record);
}

void firmware_upgrade_conmon_t::check_timeout()
{
    // This covers a client that does not become ready in time, even when no callback ever reports
    // an error. m_connectGivenUp lets the devices be failed here only once in a run, although the
    // other conditions stay true on later checks.
    if (!ready_to_send() && !m_connectGivenUp && seconds_running() >= FIRMWARE_UPGRADE_CONNECT_TIMEOUT_S) {
        m_connectGivenUp = true;
        zup_log(log(), ZUP_LOGLEVEL_ERROR, "%s: the service did not take the client\n", "check_timeout");
        fail_devices(UPGRADE_TEXT_CONNECT_FAILED);
    }
    zup_utime now{};
    zup_clock_get(&now);
    for (uint32_t i = 0; i < m_numRequests; ++i)
        check_device_timeout(&m_requests[i], now);
}
