#pragma once
// A page whose own work comes later: titled, its Back asks the application for the previous page,
// its Quit and window close end the program.
#include "Forms/upgrade_gui.h"

class UpgradeEnv;
class WizardApp;

class PlainPage : public WxFramePlain {
public:
    PlainPage(wxWindow* parent, WizardApp* app, UpgradeEnv* env, const wxString& description);

protected:
    void onClose(wxCloseEvent& event) override;
    void onPrev(wxCommandEvent& event) override;
    void onQuit(wxCommandEvent& event) override;

    WizardApp* m_app;
    UpgradeEnv* m_env;
};
