// The upgrade page's grid: the listed devices, the selection column, select all and sorting.
#include "FrameUpgrade/FrameUpgrade.h"
#include "Forms/GridText.h"
#include "Shared/UpgradeEnv.h"
#include "Shared/WizardApp.h"

#include <wx/grid.h>

namespace {

const int kSelectColumnWidth = 22;

} // namespace

// onStart reads m_rows[i] beside devices[i], so the two must stay in step by position. Whatever
// reorders or refills the device set has to come through here before m_rows is used again.
void FrameUpgrade::rebuildRows()
{
    m_rows = postprocessDevices(*m_env, m_reconfigure);
    UpdateFileTypeString();
}

void FrameUpgrade::UpdateFileTypeString()
{
    if (m_env->m_browseMode == BROWSE_MODE_SAFE) {
        m_env->ClearUpgradeInfo();
        m_fileLabel->Hide();
        return;
    }
    m_fileLabel->SetLabel(wxString::FromUTF8(fileTypeText(*m_env)));
    m_fileLabel->Wrap(650);
    m_fileLabel->Show();
    Layout();
}

// Empties the grid and fills it anew, so nothing typed or ticked in the old cells survives. A
// choice lasts only if it was also written to the device's selected field, as the two selection
// handlers do.
void FrameUpgrade::UpdateDevList(dev_lis_show_t show)
{
    if (m_devGrid->GetNumberRows() > 0)
        m_devGrid->DeleteRows(0, m_devGrid->GetNumberRows());
    const std::vector<ListedRow> listed = listDevices(*m_env, m_rows, show);
    for (const ListedRow& row : listed) {
        m_devGrid->AppendRows(1);
        const int at = m_devGrid->GetNumberRows() - 1;
        for (int column = 0; column < COL_COUNT; ++column)
            m_devGrid->SetCellValue(at, column, wxString::FromUTF8(row.cells[column]));
        if (row.selectReadOnly)
            m_devGrid->SetReadOnly(at, COL_SELECT);
        if (row.italic) {
            wxFont font = m_devGrid->GetDefaultCellFont();
            font.SetStyle(wxFONTSTYLE_ITALIC);
            for (int column = 0; column < COL_COUNT; ++column)
                m_devGrid->SetCellFont(at, column, font);
        }
        if (row.grey) {
            for (int column = 0; column < COL_COUNT; ++column)
                m_devGrid->SetCellTextColour(at, column, wxColour("GREY"));
        }
    }
    fitGridRows(m_devGrid);
    Refresh();
}

// Gives the first device with that name, or nullptr. The pointer leads into the shared set, which
// sorting reorders, so use it at once and do not keep it.
device_info_s* FrameUpgrade::deviceNamed(const wxString& name)
{
    device_set_s& set = m_env->m_devices;
    const std::string wanted(name.utf8_str());
    for (uint32_t i = 0; i < set.count && i < RFL_MAX_DEVICES; ++i) {
        if (wanted == set.devices[i].name)
            return &set.devices[i];
    }
    return nullptr;
}

void FrameUpgrade::_UpdateStartButtonState()
{
    bool any = false;
    for (int row = 0; row < m_devGrid->GetNumberRows() && !any; ++row)
        any = m_devGrid->GetCellValue(row, COL_SELECT) == "1";
    m_btnStart->Enable(any);
}

// Toggles the cell and the device's flag together: a cell of "0" becomes "1", selected becomes 1
// and Start is enabled. A row whose status is not "Ready" stays as it is.
void FrameUpgrade::OnDevSelectForUpgrade(wxGridEvent& event)
{
    const int row = event.GetRow();
    if (m_state == SELECTING && event.GetCol() == COL_SELECT && row >= 0 && row < m_devGrid->GetNumberRows() &&
        m_devGrid->GetCellValue(row, COL_STATUS) == "Ready") {
        if (device_info_s* device = deviceNamed(m_devGrid->GetCellValue(row, COL_NAME))) {
            const bool wasSelected = m_devGrid->GetCellValue(row, COL_SELECT) != "0";
            m_devGrid->SetCellValue(row, COL_SELECT, wasSelected ? "0" : "1");
            device->selected = wasSelected ? 0 : 1;
            _UpdateStartButtonState();
        }
    }
    // Skipped in each case, so that the grid still does its own click handling.
    event.Skip();
}

// The button's label is the only memory of which way the next click goes, so the compared text and
// the set text must match.
void FrameUpgrade::OnSelectAll(wxCommandEvent&)
{
    const bool select = m_btnSelectAll->GetLabel() == "Select All";
    m_btnSelectAll->SetLabel(select ? "Deselect All" : "Select All");
    for (int row = 0; row < m_devGrid->GetNumberRows(); ++row) {
        if (m_devGrid->IsReadOnly(row, COL_SELECT))
            continue;
        m_devGrid->SetCellValue(row, COL_SELECT, select ? "1" : "0");
        if (device_info_s* device = deviceNamed(m_devGrid->GetCellValue(row, COL_NAME)))
            device->selected = select ? 1 : 0;
    }
    _UpdateStartButtonState();
}

// Sorts only while selecting, and only by the columns strictly between the selection and the
// status column. The set is sorted first, then m_rows is rebuilt from the new order, then the grid
// is filled from both.
void FrameUpgrade::OnGridSortEvent(wxGridEvent& event)
{
    const int column = event.GetCol();
    if (m_state != SELECTING || column <= COL_SELECT || column >= COL_STATUS)
        return;
    if (m_devGrid->GetNumberRows() > 0)
        m_devGrid->DeleteRows(0, m_devGrid->GetNumberRows());
    sortDevices(m_env->m_devices, column);
    rebuildRows();
    UpdateDevList(DEV_LIST_SHOW_LISTABLE);
}

// Puts the selection column back to its fixed width after a drag; other columns keep the user's
// width.
void FrameUpgrade::OnDevGridColSize(wxGridSizeEvent& event)
{
    if (event.GetRowOrCol() == COL_SELECT)
        m_devGrid->SetColSize(COL_SELECT, kSelectColumnWidth);
}
