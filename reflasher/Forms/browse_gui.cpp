/*
 * Builds a wizard page with two name lists, one for each safe mode type, and sends its events to
 * virtual handlers. beginPage supplies the sizer and the title, the constructor stacks the
 * controls from top to bottom, and endPage adds the buttons and lays the page out. The lists start
 * without rows and the title without text, so a derived page has to fill them.
 */
#include "Forms/browse_gui.h"

#include "Forms/FormParts.h"

#include <wx/settings.h>

namespace {

// A read-only list of names: a tick-width first column and the name.
wxGrid* makeNameList(wxWindow* parent, const wxString& name)
{
    auto* grid = new wxGrid(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxWANTS_CHARS, name);
    grid->CreateGrid(0, 2);
    grid->EnableEditing(false);
    grid->EnableGridLines(true);
    grid->EnableDragGridSize(false);
    grid->EnableDragColMove(false);
    grid->EnableDragColSize(true);
    grid->EnableDragRowSize(true);
    // The two columns take 670 pixels, which fits the 690 left in a 700-pixel page after a 5-pixel
    // border on each side, before any frame edges or scroll bar.
    grid->SetColSize(0, 20);
    grid->SetColSize(1, 650);
    grid->SetColLabelValue(0, wxEmptyString);
    grid->SetColLabelValue(1, "Name");
    grid->SetColLabelSize(25);
    // A width of zero hides the row labels, so the lists show no row numbers.
    grid->SetRowLabelSize(0);
    grid->SetColLabelAlignment(wxALIGN_CENTRE, wxALIGN_CENTRE);
    grid->SetRowLabelAlignment(wxALIGN_CENTRE, wxALIGN_CENTRE);
    return grid;
}

} // namespace

WxFrameBrowse::WxFrameBrowse(wxWindow* parent) : wxFrame(parent, wxID_ANY, wxEmptyString)
{
    m_mainSizer = beginPage(this, &m_title);
    // Takes the point size of the desktop's GUI font instead of a fixed one.
    m_status = makeDescription(this, "Browsing for safe mode devices",
                               wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT).GetPointSize(), "status");
    m_mainSizer->Add(m_status, 0, wxALL | wxALIGN_CENTER_HORIZONTAL, 5);
    m_classHeading = new wxStaticText(this, wxID_ANY, "Incompatible Safe Mode Orvik Devices", wxDefaultPosition,
                                      wxDefaultSize, 0, "classHeading");
    m_mainSizer->Add(m_classHeading, 0, wxALL, 5);
    m_explanation = new wxStaticText(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, 0, "explanation");
    // The explanation and the list column both have proportion 1, so they share the spare height
    // while both are shown.
    m_mainSizer->Add(m_explanation, 1, wxALL | wxEXPAND, 5);
    // A sizer of its own lets the headings and lists be shown or hidden as one group.
    m_listColumn = new wxBoxSizer(wxVERTICAL);
    m_type1Heading = new wxStaticText(this, wxID_ANY, "Safe Mode Type 1 Devices", wxDefaultPosition, wxDefaultSize, 0,
                                      "type1Heading");
    m_type1List = makeNameList(this, "type1List");
    m_type2Heading = new wxStaticText(this, wxID_ANY, "Safe Mode Type 2 Devices", wxDefaultPosition, wxDefaultSize, 0,
                                      "type2Heading");
    m_type2List = makeNameList(this, "type2List");
    m_listColumn->Add(m_type1Heading, 0, wxALL, 5);
    m_listColumn->Add(m_type1List, 1, wxALL | wxEXPAND, 5);
    m_listColumn->Add(m_type2Heading, 0, wxALL, 5);
    m_listColumn->Add(m_type2List, 1, wxALL | wxEXPAND, 5);
    m_mainSizer->Add(m_listColumn, 1, wxEXPAND, 5);
    m_buttonRow = new wxGridSizer(1, 3, 0, 0);
    m_btnBack = new wxButton(this, wxID_ANY, "Back", wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator, "back");
    m_btnNext = new wxButton(this, wxID_ANY, "Next", wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator, "next");
    m_buttonRow->Add(m_btnBack, 0, wxALL, 5);
    m_buttonRow->Add(m_btnNext, 0, wxALL, 5);
    endPage(this, m_mainSizer, m_buttonRow);

    // Binding a pointer to a virtual method still calls the derived class's override when the
    // event arrives.
    Bind(wxEVT_CLOSE_WINDOW, &WxFrameBrowse::onClose, this);
    // Both lists share the same handlers, so an override must ask the event which grid it came
    // from.
    for (wxGrid* list : {m_type1List, m_type2List}) {
        list->Bind(wxEVT_GRID_CELL_LEFT_CLICK, &WxFrameBrowse::OnDevSelectForUpgrade, this);
        list->Bind(wxEVT_GRID_COL_SIZE, &WxFrameBrowse::OnDevGridColSize, this);
    }
    m_btnBack->Bind(wxEVT_BUTTON, &WxFrameBrowse::onPrev, this);
    m_btnNext->Bind(wxEVT_BUTTON, &WxFrameBrowse::onNext, this);
}
