/*
 * Builds the failsafe recovery page and a small dialog for choosing the restore folder. The page's
 * constructor works in a fixed order: the grid gets its columns and labels, fitGridTexts widens
 * them, endPage lays the page out, and only then is the frame's width worked out from the real
 * column widths. Both classes bind their controls to virtual handlers, so what a click does is
 * decided in derived classes.
 */
#include "Forms/recovery_gui.h"

#include "Forms/FormParts.h"
#include "Forms/GridText.h"

#include <algorithm>

namespace {

// The status column wraps its texts: less than this would make rows of a word each.
constexpr int kRecoveryStatusMinWidth = 200;

} // namespace

WxFrameRecovery::WxFrameRecovery(wxWindow* parent) : wxFrame(parent, wxID_ANY, "Reflasher")
{
    m_mainSizer = beginPage(this, &m_title);
    m_status = makeDescription(this, "Failsafe Recovery Mode", 11, "status");
    m_mainSizer->Add(m_status, 0, wxALL | wxALIGN_CENTER_HORIZONTAL, 5);

    m_expandedSearch = new wxCheckBox(this, wxID_ANY, "Expanded Search", wxDefaultPosition, wxDefaultSize, 0,
                                      wxDefaultValidator, "expandedSearch");
    m_expandedSearch->SetToolTip(" Display legacy devices using alternate failsafe ports(67/68). Note there may be "
                                 "spurious devices in this list.");
    m_mainSizer->Add(m_expandedSearch, 0, wxALL, 5);

    auto* folderRow = new wxBoxSizer(wxHORIZONTAL);
    folderRow->Add(new wxStaticText(this, wxID_ANY, "Failsafe Recovery Directory:"), 0, wxALL, 5);
    m_folder = new wxStaticText(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, 0, "folder");
    folderRow->Add(m_folder, 1, wxALL, 5);
    m_mainSizer->Add(folderRow, 0, wxEXPAND, 0);

    m_devices = new wxGrid(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxWANTS_CHARS, "devices");
    // The grid starts without rows; the page adds them as it has devices to show.
    m_devices->CreateGrid(0, COL_COUNT);
    m_devices->EnableEditing(false);
    m_devices->EnableGridLines(true);
    m_devices->EnableDragGridSize(false);
    m_devices->EnableDragColMove(false);
    m_devices->EnableDragColSize(true);
    m_devices->EnableDragRowSize(true);
    // Both arrays are read by Column value, so a new column needs an entry in each, at the same
    // position as in the enum. A forgotten entry at the end would give a zero width and a null
    // label.
    const int widths[COL_COUNT] = {20, 120, 80, 95, 95, 230};
    // The tick column's empty label makes fitGridTexts skip it, so it stays 20 pixels wide.
    const char* labels[COL_COUNT] = {"", "MAC Address", "IP Address", "BOOTP RX Port", "BOOTP TX Port", "Status"};
    for (int column = 0; column < COL_COUNT; ++column) {
        m_devices->SetColSize(column, widths[column]);
        m_devices->SetColLabelValue(column, labels[column]);
    }
    m_devices->SetColLabelSize(25);
    m_devices->SetRowLabelSize(30);
    m_devices->SetColLabelAlignment(wxALIGN_CENTER, wxALIGN_CENTER);
    m_devices->SetRowLabelAlignment(wxALIGN_CENTER, wxALIGN_CENTER);
    // Top alignment keeps the short cells level with the first line of a status text that wraps
    // over several lines.
    m_devices->SetDefaultCellAlignment(wxALIGN_LEFT, wxALIGN_TOP);
    m_devices->SetDefaultCellFont(
        wxFont(wxNORMAL_FONT->GetPointSize(), wxFONTFAMILY_DEFAULT, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_NORMAL));
    m_mainSizer->Add(m_devices, 1, wxALL | wxEXPAND, 5);
    // Must follow the loop above, since it measures the labels and starts from the widths set
    // there. The status column begins at 230, already above the minimum of 200.
    fitGridTexts(m_devices, COL_STATUS, kRecoveryStatusMinWidth);

    m_log = new wxTextCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxSize(-1, 80),
                           wxTE_MULTILINE | wxTE_READONLY, wxDefaultValidator, "log");
    m_mainSizer->Add(m_log, 1, wxALL | wxEXPAND, 5);

    // Four cells for three buttons, which leaves the last cell free.
    m_buttonRow = new wxGridSizer(1, 4, 0, 0);
    m_btnBack = addButton(this, m_buttonRow, "Back", "back");
    m_btnScan = addButton(this, m_buttonRow, "Scan", "scan");
    m_btnStart = addButton(this, m_buttonRow, "Start", "start");
    endPage(this, m_mainSizer, m_buttonRow);
    // Wide enough for every column label whole and some room for the status texts.
    const int width = std::max(kPageWidth, gridWidthFor(m_devices, COL_STATUS, kRecoveryStatusMinWidth) + 10);
    // Replaces the 700-pixel minimum set by beginPage. Unwidened columns need 20 + 120 + 80 + 95 +
    // 95 = 410, plus 30 for row labels, 200 for the status, 4 and the 10 pixels of borders: 654
    // before the scroll bar. With a 15-pixel bar that is 669, so 700 stands; labels widened by 60
    // pixels would make it 729.
    SetMinSize(wxSize(width, kPageHeight));
    SetSize(width, kPageHeight);

    Bind(wxEVT_CLOSE_WINDOW, &WxFrameRecovery::onClose, this);
    m_expandedSearch->Bind(wxEVT_CHECKBOX, &WxFrameRecovery::OnExpandedSearch, this);
    m_devices->Bind(wxEVT_GRID_CELL_LEFT_CLICK, &WxFrameRecovery::OnDevSelect, this);
    m_devices->Bind(wxEVT_GRID_COL_SIZE, &WxFrameRecovery::OnDevGridColSize, this);
    m_btnBack->Bind(wxEVT_BUTTON, &WxFrameRecovery::onPrev, this);
    m_btnScan->Bind(wxEVT_BUTTON, &WxFrameRecovery::onRefresh, this);
    m_btnStart->Bind(wxEVT_BUTTON, &WxFrameRecovery::onStart, this);
}

