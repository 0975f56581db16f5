#pragma once
// The BOOTP server's detached worker: one run of bootp_server_main on the interface the page
// named, reporting to the page by posted events of the text-updated type, id 100004, each with a
// RawClientData copy of its bootp_status_detail (the handler deletes it). The worker keeps the
// last 16 reports in a ring. The page talks to it only through the shared link.
//
// One run at a time (the server's state word is process-wide): a new worker waits until the
// previous one has removed its alias and ended.
#include "Libs/bootp/bootp_server.h"
#include "Shared/WorkerLink.h"

#include <memory>
#include <string>
#include <wx/thread.h>

#define RFL_ID_BOOTP_STATUS 100004
#define RFL_BOOTP_RING_SIZE 16

class UpgradeEnv;

class ThreadStartBootp : public wxThread {
public:
    // interfaceName: interface 0 of the conmon manager's current configuration, read by the page
    // on its own thread; empty when there was none.
    ThreadStartBootp(std::shared_ptr<WorkerLink> link, UpgradeEnv* env, std::string interfaceName);

    // Asks the server to stop; it removes its alias and ends within about 2 s.
    void StopBootp();
    int32_t GetBootpServerState() const;
    void SendEventBootpUpdateStatus(const bootp_status_detail* detail);
    static void cb_BootpUpdateStatus(void* worker, const bootp_status_detail* detail);

protected:
    ExitCode Entry() override;

private:
    std::shared_ptr<WorkerLink> m_link;
    UpgradeEnv* m_env;
    std::string m_interfaceName;
    bootp_status_detail m_ring[RFL_BOOTP_RING_SIZE] = {};
    unsigned m_ringIndex = 0;
};
