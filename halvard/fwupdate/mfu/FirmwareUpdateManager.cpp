/*
 * Holds one update sequence per rack row in a table indexed by the row number. addDevice fills a
 * slot and removeDevice empties it; the calls in between check the row, take the lock and forward
 * to the slot's sequence, or answer with a fixed value when the slot is empty. On the task's side
 * a regular kick advances each sequence, and report turns the event it returns into a log line and
 * an application callback. The table owns its sequences; the callback object is borrowed and not
 * deleted here.
 */
#include "fwupdate/mfu/FirmwareUpdateManager.h"

#include "AppLog/hlvdLogger.h"
#include "KLIB/klib_status.h"
#include "OSWRAP/oswrap.h"
#include "fwupdate/mfu/TransfererFactory.h"
#include "fwupdate/mfu/mfu_task.h"

#include <cstdio>

namespace {

const char* finishedLine(u32 error)
{
    switch (error) {
    case MFU_SEQUENCE_ERR_NONE:
        return "[FirmwareUpdateManager] FINISHED : ErrType = MFU_SEQUENCE_ERR_NONE ";
    case MFU_SEQUENCE_ERR_CONNECTION:
        return "[FirmwareUpdateManager] FINISHED : ErrType = MFU_SEQUENCE_ERR_CONNECTION";
    case MFU_SEQUENCE_ERR_GET_INFO:
        return "[FirmwareUpdateManager] FINISHED : ErrType = MFU_SEQUENCE_ERR_GET_INFO";
    case MFU_SEQUENCE_ERR_ERASE:
        return "[FirmwareUpdateManager] FINISHED : ErrType = MFU_SEQUENCE_ERR_ERASE";
    case MFU_SEQUENCE_ERR_TRANSFER:
        return "[FirmwareUpdateManager] FINISHED : ErrType = MFU_SEQUENCE_ERR_TRANSFER";
    case MFU_SEQUENCE_ERR_WRITE:
        return "[FirmwareUpdateManager] FINISHED : ErrType = MFU_SEQUENCE_ERR_WRITE";
    case MFU_SEQUENCE_ERR_OTHER:
        return "[FirmwareUpdateManager] FINISHED : ErrType = MFU_SEQUENCE_ERR_OTHER";
    default:
        return "[FirmwareUpdateManager] FINISHED : ErrType = UNKNOWN";
    }
}

} // namespace

// The member initialisers have run before the task is started, so a cycle that begins before the
// constructor returns finds an empty table and no callback.
FirmwareUpdateManager::FirmwareUpdateManager()
{
    (void)mfu_task_startup(this, &m_taskId);
}

FirmwareUpdateManager::~FirmwareUpdateManager()
{
    // The task ends first (after the cycle under way), so nothing runs a sequence any more.
    (void)mfuTsk_terminate(nullptr);
    for (IMfuSequence*& sequence : m_sequences) {
        delete sequence;
        sequence = nullptr;
    }
    m_appCallback = nullptr;
}

s32 FirmwareUpdateManager::setInterface(MfuAppCallbackIF* callback)
{
    // The task cannot be in the middle of a report while this lock is held, so the old callback is
    // out of use once this call returns. Null is accepted and switches the reports off.
    MfuTaskLock lock;
    m_appCallback = callback;
    return 0;
}

