#pragma once
// The TFTP page: starts the TFTP worker in update mode and shows its progress. Without the debug
// flag it stays hidden and moves on to the upgrade page by itself once the server runs; it shows
// itself only when the start fails.
#include "FrameStartTftp/ThreadStartTftp.h"
#include "Forms/upgrade_gui.h"

#include <memory>
#include <vector>

class wxAnimationCtrl;
class UpgradeEnv;
class WizardApp;

class FrameStartTftp : public WxFrameStartTftp {
public:
    FrameStartTftp(wxWindow* parent, WizardApp* app, UpgradeEnv* env);
    ~FrameStartTftp() override;

    void StartTftpThread();
    void StopTftpThread();
    bool workerRunning() const { return m_link != nullptr; }
    void onEventTftpUpdateStatus(wxCommandEvent& event);
    void onQuit(wxCommandEvent& event);

protected:
    void onClose(wxCloseEvent& event) override;
    void onPrev(wxCommandEvent& event) override;
    void onStart(wxCommandEvent& event) override;
    void onNext(wxCommandEvent& event) override;

private:
    void stopAnimation();
    void afterStartFailure();

    WizardApp* m_app;
    UpgradeEnv* m_env;
    std::shared_ptr<TftpWorkerLink> m_link;                 // the current worker's, none when idle
    std::vector<std::shared_ptr<TftpWorkerLink>> m_stopped; // workers told to stop, maybe still ending
    wxAnimationCtrl* m_animation;
};
