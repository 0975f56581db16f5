#include "Forms/FormParts.h"

#include <algorithm>
#include <wx/animate.h>
#include <wx/bitmap.h>
#include <wx/button.h>
#include <wx/dcclient.h>
#include <wx/filename.h>
#include <wx/image.h>
#include <wx/log.h>
#include <wx/settings.h>
#include <wx/statbmp.h>

void setupPageFrame(wxFrame* frame)
{
    frame->SetSize(kPageWidth, kPageHeight);
    frame->SetMinSize(wxSize(kPageWidth, kPageHeight));
    frame->SetBackgroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE));
}

wxStaticText* makeTitleText(wxWindow* parent)
{
    auto* text = new wxStaticText(parent, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                                  wxALIGN_CENTRE_HORIZONTAL, "title");
    text->SetFont(wxFont(18, wxFONTFAMILY_DEFAULT, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_BOLD));
    return text;
}

namespace {

// The width of a text drawn in the label's own font.
int drawnWidth(wxStaticText* label, const wxString& text)
{
    wxClientDC dc(label);
    dc.SetFont(label->GetFont());
    return dc.GetMultiLineTextExtent(text).GetWidth();
}

} // namespace

wxStaticText* makeDescription(wxWindow* parent, const wxString& text, int pointSize, const wxString& name)
{
    auto* label =
        new wxStaticText(parent, wxID_ANY, text, wxDefaultPosition, wxDefaultSize, wxALIGN_CENTRE_HORIZONTAL, name);
    label->SetFont(wxFont(pointSize, wxFONTFAMILY_DEFAULT, wxFONTSTYLE_ITALIC, wxFONTWEIGHT_NORMAL));
    // At least 450 pixels, and never narrower than the text itself: measured in the new font, since
    // GTK's best size is still the one of the font before until the label is drawn.
    label->SetMinSize(wxSize(std::max({kDescriptionMinWidth, label->GetBestSize().x, drawnWidth(label, text)}), -1));
    return label;
}

void setDescriptionText(wxStaticText* description, const wxString& text)
{
    description->SetLabel(text);
    // The text's own width: the label's best size would not be less than the width it was given.
    const int needed = drawnWidth(description, text);
    wxWindow* page = description->GetParent();
    // The page's sizer keeps a border of 5 pixels on each side.
    const int room = std::max(kDescriptionMinWidth, page->GetClientSize().GetWidth() - 10);
    int width = std::max(kDescriptionMinWidth, needed);
    if (width > room) {
        description->Wrap(room);
        width = room;
    }
    description->SetMinSize(wxSize(width, -1));
    page->Layout();
}

void addLogo(wxWindow* parent, wxSizer* sizer, const wxString& path)
{
    if (path.empty() || !wxFileName::FileExists(path))
        return;
    wxLogNull quiet; // an unreadable image is no reason for an error box
    wxImage image;
    if (!image.LoadFile(path, wxBITMAP_TYPE_ANY) || !image.IsOk())
        return;
    sizer->Insert(0, new wxStaticBitmap(parent, wxID_ANY, wxBitmap(image)), 0, wxALL | wxALIGN_CENTER_HORIZONTAL, 5);
    parent->Layout();
}

wxAnimationCtrl* makeLoadingAnimation(wxWindow* parent, const wxString& path)
{
    auto* animation = new wxAnimationCtrl(parent, wxID_ANY, wxNullAnimation, wxDefaultPosition, wxDefaultSize,
                                          wxAC_DEFAULT_STYLE, "loading");
    if (!path.empty() && wxFileName::FileExists(path)) {
        wxLogNull quiet;
        animation->LoadFile(path, wxANIMATION_TYPE_ANY);
    }
    animation->Hide();
    return animation;
}

void addStatusBar(wxFrame* frame)
{
    frame->CreateStatusBar(1, wxSTB_SIZEGRIP);
}

wxBoxSizer* beginPage(wxFrame* frame, wxStaticText** title)
{
    setupPageFrame(frame);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    *title = makeTitleText(frame);
    sizer->Add(*title, 0, wxALL | wxALIGN_CENTER_HORIZONTAL, 5);
    return sizer;
}

void endPage(wxFrame* frame, wxBoxSizer* sizer, wxSizer* buttonRow)
{
    sizer->Add(buttonRow, 0, wxALL | wxALIGN_CENTER_HORIZONTAL, 5);
    frame->SetSizer(sizer);
    addStatusBar(frame);
    frame->Layout();
}

wxButton* addButton(wxWindow* parent, wxSizer* row, const wxString& label, const wxString& name, int width)
{
    auto* button =
        new wxButton(parent, wxID_ANY, label, wxDefaultPosition, wxSize(width, -1), 0, wxDefaultValidator, name);
    row->Add(button, 0, wxALL, 5);
    return button;
}
