// The upgrade page's upgrade: the file and its version-1 rewrite placed in the temporary folder,
// at most two handlers on their threads, the devices' progress in the grid and the summary.
#include "ConMon/firmware_upgrade_conmon.h"
#include "FirmwareUpgrade/ThreadUpgrade.h"
#include "FirmwareUpgrade/UpgradeEvents.h"
#include "Forms/GridText.h"
#include "FrameUpgrade/FrameUpgrade.h"
#include "Shared/NarrowPath.h"
#include "Shared/PageBox.h"
#include "Shared/UpgradeEnv.h"
#include "Shared/WizardApp.h"
#include "Shared/WizardLog.h"
#include "corventa/conmon_corventa_upgrade.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>
#include <wx/filefn.h>
#include <wx/grid.h>
#include <wx/msgdlg.h>

namespace {

const int kLogLevelDebug = 6;
const int kLogLevelWarning = 3;

// _AcquireHandler stores the page in owner before a thread can run the handler, so the callbacks
// below may rely on it. The page has to outlive its handlers.
FrameUpgrade* pageOf(firmware_upgrade_t* handler)
{
    return static_cast<FrameUpgrade*>(handler->owner);
}

void upgrade_lock(firmware_upgrade_t* handler, int on)
{
    pageOf(handler)->SetUpgradeLock(on);
}

void upgrade_status_notify(firmware_upgrade_t* handler)
{
    pageOf(handler)->FireUpgradeHandlerStateChangedEvent();
}

// Lets a unique_ptr close the file on the early returns of placeConvertedFile.
struct FileCloser {
    void operator()(FILE* file) const { std::fclose(file); }
};

struct OvkFree {
    void operator()(ovk_file* file) const { ovk_free(file); }
};

// Turns one device's record into the text of its status cell. The caller holds the upgrade mutex,
// since the handler's thread may change the record meanwhile.
std::string statusText(const firmware_upgrade_t& handler, const upgrade_device_info_t& record)
{
    const upgrade_status_block_t& status = record.status;
    switch (status.state) {
    case UPGRADE_STATUS_NOT_STARTED:
        return "Not started";
    case UPGRADE_STATUS_SAVING_CONFIG:
        return "Saving Config";
    case UPGRADE_STATUS_UPDATING: {
        char text[64];
        // file_index counts from zero: index 0 of 3 files reads "Updating (1/3)", followed by the
        // operation's name when there is one.
        if (status.update_op != UPGRADE_OP_NONE)
            std::snprintf(text, sizeof(text), "Updating (%d/%u): %s", status.file_index + 1, handler.num_files,
                          firmware_upgrade_t::update_op_to_str(status.update_op));
        else
            std::snprintf(text, sizeof(text), "Updating (%d/%u)", status.file_index + 1, handler.num_files);
        return text;
    }
    case UPGRADE_STATUS_UPDATE_DONE:
        return "Update Done";
    case UPGRADE_STATUS_RESTORING_CONFIG:
        return "Restoring Config";
    case UPGRADE_STATUS_DONE:
        return status.reboot_required != 0 ? "Done (Reboot Required)" : "Done";
    case UPGRADE_STATUS_ERROR: {
        // The most specific wording wins: the record's own text, then the known name of the
        // device's error code, then the bare number. strnlen keeps the read inside the field even
        // if the text fills it with no terminator.
        if (status.error_text[0] != '\0')
            return std::string("Error: ") +
                   std::string(status.error_text, strnlen(status.error_text, UPGRADE_ERROR_TEXT_SIZE));
        const char* known = conmon_corventa_upgrade_error_to_string(static_cast<uint16_t>(status.device_error));
        if (known != nullptr && known[0] != '\0')
            return std::string("Error: ") + known;
        return "Error: " + std::to_string(status.device_error);
    }
    default:
        return "Unknown";
    }
}

} // namespace

// Only the value 1 locks; any other value unlocks. The mutex is not recursive, so a thread must
// not lock it twice, and the thread that locked it must be the one to unlock it.
void FrameUpgrade::SetUpgradeLock(int on)
{
    if (on == 1)
        m_upgradeMutex.lock();
    else
        m_upgradeMutex.unlock();
}

