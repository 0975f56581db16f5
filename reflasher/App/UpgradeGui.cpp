/*
 * Brings the program up in a fixed order and hands over to the wizard's pages. The command line
 * fills the shared state first, then come the privileges, the network environment, the temporary
 * folder and the optional log, and the pages last, since they use all of these. A step that fails
 * tells the user and ends the start-up.
 */
#include "App/UpgradeGui.h"

#include "App/InterfaceCheck.h"
#include "App/PrivilegeStep.h"
#include "App/ProgramEnd.h"
#include "App/StartFailure.h"
#include "App/TempFolder.h"
#include "FrameSelectNetwork/FrameSelectNetwork.h"
#include "Platform/zup_user_info.h"
#include "Shared/NarrowPath.h"
#include "Shared/UpgradeEnv.h"
#include "Shared/WizardLog.h"
#include "env/zup_env.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <wx/filename.h>
#include <wx/image.h>
#include <wx/stdpaths.h>

#ifndef RFL_VERSION_TEXT
#define RFL_VERSION_TEXT "0"
#endif

namespace {

// The wxCMD_LINE_NONE row must stay last: the parser reads the table up to it.
const wxCmdLineEntryDesc kSwitches[] = {
    {wxCMD_LINE_SWITCH, "h", "help", "", wxCMD_LINE_VAL_NONE, wxCMD_LINE_OPTION_HELP},
    {wxCMD_LINE_SWITCH, "d", "debug", "Debug Mode - Creates log", wxCMD_LINE_VAL_NONE, 0},
    {wxCMD_LINE_SWITCH, "i", "image", "Specify a restore image file on the command line", wxCMD_LINE_VAL_NONE, 0},
    {wxCMD_LINE_SWITCH, "z", "noflash", "Don't actually flash image when upgrading", wxCMD_LINE_VAL_NONE, 0},
    {wxCMD_LINE_NONE, nullptr, nullptr, nullptr, wxCMD_LINE_VAL_NONE, 0},
};

} // namespace

// The state is made here because the command line handlers, which write to it, already run inside
// wxApp::OnInit.
UpgradeGui::UpgradeGui() : m_env(new UpgradeEnv) {}

UpgradeGui::~UpgradeGui()
{
    log_close_file();
    delete m_env;
}

void UpgradeGui::OnInitCmdLine(wxCmdLineParser& parser)
{
    parser.SetDesc(kSwitches);
    // Leaves "-" as the only switch character, so an argument that starts with "/" is not read as
    // a switch.
    parser.SetSwitchChars("-");
}

bool UpgradeGui::OnCmdLineParsed(wxCmdLineParser& parser)
{
    m_env->m_debug = parser.Found("d") ? 1 : 0;
    m_env->m_noFlash = parser.Found("z") ? 1 : 0;
    if (m_env->m_debug)
        g_log_enabled = 1;
    return true;
}

bool UpgradeGui::OnInit()
{
    // Parses the command line through the two handlers above; false means that it was refused or
    // only asked for help.
    if (!wxApp::OnInit())
        return false;

    WizardPaths paths;
    char home[1024];
    if (user_info_home_directory(home, sizeof(home)) != nullptr)
        paths.appDir = wxString(home, wxConvFile);

    // Exits directly to end with status 0; returning false from OnInit would make the toolkit
    // report a failure.
    if (!runPrivilegeStep())
        std::exit(0);
    if (!applyPrivileges())
        std::exit(0);

    const zup_error_t envResult = zup_env_setup(&m_sdkEnv);
    if (envResult != ZUP_ERR_SUCCESS) {
        char text[ZUP_ERROR_MESSAGE_SIZE];
        tellStartFailure(wxString("Could not set up the network environment: ") + zup_error_message(envResult, text));
        return false;
    }

    const std::string base(wxFileName::GetTempDir().fn_str());
    int folderError = 0;
    const std::string folder = makeWizardTempFolder(base, &folderError);
    if (folder.empty()) {
        tellStartFailure(wxString("Could not create a temporary folder in ") + wxString(base.c_str(), wxConvFile) +
                         ": " + std::strerror(folderError));
        return false;
    }
    const wxString folderText(folder.c_str(), wxConvFile);
    // DirName takes the whole path as a folder. The plain wxFileName constructor would read
    // "/tmp/rfl000000" as a file "rfl000000" in "/tmp", and GetPath() would then give "/tmp".
    m_env->m_tmpDir = wxFileName::DirName(folderText);
    if (m_env->m_debug) {
        char logFile[RFL_LOG_FILENAME_SIZE];
        narrow_path_copy(folderText + "/upgrade_tool_log.txt", logFile, sizeof(logFile));
        // Creates the file empty to prove that it can be written before the log is pointed at it.
        FILE* created = std::fopen(logFile, "w");
        if (created == nullptr) {
            // The log would stop the program at its first line, without a box.
            tellStartFailure(wxString("Could not create the log file ") + wxString(logFile, wxConvFile) + ": " +
                             std::strerror(errno));
            return false;
        }
        std::fclose(created);
        log_set_file(logFile);
    }
    char folderPath[1024];
    narrow_path_copy(folderText, folderPath, sizeof(folderPath));
    log_printf("Creating tmp dir at %s\n", folderPath);

    // Registers the PNG and GIF handlers, without which the two images named below could not be
    // loaded.
    wxInitAllImageHandlers();
    paths.resourceDir = wxStandardPaths::Get().GetResourcesDir();
    paths.logoImagePath = paths.resourceDir + "/res/" + "dpi90-word-corventa.png";
    paths.loadingImagePath = paths.resourceDir + "/res/" + "loading.gif";

    // The wizard shares the state object but does not own it; endProgram is what it calls to
    // leave.
    m_wizard = std::make_unique<UpgradeWizard>(m_env, RFL_VERSION_TEXT, paths, endProgram);
    SetTopWindow(m_wizard->createPages(m_sdkEnv));
    return true;
}

bool UpgradeGui::checkInterfaces() const
{
    return checkLinkLocalInterfaces();
}
