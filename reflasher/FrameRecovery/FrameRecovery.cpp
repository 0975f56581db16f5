/*
 * Finds devices waiting for recovery, lets the user tick some of them and sends those a recovery
 * image. A finder thread fills the device table in m_env, and its posted events lead through
 * requestDevList to the grid. A start checks the ticked devices and runs the BOOTP worker; the
 * TFTP worker is run later, when BOOTP reports that it is running. Status events from both feed
 * checkCompletion, which arms a one second timer whose handler stops the run and shows the result.
 * Started workers that are told to stop leave their links in m_stopped, so that quitting and
 * destruction can wait for them.
 */
#include "FrameRecovery/FrameRecovery.h"

#include "Forms/FormParts.h"
#include "FrameRecovery/ThreadStartBootp.h"
#include "Libs/bootp/bootp.h"
#include "FrameStartTftp/ThreadStartTftp.h"
#include "RecoveryFind/ThreadFindRecovery.h"
#include "Shared/NarrowPath.h"
#include "Shared/PageBox.h"
#include "Shared/RawClientData.h"
#include "Shared/ServedInterface.h"
#include "Shared/UpgradeEnv.h"
#include "Shared/WizardApp.h"
#include "Shared/WizardLog.h"
#include "env/zup_interface_list.h"
#include "socket/zup_sockaddr.h"

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <cstring>
#include <wx/animate.h>
#include <wx/filename.h>
#include <wx/log.h>

namespace {

// Long enough for a stopped BOOTP run to see the stop (2 s), finish a request in hand (its pings,
// 1 s each) and remove its alias.
constexpr int kStoppedWorkerWaitMs = 15000;

const char kTftpPortInUse[] =
    "Reflasher was unable to open its TFTP server.\n This error occurs when another tftp server is already "
    "running.\nPlease stop any running tftp servers including the built-in OSX tftp server.\nThe OSX tftp server can "
    "be stopped by opening a console prompt and running the command\nsudo launchctl stop com.apple.tftpd.";

// Interface 0 of the conmon manager's current configuration; empty when there is none.
std::string servedInterfaceName(const cmm_client* client)
{
    // A failed lookup gives an empty name, which the BOOTP worker answers with an error event
    // instead of running the server.
    char name[64] = {};
    return served_interface_name(client, name, sizeof name) ? name : "";
}

// The record a status event carries, or false when it carries none of that size.
template <class Record>
bool takeRecord(wxCommandEvent& event, Record* record)
{
    // The unique_ptr frees the payload on each return path, so the event's own pointer is cleared
    // and cannot be followed to freed memory later.
    std::unique_ptr<RawClientData> data(static_cast<RawClientData*>(event.GetClientObject()));
    event.SetClientObject(nullptr);
    // A shorter payload is refused because the copy would read past its end; of a longer one the
    // first sizeof(Record) bytes are taken.
    if (data == nullptr || data->size() < sizeof(Record))
        return false;
    std::memcpy(record, data->data(), sizeof(Record));
    return true;
}

} // namespace

