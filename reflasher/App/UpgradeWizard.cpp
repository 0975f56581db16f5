#include "App/UpgradeWizard.h"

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

#include <cstdio>
#include <utility>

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
    m_file->Hide();
    m_tftp->Hide();
    m_upgrade->Hide();
    m_browse->Hide();
    m_start->Hide();
    m_network->Show();
    return m_network;
}

void UpgradeWizard::move(wxFrame* from, wxFrame* to, bool show)
{
    to->SetSize(from->GetRect());
    if (show)
        to->Show();
    from->Hide();
}

void UpgradeWizard::SetFrameNext(wxFrame* page)
{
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
        m_browse->StartBrowseThread();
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
    if (m_exit)
        m_exit();
}
