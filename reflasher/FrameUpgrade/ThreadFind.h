#pragma once
// The finder's thread: detached (it deletes itself when it ends), it runs one find and posts each
// status to its page as a text-updated command event with id 100000 whose client object is a
// RawClientData copy of the find_status_detail_t (the handler deletes it). Its end signal, set as
// the very last act of its entry, lets the page wait until the find and its thread are done; the
// page never touches the thread object after Run.
#include "FrameUpgrade/UpgradeFind.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <wx/event.h>
#include <wx/thread.h>

struct FindThreadEnd {
    std::mutex mutex;
    std::condition_variable cv;
    bool ended = false;

    void signal();
    // True when the thread ended within timeoutMs.
    [[nodiscard]] bool wait(int timeoutMs);
};

class ThreadFind : public wxThread {
public:
    ThreadFind(wxEvtHandler* frame, std::shared_ptr<FindThreadEnd> end, device_set_s* set, tftp_env_t* tftp,
               int browseMode, uint32_t interfaceIndex);

    static void StopFind();
    void SendEventFindUpdateStatus(const find_status_detail_t& status);

protected:
    ExitCode Entry() override;

private:
    wxEvtHandler* m_frame;
    std::shared_ptr<FindThreadEnd> m_end;
    device_set_s* m_set;
    tftp_env_t* m_tftp;
    int m_browseMode;
    uint32_t m_interfaceIndex;
};