// Both timers name this page as owner and carry their own ids, which is how their events reach the
// two timer handlers bound below.
FrameRecovery::FrameRecovery(wxWindow* parent, WizardApp* app, UpgradeEnv* env)
    : WxFrameRecovery(parent), m_app(app), m_env(env), m_completionTimer(this, RFL_ID_RECOVERY_COMPLETED),
      m_listTimer(this, RFL_ID_RECOVERY_LIST_TIMER)
{
    m_title->SetLabel("Reflasher");
    SetTitle(wizardTitle(*m_app));
    addLogo(this, m_mainSizer, m_app->logoImagePath());
    m_animation = makeLoadingAnimation(this, m_app->loadingImagePath());
    m_buttonRow->Add(m_animation, 0, wxALIGN_RIGHT | wxALL, 18);
    // The boolean format draws the text "0" as unticked and "1" as ticked, the two values
    // UpdateDevList and OnDevSelect write.
    m_devices->SetColFormatBool(COL_TICK);
    // Hidden rather than removed, because onEventTftpUpdateStatus appends to the log whatever the
    // debug setting is.
    if (!m_env->m_debug)
        m_log->Hide();
    Layout();
    // Worker reports arrive as text events, so the id is what tells the four senders apart.
    Bind(wxEVT_TEXT, &FrameRecovery::onEventRecoveryFindUpdateStatus, this, RFL_ID_RECOVERY_FIND_STATUS);
    Bind(wxEVT_TEXT, &FrameRecovery::onEventRecoveryFindUpdate, this, RFL_ID_RECOVERY_FIND_UPDATE);
    Bind(wxEVT_TEXT, &FrameRecovery::onEventTftpUpdateStatus, this, RFL_ID_TFTP_STATUS);
    Bind(wxEVT_TEXT, &FrameRecovery::onEventBootpUpdateStatus, this, RFL_ID_BOOTP_STATUS);
    Bind(wxEVT_TIMER, &FrameRecovery::onEventRecoveryCompleted, this, RFL_ID_RECOVERY_COMPLETED);
    Bind(wxEVT_TIMER, &FrameRecovery::onListTimer, this, RFL_ID_RECOVERY_LIST_TIMER);
}

FrameRecovery::~FrameRecovery()
{
    // Both stops must come before the waits: StopRecoveryThread moves the links of started workers
    // into m_stopped, the list that waitStoppedWorkers goes through.
    StopRecoveryFindThread();
    StopRecoveryThread();
    // Workers use the shared state and the log, which go after the pages; a BOOTP run must also
    // take its alias address away before the program ends.
    (void)waitStoppedWorkers(kStoppedWorkerWaitMs);
    (void)recovery_find_wait_ended(3000);
}

bool FrameRecovery::waitStoppedWorkers(int timeoutMs)
{
    // One deadline is shared by the whole list, so the total wait does not grow with the number of
    // workers. With 15000 ms, a first worker that takes 9000 ms leaves 6000 ms for the second;
    // once the time is used up, the rest are asked with a wait of 0.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    bool all = true;
    for (const auto& link : m_stopped) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        // waitFinished stands before "&& all" so that it is still called for each later link after
        // one has timed out.
        all = link->waitFinished(static_cast<int>(std::max<long long>(0, left.count()))) && all;
    }
    // After a timeout the whole list is kept, finished links included, and a later call can wait
    // again. An empty list gives true at once.
    if (all)
        m_stopped.clear();
    return all;
}

void FrameRecovery::showAnimation(bool on)
{
    if (on) {
        m_animation->Show();
        m_animation->Play();
    } else {
        m_animation->Stop();
        m_animation->Hide();
    }
    // Showing or hiding the animation changes the room it takes in its sizer, so the page is laid
    // out again.
    Layout();
}

void FrameRecovery::StartRecoveryFindThread()
{
    // Ends an earlier scan and puts the buttons back to idle, so the error returns below leave a
    // page that can be used.
    StopRecoveryFindThread();
    zup_interface served{};
    const bool found = served_interface(m_env->m_cmmClient, &served);
    auto link = std::make_shared<WorkerLink>();
    link->page = this;
    // The table is emptied only once the previous finder has let go of it.
    if (!found || !recovery_find_wait_ended(3000)) {
        pageMessageBox("Failed to start FindRecovery thread.", "Error", wxOK | wxICON_ERROR, this);
        return;
    }
    {
        // Clearing the table also sets its count to 0 and drops the ticks of the previous scan.
        std::lock_guard<std::mutex> lock(device_set_lock());
        std::memset(&m_env->m_devices, 0, sizeof m_env->m_devices);
    }
    auto* finder = new ThreadFindRecovery(link, &m_env->m_devices, served.index);
    // A detached wxThread deletes itself when it ends, but one that failed to start is still owned
    // here and has to be deleted.
    if (finder->Run() != wxTHREAD_NO_ERROR) {
        delete finder;
        pageMessageBox("Failed to start FindRecovery thread.", "Error", wxOK | wxICON_ERROR, this);
        return;
    }
    // Kept only after Run has succeeded, so scanning() does not report a finder that failed to
    // start.
    m_findLink = std::move(link);
    setStatusText("Finding devices for safe recovery...");
    showAnimation(true);
    if (m_devices->GetNumberRows() > 0)
        m_devices->DeleteRows(0, m_devices->GetNumberRows());
    m_btnBack->Disable();
    m_btnStart->Disable();
    m_btnScan->SetLabel("Stop Scan");
}

