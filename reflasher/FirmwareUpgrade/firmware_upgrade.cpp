/*
 * run drives the whole upgrade on the calling thread: it starts the device-model client and the
 * transport, attaches the devices and turns the event loop. The devices start when the client
 * reports ready, and their changes come back through device_status_changed, which updates the
 * shared record, counts finished devices and queues a notification. After each pass run looks at
 * the abort and continue requests, the only members here made atomic for other threads, and then
 * at the time-outs. The devices are detached and freed before the transport and the client go.
 */
#include "FirmwareUpgrade/firmware_upgrade.h"

#include "env/zup_log.h"
#include "eventloop/zup_event_loop.h"
#include "routing/devicemodel/ndm_client.h"
#include "socket/zup_clock.h"

#include <cstdio>
#include <cstring>

namespace {

// Indexed by upgrade_update_op from 0 to 4, so the order must follow the enum: 2 gives "Get file".
// update_op_to_str catches values outside this range.
const char* const kUpdateOpNames[] = {"None", "Preparing", "Get file", "Flashing", "Done"};

template <size_t N>
void copy_text(char (&to)[N], const char* from)
{
    std::snprintf(to, N, "%s", from != nullptr ? from : "");
}

} // namespace

firmware_upgrade_t::~firmware_upgrade_t()
{
    if (m_ndm != nullptr)
        ndm_client_delete(m_ndm);
}

const char* firmware_upgrade_t::update_op_to_str(int op)
{
    if (op < 0)
        return "Error";
    if (op > UPGRADE_OP_DONE)
        return "Unknown operation";
    return kUpdateOpNames[op];
}

bool firmware_upgrade_t::add_device(const char* name, const orvik_instance_id& instance, uint32_t upgrade_version)
{
    if (num_devices >= FIRMWARE_UPGRADE_MAX_DEVICES)
        return false;
    upgrade_device_info_t& record = devices[num_devices++];
    // The whole entry is reset first, so the state starts at not started and final_state at 0.
    record = upgrade_device_info_t{};
    copy_text(record.name, name);
    record.instance_id = instance;
    record.upgrade_version = upgrade_version;
    return true;
}

bool firmware_upgrade_t::set_file(const char* name)
{
    // A name of 511 characters just fits with its terminator. A longer one is refused because a
    // cut name would mean a different file.
    if (name == nullptr || name[0] == '\0' || std::strlen(name) >= sizeof(file_name))
        return false;
    copy_text(file_name, name);
    num_files = 1;
    return true;
}

void firmware_upgrade_t::set_file_server(uint32_t ipv4_address, uint16_t port)
{
    (void)zup_sockaddr_init_inet(&file_server, ipv4_address, port);
}

void firmware_upgrade_t::set_tftp_path(const char* path)
{
    copy_text(tftp_path, path);
}

void firmware_upgrade_t::set_override(bool on, const uint8_t* manufacturer_id, const uint8_t* model_id)
{
    override_flag = on ? 1 : 0;
    // Both ids are zeroed first, so a null argument leaves that id all zero and not at an earlier
    // value.
    override_manufacturer_id = orvik_id64{};
    override_model_id = orvik_id64{};
    if (manufacturer_id != nullptr)
        std::memcpy(override_manufacturer_id.data, manufacturer_id, sizeof(override_manufacturer_id.data));
    if (model_id != nullptr)
        std::memcpy(override_model_id.data, model_id, sizeof(override_model_id.data));
}

zup_error_t firmware_upgrade_t::signal_abort()
{
    int expected = 0;
    // Only the change from 0 to 1 succeeds, so of several callers one gets success until run takes
    // the request and sets it back to 0.
    return m_abortRequest.compare_exchange_strong(expected, 1) ? ZUP_ERR_SUCCESS : ZUP_ERR_ALREADY;
}

zup_error_t firmware_upgrade_t::signal_continue()
{
    if (m_abortRequest.load() != 0)
        return ZUP_ERR_ALREADY;
    int expected = 0;
    return m_continueRequest.compare_exchange_strong(expected, 1) ? ZUP_ERR_SUCCESS : ZUP_ERR_ALREADY;
}

