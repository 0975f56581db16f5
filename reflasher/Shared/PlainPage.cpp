/*
 * Dresses the generated frame with the wizard's label, title and logo; Quit and the window's close
 * take the same path through ExitWizard, and nothing here destroys the frame.
 */
#include "Shared/PlainPage.h"

#include "Forms/FormParts.h"
#include "Shared/WizardApp.h"

PlainPage::PlainPage(wxWindow* parent, WizardApp* app, UpgradeEnv* env, const wxString& description)
    : WxFramePlain(parent, description), m_app(app), m_env(env)
{
    m_title->SetLabel("Reflasher");
    SetTitle(wizardTitle(*m_app));
    addLogo(this, m_mainSizer, m_app->logoImagePath());
}

void PlainPage::onClose(wxCloseEvent&)
{
    m_app->ExitWizard();
}

void PlainPage::onPrev(wxCommandEvent&)
{
    m_app->SetFramePrev(this);
}

void PlainPage::onQuit(wxCommandEvent&)
{
    m_app->ExitWizard();
}