// Asks the finder to stop without waiting for it; it may still be ending when this returns. The
// next scan and the destructor wait with recovery_find_wait_ended. With no finder running, this
// just restores the idle look of the page.
void FrameRecovery::StopRecoveryFindThread()
{
    if (m_findLink != nullptr) {
        m_findLink->detach();
        m_findLink.reset();
    }
    m_btnBack->Enable();
    m_btnStart->Enable();
    m_btnScan->SetLabel("Scan");
    setStatusText("Ready to start safe recovery.");
    showAnimation(false);
}

void FrameRecovery::UpdateDevList()
{
    ++m_listRefreshes;
    // This redraw also covers a waiting request, so the list timer need not repeat it.
    m_listWanted = false;
    struct Row {
        bool selected;
        std::string mac;
        uint32_t address;
        uint16_t rx;
        uint16_t tx;
        std::string status;
    };
    // The workers write the table meanwhile: take the rows under the lock, fill the grid after.
    std::vector<Row> rows;
    {
        std::lock_guard<std::mutex> lock(device_set_lock());
        const device_set_s& set = m_env->m_devices;
        // The count is capped at the array's size, so a larger value cannot lead the loop past the
        // last entry.
        const uint32_t count = std::min<uint32_t>(set.count, RFL_MAX_DEVICES);
        for (uint32_t i = 0; i < count; ++i) {
            const device_info_s& device = set.devices[i];
            // Without the expanded search, devices on any other receive port are left out, for
            // example one on port 67. A grid row number therefore need not be the device's index
            // in the table, which is why OnDevSelect looks the device up by its MAC text.
            if (!m_expandedSearch->GetValue() && device.bootp_rx_port != 6700)
                continue;
            rows.push_back(Row{device.selected != 0, device.mac_text, device.ipv4_address, device.bootp_rx_port,
                               device.bootp_tx_port, device.status_text});
        }
    }
    // Only what differs is written, and only those rows are measured again: with hundreds of
    // devices listed, a redraw of the whole grid takes long enough to matter.
    const int wanted = static_cast<int>(rows.size());
    const int shown = m_devices->GetNumberRows();
    // Rows are added or cut at the end only: with 5 shown and 3 wanted, DeleteRows(3, 2) runs. The
    // cell comparison below then moves the remaining devices into their right rows.
    bool changed = wanted != shown;
    // Holds back painting until EndBatch, so the single cell writes are not drawn one by one.
    m_devices->BeginBatch();
    if (shown > wanted)
        m_devices->DeleteRows(wanted, shown - wanted);
    else if (wanted > shown)
        m_devices->AppendRows(wanted - shown);
    for (int row = 0; row < wanted; ++row) {
        const Row& device = rows[static_cast<size_t>(row)];
        // The texts must stand in the order of the COL_ indexes, since cells[column] is compared
        // with that grid column. Address 0 means none has been given yet and shows as an empty
        // cell.
        const wxString cells[COL_COUNT] = {
            device.selected ? "1" : "0",
            wxString::FromUTF8(device.mac),
            device.address != 0 ? wxString(bootp_address_text(device.address)) : wxString(),
            wxString::Format("%d", device.rx),
            wxString::Format("%d", device.tx),
            wxString::FromUTF8(device.status),
        };
        bool rowChanged = false;
        for (int column = 0; column < COL_COUNT; ++column) {
            if (m_devices->GetCellValue(row, column) == cells[column])
                continue;
            m_devices->SetCellValue(row, column, cells[column]);
            rowChanged = true;
        }
        if (rowChanged)
            m_devices->AutoSizeRow(row, false);
        changed = changed || rowChanged;
    }
    m_devices->EndBatch();
    if (changed)
        Refresh();
}

