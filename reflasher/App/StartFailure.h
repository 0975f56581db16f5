#pragma once
// An end of the start-up that the user did not choose says why: on standard error (a program
// started from a terminal or a service) and in a box (one started from a menu).
#include <wx/string.h>

void tellStartEnd(const wxString& reason, const wxString& title, long style);
// An end for a failed step: the box "Reflasher cannot start" with an error icon.
void tellStartFailure(const wxString& reason);
