#include "Shared/PageBox.h"

#include <wx/stattext.h>

namespace {

// The toolkit's own box sets each line of the message as it is; a box drawn by the platform wraps
// long lines. Wrapped here as the platform's are, the message itself unchanged.
const int kLineChars = 60;

// The icon wxMessageBox adds when none is given.
long withIcon(long style)
{
    if (!(style & wxICON_NONE) && !(style & wxICON_MASK))
        style |= (style & wxYES) ? wxICON_QUESTION : wxICON_INFORMATION;
    return style;
}

} // namespace

PageBox::PageBox(wxWindow* parent, const wxString& message, const wxString& caption, long style)
    : wxGenericMessageDialog(parent, message, caption, withIcon(style))
{
    if ((style & wxYES_NO) && !(style & wxCANCEL))
        SetEscapeId(wxID_NO);
}

int PageBox::ask()
{
    switch (ShowModal()) {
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

// Called once the message's lines are made, before the box takes its size.
void PageBox::AddMessageDialogDetails(wxSizer*)
{
    const int width = GetCharWidth() * kLineChars;
    for (wxWindow* child : GetChildren()) {
        if (auto* line = dynamic_cast<wxStaticText*>(child))
            line->Wrap(width);
    }
}

int pageMessageBox(const wxString& message, const wxString& caption, long style, wxWindow* parent)
{
    return PageBox(parent, message, caption, style).ask();
}