// Runs on a handler's thread, so it must not touch the grid; wxQueueEvent may be called from there
// and takes ownership of the event. The event carries no data: the page reads all the records
// afresh when it arrives, so several queued events do no harm to the counts.
void FrameUpgrade::FireUpgradeHandlerStateChangedEvent()
{
    wxQueueEvent(this, new wxCommandEvent(wxEVT_UPGRADE_HANDLE_STATE_CHANGED));
}

// After a finished upgrade the same button leaves the wizard. While selecting, it goes through the
// checks and questions in turn and enters UPGRADING only after the last OK.
void FrameUpgrade::onStart(wxCommandEvent&)
{
    if (m_state == READY || m_state == ERROR) {
        if (m_upgradeFinished)
            exitWizard();
        return;
    }
    if (m_state != SELECTING)
        return;
    // The grid is narrowed to the selected devices first, and its row count then serves as the
    // test for an empty selection. The two refusals below bring the full list back so that the
    // user can choose again.
    UpdateDevList(DEV_LIST_SHOW_SELECTED);
    if (m_devGrid->GetNumberRows() == 0) {
        pageMessageBox("No device selected for upgrade.", "Error", wxOK | wxICON_ERROR, this);
        UpdateDevList(DEV_LIST_SHOW_LISTABLE);
        return;
    }
    if (m_env->m_browseMode == BROWSE_MODE_SAFE) {
        // In safe mode the file is chosen only now, from the selected devices. An empty result
        // means that a file was found; otherwise the result is the message to show.
        const std::string refused = chooseRestoreFile(*m_env, m_rows, std::string(m_app->resourceDir().utf8_str()));
        if (!refused.empty()) {
            pageMessageBox(wxString::FromUTF8(refused), "Error", wxOK | wxICON_ERROR, this);
            UpdateDevList(DEV_LIST_SHOW_LISTABLE);
            return;
        }
    }
    if (m_reconfigure) {
        wxString list;
        const device_set_s& set = m_env->m_devices;
        // devices[i] and m_rows[i] describe the same device, so both bounds are checked. Only
        // selected devices that carry the warning are listed, and with none of them the question
        // is not asked.
        for (uint32_t i = 0; i < set.count && i < m_rows.size(); ++i) {
            if (set.devices[i].selected == 0 || !m_rows[i].reconfigureWarning)
                continue;
            list += list.empty() ? " - " : "\n - ";
            list += wxString::FromUTF8(set.devices[i].name) + " (" +
                    wxString::FromUTF8(m_rows[i].manufacturerAndModel) + ")";
        }
        if (!list.empty()) {
            const wxString question = "After this updgrade, the following devices may be reconfigured to " +
                                      m_env->m_deviceLabel + ":\n" + list +
                                      "\n\nPlease ensure that this is correct, as upgrading with a mismatched device "
                                      "file may prevent your device from functioning correctly.";
            if (pageMessageBox(question, "Warning", wxOK | wxCANCEL | wxICON_WARNING, this) != wxOK)
                return;
        }
    }
    const int answer = pageMessageBox(
        "You are about to upgrade Orvik device firmware. Please ensure Orvik devices are NOT turned off during this "
        "operation.\n\nUpdating can take a few minutes for each device. If update progress messages do not change "
        "for more than five minutes, please close the Reflasher and try again, checking that your devices are "
        "properly connected.",
        "Upgrade Devices?", wxOK | wxCANCEL | wxICON_QUESTION, this);
    if (answer == wxOK)
        ToState(UPGRADING);
}

// _CreateUpgradeResources cleans up after its own failures, so only a failure to start the threads
// needs the cleanup here. On false, no handler and no placed file is left over from this attempt.
bool FrameUpgrade::startUpgrade()
{
    if (!_CreateUpgradeResources())
        return false;
    if (!_StartUpgradeThreads()) {
        _DeleteUpgradeResources();
        return false;
    }
    return true;
}

// Uses nothrow so that a lack of memory comes back as nullptr, which _AcquireHandler reports to
// the user.
firmware_upgrade_conmon_t* FrameUpgrade::newUpgradeHandler()
{
    return new (std::nothrow) firmware_upgrade_conmon_t;
}

