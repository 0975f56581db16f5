#pragma once
// The safe-mode browse's detached worker thread: runs one browse and reports its state by posted
// events of the text-updated type with id 100011 and a RawClientData copy of a
// browse_status_detail_t (the handler deletes it); the last one (state 3) tells the page that the
// worker has ended and the counts and the set may be read. The page talks to it only through the
// shared link.
#include "FrameBrowse/browse_find.h"
#include "Shared/WorkerLink.h"

#include <memory>
#include <wx/thread.h>

#define RFL_ID_BROWSE_STATUS 100011

class ThreadBrowse : public wxThread {
public:
    ThreadBrowse(std::shared_ptr<WorkerLink> link, uint16_t* type1Count, uint16_t* type2Count,
                 safe_mode_handler_set_s* set, uint32_t interfaceIndex);

    // Asks this browse to stop; it ends within one 1-second wait.
    void StopBrowse();
    void SendEventBrowseUpdateStatus(const browse_status_detail_t* detail);
    static void cb_BrowseUpdateStatus(void* worker, const browse_status_detail_t* detail);

protected:
    ExitCode Entry() override;

private:
    std::shared_ptr<WorkerLink> m_link;
    uint16_t* m_type1Count;
    uint16_t* m_type2Count;
    safe_mode_handler_set_s* m_set;
    uint32_t m_interfaceIndex;
};