zup_error_t firmware_upgrade_t::preflight()
{
    m_running = false;
    m_postprocId = 0;
    // A count left from an earlier run would reach num_devices too soon and stop the loop with
    // devices still busy.
    m_doneCount = 0;
    m_continueRequest = 0;
    m_abortRequest = 0;
    return ZUP_ERR_SUCCESS;
}

void firmware_upgrade_t::on_device_model_state(ndm_client* client)
{
    auto* handler = static_cast<firmware_upgrade_t*>(ndm_client_get_context(client));
    if (handler == nullptr || handler->m_ndm != client)
        return;
    switch (ndm_client_get_state(client)) {
    case NDM_CLIENT_STATE_READY:
        handler->start_devices();
        break;
    case NDM_CLIENT_STATE_ERROR:
        // The host's service did not take the client: no device would ever move.
        handler->fail_devices(UPGRADE_TEXT_CONNECT_FAILED);
        break;
    default:
        break;
    }
}

// A repeated ready state is harmless for devices already under way, because their start calls
// refuse any state but not started.
void firmware_upgrade_t::start_devices()
{
    for (uint32_t i = 0; i < num_devices; ++i) {
        device_upgrade_t* device = get_device(i);
        if (device == nullptr)
            continue;
        if (restart != 0)
            (void)device->start_from_reboot();
        else
            (void)device->start();
    }
}

void firmware_upgrade_t::fail_devices(const char* text)
{
    for (uint32_t i = 0; i < num_devices; ++i) {
        device_upgrade_t* device = get_device(i);
        if (device == nullptr)
            continue;
        const upgrade_status state = device->state();
        if (state == UPGRADE_STATUS_ERROR || state == UPGRADE_STATUS_UPDATE_DONE || state == UPGRADE_STATUS_DONE)
            continue;
        // The text goes into the status block before error_enter, because the report made there
        // copies the block into the record.
        copy_text(device->status().error_text, text);
        device->record_failure(ZUP_ERR_NOTCONN, text);
        device->error_enter();
    }
}

void firmware_upgrade_t::abort_devices()
{
    for (uint32_t i = 0; i < num_devices; ++i) {
        device_upgrade_t* device = get_device(i);
        if (device != nullptr && !device->is_done())
            device->abort();
    }
}

void firmware_upgrade_t::continue_devices()
{
    for (uint32_t i = 0; i < num_devices; ++i) {
        device_upgrade_t* device = get_device(i);
        // A device not started begins its transfer and one at update done goes on to done. One in
        // the middle of a transfer must be skipped, since next_state would put it into the error
        // state.
        if (device != nullptr && device->is_waiting())
            device->next_state();
    }
}

long firmware_upgrade_t::seconds_running() const
{
    zup_utime now{};
    zup_clock_get(&now);
    // A clock that stands still or was moved back gives 0, not a negative time. Fractions are
    // dropped below, so 9.9 seconds count as 9 and a limit of 10 is met only after ten full
    // seconds.
    if (zup_utime_compare(&now, &m_startTime) <= 0)
        return 0;
    zup_utime_sub(&now, &m_startTime);
    return static_cast<long>(now.tv_sec);
}

void firmware_upgrade_t::check_device_model_start()
{
    // Only a client still initialising is given up, and the flag makes this happen once per run
    // although the check is made after each pass.
    if (m_deviceModelGivenUp || m_ndm == nullptr || ndm_client_get_state(m_ndm) != NDM_CLIENT_STATE_INITIALISING ||
        seconds_running() < FIRMWARE_UPGRADE_CONNECT_TIMEOUT_S)
        return;
    m_deviceModelGivenUp = true;
    zup_log(m_log, ZUP_LOGLEVEL_ERROR, "%s: the device-model client did not get ready\n", "run");
    fail_devices(UPGRADE_TEXT_CONNECT_FAILED);
}

void firmware_upgrade_t::on_postproc(unsigned cause, zup_event_loop*, int32_t id, void* context)
{
    if (cause != 0)
        return;
    auto* handler = static_cast<firmware_upgrade_t*>(context);
    if (id != handler->m_postprocId)
        return;
    if (handler->notify_cb != nullptr)
        handler->notify_cb(handler);
    handler->m_postprocId = 0;
}

