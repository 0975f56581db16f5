/*
 * Shows the wizard's start page and turns the user's choice into a browse mode. Both choices store
 * the mode before asking for the next page, so it is already in place when navigation begins.
 */
#include "FrameMain/FrameMain.h"

#include "Forms/FormParts.h"
#include "Shared/UpgradeEnv.h"
#include "Shared/WizardApp.h"

FrameMain::FrameMain(wxWindow* parent, WizardApp* app, UpgradeEnv* env) : WxFrameMain(parent), m_app(app), m_env(env)
{
    m_title->SetLabel("Reflasher");
    SetTitle(wizardTitle(*m_app));
    addLogo(this, m_mainSizer, m_app->logoImagePath());
    Centre();
}

void FrameMain::onClose(wxCloseEvent&)
{
    // Leaves without asking, the same way as Quit.
    m_app->ExitWizard();
}

void FrameMain::onNormalUpgrade(wxCommandEvent&)
{
    m_env->setBrowseMode(BROWSE_MODE_UPDATE);
    m_app->SetFrameNext(this);
}

void FrameMain::onBtnSafeRecovery(wxCommandEvent&)
{
    m_env->setBrowseMode(BROWSE_MODE_SAFE);
    m_app->SetFrameNext(this);
}

void FrameMain::onPrev(wxCommandEvent&)
{
    m_app->SetFramePrev(this);
}

void FrameMain::onQuit(wxCommandEvent&)
{
    m_app->ExitWizard();
}