void FrameRecovery::requestDevList()
{
    // The running timer marks the interval after a redraw. A report at 0 ms redraws and starts it;
    // reports at 40 and 90 ms only set m_listWanted; at 250 ms onListTimer redraws once for both.
    if (m_listTimer.IsRunning()) {
        m_listWanted = true;
        return;
    }
    UpdateDevList();
    m_listTimer.StartOnce(RFL_RECOVERY_LIST_INTERVAL_MS);
}

void FrameRecovery::flushDevList()
{
    // The list timer is left running; when it fires it finds m_listWanted false and does nothing.
    if (m_listWanted)
        UpdateDevList();
}

void FrameRecovery::onListTimer(wxTimerEvent&)
{
    // Nothing came in during the interval, so the timer is not started again and the next report
    // redraws at once.
    if (!m_listWanted)
        return;
    UpdateDevList();
    m_listTimer.StartOnce(RFL_RECOVERY_LIST_INTERVAL_MS);
}

void FrameRecovery::setStatusText(const wxString& text)
{
    setDescriptionText(m_status, text);
}

void FrameRecovery::OnExpandedSearch(wxCommandEvent&)
{
    // A change of the filter by the user is shown at once, without regard to the redraw interval.
    UpdateDevList();
}

void FrameRecovery::OnDevSelect(wxGridEvent& event)
{
    // Lets the grid do its own handling of the click as well.
    event.Skip();
    const bool idle = m_findLink == nullptr && m_tftpLink == nullptr && m_bootpLink == nullptr &&
                      m_bootpUnrun == nullptr && m_tftpUnrun == nullptr;
    if (!idle || event.GetCol() != COL_TICK || event.GetRow() < 0 || event.GetRow() >= m_devices->GetNumberRows())
        return;
    const std::string mac = m_devices->GetCellValue(event.GetRow(), COL_MAC).utf8_string();
    std::lock_guard<std::mutex> lock(device_set_lock());
    device_set_s& set = m_env->m_devices;
    const uint32_t count = std::min<uint32_t>(set.count, RFL_MAX_DEVICES);
    for (uint32_t i = 0; i < count; ++i) {
        device_info_s& device = set.devices[i];
        if (mac != device.mac_text)
            continue;
        // The grid cell and the table flag are changed together under the lock, so the next
        // UpdateDevList finds the cell already right. A cell holding "1" becomes "0" and selected
        // becomes 0.
        const bool ticked = m_devices->GetCellValue(event.GetRow(), COL_TICK) != "0";
        m_devices->SetCellValue(event.GetRow(), COL_TICK, ticked ? "0" : "1");
        device.selected = ticked ? 0 : 1;
        return;
    }
}

void FrameRecovery::OnDevGridColSize(wxGridSizeEvent& event)
{
    // The tick column is set back to its width of 20 after each attempt to resize it; the other
    // columns keep the width the user gave them.
    if (event.GetRowOrCol() == COL_TICK)
        m_devices->SetColSize(COL_TICK, 20);
    event.Skip();
}

void FrameRecovery::onRefresh(wxCommandEvent&)
{
    // The button's label is the state that decides here, so it must change along with the start
    // and stop of the finder. Rewording "Scan" means changing it in StopRecoveryFindThread too.
    if (m_btnScan->GetLabel() == "Scan")
        StartRecoveryFindThread();
    else
        StopRecoveryFindThread();
}

