#pragma once
// The joinable thread that runs one upgrade handler on an SDK environment of its own, whose log
// goes to a file of its own in the temporary folder. The owner asks the handler to abort
// (signal_abort), then waits for the thread (Wait) before it deletes the handler.
#include <wx/filename.h>
#include <wx/thread.h>

class firmware_upgrade_t;

class ThreadUpgrade : public wxThread {
public:
    // slot 0 logs to "upgrade_thread.log", slot 1 to "upgrade_thread_1.log": two handlers may run
    // at once and must not truncate each other's log.
    ThreadUpgrade(firmware_upgrade_t* handler, const wxFileName& folder, int log_level, int slot = 0);

    static const char* log_file_name(int slot);
    // The handler's result once the thread has ended (-1 when the environment could not be made).
    int result() const { return m_result; }

protected:
    ExitCode Entry() override;

private:
    firmware_upgrade_t* m_handler;
    wxFileName m_folder;
    int m_logLevel;
    int m_slot;
    int m_result = 0;
};