// Makes the slot's handler on first use and returns the same one afterwards. A slot that no
// selected device needs therefore stays null, and the other methods take null to mean that the
// slot is unused.
firmware_upgrade_conmon_t* FrameUpgrade::_AcquireHandler(int index)
{
    UpgradeSlot& slot = m_upgrade[index];
    if (slot.handler != nullptr)
        return slot.handler;
    firmware_upgrade_conmon_t* handler = newUpgradeHandler();
    if (handler == nullptr) {
        _ShowError("Error Upgrading: could not create upgrade handler");
        return nullptr;
    }
    // The callbacks and the owner are set before the handler is put in its slot, and so before a
    // thread can be started on it.
    handler->notify_cb = upgrade_status_notify;
    handler->lock_cb = upgrade_lock;
    handler->owner = this;
    handler->file_protocol = FIRMWARE_UPGRADE_PROTOCOL_TFTP;
    handler->no_flash = m_env->m_noFlash;
    handler->set_file_server(m_env->m_tftp.host_address, FIRMWARE_UPGRADE_FILE_PORT);
    char path[FIRMWARE_UPGRADE_PATH_SIZE];
    narrow_path_copy(m_env->m_tmpDir.GetPath(), path, sizeof(path));
    handler->set_tftp_path(path);
    // Without a loaded file there is no manufacturer id to read, so a block of zeros of the right
    // size is passed in place of a null pointer.
    const uint8_t* manufacturer = m_env->m_ovk != nullptr ? ovk_get_mfgc_id(m_env->m_ovk) : nullptr;
    static const uint8_t kNone[RFL_DEVICE_ID_SIZE] = {};
    handler->set_override(m_env->m_override != 0, manufacturer != nullptr ? manufacturer : kNone,
                          m_env->m_overrideModelId);
    slot.handler = handler;
    return handler;
}

// Writes the version-1 rewrite beside the plain copy under a name of its own: "unit.ovk" becomes
// "unit_v1.ovk". Any step that fails returns false, and the caller then removes what was written.
bool FrameUpgrade::placeConvertedFile(firmware_upgrade_t* handler)
{
    wxFileName target(m_env->m_tmpDir.GetPath(), m_env->m_firmwareFile.GetName() + "_v1");
    if (m_env->m_firmwareFile.HasExt())
        target.SetExt(m_env->m_firmwareFile.GetExt());
    char targetPath[FIRMWARE_UPGRADE_PATH_SIZE];
    char sourcePath[FIRMWARE_UPGRADE_PATH_SIZE];
    narrow_path_copy(target.GetFullPath(), targetPath, sizeof(targetPath));
    narrow_path_copy(m_env->m_firmwareFile.GetFullPath(), sourcePath, sizeof(sourcePath));
    std::unique_ptr<FILE, FileCloser> out(std::fopen(targetPath, "wb"));
    if (out == nullptr)
        return false;
    // Recorded as soon as the file exists and before it has content, so that
    // _DeleteUpgradeResources also removes a partly written one after a failure below.
    m_placedFile = std::string(target.GetFullName().utf8_str()).substr(0, 255);
    ovk_file* made = nullptr;
    if (ovk_new(&made) != ZUP_ERR_SUCCESS)
        return false;
    std::unique_ptr<ovk_file, OvkFree> file(made);
    if (ovk_load(file.get(), sourcePath) != ZUP_ERR_SUCCESS)
        return false;
    // A failed rendering is a failed rewrite: nothing half-written is ever served.
    if (ovk_render_v1(file.get(), out.get()) != ZUP_ERR_SUCCESS || std::fflush(out.get()) != 0)
        return false;
    // Closed by hand because closing can still report a write error, which the deleter would drop.
    // release() gives up ownership first, so the file is not closed a second time.
    if (std::fclose(out.release()) != 0)
        return false;
    // Only the bare name is passed; the folder was given to the handler by set_tftp_path.
    return handler->set_file(m_placedFile.c_str());
}