s32 FirmwareUpdateManager::addDevice(u8 row, const char* ownAddress, const char* rackAddress, const char* filePath,
                                     MFU_DEVICE_TYPE fileType, const char* fileVersion)
{
    if (row > MFU_ROW_MAX) {
        return KLIB_E_FAIL_S32;
    }
    MfuTaskLock lock;
    // A taken row is refused and not replaced: its sequence may be in the middle of an update, and
    // removeDevice has to be called first.
    if (m_sequences[row] != nullptr) {
        hlvdLogger_addLog("[ERROR][FirmwareUpdateManager::addDevice] failed in adding device: device already exist");
        return MFU_E_ROW_TAKEN;
    }
    IMfuSequence* sequence = TransfererFactory::createMfuSequence();
    if (sequence == nullptr) {
        return MFU_E_NO_SEQUENCE;
    }
    // The sequence is initialised before it enters the table, so one that fails here is deleted
    // without the task having driven it.
    const s32 initialized = sequence->Initialize(this, row, ownAddress, rackAddress, filePath, fileType, fileVersion);
    if (initialized < 0) {
        hlvdLogger_addLog("[ERROR][FirmwareUpdateManager::addDevice] failed in adding device: Initialize Failed");
        delete sequence;
        return MFU_E_INITIALIZE;
    }
    m_sequences[row] = sequence;
    // Initialize's status is passed on as it is, so success is any value that is not negative, not
    // just 0.
    return initialized;
}

s32 FirmwareUpdateManager::removeDevice(u8 row)
{
    if (row > MFU_ROW_MAX) {
        return KLIB_E_FAIL_S32;
    }
    MfuTaskLock lock;
    // Deleting null does nothing, so removing an empty row also answers 0.
    delete m_sequences[row];
    m_sequences[row] = nullptr;
    return 0;
}

s32 FirmwareUpdateManager::getReady(u8 row)
{
    if (row > MFU_ROW_MAX) {
        return KLIB_E_FAIL_S32;
    }
    MfuTaskLock lock;
    return m_sequences[row] != nullptr ? m_sequences[row]->GetReady() : KLIB_E_FAIL_S32;
}

s32 FirmwareUpdateManager::startUpdate(u8 row)
{
    if (row > MFU_ROW_MAX) {
        return KLIB_E_FAIL_S32;
    }
    MfuTaskLock lock;
    return m_sequences[row] != nullptr ? m_sequences[row]->Start() : KLIB_E_FAIL_S32;
}

s32 FirmwareUpdateManager::getVersion(u8 row, char* out, u32 len)
{
    if (row > MFU_ROW_MAX) {
        return KLIB_E_FAIL_S32;
    }
    MfuTaskLock lock;
    return m_sequences[row] != nullptr ? m_sequences[row]->getVersion(out, len) : KLIB_E_FAIL_S32;
}

s32 FirmwareUpdateManager::getFileIsNewer(u8 row)
{
    if (row > MFU_ROW_MAX) {
        return -1;
    }
    MfuTaskLock lock;
    return m_sequences[row] != nullptr ? m_sequences[row]->getFileIsNewer() : -1;
}

// The 0 for an empty or out-of-range row does not show that a sequence exists; hasDevice answers
// that.
u32 FirmwareUpdateManager::getSequenceError(u8 row)
{
    if (row > MFU_ROW_MAX) {
        return 0;
    }
    MfuTaskLock lock;
    return m_sequences[row] != nullptr ? m_sequences[row]->getError() : 0;
}

u8 FirmwareUpdateManager::getTransferProgress(u8 row)
{
    if (row > MFU_ROW_MAX) {
        return 0;
    }
    MfuTaskLock lock;
    return m_sequences[row] != nullptr ? m_sequences[row]->getTransferProgress() : 0;
}

u8 FirmwareUpdateManager::getWriteProgress(u8 row)
{
    if (row > MFU_ROW_MAX) {
        return 0;
    }
    MfuTaskLock lock;
    return m_sequences[row] != nullptr ? m_sequences[row]->getWriteProgress() : 0;
}

bool FirmwareUpdateManager::hasDevice(u8 row)
{
    if (row > MFU_ROW_MAX) {
        return false;
    }
    MfuTaskLock lock;
    return m_sequences[row] != nullptr;
}

