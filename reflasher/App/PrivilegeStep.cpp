/*
 * Decides whether the start-up may go on with the permissions it has. The first function checks
 * them and, with the user's consent, tries to set them up; the second then applies them to the
 * running process. Each refusal or failure ends in false, which the caller turns into an exit.
 */
#include "App/PrivilegeStep.h"

#include "App/StartFailure.h"
#include "Platform/zup_authorization.h"

#include <wx/msgdlg.h>

bool runPrivilegeStep()
{
    if (zup_auth_check_permissions() == ZUP_AUTH_OK)
        return true;
    const int answer = wxMessageBox(
        "This program needs administrator permissions to operate correctly. Please authenticate to complete "
        "installation.\n\nAfter finishing installation, this program will close. Re-open it to run normally. You "
        "will need to enter your password each time you run it.",
        "Finish installation", wxOK | wxCANCEL | wxICON_WARNING | wxSTAY_ON_TOP);
    if (answer != wxOK)
        return false;
    // Only ZUP_AUTH_OK lets this run continue. ZUP_AUTH_INSTALLED is a success too, but it still
    // returns false, because the program has to be started again.
    switch (zup_auth_configure_permissions()) {
    case ZUP_AUTH_OK:
        return true;
    case ZUP_AUTH_WRITE_PROTECT:
        tellStartEnd("Could not complete installation because the application is write protected.\nMost likely, you "
                     "are trying to run this application directly from the disk image. Please copy this application "
                     "to your hard drive and try again.",
                     "Install failed", wxOK | wxICON_ERROR | wxSTAY_ON_TOP);
        break;
    case ZUP_AUTH_INSTALLED:
        tellStartEnd("Installation has been completed.  Please restart this program.", "Install complete",
                     wxOK | wxICON_NONE | wxSTAY_ON_TOP);
        break;
    default:
        tellStartEnd("Could not complete installation - incorrect permissions.", "Install failed",
                     wxOK | wxICON_ERROR | wxSTAY_ON_TOP);
        break;
    }
    return false;
}

bool applyPrivileges()
{
    if (zup_auth_apply_permissions() == ZUP_AUTH_OK)
        return true;
    tellStartEnd("Internal authorisation error.", "Authorisation failed", wxOK | wxICON_ERROR);
    return false;
}
