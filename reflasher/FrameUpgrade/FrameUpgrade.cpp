/*
 * Runs the upgrade page as a state machine around a background finder that fills the shared device
 * set. Each listening report from the finder pushes a deadline forward; once it passes, the page
 * stops the finder, waits for it, sorts the set, builds the rows and moves on to selecting.
 * ToState runs the exit steps of the old state and the entry steps of the new one. While a finder
 * runs, the set is touched under device_set_lock, and m_finder is the shared end record through
 * which the page waits.
 */
#include "FrameUpgrade/FrameUpgrade.h"

#include "FirmwareUpgrade/ThreadUpgrade.h"
#include "FirmwareUpgrade/UpgradeEvents.h"
#include "FrameUpgrade/CustomGridCellRenderer.h"
#include "Forms/FormParts.h"
#include "Shared/PageBox.h"
#include "Shared/RawClientData.h"
#include "Shared/UpgradeEnv.h"
#include "Shared/WizardApp.h"
#include "Shared/WizardLog.h"
#include "cmm/cmm_client.h"
#include "cmm/cmm_records.h"
#include "env/zup_interface_list.h"
#include "socket/zup_clock.h"

#include <cstring>
#include <cwchar>
#include <wx/animate.h>
#include <wx/grid.h>
#include <wx/msgdlg.h>

namespace {

// A finder sees a stop within one 1 s wait; its last steps (client and browse released) follow.
const int kFinderEndWaitMs = 10000;
// The quiet deadline is polled at this period, so a find can end about one tick late.
const int kTickMs = 100;

} // namespace

FrameUpgrade::FrameUpgrade(wxWindow* parent, WizardApp* app, UpgradeEnv* env)
    : WxFrameUpgrade(parent), m_app(app), m_env(env), m_timer(this, RFL_ID_UPGRADE_PAGE_TIMER)
{
    m_title->SetLabel("Reflasher");
    m_subtitle->SetLabel("Select Devices for Upgrade...");
    SetTitle(wizardTitle(*m_app));
    addLogo(this, m_mainSizer, m_app->logoImagePath());
    const bool debug = m_env->m_debug != 0;
    m_foundLabel->Show(debug);
    m_foundCount->Show(debug);
    if (!m_app->loadingImagePath().empty())
        m_animation->LoadFile(m_app->loadingImagePath(), wxANIMATION_TYPE_ANY);
    m_renderer = new CustomGridCellRenderer(m_app->resourceDir());
    // The grid takes over the renderer and the editor, so m_renderer is a borrowed pointer that
    // this page must not delete.
    m_devGrid->RegisterDataType("Select", m_renderer, new wxGridCellBoolEditor);
    m_devGrid->SetColFormatCustom(COL_SELECT, "Select");
    m_btnStart->Disable();
    m_btnSelectAll->Disable();
    Bind(wxEVT_TEXT, &FrameUpgrade::onEventFindUpdateStatus, this, RFL_ID_FIND_STATUS);
    Bind(wxEVT_TIMER, &FrameUpgrade::onTimerTick, this, RFL_ID_UPGRADE_PAGE_TIMER);
    Bind(wxEVT_UPGRADE_HANDLE_STATE_CHANGED, &FrameUpgrade::onEventUpgradeHandlerStateChanged, this);
    Layout();
}

// An upgrade in progress is ended through its normal exit steps. The finder was given pointers to
// this page and to the shared set, hence the wait before the page goes.
FrameUpgrade::~FrameUpgrade()
{
    m_timer.Stop();
    if (m_state == UPGRADING)
        _ExitState(UPGRADING);
    _StopFindThread();
    waitForFinder();
}

const char* FrameUpgrade::stateName(int state)
{
    static const char* const kNames[] = {"READY", "FINDING", "SELECTING", "UPGRADING", "ERROR"};
    return state >= READY && state <= ERROR ? kNames[state] : "UNKNOWN";
}

