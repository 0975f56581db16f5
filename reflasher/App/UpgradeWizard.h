#pragma once
// The wizard's pages and the navigation between them: every page asks for its next or previous
// page and the wizard decides, from the asking page and the shared state, which page follows and
// which workers start or stop on the way. The application object holds one; tests make their own.
//
// Update road: network -> start -> file -> (TFTP, shown only with the debug flag) -> upgrade ->
// start. Recovery road: network -> start -> browse -> recovery page, or for type-2 safe-mode
// devices (TFTP) -> upgrade.
#include "App/OpenDialogs.h"
#include "Shared/WizardApp.h"

#include <functional>
#include <wx/gdicmn.h>
#include <wx/string.h>
#include <vector>

struct zup_env;
class FrameBrowse;
class FrameMain;
class FrameRecovery;
class FrameSelectFile;
class FrameSelectNetwork;
class FrameStartTftp;
class FrameUpgrade;
class UpgradeEnv;

struct WizardPaths {
    wxString appDir; // the real user's home folder
    wxString resourceDir;
    wxString logoImagePath;
    wxString loadingImagePath;
};

class UpgradeWizard : public WizardApp {
public:
    UpgradeWizard(UpgradeEnv* env, const char* version, WizardPaths paths, std::function<void()> exitFn);

    // Makes the seven pages (start, file, TFTP, upgrade, recovery, browse, network; the toolkit
    // owns the windows) and shows the network page. The network page's conmon manager client
    // lives in sdkEnv.
    FrameSelectNetwork* createPages(zup_env* sdkEnv);

    void SetFrameNext(wxFrame* page) override;
    void SetFramePrev(wxFrame* page) override;
    const wxString& appDir() const override { return m_paths.appDir; }
    const wxString& resourceDir() const override { return m_paths.resourceDir; }
    const wxString& logoImagePath() const override { return m_paths.logoImagePath; }
    const wxString& loadingImagePath() const override { return m_paths.loadingImagePath; }
    const char* versionText() const override { return m_version; }
    // Once the service is lost (the box that says so closed), what a page still asks is answered
    // as a cancel: no question left open under the box can start a flash, a scan or a recovery.
    void ExitWizard() override;
    // Every page but the network page, which tells the user, stops handling its own events
    // (its timers, its workers' posted reports), and the navigation refuses every move.
    void ServiceLost() override;

    FrameMain* startPage() const { return m_start; }
    FrameSelectFile* filePage() const { return m_file; }
    FrameStartTftp* tftpPage() const { return m_tftp; }
    FrameUpgrade* upgradePage() const { return m_upgrade; }
    FrameRecovery* recoveryPage() const { return m_recovery; }
    FrameBrowse* browsePage() const { return m_browse; }
    FrameSelectNetwork* networkPage() const { return m_network; }

private:
    // The next page takes the asking page's place (its frame, as the display shows it) and size
    // and is shown (unless show is false); the asking page is hidden. A place that would put part
    // of the window off the screen is moved in, so that its buttons can always be reached.
    void move(wxFrame* from, wxFrame* to, bool show = true);
    // Where a window of that outer rectangle is whole on its display (the top left when it is
    // larger than the display).
    static wxPoint onScreen(const wxRect& outer);
    // Every page, the network page last.
    std::vector<wxFrame*> pages() const;

    UpgradeEnv* m_env;
    char m_version[64] = {};
    WizardPaths m_paths;
    std::function<void()> m_exit;
    FrameMain* m_start = nullptr;
    FrameSelectFile* m_file = nullptr;
    FrameStartTftp* m_tftp = nullptr;
    FrameUpgrade* m_upgrade = nullptr;
    FrameRecovery* m_recovery = nullptr;
    FrameBrowse* m_browse = nullptr;
    FrameSelectNetwork* m_network = nullptr;
    bool m_serviceLost = false;
    OpenDialogs m_dialogs;
};