void FrameRecovery::onStart(wxCommandEvent&)
{
    if (m_running) {
        // A dialog the page can close: a run that ends by itself while the question is open takes
        // the question with it.
        PageBox question(this, "Abort recovery?", "WARNING", wxYES_NO | wxNO_DEFAULT | wxICON_WARNING);
        // Points to a dialog on this stack frame, so it is cleared as soon as ask returns;
        // StopRecoveryThread uses it to close the question.
        m_abortQuestion = &question;
        const int answer = question.ask();
        m_abortQuestion = nullptr;
        // Events are handled while the question is open, so the run may have ended meanwhile;
        // m_running is therefore tested again.
        if (answer == wxYES && m_running)
            StopRecoveryThread();
        return;
    }
    StartRecoveryThread();
}

// Resets both links without detaching them. Links of started workers must already have been moved
// to m_stopped, as StopRecoveryThread does, or nobody could wait for those workers any more.
void FrameRecovery::dropUnrunWorkers()
{
    // Never run, so never created as threads: plain objects.
    delete m_bootpUnrun;
    m_bootpUnrun = nullptr;
    delete m_tftpUnrun;
    m_tftpUnrun = nullptr;
    m_bootpLink.reset();
    m_tftpLink.reset();
}

void FrameRecovery::StartRecoveryThread()
{
    // Cleared so that checkCompletion can notice the end of this run; it returns early while the
    // flag is set.
    m_allDone = false;
    int ticked = 0;
    uint16_t rxPort = 0;
    uint16_t txPort = 0;
    bool samePorts = true;
    {
        std::lock_guard<std::mutex> lock(device_set_lock());
        const device_set_s& set = m_env->m_devices;
        const uint32_t count = std::min<uint32_t>(set.count, RFL_MAX_DEVICES);
        for (uint32_t i = 0; i < count && samePorts; ++i) {
            const device_info_s& device = set.devices[i];
            if (!device.selected)
                continue;
            // The first ticked device sets the port pair and each later one must match it. With
            // 6700/6800 followed by 67/68 the flag turns false and the loop ends.
            samePorts = ticked == 0 || (device.bootp_rx_port == rxPort && device.bootp_tx_port == txPort);
            rxPort = device.bootp_rx_port;
            txPort = device.bootp_tx_port;
            ++ticked;
        }
    }
    if (!samePorts) {
        pageMessageBox("Rx port and Tx port should be same for all selected devices.", "Error", wxOK, this);
        return;
    }
    if (ticked == 0) {
        pageMessageBox("At least one devices needed to be selected.", "Error", wxOK, this);
        return;
    }
    // One server run serves one pair of ports. 67/68 selects the standard BOOTP ports and
    // 6700/6800 the alternate ones; a mix such as 6700/68 is refused.
    if (rxPort == 67 && txPort == 68) {
        m_env->m_bootp.alternate_ports = 0;
    } else if (rxPort == 6700 && txPort == 6800) {
        m_env->m_bootp.alternate_ports = 1;
    } else {
        pageMessageBox("Bad port numbers.", "Error", wxOK, this);
        return;
    }
    // Recovery serves the Restore folder rather than a chosen firmware file. FrameSelectFile
    // writes the same TFTP root, so whichever page wrote last decides what is served.
    m_env->m_firmwareFile.Clear();
    const wxString restore = m_app->resourceDir() + "/Restore";
    narrow_path_copy(restore, m_env->m_tftp.root, sizeof m_env->m_tftp.root);

    // Workers of an earlier start that never ran go. A BOOTP run still ending (its alias not yet
    // removed) is waited for by the new worker's thread, not here.
    dropUnrunWorkers();
    m_bootpLink = std::make_shared<WorkerLink>();
    m_bootpLink->page = this;
    m_bootpUnrun = new ThreadStartBootp(m_bootpLink, m_env, servedInterfaceName(m_env->m_cmmClient));
    m_tftpLink = std::make_shared<WorkerLink>();
    m_tftpLink->page = this;
    m_tftpUnrun = new ThreadStartTftp(m_tftpLink, m_env, 0);

    if (pageMessageBox("Recover the selected device?\n\nPlease make sure that the device is in safe mode.", "WARNING",
                       wxOK | wxCANCEL | wxICON_WARNING, this) != wxOK)
        return;
    m_folder->SetLabel(restore);
    setStatusText("Processing Safe Recovery...");
    showAnimation(true);
    {
        // Results of an earlier run are wiped before the new worker starts; otherwise countOutcome
        // would count an old delivery or failure as one of this run.
        std::lock_guard<std::mutex> lock(device_set_lock());
        device_set_s& set = m_env->m_devices;
        const uint32_t count = std::min<uint32_t>(set.count, RFL_MAX_DEVICES);
        for (uint32_t i = 0; i < count; ++i) {
            device_info_s& device = set.devices[i];
            if (!device.selected)
                continue;
            std::snprintf(device.status_text, sizeof device.status_text, "Ready");
            device.ipv4_address = 0;
            device.done = RFL_DONE_NOT;
            device.fetch_started = 0;
        }
    }
    UpdateDevList();
    ThreadStartBootp* bootp = m_bootpUnrun;
    // A null m_bootpUnrun next to a set link is how StopRecoveryThread recognises a started
    // worker. After a successful Run the thread object deletes itself and must not be used from
    // here.
    m_bootpUnrun = nullptr;
    if (bootp->Run() != wxTHREAD_NO_ERROR) {
        delete bootp;
        // The link goes too: its worker will never mark it finished, so in m_stopped it would make
        // each wait run into its timeout.
        m_bootpLink.reset();
        pageMessageBox("Failed to start bootp thread.", "Error", wxOK, this);
        StopRecoveryThread();
        // StopRecoveryThread writes no outcome here because m_running is still false, so the idle
        // text is set by hand.
        setStatusText("Ready to start safe recovery.");
        return;
    }
    m_btnBack->Disable();
    m_btnScan->Disable();
    m_btnStart->SetLabel("Cancel");
    m_running = true;
}

