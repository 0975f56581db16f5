#pragma once
// The pages' message boxes: asked and answered as wxMessageBox is (wxOK, wxCANCEL, wxYES, wxNO),
// drawn by the toolkit's own dialog. The program can end such a box (EndModal) as it can every
// other dialog of the pages; a box the platform draws runs a loop of its own that the program
// cannot end, so one still open when the program must end without it (the service lost) would
// still take the user's answer and act on it.
// Escape and the box's close answer No where the box has no Cancel: every Yes of the pages
// quits, aborts, stops a flash or turns a check off. The toolkit's own box would take them as
// its Yes; the platform's took them as Cancel.
#include <wx/msgdlg.h>
// After msgdlg.h, which it builds on.
#include <wx/generic/msgdlgg.h>
#include <wx/string.h>

class wxWindow;

class PageBox : public wxGenericMessageDialog {
public:
    PageBox(wxWindow* parent, const wxString& message, const wxString& caption, long style);

    // Shows the box until answered; the answer as wxMessageBox gives it.
    int ask();

protected:
    void AddMessageDialogDetails(wxSizer*) override;
};

int pageMessageBox(const wxString& message, const wxString& caption, long style, wxWindow* parent);