// Spreads the selected devices over the two handlers, places the file each handler needs and opens
// the TFTP server for them. Each failure shows its message and undoes everything done so far
// before returning false.
bool FrameUpgrade::_CreateUpgradeResources()
{
    const device_set_s& set = m_env->m_devices;
    for (uint32_t i = 0; i < set.count && i < RFL_MAX_DEVICES; ++i) {
        const device_info_s& device = set.devices[i];
        if (device.selected == 0)
            continue;
        // Devices with conversion index 1 go to slot 1, which gets the rewritten file; all others
        // go to slot 0, which gets the file as it is. With three selected devices of index 0, 1
        // and 0, slot 0 holds two and slot 1 holds one.
        firmware_upgrade_conmon_t* handler = _AcquireHandler(device.conversion_index == 1 ? 1 : 0);
        if (handler == nullptr) {
            _DeleteUpgradeResources();
            return false;
        }
        orvik_instance_id instance{};
        std::memcpy(instance.device_id.data, device.device_id, RFL_DEVICE_ID_SIZE);
        instance.process_id = device.process_id;
        // A handler holds 256 records: more would be written past its table.
        if (!handler->add_device(device.name, instance, device.upgrade_version)) {
            _ShowError("Error Upgrading: too many devices selected");
            _DeleteUpgradeResources();
            return false;
        }
    }
    bool anyFile = false;
    if (m_upgrade[0].handler != nullptr) {
        const wxFileName copy(m_env->m_tmpDir.GetPath(), m_env->m_firmwareFile.GetFullName());
        if (wxCopyFile(m_env->m_firmwareFile.GetFullPath(), copy.GetFullPath(), true)) {
            m_placedFile = std::string(copy.GetFullName().utf8_str()).substr(0, 255);
            anyFile = m_upgrade[0].handler->set_file(m_placedFile.c_str());
        }
    }
    // When both slots are in use, placeConvertedFile replaces the name that slot 0 left in
    // m_placedFile. The plain copy is then found again at cleanup through m_firmwareFile, so that
    // must not change during an upgrade.
    if (m_upgrade[1].handler != nullptr) {
        if (!placeConvertedFile(m_upgrade[1].handler)) {
            _ShowError("Error creating resources for upgrade");
            _DeleteUpgradeResources();
            return false;
        }
        anyFile = true;
    }
    // Reached without a file when slot 1 is unused and slot 0 is unused too, could not be given
    // its copy or refused the name.
    if (!anyFile) {
        _ShowError("Upgrade not supported for these devices (wrong version)");
        _DeleteUpgradeResources();
        return false;
    }
    // Serving starts last, when the files are complete and the handlers know their names.
    serveUpgradeFiles();
    return true;
}

void FrameUpgrade::serveUpgradeFiles()
{
    // The TFTP server hands out these files, and only to these devices.
    std::vector<std::string> names;
    // Takes the names from the handlers themselves, so the server offers just what they will ask
    // the devices to fetch. A handler without a file adds nothing.
    for (const UpgradeSlot& slot : m_upgrade) {
        if (slot.handler != nullptr && slot.handler->file_name[0] != '\0')
            names.emplace_back(slot.handler->file_name);
    }
    std::vector<uint32_t> addresses;
    {
        // The device set has a lock of its own, separate from the upgrade mutex; it is held only
        // while the addresses are copied. A device whose address is 0 has none to allow and is
        // left out.
        std::lock_guard<std::mutex> lock(device_set_lock());
        const device_set_s& set = m_env->m_devices;
        for (uint32_t i = 0; i < set.count && i < RFL_MAX_DEVICES; ++i) {
            if (set.devices[i].selected != 0 && set.devices[i].ipv4_address != 0)
                addresses.push_back(set.devices[i].ipv4_address);
        }
    }
    m_env->m_tftpServed.serve(std::move(names), std::move(addresses));
}

// One running thread is enough for success. A slot that fails shows its error and the loop goes on
// to the next, and only when none runs does the method return false.
bool FrameUpgrade::_StartUpgradeThreads()
{
    const int level = m_env->m_debug != 0 ? kLogLevelDebug : kLogLevelWarning;
    int started = 0;
    for (int slot = 0; slot < 2; ++slot) {
        if (m_upgrade[slot].handler == nullptr)
            continue;
        auto* thread = new (std::nothrow) ThreadUpgrade(m_upgrade[slot].handler, m_env->m_tmpDir, level, slot);
        if (thread == nullptr) {
            _ShowError("Error Upgrading: could not allocate upgrade thread");
            continue;
        }
        if (thread->Create() != wxTHREAD_NO_ERROR) {
            _ShowError("Error Upgrading: could not create upgrade thread");
            // This thread is not yet in its slot, so _StopUpgradeThreads would not find it; it has
            // to be deleted here.
            delete thread;
            continue;
        }
        m_upgrade[slot].thread = thread;
        if (thread->Run() == wxTHREAD_NO_ERROR)
            ++started;
    }
    if (started == 0) {
        _StopUpgradeThreads();
        _ShowError("No upgrade: nothing to do");
        return false;
    }
    return true;
}