// May be called when nothing runs, as onPrev, quit and the destructor do; each step first checks
// whether it has something to stop. It asks the workers to end but does not wait for them.
void FrameRecovery::StopRecoveryThread()
{
    if (m_abortQuestion != nullptr && m_abortQuestion->IsModal())
        m_abortQuestion->EndModal(wxID_NO);
    // A completion still pending must not fire after the run has been stopped by other means.
    m_completionTimer.Stop();
    // Only a started worker's link goes to m_stopped. One that was made but not run would never be
    // marked finished, so dropUnrunWorkers removes it below.
    if (m_tftpLink != nullptr && m_tftpUnrun == nullptr) {
        m_tftpLink->detach();
        m_stopped.push_back(m_tftpLink);
        m_tftpLink.reset();
    }
    if (m_bootpLink != nullptr && m_bootpUnrun == nullptr) {
        // bootp_server_main is not handed the link, so a running server has to be stopped through
        // its own call as well.
        m_bootpLink->detach();
        (void)bootp_server_stop();
        m_stopped.push_back(m_bootpLink);
        m_bootpLink.reset();
    }
    dropUnrunWorkers();
    // A wait of 0 just asks whether a worker has ended. Finished ones are dropped here, so the
    // list does not grow with each run.
    m_stopped.erase(std::remove_if(m_stopped.begin(), m_stopped.end(),
                                   [](const std::shared_ptr<WorkerLink>& link) { return link->waitFinished(0); }),
                    m_stopped.end());
    // Brings the last reported states into the grid before the outcome is shown.
    flushDevList();
    m_btnBack->Enable();
    m_btnStart->SetLabel("Start");
    // Remembered because the flag is cleared first; a stop while idle must not replace the status
    // text with an outcome.
    const bool wasRunning = m_running;
    m_running = false;
    m_btnScan->Enable();
    if (wasRunning)
        showOutcome(countOutcome());
    showAnimation(false);
}

