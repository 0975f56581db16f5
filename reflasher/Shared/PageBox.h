#pragma once
// The pages' message boxes: asked and answered as wxMessageBox is (wxOK, wxCANCEL, wxYES, wxNO),
// drawn by the toolkit's own dialog. The program can end such a box (EndModal) as it can every
// other dialog of the pages; a box the platform draws runs a loop of its own that the program
// cannot end, so one still open when the program must end without it (the service lost) would
// still take the user's answer and act on it.
#include <wx/string.h>

class wxWindow;

int pageMessageBox(const wxString& message, const wxString& caption, long style, wxWindow* parent);
