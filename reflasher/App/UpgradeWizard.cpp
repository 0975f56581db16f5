#include "App/UpgradeWizard.h"

#include "App/FramePlace.h"
#include "FrameBrowse/FrameBrowse.h"
#include "FrameMain/FrameMain.h"
#include "FrameRecovery/FrameRecovery.h"
#include "FrameSelectFile/FrameSelectFile.h"
#include "FrameSelectNetwork/FrameSelectNetwork.h"
#include "FrameSelectNetwork/InterfaceLock.h"
#include "FrameStartTftp/FrameStartTftp.h"
#include "FrameUpgrade/FrameUpgrade.h"
#include "Shared/NarrowPath.h"
#include "Shared/UpgradeEnv.h"

#include <algorithm>
#include <cstdio>
#include <wx/display.h>
#include <utility>
#include <vector>

UpgradeWizard::UpgradeWizard(UpgradeEnv* env, const char* version, WizardPaths paths, std::function<void()> exitFn)
    : m_env(env), m_paths(std::move(paths)), m_exit(std::move(exitFn))
{
    std::snprintf(m_version, sizeof(m_version) - 1, "%s", version != nullptr ? version : "");
}

FrameSelectNetwork* UpgradeWizard::createPages(zup_env* sdkEnv)
{
    m_start = new FrameMain(nullptr, this, m_env);
    m_file = new FrameSelectFile(nullptr, this, m_env);
    m_tftp = new FrameStartTftp(nullptr, this, m_env);
    m_upgrade = new FrameUpgrade(nullptr, this, m_env);
    m_recovery = new FrameRecovery(nullptr, this, m_env);
    m_browse = new FrameBrowse(nullptr, this, m_env);
    m_network = new FrameSelectNetwork(nullptr, this, m_env, sdkEnv);
    // The user sees one window: every page gets the inner size the largest form needs, also as
    // its minimum, so that no move changes it. Inner sizes: the toolkit learns a window's frame
    // only once the window manager has framed it, and a minimum given as an outer size before
    // that would be taken for an inner one, making the window grow by its frame when shown.
    wxSize inner(0, 0);
    for (wxFrame* page : pages())
        inner.IncTo(page->GetClientSize());
    for (wxFrame* page : pages()) {
        page->SetMinSize(wxDefaultSize);
        page->SetClientSize(inner);
        page->SetMinClientSize(inner);
    }
    m_start->Centre();
    m_network->Centre();
    m_file->Hide();
    m_tftp->Hide();
    m_upgrade->Hide();
    m_browse->Hide();
    m_start->Hide();
    m_network->Show();
    return m_network;
}

namespace {

// The toolkit drops a request for the size or place it believes a window already has, and its
// belief about a page not yet shown can be wrong (it learns a window's frame only once the window
// manager has framed it): each request follows a different one, so that it reaches the window.
void requestInnerSize(wxFrame* page, const wxSize& inner)
{
    page->SetClientSize(inner + wxSize(1, 1));
    page->SetClientSize(inner);
}

void requestPlace(wxFrame* page, const wxPoint& place)
{
    page->Move(place + wxPoint(1, 1));
    page->Move(place);
}

} // namespace

void UpgradeWizard::move(wxFrame* from, wxFrame* to, bool show)
{
    // The inner size: an outer size given to a page not yet framed would count the frame twice.
    const wxSize inner = from->GetClientSize();
    const wxPoint place = onScreen(wxRect(shownFramePlace(*from), from->GetSize()));
    requestInnerSize(to, inner);
    requestPlace(to, place);
    if (show) {
        to->Show();
        // A window manager places a window mapped for the first time by its own rules, whatever
        // it was asked before; what is asked once the window is shown is honoured.
        requestInnerSize(to, inner);
        requestPlace(to, place);
    }
    from->Hide();
}

