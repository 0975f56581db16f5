/*
 * Serves files over TFTP from a detached thread until told to stop. The mode picks the port and
 * the rule for accepting a request: a non-zero mode asks the shared list of served files, while
 * mode 0 looks for a selected device with the client's address and records its progress. The
 * server's C callbacks find the worker through the server's context and run its methods from the
 * event loop in run(). Results reach the page as status records posted through the link, and the
 * device set is touched only under device_set_lock().
 */
#include "FrameStartTftp/ThreadStartTftp.h"

#include "Shared/UpgradeEnv.h"
#include "Shared/WizardLog.h"
#include "Shared/ZupThreadEnv.h"
#include "socket/zup_sockaddr.h"
#include "tftp/zup_tftp_server.h"

#include <cstdio>
#include <cstring>
#include <sys/socket.h>

namespace {

ThreadStartTftp* workerOf(zup_tftp_server_request* request)
{
    return static_cast<ThreadStartTftp*>(zup_tftp_server__get_context(zup_tftp_server_request__get_server(request)));
}

int callback_accept(zup_tftp_server_request* request)
{
    // Without a worker in the context the request is refused with 0.
    ThreadStartTftp* worker = workerOf(request);
    return worker != nullptr && worker->tftp_callback_accept(request) ? 1 : 0;
}

void callback_change(zup_tftp_server_request* request)
{
    if (ThreadStartTftp* worker = workerOf(request))
        worker->tftp_callback_event(request);
}

// Recovery records carry no device name; the MAC text names the device then.
const char* deviceIdentity(const device_info_s& device)
{
    return device.name[0] != '\0' ? device.name : device.mac_text;
}

} // namespace

ThreadStartTftp::ThreadStartTftp(std::shared_ptr<TftpWorkerLink> link, UpgradeEnv* env, int mode)
    : wxThread(wxTHREAD_DETACHED), m_link(std::move(link)), m_env(env), m_mode(mode)
{
}

// Sets the worker's own flag and the shared one; the loop in run() ends on either, at its next
// test.
void ThreadStartTftp::StopTftpd()
{
    m_running = false;
    m_link->stop = true;
}

void ThreadStartTftp::SendEventTftpUpdateStatus(const tftp_status_detail_t& record)
{
    (void)m_link->post(RFL_ID_TFTP_STATUS, &record, sizeof(record));
}

void ThreadStartTftp::report(uint32_t status, const char* text)
{
    // Zeroed first, because the whole record is posted as bytes.
    tftp_status_detail_t record{};
    record.status = status;
    // Text longer than the field is cut, and the "%s" keeps a percent sign in a file name or
    // message from being read as a format.
    std::snprintf(record.text, sizeof(record.text), "%s", text);
    SendEventTftpUpdateStatus(record);
}

// An address already in use overrides the status passed in: "init failed" with ZUP_ERR_ADDRINUSE
// is reported as TFTP_STATUS_ADDRESS_IN_USE, so the page can say that a server is already running.
// The error number goes to the log only.
bool ThreadStartTftp::startFailed(const char* what, uint32_t status, zup_error_t error)
{
    log_printf("%s: tftp server - %s: %u\n", "Entry", what, static_cast<unsigned>(error));
    char text[128];
    std::snprintf(text, sizeof(text), "tftp server - %s", what);
    report(error == ZUP_ERR_ADDRINUSE ? TFTP_STATUS_ADDRESS_IN_USE : status, text);
    return false;
}

wxThread::ExitCode ThreadStartTftp::Entry()
{
    // All the work sits in run() so that its locals, the thread's SDK environment among them, are
    // destroyed before markFinished() lets a waiting page go on.
    const int result = run();
    m_link->markFinished();
    return reinterpret_cast<ExitCode>(static_cast<intptr_t>(result));
}

int ThreadStartTftp::run()
{
    ZupThreadEnv threadEnv;
    zup_env* env = threadEnv.Init();
    if (env == nullptr) {
        log_printf("%s: tftp server - cannot create env\n", "Entry");
        report(TFTP_STATUS_START_FAILED, "tftp server - cannot create env");
        return -1;
    }
    const uint16_t port = m_mode != 0 ? RFL_TFTP_UPDATE_PORT : RFL_TFTP_RECOVERY_PORT;
    m_server = zup_tftp_server__new(env);
    if (m_server == nullptr) {
        log_printf("%s: tftp server - no memory\n", "Entry");
        report(TFTP_STATUS_START_FAILED, "tftp server - no memory");
        return -1;
    }
    bool started = false;
    zup_sockaddr address{};
    zup_error_t error = zup_sockaddr_init_unspec(&address, AF_INET, port);
    if (error != ZUP_ERR_SUCCESS) {
        startFailed("address init failed", TFTP_STATUS_START_FAILED, error);
    } else {
        // Stored before the server starts, since the page prints it when the running status
        // arrives.
        m_env->m_tftp.server_address = address;
        error = zup_tftp_server__init(m_server, &address, &ZUP_TFTP_DEFAULT_RETRY_TIMEOUT,
                                      &ZUP_TFTP_DEFAULT_ABORT_TIMEOUT, m_env->m_tftp.root);
        if (error != ZUP_ERR_SUCCESS)
            startFailed("init failed", TFTP_STATUS_START_FAILED, error);
        else
            started = true;
    }
    if (started) {
        // The context comes before the callbacks, which need it to find this worker.
        zup_tftp_server__set_context(m_server, this);
        zup_tftp_server__set_request_accept_callback(m_server, callback_accept);
        zup_tftp_server__set_request_event_callback(m_server, callback_change);
        // A stop may have been asked for while the server was being set up; the loop is then not
        // entered.
        m_running = !m_link->stop;
        report(TFTP_STATUS_RUNNING, "");
        // Limits how long one pass waits for events, so the stop flags are tested even when no
        // client sends anything.
        const zup_utime longest{0, 250000};
        while (m_running && !m_link->stop && !TestDestroy())
            (void)zup_event_loop_process(env->loop, &longest, nullptr);
        report(TFTP_STATUS_STOPPED, "");
    }
    // The server goes before the thread environment it was created in.
    zup_tftp_server__terminate(m_server);
    zup_tftp_server__delete(m_server);
    m_server = nullptr;
    threadEnv.Clean();
    return started ? 0 : -1;
}

