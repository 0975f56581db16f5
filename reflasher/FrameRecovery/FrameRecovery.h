#pragma once
// The recovery page of failsafe devices (safe-mode type 1): scans for their BOOTP requests
// (recovery finder), lets the user tick devices, then runs the BOOTP server (an alias address,
// one address per ticked device) and the TFTP worker in recovery mode (the restore folder on
// port 69, to ticked devices only) until every ticked device's transfer has ended; then it says
// how many got their image and how many failed. The device table is shared with the workers:
// every look at it is under device_set_lock().
//
// Hosts on the link decide how often the workers report a changed table: the grid is redrawn at
// most every RFL_RECOVERY_LIST_INTERVAL_MS (the first report at once, the rest of a burst as one
// redraw when the interval is over), and a redraw writes only the rows that changed, so the GUI
// thread (and the conmon manager client it serves) is never held up for long.
//
// Workers are detached; the page meets each only through its link and forgets it when it asks it
// to stop. Stopped BOOTP workers are waited for before a new run starts and when the page goes or
// the program quits, so the alias address never outlives the program.
#include "Forms/recovery_gui.h"
#include "Shared/WorkerLink.h"

#include <memory>
#include <string>
#include <vector>
#include <wx/timer.h>

class wxAnimationCtrl;
class wxDialog;
class ThreadStartBootp;
class ThreadStartTftp;
class UpgradeEnv;
class WizardApp;

#define RFL_ID_RECOVERY_COMPLETED     100010
#define RFL_ID_RECOVERY_LIST_TIMER    100014
#define RFL_RECOVERY_LIST_INTERVAL_MS 250

class FrameRecovery : public WxFrameRecovery {
public:
    FrameRecovery(wxWindow* parent, WizardApp* app, UpgradeEnv* env);
    ~FrameRecovery() override;

    void StartRecoveryFindThread();
    void StopRecoveryFindThread();
    void StartRecoveryThread();
    void StopRecoveryThread();
    void UpdateDevList();
    void onQuit(wxCommandEvent& event);

    bool scanning() const { return m_findLink != nullptr; }
    bool recovering() const { return m_running; }
    // How often the grid was redrawn from the table.
    unsigned listRefreshes() const { return m_listRefreshes; }
    // Waits up to timeoutMs until every stopped BOOTP and TFTP worker has let go (alias removed,
    // sockets closed); true when all have.
    [[nodiscard]] bool waitStoppedWorkers(int timeoutMs);

protected:
    void onClose(wxCloseEvent& event) override;
    void OnExpandedSearch(wxCommandEvent& event) override;
    void OnDevSelect(wxGridEvent& event) override;
    void OnDevGridColSize(wxGridSizeEvent& event) override;
    void onPrev(wxCommandEvent& event) override;
    void onRefresh(wxCommandEvent& event) override;
    void onStart(wxCommandEvent& event) override;

private:
    void onEventRecoveryFindUpdateStatus(wxCommandEvent& event);
    void onEventRecoveryFindUpdate(wxCommandEvent& event);
    void onEventTftpUpdateStatus(wxCommandEvent& event);
    void onEventBootpUpdateStatus(wxCommandEvent& event);
    void onEventRecoveryCompleted(wxTimerEvent& event);
    void onListTimer(wxTimerEvent& event);
    // A worker says the table changed: redraw now, or once the interval since the last redraw is
    // over.
    void requestDevList();
    // Redraws now when a redraw is waiting for its interval.
    void flushDevList();
    // The status text, shown whole.
    void setStatusText(const wxString& text);
    // How the ticked devices' transfers have ended so far.
    struct Outcome {
        unsigned ticked = 0;
        unsigned delivered = 0;
        unsigned failed = 0;
    };
    Outcome countOutcome() const;
    // The status text of an ended recovery: "Safe Recovery Done." only when every ticked device
    // got its image, else the counts.
    void showOutcome(const Outcome& outcome);
    // Sets the all-done flag when every ticked device's transfer has ended, and then starts the
    // completion timer.
    void checkCompletion();
    void restartCompletionTimer();
    void showAnimation(bool on);
    // Drops workers made for a recovery that never ran.
    void dropUnrunWorkers();
    void quit();

    WizardApp* m_app;
    UpgradeEnv* m_env;
    wxAnimationCtrl* m_animation;
    wxTimer m_completionTimer;
    wxTimer m_listTimer; // one shot: the interval after a redraw
    bool m_listWanted = false;
    unsigned m_listRefreshes = 0;
    bool m_allDone = false;
    bool m_running = false;
    std::shared_ptr<WorkerLink> m_findLink;
    std::shared_ptr<WorkerLink> m_bootpLink;
    std::shared_ptr<WorkerLink> m_tftpLink;
    ThreadStartBootp* m_bootpUnrun = nullptr;           // made, not yet run (owned until Run)
    ThreadStartTftp* m_tftpUnrun = nullptr;             // made, not yet run (owned until Run)
    std::vector<std::shared_ptr<WorkerLink>> m_stopped; // BOOTP and TFTP workers asked to stop
    wxDialog* m_abortQuestion = nullptr;                // "Abort recovery?" while it is open
};