void FrameRecovery::onEventRecoveryFindUpdateStatus(wxCommandEvent& event)
{
    recovery_find_status_detail_t record{};
    if (!takeRecord(event, &record))
        return;
    // The text is raw bytes copied from the event; a terminator is forced because FromUTF8 reads
    // up to the first NUL.
    record.text[sizeof record.text - 1] = '\0';
    if (record.text[0] != '\0')
        pageMessageBox(wxString::FromUTF8(record.text), "Find Error", wxOK | wxICON_ERROR, this);
}

void FrameRecovery::onEventRecoveryFindUpdate(wxCommandEvent&)
{
    // Before the table is read: a change after this brings a new event.
    if (m_findLink != nullptr)
        m_findLink->updateTaken();
    // Runs without a finder link too, so a report still queued when the scan was stopped refreshes
    // the list.
    requestDevList();
}

void FrameRecovery::restartCompletionTimer()
{
    // Starting a running wxTimer restarts it, so the second counts from the latest call. Errors
    // use this as well; m_allDone is then still false unless the transfers had already ended.
    m_completionTimer.StartOnce(1000);
}

void FrameRecovery::onEventBootpUpdateStatus(wxCommandEvent& event)
{
    bootp_status_detail record{};
    if (!takeRecord(event, &record))
        return;
    record.text[sizeof record.text - 1] = '\0';
    switch (record.kind) {
    case BOOTP_STATUS_KIND_TABLE_CHANGED:
        requestDevList();
        // The server may have given a device up: that ends its serving too.
        if (m_running)
            checkCompletion();
        break;
    case BOOTP_STATUS_KIND_RUNNING:
        // The pointer is cleared before Run, so a repeated running report does not start a second
        // TFTP worker.
        if (m_tftpUnrun != nullptr) {
            ThreadStartTftp* tftp = m_tftpUnrun;
            m_tftpUnrun = nullptr;
            if (tftp->Run() != wxTHREAD_NO_ERROR) {
                delete tftp;
                m_tftpLink.reset();
                pageMessageBox("Failed to start tftp thread.", "Error", wxOK, this);
                restartCompletionTimer();
            }
        }
        break;
    case BOOTP_STATUS_KIND_ERROR:
        pageMessageBox(wxString::FromUTF8(record.text), "Error", wxOK, this);
        restartCompletionTimer();
        break;
    default:
        break;
    }
}

void FrameRecovery::onEventTftpUpdateStatus(wxCommandEvent& event)
{
    tftp_status_detail_t record{};
    if (!takeRecord(event, &record))
        return;
    record.text[sizeof record.text - 1] = '\0';
    switch (record.status) {
    case TFTP_STATUS_START_FAILED:
        pageMessageBox(wxString::FromUTF8(record.text), "Error", wxOK, this);
        restartCompletionTimer();
        break;
    case TFTP_STATUS_ADDRESS_IN_USE:
        pageMessageBox(kTftpPortInUse, "Error", wxOK, this);
        restartCompletionTimer();
        break;
    case TFTP_STATUS_RUNNING:
        m_log->AppendText(wxString::Format("Tftp Server is running on %s:%d\n",
                                           bootp_address_text(m_env->m_tftp.host_address),
                                           static_cast<int>(zup_sockaddr_port(&m_env->m_tftp.server_address))));
        break;
    case TFTP_STATUS_DEVICE_PROGRESS:
        requestDevList();
        checkCompletion();
        break;
    case TFTP_STATUS_DEVICE_FAILED:
        // The redraw is asked for before the box opens, since pageMessageBox holds this handler
        // until the user answers.
        requestDevList();
        pageMessageBox(wxString::FromUTF8(record.text), "Warning", wxOK | wxICON_WARNING, this);
        // A failed transfer has ended too: it must not leave the recovery running.
        checkCompletion();
        break;
    default:
        break;
    }
}