// Aborts, waits for and deletes each thread, which leaves the handlers unused. Call it before
// _DeleteUpgradeResources, since a running thread still works on its handler. Do not call it with
// the upgrade mutex held: a handler that needs the mutex to finish would never end, and Wait would
// block the page.
void FrameUpgrade::_StopUpgradeThreads()
{
    for (int slot = 0; slot < 2; ++slot) {
        ThreadUpgrade* thread = m_upgrade[slot].thread;
        // Cleared first, so that a second call finds nothing to stop.
        m_upgrade[slot].thread = nullptr;
        if (thread == nullptr)
            continue;
        if (thread->IsAlive() && m_upgrade[slot].handler != nullptr) {
            log_printf("%s: aborting netflash %d\n", "_StopUpgradeThreads", slot);
            (void)m_upgrade[slot].handler->signal_abort();
            log_printf("%s: aborted netflash %d\n", "_StopUpgradeThreads", slot);
        }
        log_printf("%s: waiting for upgrade thread %d\n", "_StopUpgradeThreads", slot);
        (void)thread->Wait();
        log_printf("%s: waited for upgrade thread %d\n", "_StopUpgradeThreads", slot);
        delete thread;
    }
}

// Needs the threads stopped. It may be called with little or nothing created, because empty slots
// and an empty name are passed over; the failure paths of _CreateUpgradeResources depend on that.
void FrameUpgrade::_DeleteUpgradeResources()
{
    // The server stops offering the files before they are deleted.
    m_env->m_tftpServed.clear();
    for (UpgradeSlot& slot : m_upgrade) {
        delete slot.handler;
        slot.handler = nullptr;
    }
    if (!m_placedFile.empty()) {
        const wxFileName placed(m_env->m_tmpDir.GetPath(), wxString::FromUTF8(m_placedFile));
        (void)wxRemoveFile(placed.GetFullPath());
        m_placedFile.clear();
    }
    // m_placedFile holds one name only, the rewrite's when both files were placed, so the plain
    // copy is looked for separately. If it was the one just removed, FileExists skips it.
    const wxFileName copy(m_env->m_tmpDir.GetPath(), m_env->m_firmwareFile.GetFullName());
    if (copy.FileExists())
        (void)wxRemoveFile(copy.GetFullPath());
}

// Only asks the handlers to stop and does not wait; the threads stay in their slots for
// _StopUpgradeThreads to collect.
void FrameUpgrade::_AbortHandlers()
{
    for (int slot = 0; slot < 2; ++slot) {
        if (m_upgrade[slot].handler == nullptr)
            continue;
        log_printf("%s: aborting netflash %d\n", "_AbortHandlers", slot);
        (void)m_upgrade[slot].handler->signal_abort();
        log_printf("%s: aborted netflash %d\n", "_AbortHandlers", slot);
    }
}

// Under the upgrade mutex.
void FrameUpgrade::updateDeviceStatuses()
{
    for (const UpgradeSlot& slot : m_upgrade) {
        if (slot.handler == nullptr)
            continue;
        for (uint32_t i = 0; i < slot.handler->num_devices; ++i) {
            const upgrade_device_info_t& record = slot.handler->devices[i];
            const wxString name = wxString::FromUTF8(record.name);
            const wxString text = wxString::FromUTF8(statusText(*slot.handler, record));
            // Matched by name, not by position, because a handler holds only its own share of the
            // devices and in its own order.
            for (int row = 0; row < m_devGrid->GetNumberRows(); ++row) {
                if (m_devGrid->GetCellValue(row, COL_NAME) == name)
                    m_devGrid->SetCellValue(row, COL_STATUS, text);
            }
        }
    }
    fitGridRows(m_devGrid);
}