bool ThreadStartTftp::tftp_callback_accept(zup_tftp_server_request* request)
{
    const zup_sockaddr* client = zup_tftp_server_request__get_client_addr(request);
    // Both rules below compare IPv4 addresses, so a client of another family is refused.
    if (client == nullptr || zup_sockaddr_family(client) != AF_INET)
        return false;
    const uint32_t address = zup_sockaddr_host_inet(client);
    // This branch attaches no device to the request and reports nothing.
    if (m_mode != 0)
        return m_env->m_tftpServed.allows(zup_tftp_server_request__get_filename(request), address);
    device_info_s* found = nullptr;
    {
        std::lock_guard<std::mutex> lock(device_set_lock());
        device_set_s& set = m_env->m_devices;
        // The count is capped at the array size, so a larger value cannot lead the loop past the
        // last entry.
        const uint32_t count = set.count < RFL_MAX_DEVICES ? set.count : RFL_MAX_DEVICES;
        for (uint32_t i = 0; i < count && found == nullptr; ++i) {
            device_info_s& device = set.devices[i];
            if (!device.selected || device.ipv4_address != address)
                continue;
            // Points into the shared set, not at a copy, so the entry must stay in its place while
            // the request runs; tftp_callback_event writes the outcome through it. The first
            // selected device with the address wins.
            found = &device;
            // The device uses its address: the BOOTP server stops answering it.
            device.fetch_started = 1;
            std::snprintf(device.status_text, sizeof(device.status_text), "Restoring from %s",
                          zup_tftp_server_request__get_filename(request));
        }
    }
    if (found == nullptr)
        return false;
    zup_tftp_server_request__set_context(request, found);
    log_printf("%s: accepting request %p for device %p\n", "tftp_callback_accept", static_cast<void*>(request),
               static_cast<void*>(found));
    // Sent after the lock is released, with an empty text: it signals that a device row changed
    // and adds nothing to the log.
    report(TFTP_STATUS_DEVICE_PROGRESS, "");
    return true;
}

void ThreadStartTftp::tftp_callback_event(zup_tftp_server_request* request)
{
    const int state = zup_tftp_server_request__get_state(request);
    // Only the two final states matter; a request still in progress is left alone and not
    // released.
    if (state != ZUP_TFTP_REQUEST_STATE_COMPLETED && state != ZUP_TFTP_REQUEST_STATE_ERROR)
        return;
    auto* device = static_cast<device_info_s*>(zup_tftp_server_request__get_context(request));
    // A request without a device skips the status update and is only released.
    if (device != nullptr) {
        const char* file = zup_tftp_server_request__get_filename(request);
        if (state == ZUP_TFTP_REQUEST_STATE_ERROR) {
            const zup_error_t error = zup_tftp_server_request__get_error(request);
            char buffer[ZUP_ERROR_MESSAGE_SIZE];
            const char* message = zup_error_message(error, buffer);
            char text[1024];
            {
                std::lock_guard<std::mutex> lock(device_set_lock());
                device->done = RFL_DONE_FAILED;
                // The row says so: a failed transfer must not keep reading "Restoring from".
                std::snprintf(device->status_text, sizeof(device->status_text), "Failed to recover from %s: %s", file,
                              message);
                // The text is built under the lock because it reads the device's name, then
                // reported once the lock is free.
                std::snprintf(text, sizeof(text), "Device %s failed to recover: %s (%u)", deviceIdentity(*device),
                              message, static_cast<unsigned>(error));
            }
            report(TFTP_STATUS_DEVICE_FAILED, text);
        } else {
            {
                std::lock_guard<std::mutex> lock(device_set_lock());
                device->done = RFL_DONE_DELIVERED;
                std::snprintf(device->status_text, sizeof(device->status_text), "Restored from %s", file);
            }
            report(TFTP_STATUS_DEVICE_PROGRESS, "");
        }
    }
    // Comes last, as the file name and the error are read from the request above.
    zup_tftp_server_request__release(request);
}
