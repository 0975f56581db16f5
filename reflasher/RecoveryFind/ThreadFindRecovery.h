#pragma once
// The recovery finder's detached worker thread: runs one finder and reports to its page by posted
// events of the text-updated type: id 100008 with a RawClientData copy of a
// recovery_find_status_detail_t (the handler deletes it), id 100009 (no data) when the device
// table changed, at most one of them waiting for the page (WorkerLink::postUpdate: the page calls
// updateTaken before it reads the table). The page talks to it only through the shared link, and
// may drop the link once it asked for the stop.
#include "RecoveryFind/recovery_find.h"
#include "Shared/WorkerLink.h"

#include <memory>
#include <wx/thread.h>

#define RFL_ID_RECOVERY_FIND_STATUS 100008
#define RFL_ID_RECOVERY_FIND_UPDATE 100009

class ThreadFindRecovery : public wxThread {
public:
    ThreadFindRecovery(std::shared_ptr<WorkerLink> link, device_set_s* table, uint32_t interfaceIndex);

    // Asks this finder to stop; it ends within one 2-second wait (or at once while it still waits
    // for a previous finder to end).
    void StopFind();
    void SendEventRecoveryFindUpdateStatus(const recovery_find_status_detail_t* detail);
    void SendEventRecoveryFindUpdate();

    static void cb_RecoveryFindUpdateStatus(void* worker, const recovery_find_status_detail_t* detail);
    static void cb_RecoveryFindUpdate(void* worker);

protected:
    ExitCode Entry() override;

private:
    std::shared_ptr<WorkerLink> m_link;
    device_set_s* m_table;
    uint32_t m_interfaceIndex;
};
