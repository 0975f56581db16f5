#include "Shared/PageBox.h"

#include <wx/msgdlg.h>
#include <wx/stattext.h>
// After msgdlg.h, which it builds on.
#include <wx/generic/msgdlgg.h>

namespace {

// The toolkit's own box sets each line of the message as it is; a box drawn by the platform wraps
// long lines. Wrapped here as the platform's are, the message itself unchanged.
class WrappedBox : public wxGenericMessageDialog {
public:
    using wxGenericMessageDialog::wxGenericMessageDialog;

protected:
    // Called once the message's lines are made, before the box takes its size.
    void AddMessageDialogDetails(wxSizer*) override
    {
        const int width = GetCharWidth() * kLineChars;
        for (wxWindow* child : GetChildren()) {
            if (auto* line = dynamic_cast<wxStaticText*>(child))
                line->Wrap(width);
        }
    }

private:
    static const int kLineChars = 60;
};

} // namespace

int pageMessageBox(const wxString& message, const wxString& caption, long style, wxWindow* parent)
{
    // The icon wxMessageBox adds when none is given.
    if (!(style & wxICON_NONE) && !(style & wxICON_MASK))
        style |= (style & wxYES) ? wxICON_QUESTION : wxICON_INFORMATION;
    WrappedBox box(parent, message, caption, style);
    switch (box.ShowModal()) {
    case wxID_OK:
        return wxOK;
    case wxID_YES:
        return wxYES;
    case wxID_NO:
        return wxNO;
    default:
        return wxCANCEL;
    }
}