wxPoint UpgradeWizard::onScreen(const wxRect& outer)
{
    // The display the window is mostly on, or the first one.
    int index = wxDisplay::GetFromPoint(outer.GetPosition() + outer.GetSize() / 2);
    if (index == wxNOT_FOUND)
        index = 0;
    const wxRect area = wxDisplay(static_cast<unsigned>(index)).GetClientArea();
    wxPoint place = outer.GetPosition();
    place.x = std::max(area.GetLeft(), std::min(place.x, area.GetRight() + 1 - outer.GetWidth()));
    place.y = std::max(area.GetTop(), std::min(place.y, area.GetBottom() + 1 - outer.GetHeight()));
    return place;
}

void UpgradeWizard::SetFrameNext(wxFrame* page)
{
    if (m_serviceLost)
        return;
    if (page == m_network) {
        move(page, m_start);
    } else if (page == m_start && m_env->m_browseMode == BROWSE_MODE_UPDATE) {
        m_file->ClearFilename();
        move(page, m_file);
        m_tftp->StopTftpThread();
    } else if (page == m_start) {
        m_env->m_safeType1Count = 0;
        m_env->m_safeType2Count = 0;
        m_env->m_override = 0;
        m_env->clearOverrideModel();
        // A browse page with no browse would wait for nothing: the start page stays.
        if (m_browse->StartBrowseThread())
            move(page, m_browse);
    } else if (page == m_browse && m_env->m_safeType2Count != 0) {
        m_env->setBrowseMode(BROWSE_MODE_SAFE);
        narrow_path_copy(m_env->m_tmpDir.GetPath(), m_env->m_tftp.root, sizeof(m_env->m_tftp.root));
        m_tftp->StartTftpThread();
        move(page, m_tftp, m_env->m_debug != 0);
    } else if (page == m_browse && m_env->m_safeType1Count != 0) {
        m_recovery->StartRecoveryFindThread();
        move(page, m_recovery);
    } else if (page == m_file) {
        m_tftp->StartTftpThread();
        move(page, m_tftp, m_env->m_debug != 0);
    } else if (page == m_tftp) {
        move(page, m_upgrade);
        m_upgrade->ToState(FrameUpgrade::FINDING);
    } else if (page == m_upgrade) {
        m_upgrade->ToState(FrameUpgrade::READY);
        move(page, m_start);
    }
}

void UpgradeWizard::SetFramePrev(wxFrame* page)
{
    if (m_serviceLost)
        return;
    if (page == m_start) {
        releaseInterfaceLock(m_env->m_cmmClient);
        move(page, m_network);
    } else if (page == m_file) {
        move(page, m_start);
    } else if (page == m_tftp) {
        m_tftp->StopTftpThread();
        move(page, m_file);
    } else if (page == m_recovery) {
        m_recovery->StopRecoveryFindThread();
        m_recovery->StopRecoveryThread();
        move(page, m_start);
    } else if (page == m_browse) {
        move(page, m_start);
        m_browse->StopBrowseThread();
    } else if (page == m_upgrade) {
        m_upgrade->ToState(FrameUpgrade::READY);
        m_tftp->StopTftpThread();
        move(page, m_env->m_browseMode == BROWSE_MODE_SAFE ? static_cast<wxFrame*>(m_start) : m_file);
    }
}

void UpgradeWizard::ExitWizard()
{
    if (m_serviceLost)
        m_dialogs.closeAll();
    if (m_exit)
        m_exit();
}

void UpgradeWizard::ServiceLost()
{
    m_serviceLost = true;
    // A page's timers and its workers' reports reach its own handlers only; a disabled handler
    // drops them (also while the box's own loop runs them). What a page still shows stays.
    for (wxFrame* page : pages()) {
        if (page != nullptr && page != m_network)
            page->SetEvtHandlerEnabled(false);
    }
}

std::vector<wxFrame*> UpgradeWizard::pages() const
{
    return {m_start, m_file, m_tftp, m_upgrade, m_recovery, m_browse, m_network};
}
