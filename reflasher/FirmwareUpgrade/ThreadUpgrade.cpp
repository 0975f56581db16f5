/*
 * Entry does a handler's whole upgrade: it builds the log path for the slot, makes an environment
 * on this thread, passes it to the handler's run, and cleans it up only after run has returned.
 */
#include "FirmwareUpgrade/ThreadUpgrade.h"

#include "FirmwareUpgrade/firmware_upgrade.h"
#include "Shared/NarrowPath.h"
#include "Shared/ZupThreadEnv.h"

#include <string>

ThreadUpgrade::ThreadUpgrade(firmware_upgrade_t* handler, const wxFileName& folder, int log_level, int slot)
    : wxThread(wxTHREAD_JOINABLE), m_handler(handler), m_folder(folder), m_logLevel(log_level), m_slot(slot)
{
}

const char* ThreadUpgrade::log_file_name(int slot)
{
    return slot == 1 ? "upgrade_thread_1.log" : "upgrade_thread.log";
}

wxThread::ExitCode ThreadUpgrade::Entry()
{
    wxFileName logFile(m_folder);
    logFile.SetFullName(wxString::FromUTF8(log_file_name(m_slot)));
    char path[1024];
    narrow_path_copy(logFile.GetFullPath(), path, sizeof(path));
    ZupThreadEnv threadEnv;
    zup_env* env = threadEnv.Init(path, m_logLevel);
    if (env == nullptr) {
        m_result = -1;
        return reinterpret_cast<ExitCode>(-1);
    }
    // With no handler the thread still ends normally and m_result keeps its initial 0.
    if (m_handler != nullptr)
        m_result = static_cast<int>(m_handler->run(env));
    threadEnv.Clean();
    return reinterpret_cast<ExitCode>(0);
}
