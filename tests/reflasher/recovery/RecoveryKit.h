#pragma once
// What the recovery page tests share: an application recorder with a resource folder, grid
// access and posted worker reports.
#include "FrameRecovery/FrameRecovery.h"
#include "Shared/RawClientData.h"
#include "Shared/UpgradeEnv.h"
#include "WxTestKit.h"

#include <cstring>
#include <string>
#include <wx/grid.h>

namespace recoverytest {

class RecoveryApp : public rfltest::RecordingApp {
public:
    explicit RecoveryApp(const std::string& resources) : m_resources(wxString::FromUTF8(resources)) {}
    const wxString& resourceDir() const override { return m_resources; }

private:
    wxString m_resources;
};

inline wxGrid* grid(wxFrame* page)
{
    return rfltest::child<wxGrid>(page, "devices");
}

// A left click on a cell, as the grid reports it.
inline void clickCell(wxFrame* page, int row, int column)
{
    wxGrid* devices = grid(page);
    wxGridEvent event(devices->GetId(), wxEVT_GRID_CELL_LEFT_CLICK, devices, row, column);
    devices->GetEventHandler()->ProcessEvent(event);
}

inline device_info_s& addDevice(UpgradeEnv& env, const char* mac, uint16_t rx, uint16_t tx, int selected = 0)
{
    device_info_s& device = env.m_devices.devices[env.m_devices.count++];
    std::snprintf(device.mac_text, sizeof device.mac_text, "%s", mac);
    device.bootp_rx_port = rx;
    device.bootp_tx_port = tx;
    device.selected = selected;
    return device;
}

// A worker's report as it arrives: a text-updated event with a copy of the record.
template <class Record>
void post(wxFrame* page, int id, const Record& record)
{
    auto* event = new wxCommandEvent(wxEVT_TEXT, id);
    event->SetClientObject(new RawClientData(&record, sizeof record));
    wxQueueEvent(page, event);
}

} // namespace recoverytest
