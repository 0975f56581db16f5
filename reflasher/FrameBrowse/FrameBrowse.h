#pragma once
// The safe-mode browse page: browses 20 s for devices in safe mode, then sorts them by their
// safe-mode version. Type 1 alone or type 2 alone: the application's next step (recovery page, or
// TFTP and upgrade pages with the restore image). None: a box says so. Both: the two lists and
// how to go on (one type at a time), and the page stays.
//
// The browse runs on a worker (ThreadBrowse); the page reads the counts and the set only after
// the worker has ended, and a new browse waits for the previous worker to end.
#include "FrameBrowse/ThreadBrowse.h"
#include "Forms/browse_gui.h"

#include <memory>
#include <wx/timer.h>

class wxAnimationCtrl;
class UpgradeEnv;
class WizardApp;

#define RFL_ID_BROWSE_TIMEOUT 100012
#define RFL_BROWSE_TIME_MS    20000

class FrameBrowse : public WxFrameBrowse {
public:
    FrameBrowse(wxWindow* parent, WizardApp* app, UpgradeEnv* env);
    ~FrameBrowse() override;

    // False, after the box that says so, when no browse could start (the service has no primary
    // interface yet, or the worker did not start): the caller then stays where it is.
    [[nodiscard]] bool StartBrowseThread();
    void StopBrowseThread();
    bool browsing() const { return m_browsing != 0; }
    const safe_mode_handler_set_s& handlers() const { return *m_set; }
    // The browse time (a test runs it out at once).
    wxTimer& stateTimer() { return *m_stateTimer; }
    void onEventStateTimeout(wxTimerEvent& event);
    void onEventBrowseUpdateStatus(wxCommandEvent& event);

protected:
    void onClose(wxCloseEvent& event) override;
    void onPrev(wxCommandEvent& event) override;
    void onNext(wxCommandEvent& event) override;

private:
    // Waits for a stopped worker to end (it sees the stop within a second); false when it did not.
    [[nodiscard]] bool waitForEndingWorker();
    void showBothLists();
    void showLists(bool shown);

    WizardApp* m_app;
    UpgradeEnv* m_env;
    int m_browsing = 0;
    std::shared_ptr<WorkerLink> m_link;   // the running worker's, none when idle
    std::shared_ptr<WorkerLink> m_ending; // the last worker told to stop, maybe still ending
    std::unique_ptr<safe_mode_handler_set_s> m_set;
    wxAnimationCtrl* m_animation;
    wxTimer* m_stateTimer;
};
