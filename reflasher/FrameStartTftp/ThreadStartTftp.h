#pragma once
// The worker that runs the SDK's read-only TFTP server on its own thread and event loop and
// reports to a page by posted events (id 100003, the text-updated event type, a RawClientData
// copy of a tftp_status_detail_t as client object).
//   update mode (port 9005): serves this run's firmware files from the shared state's TFTP root
//   folder to the devices being upgraded (the shared state's serve list), and nothing else;
//   recovery mode (port 69): serves only selected devices, recognised by their IPv4 address, and
//   records per device (under device_set_lock) that its fetch began and how it ended.
// The worker is detached and deletes itself. The page talks to it only through the shared link:
// a stop request, and the page pointer that the page clears when it goes, so no event is posted
// to a page that no longer exists and the page never touches a worker that already ended.
#include "Shared/WorkerLink.h"
#include "platform/zup_error.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <wx/event.h>
#include <wx/thread.h>

struct zup_tftp_server;
struct zup_tftp_server_request;
class UpgradeEnv;

#define RFL_ID_TFTP_STATUS     100003
#define RFL_TFTP_UPDATE_PORT   9005
#define RFL_TFTP_RECOVERY_PORT 69

enum : uint32_t {
    TFTP_STATUS_START_FAILED = 1,
    TFTP_STATUS_ADDRESS_IN_USE = 2,
    TFTP_STATUS_RUNNING = 3,
    TFTP_STATUS_STOPPED = 4,
    TFTP_STATUS_DEVICE_PROGRESS = 7,
    TFTP_STATUS_DEVICE_FAILED = 8,
};

struct tftp_status_detail_t {
    uint32_t status;
    char text[1024];
};

using TftpWorkerLink = WorkerLink;

class ThreadStartTftp : public wxThread {
public:
    // mode: non-zero update, 0 recovery.
    ThreadStartTftp(std::shared_ptr<TftpWorkerLink> link, UpgradeEnv* env, int mode);

    void StopTftpd();
    void SendEventTftpUpdateStatus(const tftp_status_detail_t& record);
    bool tftp_callback_accept(zup_tftp_server_request* request);
    void tftp_callback_event(zup_tftp_server_request* request);

protected:
    ExitCode Entry() override;

private:
    // The worker's whole run: 0 after a run that started, -1 when the start failed.
    [[nodiscard]] int run();
    void report(uint32_t status, const char* text);
    bool startFailed(const char* what, uint32_t status, zup_error_t error);

    std::shared_ptr<TftpWorkerLink> m_link;
    UpgradeEnv* m_env;
    int m_mode;
    zup_tftp_server* m_server = nullptr;
    std::atomic<bool> m_running{false};
};
