/*
 * Reports why the start-up ends, first on standard error, then in a box that blocks until the user
 * closes it.
 */
#include "App/StartFailure.h"

#include <cstdio>
#include <wx/msgdlg.h>

void tellStartEnd(const wxString& reason, const wxString& title, long style)
{
    std::fprintf(stderr, "Reflasher: %s\n", static_cast<const char*>(reason.utf8_str()));
    std::fflush(stderr);
    wxMessageBox(reason, title, style);
}

void tellStartFailure(const wxString& reason)
{
    tellStartEnd(reason, "Reflasher cannot start", wxOK | wxICON_ERROR);
}