// Entering a state may divert to another one, so the loop goes on until a state accepts itself. If
// startUpgrade fails, entering UPGRADING returns SELECTING, which is then entered and returns
// itself. The exit steps of UPGRADING do not run on that path. Asking for the current state does
// nothing.
void FrameUpgrade::ToState(int state)
{
    if (state == m_state)
        return;
    _ExitState(m_state);
    int wanted = state;
    do {
        m_state = wanted;
        wanted = _EnterState(wanted);
    } while (wanted != m_state);
}

// One button serves as both Start and Quit. It is enabled here only as Quit; as Start it is left
// disabled.
void FrameUpgrade::setUpgradeFinished(bool finished)
{
    m_upgradeFinished = finished;
    m_btnStart->SetLabel(finished ? "Quit" : "Start");
    m_btnStart->Enable(finished);
}

void FrameUpgrade::clearUpgradeFinished()
{
    if (m_upgradeFinished)
        setUpgradeFinished(false);
    else
        m_btnStart->Disable();
}

int FrameUpgrade::_EnterState(int state)
{
    log_printf("%s: Entering state %s\n", "_EnterState", stateName(state));
    int next = state;
    switch (state) {
    case READY:
    case ERROR:
        m_btnRefresh->Enable();
        // Applies the kept flag again, so a finished upgrade that lands here offers Quit instead
        // of a disabled Start.
        setUpgradeFinished(m_upgradeFinished);
        m_btnSelectAll->Disable();
        break;
    case FINDING:
        m_btnRefresh->Disable();
        clearUpgradeFinished();
        m_btnSelectAll->Disable();
        _StartFindThread();
        break;
    case SELECTING:
        m_btnRefresh->Enable();
        clearUpgradeFinished();
        m_btnSelectAll->Enable();
        m_btnSelectAll->SetLabel("Select All");
        break;
    case UPGRADING:
        // Back is disabled only after a successful start, because a failed one skips the exit
        // steps that would enable it again.
        if (startUpgrade())
            m_btnBack->Disable();
        else
            next = SELECTING;
        break;
    default:
        break;
    }
    log_printf("%s: Entered state %s\n", "_EnterState", stateName(state));
    return next;
}

void FrameUpgrade::_ExitState(int state)
{
    log_printf("%s: Exiting state %s\n", "_ExitState", stateName(state));
    switch (state) {
    case READY:
    case ERROR:
        clearUpgradeFinished();
        break;
    case FINDING:
        _StopFindThread();
        break;
    case SELECTING:
        m_btnRefresh->Disable();
        m_btnStart->Disable();
        m_btnSelectAll->Disable();
        break;
    case UPGRADING:
        // The threads stop first, so that the resources are not deleted under a running upgrade.
        _StopUpgradeThreads();
        _DeleteUpgradeResources();
        m_btnBack->Enable();
        break;
    default:
        break;
    }
    log_printf("%s: Exited state %s\n", "_ExitState", stateName(state));
}

// Follows the client's current configuration to its first interface and looks up the system index
// by name. A missing link in that chain, or a failed lookup, returns false and leaves index
// unchanged.
bool FrameUpgrade::primaryInterfaceIndex(uint32_t& index)
{
    const cmm_state* state = m_env->m_cmmClient != nullptr ? cmm_client_get_system_state(m_env->m_cmmClient) : nullptr;
    const cmm_config* current = state != nullptr ? cmm_state_get_current_config(state) : nullptr;
    const cmm_interface* primary = current != nullptr ? cmm_config_interface_at_index(current, 0) : nullptr;
    const wchar_t* wide = primary != nullptr ? cmm_interface_get_name(primary) : nullptr;
    if (wide == nullptr)
        return false;
    char name[64];
    std::mbstate_t shift{};
    const wchar_t* from = wide;
    // wcsrtombs writes no terminator when it stops at the limit, so one byte of the 64 is held
    // back for it. It returns -1 for a character the current locale cannot express.
    const size_t converted = std::wcsrtombs(name, &from, sizeof(name) - 1, &shift);
    if (converted == static_cast<size_t>(-1))
        return false;
    name[converted] = '\0';
    zup_interface found{};
    if (zup_interface_get_by_name(&found, name) != ZUP_ERR_SUCCESS)
        return false;
    index = found.index;
    return true;
}