// Runs on the GUI thread for each posted change: refreshes the grid, counts the devices by state
// and ends the upgrade once none is working. For example, with 3 devices done, 1 failed and 1
// updating it only refreshes; when the last one is done too, it reports 4 upgraded and 1 failed
// and goes to ERROR.
void FrameUpgrade::onEventUpgradeHandlerStateChanged(wxCommandEvent&)
{
    unsigned working = 0, done = 0, doneReboot = 0, failed = 0, odd = 0, handlers = 0;
    const bool upgrading = m_state == UPGRADING;
    {
        // One look at the records for the grid and the counts: a record that changes in between
        // would end the upgrade with a stale row.
        std::lock_guard<std::mutex> lock(m_upgradeMutex);
        updateDeviceStatuses();
        log_printf("%s: getting upgrade information\n", "onEventUpgradeHandlerStateChanged");
        for (const UpgradeSlot& slot : m_upgrade) {
            if (slot.handler == nullptr)
                continue;
            ++handlers;
            for (uint32_t i = 0; i < slot.handler->num_devices; ++i) {
                const upgrade_status_block_t& status = slot.handler->devices[i].status;
                switch (status.state) {
                case UPGRADE_STATUS_SAVING_CONFIG:
                case UPGRADE_STATUS_UPDATING:
                case UPGRADE_STATUS_RESTORING_CONFIG:
                    upgrading ? ++working : ++odd;
                    break;
                case UPGRADE_STATUS_UPDATE_DONE:
                    // An updated device counts as finished here even though its state is not DONE.
                    upgrading ? ++done : ++odd;
                    break;
                case UPGRADE_STATUS_DONE:
                    if (!upgrading)
                        ++odd;
                    else
                        status.reboot_required != 0 ? ++doneReboot : ++done;
                    break;
                case UPGRADE_STATUS_ERROR:
                    ++failed;
                    break;
                case UPGRADE_STATUS_NOT_STARTED:
                    ++odd;
                    break;
                default:
                    break;
                }
            }
        }
    }
    // The mutex is free again from here on. The message boxes below wait for the user, and a
    // handler's thread must not be blocked for that long.
    log_printf("%s: got upgrade information\n", "onEventUpgradeHandlerStateChanged");
    log_printf("%s: working=%u done=%u doneReboot=%u, error=%u, weird=%u, nhandler=%u\n",
               "onEventUpgradeHandlerStateChanged", working, done, doneReboot, failed, odd, handlers);
    // An event may still be queued when the handlers have been deleted, hence the test for none.
    if (handlers == 0 || working != 0)
        return;
    // No device succeeded, so the page goes to ERROR without marking the upgrade finished, and
    // Start will not leave the wizard.
    if (done == 0 && doneReboot == 0) {
        _AbortHandlers();
        pageMessageBox("All devices failed to upgrade.", "Upgrade failed.", wxOK, this);
        ToState(ERROR);
        return;
    }
    if (!upgrading) {
        log_printf("Ignoring upgrade handler change event (state=%d)\n", m_state);
        return;
    }
    {
        // Locked anew, because final_state is written into records that the handlers' threads
        // share. Only devices that stopped at UPDATE_DONE get it.
        std::lock_guard<std::mutex> lock(m_upgradeMutex);
        for (const UpgradeSlot& slot : m_upgrade) {
            for (uint32_t i = 0; slot.handler != nullptr && i < slot.handler->num_devices; ++i) {
                if (slot.handler->devices[i].status.state == UPGRADE_STATUS_UPDATE_DONE)
                    slot.handler->devices[i].final_state = UPGRADE_STATUS_UPDATE_DONE;
            }
        }
    }
    if (failed != 0) {
        pageMessageBox(
            wxString::Format("%u devices have been upgraded.\n%u devices failed to upgrade.\nThe upgrade will "
                             "take effect when devices are next restarted. Please restart upgraded and "
                             "failed devices now.",
                             done, failed),
            "Upgrade done", wxOK, this);
        // A partial success still counts as finished: the page shows ERROR, but onStart reads this
        // mark and leaves the wizard on the next click.
        setUpgradeFinished(true);
        ToState(ERROR);
        return;
    }
    pageMessageBox(
        wxString::Format("%u devices have been upgraded.\nThe upgrade will take effect when devices are next "
                         "restarted. Please restart upgraded devices now.",
                         done),
        "Upgrade done", wxOK, this);
    setUpgradeFinished(true);
    ToState(READY);
}