WxDialogSelectRestoreFile::WxDialogSelectRestoreFile(wxWindow* parent)
    : wxDialog(parent, wxID_ANY, "Select Restore Folder")
{
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(new wxStaticText(this, wxID_ANY, "NOTE: Make sure that the directory contains all restore files."), 0,
               wxALL, 5);
    auto* folderRow = new wxBoxSizer(wxHORIZONTAL);
    // Read-only for the user, so the path changes only when code sets it, for instance after
    // Browse.
    m_folder = new wxTextCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxSize(250, -1), wxTE_READONLY,
                              wxDefaultValidator, "folder");
    folderRow->Add(m_folder, 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);
    m_btnBrowse = addButton(this, folderRow, "Browse", "browse");
    sizer->Add(folderRow, 0, wxALL, 5);
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    // addButton gives its buttons no stock ID, so wxDialog's own OK and Cancel handling does not
    // apply. The overrides of OnOk and OnCancel have to end the dialog themselves.
    m_btnOk = addButton(this, buttons, "OK", "ok");
    m_btnCancel = addButton(this, buttons, "Cancel", "cancel");
    sizer->Add(buttons, 0, wxALL | wxALIGN_RIGHT, 5);
    // Sizes the dialog to its contents and makes that its minimum size.
    SetSizerAndFit(sizer);
    m_btnBrowse->Bind(wxEVT_BUTTON, &WxDialogSelectRestoreFile::OnBtnBrowse, this);
    m_btnOk->Bind(wxEVT_BUTTON, &WxDialogSelectRestoreFile::OnOk, this);
    m_btnCancel->Bind(wxEVT_BUTTON, &WxDialogSelectRestoreFile::OnCancel, this);
}
