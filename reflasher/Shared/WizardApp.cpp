/*
 * Builds the page title: version text "1.2" gives "Orvik Reflasher v1.2".
 */
#include "Shared/WizardApp.h"

wxString wizardTitle(const WizardApp& app)
{
    return wxString::Format("Orvik %s v%s", "Reflasher", app.versionText());
}