// Takes no lock, because it touches the task's flag and not the table: a socket thread does not
// have to wait for the cycle under way. Row 3, for example, sets the bit mfu_rowBit(3), whether or
// not the slot is filled.
s32 FirmwareUpdateManager::tskWakeup(u8 row)
{
    if (row > MFU_ROW_MAX) {
        return KLIB_E_FAIL_S32;
    }
    return static_cast<s32>(oswrap_VsetTfl(m_taskId, mfu_rowBit(row)));
}

s32 FirmwareUpdateManager::tskRunCallback(u8 row)
{
    // The row may have been removed between the wakeup and this call, so an empty slot is an
    // expected case here.
    if (row > MFU_ROW_MAX || m_sequences[row] == nullptr) {
        return KLIB_E_FAIL_S32;
    }
    const s32 result = m_sequences[row]->runCallback();
    if (result < 0) {
        char line[80];
        std::snprintf(line, sizeof line, "[MFU tskRunCallback Error!] : ErrCode = %x\n", static_cast<unsigned>(result));
        hlvdLogger_addLog(line);
        // The error is reported, but the sequence stays in its slot until removeDevice is called.
        if (m_appCallback != nullptr) {
            (void)m_appCallback->appCallback(MFU_CALLBACK_ERROR, row);
        }
    }
    return result;
}

s32 FirmwareUpdateManager::tskRegularKick()
{
    // Ends up as the DriveMfu status of the highest filled row, or 0 with an empty table; the
    // statuses of lower rows are overwritten.
    s32 driven = 0;
    for (u8 row = 0; row <= MFU_ROW_MAX; ++row) {
        IMfuSequence* sequence = m_sequences[row];
        if (sequence == nullptr) {
            continue;
        }
        driven = sequence->DriveMfu();
        const MFU_SEQUENCE_EVENT event = sequence->ExecSequencer();
        // getError is read after ExecSequencer, so the error belongs to the event that call has
        // just returned.
        report(event, row, sequence->getError());
    }
    return driven;
}

void FirmwareUpdateManager::report(MFU_SEQUENCE_EVENT event, u8 row, u32 error)
{
    const char* line = nullptr;
    MFU_APPCALLBACK_TYPE kind = MFU_CALLBACK_OTHER;
    switch (event) {
    case MFU_SEQUENCE_EVENT_WAITING_START:
        line = "[FirmwareUpdateManager] START WAIT";
        kind = MFU_CALLBACK_WAITING_START;
        break;
    case MFU_SEQUENCE_EVENT_TRANSFER_STARTED:
        line = "[FirmwareUpdateManager] TRANSFER STARTED";
        kind = MFU_CALLBACK_TRANSFER_STARTED;
        break;
    case MFU_SEQUENCE_EVENT_WRITE_STARTED:
        line = "[FirmwareUpdateManager] WRITE STARTED";
        kind = MFU_CALLBACK_WRITE_STARTED;
        break;
    // Both events share one log text, but the application still gets different callback kinds.
    case MFU_SEQUENCE_EVENT_TRANSFER_PROGRESS:
    case MFU_SEQUENCE_EVENT_OTHER:
        line = "[FirmwareUpdateManager] OTHER";
        kind = event == MFU_SEQUENCE_EVENT_OTHER ? MFU_CALLBACK_OTHER : MFU_CALLBACK_TRANSFER_PROGRESS;
        break;
    case MFU_SEQUENCE_EVENT_FINISHED:
        // A finished event covers success and failure alike; the error code decides which of the
        // two the application hears.
        line = finishedLine(error);
        kind = error == MFU_SEQUENCE_ERR_NONE ? MFU_CALLBACK_FINISH : MFU_CALLBACK_ERROR;
        break;
    default:
        // An event not listed above ends here without a log line or a callback, which keeps
        // uneventful kicks quiet.
        return;
    }
    hlvdLogger_addLog(line);
    // The callback runs inside the task's cycle, so a slow one holds up the rows that follow.
    if (m_appCallback != nullptr) {
        (void)m_appCallback->appCallback(kind, row);
    }
}