// Blocks the calling thread for up to 10 seconds and then drops the end record, even when the wait
// ran out. Without a finder it returns at once.
void FrameUpgrade::waitForFinder()
{
    if (m_finder != nullptr && !m_finder->wait(kFinderEndWaitMs))
        log_printf("%s: finder still running\n", "waitForFinder");
    m_finder.reset();
}

void FrameUpgrade::_StartFindThread()
{
    m_devGrid->ClearGrid();
    if (m_devGrid->GetNumberRows() > 0)
        m_devGrid->DeleteRows(0, m_devGrid->GetNumberRows());
    // One find at a time: the previous finder writes the set until its thread has ended.
    waitForFinder();
    uint32_t index = 0;
    ThreadFind* finder = nullptr;
    auto end = std::make_shared<FindThreadEnd>();
    if (primaryInterfaceIndex(index))
        finder = new ThreadFind(this, end, &m_env->m_devices, &m_env->m_tftp, m_env->m_browseMode, index);
    // The thread object is created before the page or the set changes, so a failure here leaves
    // the old devices in place. A thread that never ran has to be deleted by hand.
    if (finder == nullptr || finder->Create() != wxTHREAD_NO_ERROR) {
        delete finder;
        pageMessageBox("Failed to start Find thread.", "Error", wxOK | wxICON_ERROR, this);
        return;
    }
    UpdateFileTypeString();
    m_subtitle->SetLabel("Finding matching devices...");
    m_animation->Show();
    m_animation->Play();
    {
        std::lock_guard<std::mutex> lock(device_set_lock());
        m_env->m_devices = device_set_s{};
    }
    // The rows pair with records by index, so they are emptied together with the set.
    m_rows.clear();
    // Stored before Run and dropped again if Run fails, so a non-null m_finder stands for a finder
    // that was launched and not yet waited for.
    m_finder = end;
    if (finder->Run() != wxTHREAD_NO_ERROR) {
        m_finder.reset();
        pageMessageBox("Failed to start Find thread.", "Error", wxOK | wxICON_ERROR, this);
        return;
    }
    restartFindTimer();
    Layout();
}

// Asks the finder to stop but does not wait; whoever reads or clears the set next must call
// waitForFinder first. A second call is harmless, and happens when the timeout leaves FINDING.
void FrameUpgrade::_StopFindThread()
{
    m_timer.Stop();
    m_findDeadline = ZUP_UTIME_ZERO;
    if (m_finder != nullptr)
        ThreadFind::StopFind();
}

void FrameUpgrade::restartFindTimer()
{
    zup_clock_get(&m_findDeadline);
    // Whole seconds only: the division drops a remainder, so 2500 ms would count as 2 s.
    const zup_utime quiet{RFL_FIND_QUIET_MS / 1000, 0};
    zup_utime_add(&m_findDeadline, &quiet);
    if (!m_timer.IsRunning())
        m_timer.Start(kTickMs);
}

void FrameUpgrade::onTimerTick(wxTimerEvent&)
{
    // A zero deadline means no find is being timed, as for a tick still queued when the find was
    // stopped.
    if (!zup_utime_nonzero(&m_findDeadline)) {
        m_timer.Stop();
        return;
    }
    zup_utime now;
    zup_clock_get(&now);
    if (zup_utime_compare(&now, &m_findDeadline) < 0)
        return;
    m_timer.Stop();
    m_findDeadline = ZUP_UTIME_ZERO;
    onEventStateTimeout();
}

