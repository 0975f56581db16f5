#pragma once
// The rack update engine: up to 31 rack sequences (rows 0 to 30) run on the "MFU" task. A rack
// connection's socket events wake the task with the row's bit; the task then runs that row's
// socket callbacks, and every 100 ms it kicks every sequence and turns what they report into
// application callbacks (made on the task).
//
// Every call from another thread (addDevice, removeDevice, getReady, startUpdate and the
// queries) holds "MFUTASK", so a sequence is never changed, removed or read while the task runs
// its cycle. tskWakeup only sets a task-flag bit; tskRunCallback and tskRegularKick are the
// task's own calls and run under the semaphore the task already holds. Only one engine may
// exist at a time: the task is the process's one "MFU" task.
#include "fwupdate/mfu/MfuInterfaces.h"

const s32 MFU_E_ROW_TAKEN = static_cast<s32>(0x80000001u);
const s32 MFU_E_NO_SEQUENCE = static_cast<s32>(0x80000002u);
const s32 MFU_E_INITIALIZE = static_cast<s32>(0x80000003u);

class FirmwareUpdateManager : public MFUTaskWakeupIF, public MfuCallbackIF {
public:
    FirmwareUpdateManager();
    ~FirmwareUpdateManager() override;
    FirmwareUpdateManager(const FirmwareUpdateManager&) = delete;
    FirmwareUpdateManager& operator=(const FirmwareUpdateManager&) = delete;

    // Always 0.
    s32 setInterface(MfuAppCallbackIF* callback);

    // KLIB_E_FAIL_S32 above row 30, MFU_E_ROW_TAKEN for a taken row, MFU_E_NO_SEQUENCE when no
    // sequence could be made, MFU_E_INITIALIZE when its Initialize failed; else Initialize's status.
    [[nodiscard]] s32 addDevice(u8 row, const char* ownAddress, const char* rackAddress, const char* filePath,
                                MFU_DEVICE_TYPE fileType, const char* fileVersion);
    [[nodiscard]] s32 removeDevice(u8 row);
    [[nodiscard]] s32 getReady(u8 row);
    [[nodiscard]] s32 startUpdate(u8 row);
    [[nodiscard]] s32 getVersion(u8 row, char* out, u32 len);
    [[nodiscard]] s32 getFileIsNewer(u8 row);
    u32 getSequenceError(u8 row);
    u8 getTransferProgress(u8 row);
    u8 getWriteProgress(u8 row);
    bool hasDevice(u8 row);

    // MFUTaskWakeupIF (socket task).
    [[nodiscard]] s32 tskWakeup(u8 row) override;
    // MfuCallbackIF (the task, under its semaphore).
    [[nodiscard]] s32 tskRunCallback(u8 row) override;
    [[nodiscard]] s32 tskRegularKick() override;

    u16 taskId() const { return m_taskId; }

private:
    void report(MFU_SEQUENCE_EVENT event, u8 row, u32 error);

    MfuAppCallbackIF* m_appCallback = nullptr;
    u16 m_taskId = 0;
    IMfuSequence* m_sequences[MFU_ROW_COUNT] = {};
};
