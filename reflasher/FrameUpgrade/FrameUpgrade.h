#pragma once
// The upgrade page: finds the devices the chosen file suits (ThreadFind, 10 s after the last
// change), lists them (DeviceList), lets the user choose, places the file (and its version-1
// rewrite) in the temporary folder, runs at most two upgrade handlers on their threads, shows each
// device's progress and ends with a summary. GUI thread only; the finder and the handlers reach
// it by posted events, the handlers also through its upgrade mutex.
//
// The finding timer reads the SDK clock (zup_clock_get), so that tests can move it: a 100 ms
// toolkit tick compares it with the deadline.
#include "FrameUpgrade/DeviceList.h"
#include "FrameUpgrade/ThreadFind.h"
#include "Forms/upgrade_gui.h"
#include "socket/zup_time.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>
#include <wx/timer.h>

class CustomGridCellRenderer;
class ThreadUpgrade;
class UpgradeEnv;
class WizardApp;
class firmware_upgrade_conmon_t;
class firmware_upgrade_t;

#define RFL_ID_UPGRADE_PAGE_TIMER 100001
#define RFL_FIND_QUIET_MS         10000

class FrameUpgrade : public WxFrameUpgrade {
public:
    enum State : int {
        READY = 0,
        FINDING = 1,
        SELECTING = 2,
        UPGRADING = 3,
        ERROR = 4,
    };

    FrameUpgrade(wxWindow* parent, WizardApp* app, UpgradeEnv* env);
    ~FrameUpgrade() override;

    void ToState(int state);
    int state() const { return m_state; }
    static const char* stateName(int state);

    // Handler callbacks (on a handler's thread).
    void SetUpgradeLock(int on);
    void FireUpgradeHandlerStateChangedEvent();

    // The reboot prompt no step shows; true for OK.
    bool _ShowRebootDialog();

protected:
    // The host interface of the conmon manager's primary (first) interface; false when unknown.
    [[nodiscard]] virtual bool primaryInterfaceIndex(uint32_t& index);
    // A new upgrade handler for a slot; nullptr when out of memory.
    virtual firmware_upgrade_conmon_t* newUpgradeHandler();

    void confirmExit(wxCloseEvent& event) override;
    void onPrev(wxCommandEvent& event) override;
    void onRefresh(wxCommandEvent& event) override;
    void onStart(wxCommandEvent& event) override;
    void OnSelectAll(wxCommandEvent& event) override;
    void OnDevSelectForUpgrade(wxGridEvent& event) override;
    void OnDevGridColSize(wxGridSizeEvent& event) override;
    void OnGridSortEvent(wxGridEvent& event) override;

private:
    struct UpgradeSlot {
        firmware_upgrade_conmon_t* handler = nullptr;
        ThreadUpgrade* thread = nullptr;
    };

    // State machine.
    int _EnterState(int state);
    void _ExitState(int state);
    void setUpgradeFinished(bool finished);
    void clearUpgradeFinished();

    // Finding.
    void _StartFindThread();
    void _StopFindThread();
    void waitForFinder();
    void onEventFindUpdateStatus(wxCommandEvent& event);
    void onTimerTick(wxTimerEvent& event);
    void onEventStateTimeout();
    void restartFindTimer();

    // The list (FrameUpgradeList.cpp).
    void UpdateDevList(dev_lis_show_t show);
    void rebuildRows();
    void UpdateFileTypeString();
    void _UpdateStartButtonState();
    device_info_s* deviceNamed(const wxString& name);

    // Upgrading (FrameUpgradeRun.cpp).
    [[nodiscard]] bool startUpgrade();
    [[nodiscard]] bool _CreateUpgradeResources();
    [[nodiscard]] bool _StartUpgradeThreads();
    void _StopUpgradeThreads();
    void _DeleteUpgradeResources();
    void _AbortHandlers();
    firmware_upgrade_conmon_t* _AcquireHandler(int index);
    [[nodiscard]] bool placeConvertedFile(firmware_upgrade_t* handler);
    // Lets the TFTP server hand the placed files to the selected devices.
    void serveUpgradeFiles();
    void onEventUpgradeHandlerStateChanged(wxCommandEvent& event);
    void updateDeviceStatuses();
    void _ShowError(const wxString& text);
    void exitWizard();

    WizardApp* m_app;
    UpgradeEnv* m_env;
    int m_state = READY;
    UpgradeSlot m_upgrade[2];
    std::mutex m_upgradeMutex;
    bool m_upgradeFinished = false;
    bool m_reconfigure = false;
    std::vector<DeviceRow> m_rows;
    std::string m_placedFile;
    std::shared_ptr<FindThreadEnd> m_finder; // the running (or ending) finder's end signal
    wxTimer m_timer;
    zup_utime m_findDeadline{0, 0};               // SDK clock; zero when not finding
    CustomGridCellRenderer* m_renderer = nullptr; // owned by the grid's type registry
};