FrameRecovery::Outcome FrameRecovery::countOutcome() const
{
    Outcome outcome;
    std::lock_guard<std::mutex> lock(device_set_lock());
    const device_set_s& set = m_env->m_devices;
    const uint32_t count = std::min<uint32_t>(set.count, RFL_MAX_DEVICES);
    for (uint32_t i = 0; i < count; ++i) {
        if (!set.devices[i].selected)
            continue;
        // A device whose transfer is still going on counts as ticked but as neither delivered nor
        // failed.
        ++outcome.ticked;
        outcome.delivered += set.devices[i].done == RFL_DONE_DELIVERED ? 1 : 0;
        outcome.failed += set.devices[i].done == RFL_DONE_FAILED ? 1 : 0;
    }
    return outcome;
}

void FrameRecovery::checkCompletion()
{
    // Once set, the flag keeps later progress reports from pushing the completion timer back.
    if (m_allDone)
        return;
    const Outcome outcome = countOutcome();
    // With 3 ticked, 2 delivered and 1 failed the run is over; with 1 delivered and 1 failed it
    // goes on. StartRecoveryThread refuses a start without ticks, for which 0 + 0 == 0 would hold
    // at once.
    m_allDone = outcome.delivered + outcome.failed == outcome.ticked;
    if (m_allDone)
        restartCompletionTimer();
}

void FrameRecovery::showOutcome(const Outcome& outcome)
{
    // Success is said only when every ticked device got its image.
    if (outcome.delivered == outcome.ticked)
        setStatusText("Safe Recovery Done.");
    else
        setStatusText(wxString::Format("Safe Recovery ended: %u of %u devices got their image, %u failed.",
                                       outcome.delivered, outcome.ticked, outcome.failed));
}

void FrameRecovery::onEventRecoveryCompleted(wxTimerEvent&)
{
    StopRecoveryThread();
    // The timer was armed by an error that has already had its own message box, so no result box
    // follows.
    if (!m_allDone)
        return;
    const Outcome outcome = countOutcome();
    showOutcome(outcome);
    if (outcome.failed == 0 && outcome.delivered == outcome.ticked)
        pageMessageBox(
            "Recovery image uploaded.  Please wait for device to complete recovery process and restart.\nThis "
            "might take up to two minutes.",
            "Recovery image loaded", wxOK | wxICON_INFORMATION, this);
    else
        pageMessageBox(wxString::Format("The recovery image reached %u of %u selected devices; %u failed.\nThe Status "
                                        "column says what went wrong for each device.",
                                        outcome.delivered, outcome.ticked, outcome.failed),
                       "Recovery failed", wxOK | wxICON_ERROR, this);
}

void FrameRecovery::onPrev(wxCommandEvent&)
{
    // Asks the workers to stop without waiting; a new BOOTP worker waits in its own thread until
    // the previous one has let go.
    StopRecoveryThread();
    m_btnStart->SetLabel("Start");
    m_app->SetFramePrev(this);
}

// Both ways of leaving the program end here. The wait can hold the GUI thread for up to
// kStoppedWorkerWaitMs; after that a line is logged and the exit goes on.
void FrameRecovery::quit()
{
    StopRecoveryFindThread();
    StopRecoveryThread();
    // The alias address must not outlive the program.
    if (!waitStoppedWorkers(kStoppedWorkerWaitMs))
        log_printf("Recovery: a stopped worker did not end in time\n");
    m_app->ExitWizard();
}

void FrameRecovery::onClose(wxCloseEvent&)
{
    quit();
}

void FrameRecovery::onQuit(wxCommandEvent&)
{
    quit();
}
