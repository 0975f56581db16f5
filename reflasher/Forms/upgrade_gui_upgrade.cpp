/*
 * Lays out the device-update page and leaves the work behind it to the handlers it binds. The
 * constructor stacks heading, match count, firmware file row, device grid and button row in one
 * vertical sizer, then widens the window to suit the grid. The grid's shape comes from one column
 * table, so labels, widths and column count stay in step. The three grid handlers at the end only
 * pass their events on.
 */
#include "Forms/FormParts.h"
#include "Forms/GridText.h"
#include "Forms/upgrade_gui.h"

#include <algorithm>
#include <wx/animate.h>
#include <wx/grid.h>

namespace {

// One grid column: heading text and starting width in pixels. The position in the table is the
// column's index in the grid.
struct ColumnSpec {
    const char* label;
    int width;
};

// Zero-based index into kColumns, so 6 is the seventh entry, "Status". Inserting or moving a
// column means changing this too.
constexpr int kUpgradeStatusColumn = 6;
constexpr int kUpgradeStatusMinWidth = 300;

const ColumnSpec kColumns[] = {{"", 20},        {"Name", 130}, {"Manufacturer", 125}, {"Model", 125},
                               {"Version", 90}, {"IP", 120},   {"Status", 450}};

} // namespace

WxFrameUpgrade::WxFrameUpgrade(wxWindow* parent) : wxFrame(parent, wxID_ANY, "Reflasher")
{
    m_mainSizer = beginPage(this, &m_title);
    SetSize(840, 600);
    SetMinSize(wxSize(750, 600));
    m_subtitle = makeDescription(this, "Choose Devices to Update", 11, "description");
    m_subtitle->Wrap(450);
    m_mainSizer->Add(m_subtitle, 0, wxALL | wxALIGN_CENTER_HORIZONTAL, 5);

    auto* foundRow = new wxBoxSizer(wxHORIZONTAL);
    m_foundLabel =
        new wxStaticText(this, wxID_ANY, "Matching Devices Found:", wxDefaultPosition, wxDefaultSize, 0, "found_label");
    m_foundCount = new wxStaticText(this, wxID_ANY, "0", wxDefaultPosition, wxDefaultSize, 0, "found_count");
    foundRow->Add(m_foundLabel, 0, wxALL, 5);
    foundRow->Add(m_foundCount, 0, wxALL, 5);
    m_mainSizer->Add(foundRow, 0, wxALL | wxALIGN_CENTER_HORIZONTAL, 0);

    auto* fileRow = new wxBoxSizer(wxHORIZONTAL);
    m_fileLabel =
        new wxStaticText(this, wxID_ANY, "Firmware Update File: ", wxDefaultPosition, wxDefaultSize, 0, "file_label");
    m_fileLabel->Wrap(650);
    fileRow->Add(m_fileLabel, 1, wxALL | wxALIGN_CENTER_VERTICAL, 5);
    m_btnSelectAll = addButton(this, fileRow, "Select All", "select_all");
    m_mainSizer->Add(fileRow, 0, wxALL | wxEXPAND, 5);

    m_devGrid = new wxGrid(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxWANTS_CHARS, "devices");
    // Starts without rows. The column count is the table's length, 7, which also keeps the label
    // loop below inside the table.
    m_devGrid->CreateGrid(0, static_cast<int>(sizeof(kColumns) / sizeof(kColumns[0])));
    m_devGrid->EnableEditing(false);
    m_devGrid->EnableGridLines(true);
    m_devGrid->EnableDragGridSize(false);
    m_devGrid->EnableDragColMove(false);
    m_devGrid->EnableDragColSize(true);
    m_devGrid->EnableDragRowSize(true);
    m_devGrid->SetRowLabelSize(0);
    m_devGrid->SetColLabelSize(25);
    m_devGrid->SetColLabelAlignment(wxALIGN_CENTRE, wxALIGN_CENTRE);
    m_devGrid->SetDefaultCellAlignment(wxALIGN_LEFT, wxALIGN_TOP);
    for (int column = 0; column < m_devGrid->GetNumberCols(); ++column) {
        m_devGrid->SetColLabelValue(column, kColumns[column].label);
        m_devGrid->SetColSize(column, kColumns[column].width);
    }
    m_mainSizer->Add(m_devGrid, 1, wxALL | wxEXPAND, 5);
    fitGridTexts(m_devGrid, kUpgradeStatusColumn, kUpgradeStatusMinWidth);

    auto* row = new wxBoxSizer(wxHORIZONTAL);
    m_btnBack = addButton(this, row, "Back", "back");
    m_btnRefresh = addButton(this, row, "Refresh", "refresh");
    m_btnStart = addButton(this, row, "Start", "start");
    m_animation = new wxAnimationCtrl(this, wxID_ANY, wxNullAnimation, wxDefaultPosition, wxDefaultSize,
                                      wxAC_DEFAULT_STYLE, "loading");
    row->Add(m_animation, 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);
    // Sizers give a hidden window no room, so the button row closes up until the animation is
    // shown.
    m_animation->Hide();
    endPage(this, m_mainSizer, row);
    // Every column whole, the status column wide enough for its usual texts (longer ones wrap).
    const int width = std::max(840, gridWidthFor(m_devGrid, kUpgradeStatusColumn, kUpgradeStatusMinWidth) + 10);
    // Replaces the provisional sizes set at the top, now that the grid's columns are known. A grid
    // width of 910 gives a 920 pixel window; one of 700 gives 710 and is raised to 840.
    SetMinSize(wxSize(width, 600));
    SetSize(width, 600);

    Bind(wxEVT_CLOSE_WINDOW, &WxFrameUpgrade::confirmExit, this);
    m_btnBack->Bind(wxEVT_BUTTON, &WxFrameUpgrade::onPrev, this);
    m_btnRefresh->Bind(wxEVT_BUTTON, &WxFrameUpgrade::onRefresh, this);
    m_btnStart->Bind(wxEVT_BUTTON, &WxFrameUpgrade::onStart, this);
    m_btnSelectAll->Bind(wxEVT_BUTTON, &WxFrameUpgrade::OnSelectAll, this);
    m_devGrid->Bind(wxEVT_GRID_CELL_LEFT_CLICK, &WxFrameUpgrade::OnDevSelectForUpgrade, this);
    m_devGrid->Bind(wxEVT_GRID_COL_SIZE, &WxFrameUpgrade::OnDevGridColSize, this);
    m_devGrid->Bind(wxEVT_GRID_LABEL_LEFT_CLICK, &WxFrameUpgrade::OnGridSortEvent, this);
}

// Skipping lets the grid carry on with its own click handling; without it the click would not move
// the grid cursor.
void WxFrameUpgrade::OnDevSelectForUpgrade(wxGridEvent& event)
{
    event.Skip();
}

void WxFrameUpgrade::OnDevGridColSize(wxGridSizeEvent& event)
{
    event.Skip();
}

// Does no sorting itself: the skipped event goes back to the grid, which treats the click as an
// ordinary click on a label.
void WxFrameUpgrade::OnGridSortEvent(wxGridEvent& event)
{
    event.Skip();
}
