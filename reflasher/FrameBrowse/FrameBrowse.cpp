/*
 * Runs one timed search for safe-mode devices and picks the wizard's next step from what was
 * found. StartBrowseThread clears the records, launches a detached worker and arms a one-shot
 * timer; when that expires, the page stops the worker, waits for its end and compares the two
 * counts. The worker writes straight into the page's set and the environment's counts, so the wait
 * must come before the page touches them. A worker's link moves from m_link to m_ending when it is
 * told to stop.
 */
#include "FrameBrowse/FrameBrowse.h"

#include "Forms/FormParts.h"
#include "Shared/PageBox.h"
#include "Shared/RawClientData.h"
#include "Shared/ServedInterface.h"
#include "Shared/UpgradeEnv.h"
#include "Shared/WizardApp.h"
#include "Shared/WizardLog.h"

#include <wx/animate.h>
#include <wx/msgdlg.h>

namespace {

// A stopped worker ends within one 1-second wait; a browse call that hangs is given a little more.
constexpr int kWorkerEndMs = 5000;

} // namespace

FrameBrowse::FrameBrowse(wxWindow* parent, WizardApp* app, UpgradeEnv* env)
    : WxFrameBrowse(parent), m_app(app), m_env(env), m_set(std::make_unique<safe_mode_handler_set_s>())
{
    // Timer events reach this frame under the id given here, so the Bind call below has to name
    // the same id.
    m_stateTimer = new wxTimer(this, RFL_ID_BROWSE_TIMEOUT);
    m_title->SetLabel("Reflasher");
    SetTitle(wizardTitle(*m_app));
    addLogo(this, m_mainSizer, m_app->logoImagePath());
    m_animation = makeLoadingAnimation(this, m_app->loadingImagePath());
    m_buttonRow->Add(m_animation, 0, wxALIGN_RIGHT | wxALL, 18);
    Layout();
    Bind(wxEVT_TIMER, &FrameBrowse::onEventStateTimeout, this, RFL_ID_BROWSE_TIMEOUT);
    Bind(wxEVT_TEXT, &FrameBrowse::onEventBrowseUpdateStatus, this, RFL_ID_BROWSE_STATUS);
}

FrameBrowse::~FrameBrowse()
{
    // Must come before the wait, which looks only at m_ending: this call is what moves a running
    // worker's link there.
    StopBrowseThread();
    // The worker writes into this page's set until it ends.
    (void)waitForEndingWorker();
    delete m_stateTimer;
}

// Blocks the caller for up to kWorkerEndMs and returns at once when no worker is ending. After a
// timeout m_ending is kept, so a later call waits for the same worker again.
bool FrameBrowse::waitForEndingWorker()
{
    if (m_ending == nullptr)
        return true;
    if (!m_ending->waitFinished(kWorkerEndMs)) {
        log_printf("%s: browse worker did not end\n", "FrameBrowse");
        return false;
    }
    m_ending.reset();
    return true;
}

bool FrameBrowse::StartBrowseThread()
{
    // Moves a running worker's link to m_ending, so the wait below covers it as well as one
    // stopped earlier.
    if (m_link != nullptr)
        StopBrowseThread();
    // The previous worker still writes the set and the counts until it has ended.
    if (!waitForEndingWorker()) {
        pageMessageBox("Failed to start browse thread.", "Error", wxOK | wxICON_ERROR, this);
        return false;
    }
    // Resetting the count is enough to empty the set, as readers go no further than count.
    m_set->count = 0;
    m_env->m_safeType1Count = 0;
    m_env->m_safeType2Count = 0;
    zup_interface served{};
    // Shared by page and worker, so it lives until the later of the two lets go of it.
    auto link = std::make_shared<WorkerLink>();
    link->page = this;
    // Stays null when there is no served interface, so the check below handles that case and a
    // failed Create together.
    ThreadBrowse* worker = nullptr;
    if (served_interface(m_env->m_cmmClient, &served))
        worker = new ThreadBrowse(link, &m_env->m_safeType1Count, &m_env->m_safeType2Count, m_set.get(), served.index);
    // A detached thread that did not start is deleted by its owner.
    if (worker == nullptr || worker->Create() != wxTHREAD_NO_ERROR) {
        delete worker;
        pageMessageBox("Failed to start browse thread.", "Error", wxOK | wxICON_ERROR, this);
        return false;
    }
    showLists(true);
    m_animation->Show();
    m_animation->Play();
    m_status->SetLabel("Browsing for Safe mode Orvik devices...");
    m_btnBack->Enable();
    m_btnNext->Disable();
    if (worker->Run() != wxTHREAD_NO_ERROR) {
        delete worker;
        m_animation->Stop();
        m_animation->Hide();
        pageMessageBox("Failed to start browse thread.", "Error", wxOK | wxICON_ERROR, this);
        return false;
    }
    // From here on the page keeps only the link: a detached thread deletes itself when it ends, so
    // the worker pointer must not be used after a successful Run. Setting m_link this late also
    // means a failed start leaves no running browse recorded.
    m_link = std::move(link);
    m_browsing = 1;
    m_stateTimer->StartOnce(RFL_BROWSE_TIME_MS);
    m_classHeading->Hide();
    m_explanation->Hide();
    showLists(false);
    Layout();
    return true;
}

