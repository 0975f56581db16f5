#pragma once
// The start page: the user chooses between updating devices that run normally and recovering
// devices in failsafe or safe mode. It records the choice as the browse mode and asks the
// application for the next page; the navigation does the rest.
#include "Forms/upgrade_gui.h"

class UpgradeEnv;
class WizardApp;

class FrameMain : public WxFrameMain {
public:
    FrameMain(wxWindow* parent, WizardApp* app, UpgradeEnv* env);

protected:
    void onClose(wxCloseEvent& event) override;
    void onNormalUpgrade(wxCommandEvent& event) override;
    void onBtnSafeRecovery(wxCommandEvent& event) override;
    void onPrev(wxCommandEvent& event) override;
    void onQuit(wxCommandEvent& event) override;

private:
    WizardApp* m_app;
    UpgradeEnv* m_env;
};
