#pragma once
// The modal dialogs open in the program (the pages' questions and boxes, the file chooser, the
// model choice), seen through the toolkit's modal hook. After closeAll() none is answered by the
// user any more: each open one is answered as a cancel, and each one asked later is answered so
// at once, without being shown.
#include <vector>
#include <wx/dialog.h>
#include <wx/modalhook.h>
#include <wx/weakref.h>

class OpenDialogs : public wxModalDialogHook {
public:
    OpenDialogs();
    // Unregistered by the base.

    void closeAll();

protected:
    int Enter(wxDialog* dialog) override;
    void Exit(wxDialog* dialog) override;

private:
    // Newest last. Weak: a dialog that another hook answered without showing it never exits.
    std::vector<wxWeakRef<wxDialog>> m_open;
    bool m_closed = false;
};