void FrameUpgrade::onEventFindUpdateStatus(wxCommandEvent& event)
{
    // Takes ownership of the copy, then clears the event's pointer so that nothing later reaches
    // the freed object. The size is checked before the bytes are read as a status record.
    std::unique_ptr<RawClientData> copy(static_cast<RawClientData*>(event.GetClientObject()));
    event.SetClientObject(nullptr);
    if (copy == nullptr || copy->size() != sizeof(find_status_detail_t))
        return;
    find_status_detail_t status;
    std::memcpy(&status, copy->data(), sizeof(status));
    status.message[sizeof(status.message) - 1] = '\0';
    // A report that arrives after FINDING was left must not start the timer again. The lock covers
    // just the read of the count, not the work on the controls.
    if (status.state == FIND_STATE_LISTENING && m_state == FINDING) {
        uint32_t found = 0;
        {
            std::lock_guard<std::mutex> lock(device_set_lock());
            found = m_env->m_devices.count;
        }
        m_foundCount->SetLabel(wxString::Format("%d", static_cast<int>(found)));
        Refresh();
        restartFindTimer();
    }
    // Messages still queued from a finder that was already waited for open no box.
    if (status.message[0] != '\0' && m_finder != nullptr)
        pageMessageBox(wxString::FromUTF8(status.message), "Find Error", wxOK | wxICON_ERROR, this);
}

void FrameUpgrade::onEventStateTimeout()
{
    if (m_state != FINDING)
        return;
    m_animation->Stop();
    m_animation->Hide();
    // The finder writes the set until it has ended: stop it and wait before reading.
    _StopFindThread();
    waitForFinder();
    // Sorting has to come before rebuildRows, which ties each row to the record at the same index.
    sortDevices(m_env->m_devices, COL_NAME);
    rebuildRows();
    UpdateDevList(DEV_LIST_SHOW_LISTABLE);
    const int rows = m_devGrid->GetNumberRows();
    wxString text = rows > 0 ? wxString::Format("%d matching devices found", rows) : "No matching devices found";
    // Devices heard only with malformed answers are counted too: "0 total" would say nothing
    // answered at all.
    const uint32_t refused = upgrade_be_find_refused_devices();
    // With 3 rows, 5 records and 2 refused devices the text reads "3 matching devices found (of 5
    // total, 2 more refused for malformed answers)".
    if (refused > 0)
        text +=
            wxString::Format(" (of %u total, %u more refused for malformed answers)", m_env->m_devices.count, refused);
    else
        text += wxString::Format(" (of %u total)", m_env->m_devices.count);
    m_subtitle->SetLabel(text);
    Layout();
    ToState(SELECTING);
}

void FrameUpgrade::onPrev(wxCommandEvent&)
{
    ToState(READY);
    // Needed besides ToState, which does nothing when the page is already in READY and otherwise
    // shows a finished upgrade as Quit on entry.
    clearUpgradeFinished();
    m_app->SetFramePrev(this);
}

void FrameUpgrade::onRefresh(wxCommandEvent&)
{
    // Ignored while finding or upgrading, so a refresh cannot restart the search in the middle of
    // either.
    if (m_state == READY || m_state == SELECTING || m_state == ERROR)
        ToState(FINDING);
}

void FrameUpgrade::exitWizard()
{
    m_app->ExitWizard();
}

void FrameUpgrade::confirmExit(wxCloseEvent&)
{
    wxString question;
    if (m_state == FINDING || m_state == SELECTING)
        question = "Are you sure you want to exit?";
    else if (m_state == UPGRADING)
        question = "You are currently updating devices. Quitting now may leave them in an unstable state. Please power "
                   "cycle these devices before using them.\n\nAre you sure you want to quit?";
    // READY and ERROR leave the question empty and exit at once. Any answer but Yes returns
    // without closing, and wxWidgets keeps the window because destroying it is left to this
    // handler.
    if (!question.empty() &&
        pageMessageBox(question, "Warning", wxYES_NO | wxNO_DEFAULT | wxICON_WARNING, this) != wxYES)
        return;
    exitWizard();
}

// True only for OK; the caller has to treat Cancel as no confirmation that the devices were power
// cycled.
bool FrameUpgrade::_ShowRebootDialog()
{
    return pageMessageBox("All devices have been upgraded and must be rebooted.\n\nTo restore saved configuration:\n"
                          "POWER CYCLE all upgraded devices now,\nWAIT for 30 seconds,\nthen press OK.\n",
                          "Important", wxOK | wxCANCEL, this) == wxOK;
}

void FrameUpgrade::_ShowError(const wxString& text)
{
    pageMessageBox(text, "Error", wxOK | wxICON_ERROR, this);
}