zup_error_t firmware_upgrade_t::device_status_changed(device_upgrade_t* device)
{
    upgrade_device_info_t* record = device->record();
    // An unchanged block ends here, without taking the owner's lock or queuing a notification.
    if (record == nullptr || upgrade_status_block_equal(device->status(), record->status))
        return ZUP_ERR_SUCCESS;
    if (lock_cb != nullptr)
        lock_cb(this, 1);
    record->status = device->status();
    if (change_cb != nullptr)
        change_cb(this, record);
    if (lock_cb != nullptr)
        lock_cb(this, 0);
    // Asked after change_cb, so a final_state that the owner sets in the callback already counts
    // for this device. With three devices, the third one done clears m_running.
    if (device->is_done()) {
        ++m_doneCount;
        if (m_doneCount >= num_devices)
            m_running = false;
    }
    // Further changes find the id set and share the queued event, which is how several changes
    // lead to one notification.
    if (m_postprocId == 0 && m_loop != nullptr) {
        zup_postproc_event_id id = 0;
        const zup_error_t err = zup_event_loop_postproc_add(m_loop, &id, on_postproc, this);
        if (err != ZUP_ERR_SUCCESS)
            return err;
        m_postprocId = id;
    }
    return ZUP_ERR_SUCCESS;
}

zup_error_t firmware_upgrade_t::run(zup_env* env)
{
    if (env == nullptr || env->loop == nullptr)
        return ZUP_ERR_INVALIDPARAMETER;
    m_env = env;
    m_loop = env->loop;
    m_log = env->log;
    (void)preflight();
    zup_clock_get(&m_startTime);
    m_deviceModelGivenUp = false;

    zup_error_t result = ndm_client_new(env, num_devices > 0 ? num_devices : 1, &m_ndm);
    if (result != ZUP_ERR_SUCCESS) {
        m_ndm = nullptr;
        return result;
    }
    // The callback and context are set before the client is initialised, so that a state change
    // during the start already finds this handler.
    ndm_client_set_state_changed_cb(m_ndm, on_device_model_state);
    ndm_client_set_context(m_ndm, this);
    result = ndm_client_initialise(m_ndm);
    if (result == ZUP_ERR_SUCCESS)
        result = local_run();
    if (result == ZUP_ERR_SUCCESS) {
        const bool allocated = alloc_devices(num_devices);
        if (allocated) {
            // The record and handler must be in place before the loop turns, because callbacks run
            // there may start the devices and report their status.
            for (uint32_t i = 0; i < num_devices; ++i)
                get_device(i)->attach(env, this, &devices[i]);
            // With no devices this is false, and the loop makes a single pass unless a
            // notification is queued.
            m_running = num_devices > 0;
            const zup_utime longest{0, FIRMWARE_UPGRADE_PASS_USEC};
            // The loop also goes on while a notification is queued, so the owner hears of the last
            // change even though m_running is already false.
            do {
                const zup_error_t pass = zup_event_loop_process(m_loop, &longest, nullptr);
                if (pass != ZUP_ERR_SUCCESS && pass != ZUP_ERR_INTERRUPTED) {
                    char text[513];
                    std::fprintf(stderr, "Event loop failure: %s (%d)\n", zup_error_message(pass, text),
                                 static_cast<int>(pass));
                }
                if (m_abortRequest.load() != 0) {
                    zup_log(m_log, ZUP_LOGLEVEL_WARNING, "%s: got a sig_abort\n", "run");
                    m_abortRequest = 0;
                    // An abort wins over a continue, so a continue recorded at the same time is
                    // dropped and cannot act in a later pass.
                    m_continueRequest = 0;
                    abort_devices();
                    m_running = false;
                } else if (m_continueRequest.load() != 0) {
                    zup_log(m_log, ZUP_LOGLEVEL_WARNING, "%s: got a sig_continue\n", "run");
                    m_continueRequest = 0;
                    continue_devices();
                }
                check_timeout();
                check_device_model_start();
            } while (m_running || m_postprocId != 0);
            // Detaching comes before freeing, since a queued event holds a plain pointer to its
            // device.
            for (uint32_t i = 0; i < num_devices; ++i)
                get_device(i)->detach();
            dealloc_devices();
        }
        // This also runs when the devices could not be allocated, but not when local_run failed: a
        // failing local_run has to release what it took.
        local_cleanup();
    }
    ndm_client_terminate(m_ndm);
    ndm_client_delete(m_ndm);
    // Cleared so that the destructor does not delete the client a second time.
    m_ndm = nullptr;
    return result;
}
