#pragma once
// Pieces every wizard page's form shares: the frame size, the title text, the centred
// description and the logo the page adds.
#include <wx/frame.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

inline constexpr int kPageWidth = 700;
inline constexpr int kPageHeight = 600;
inline constexpr int kDescriptionMinWidth = 450;

// A page frame: 700 x 600 pixels (also its minimum size), button-face background.
void setupPageFrame(wxFrame* frame);
// The 18 pt bold title text (the page sets its text).
wxStaticText* makeTitleText(wxWindow* parent);
// A centred italic description of the given point size, at least 450 pixels wide.
wxStaticText* makeDescription(wxWindow* parent, const wxString& text, int pointSize, const wxString& name);
// Gives a description a new text, shown whole: as wide as the text (at least 450 pixels), wrapped
// only where it would be wider than its page, and the page laid out again.
void setDescriptionText(wxStaticText* description, const wxString& text);
// The image at path, centred, at the top of sizer. A missing or unreadable image adds nothing
// (and raises no error box).
void addLogo(wxWindow* parent, wxSizer* sizer, const wxString& path);
class wxAnimationCtrl;
// The loading animation (named "loading") from the file at path, hidden; a missing or unreadable
// file leaves it empty (and raises no error box). The page places it.
wxAnimationCtrl* makeLoadingAnimation(wxWindow* parent, const wxString& path);
class wxButton;
// A button named name, added to row with a 5-pixel border; width -1 is the label's width.
wxButton* addButton(wxWindow* parent, wxSizer* row, const wxString& label, const wxString& name, int width = -1);
// One status field with a size grip.
void addStatusBar(wxFrame* frame);
// A page's frame set up, with its vertical sizer holding the title text.
wxBoxSizer* beginPage(wxFrame* frame, wxStaticText** title);
// The button row at the bottom, the sizer given to the frame, the status bar, the layout.
void endPage(wxFrame* frame, wxBoxSizer* sizer, wxSizer* buttonRow);