// Does not wait for the worker. m_ending is empty whenever m_link is set, because
// StartBrowseThread waits before it sets m_link, so the move never drops a worker that is still
// ending. Without a running worker m_ending keeps its value.
void FrameBrowse::StopBrowseThread()
{
    m_stateTimer->Stop();
    m_browsing = 0;
    if (m_link != nullptr) {
        m_link->detach();
        m_ending = std::move(m_link);
    }
}

void FrameBrowse::showLists(bool shown)
{
    m_type1Heading->Show(shown);
    m_type1List->Show(shown);
    m_type2Heading->Show(shown);
    m_type2List->Show(shown);
}

void FrameBrowse::onEventBrowseUpdateStatus(wxCommandEvent& event)
{
    // The worker's state reports change nothing on the page; the copy is ours to delete.
    std::unique_ptr<RawClientData> data(static_cast<RawClientData*>(event.GetClientObject()));
    event.SetClientObject(nullptr);
}

void FrameBrowse::onEventStateTimeout(wxTimerEvent&)
{
    // An expiry that arrives after the browse was stopped is ignored.
    if (!m_browsing)
        return;
    m_animation->Stop();
    m_animation->Hide();
    StopBrowseThread();
    // The counts and the set are the worker's until it has ended.
    uint16_t type1 = 0;
    // If the worker does not end in time, both stay 0 and the page takes the no-device branch
    // without reading the shared records.
    uint16_t type2 = 0;
    if (waitForEndingWorker()) {
        type1 = m_env->m_safeType1Count;
        type2 = m_env->m_safeType2Count;
    }
    // Exactly one type was found: counts of 3 and 0 move on to the next page, while 2 and 1 fall
    // through to the two lists.
    if ((type2 == 0 && type1 != 0) || (type1 == 0 && type2 != 0)) {
        m_app->SetFrameNext(this);
        m_status->SetLabel(wxEmptyString);
    } else if (type1 == 0 && type2 == 0) {
        m_status->SetLabel("Browse complete.");
        // Repaints at once, so the new status text is visible behind the box that blocks below.
        Refresh();
        Update();
        pageMessageBox("No safe mode devices found during browse\n Please make sure that the devices you wish to "
                       "upgrade are in safe mode.",
                       "Important", wxOK, this);
    } else {
        showBothLists();
    }
}

// Called once the worker has ended, as it reads the set directly. Old rows are removed first so
// that a repeated browse does not add to the previous lists.
void FrameBrowse::showBothLists()
{
    for (wxGrid* list : {m_type1List, m_type2List}) {
        if (list->GetNumberRows() > 0)
            list->DeleteRows(0, list->GetNumberRows());
    }
    const uint32_t count = m_set->count < RFL_SAFE_MODE_MAX_HANDLERS ? m_set->count : RFL_SAFE_MODE_MAX_HANDLERS;
    for (uint32_t i = 0; i < count; ++i) {
        const safe_mode_handler_s& entry = m_set->handlers[i];
        // The same mapping as the counts use: version 0 is type 1, version 2 is type 2, and other
        // versions appear in neither list.
        wxGrid* list = entry.version == 2 ? m_type2List : entry.version == 0 ? m_type1List : nullptr;
        if (list == nullptr)
            continue;
        list->AppendRows(1);
        list->SetCellValue(list->GetNumberRows() - 1, 1, wxString::FromUTF8(entry.name));
    }
    m_status->SetLabel("Browse complete.");
    showLists(true);
    m_classHeading->Show();
    m_explanation->SetLabel("Safe Mode recovery processes can vary between Orvik devices.\nOnly one type of safe mode "
                            "device can be recovered at a time.\nPlease connect any one type of devices at a time and "
                            "restart tool.");
    m_explanation->Show();
    Layout();
}

void FrameBrowse::onPrev(wxCommandEvent&)
{
    m_app->SetFramePrev(this);
}

void FrameBrowse::onNext(wxCommandEvent&)
{
    // Stops the timer too, so its expiry cannot ask for the next page a second time.
    StopBrowseThread();
    m_app->SetFrameNext(this);
}

// The event is not skipped, so the frame is not destroyed by default handling; leaving is up to
// ExitWizard. Answering No simply keeps the page and its browse going.
void FrameBrowse::onClose(wxCloseEvent&)
{
    if (m_browsing) {
        if (pageMessageBox("Are you sure you want to exit?", "Warning", wxYES_NO | wxNO_DEFAULT | wxICON_WARNING,
                           this) == wxYES)
            m_app->ExitWizard();
        return;
    }
    m_app->ExitWizard();
}
