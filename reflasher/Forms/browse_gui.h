#pragma once
// The safe-mode browse page's form: status, the two device lists with their headings, the class
// heading and explanation (hidden while browsing), Back and Next, and a free third cell of the
// button row for the page's animation. Controls carry names for tests.
#include <wx/button.h>
#include <wx/frame.h>
#include <wx/grid.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

class WxFrameBrowse : public wxFrame {
public:
    WxFrameBrowse(wxWindow* parent);

protected:
    virtual void onClose(wxCloseEvent& event) { event.Skip(); }
    virtual void OnDevSelectForUpgrade(wxGridEvent& event) { event.Skip(); }
    virtual void OnDevGridColSize(wxGridSizeEvent& event) { event.Skip(); }
    virtual void onPrev(wxCommandEvent& event) { event.Skip(); }
    virtual void onNext(wxCommandEvent& event) { event.Skip(); }

    wxBoxSizer* m_mainSizer;
    wxBoxSizer* m_listColumn; // the headings and lists
    wxStaticText* m_title;
    wxStaticText* m_status;
    wxStaticText* m_classHeading;
    wxStaticText* m_explanation;
    wxStaticText* m_type1Heading;
    wxGrid* m_type1List;
    wxStaticText* m_type2Heading;
    wxGrid* m_type2List;
    wxGridSizer* m_buttonRow;
    wxButton* m_btnBack;
    wxButton* m_btnNext;
};
