#pragma once
// The interfaces between the rack update engine, its per-rack sequences and the application:
// device types, the task's wake-up and callback interfaces, the application's report kinds and
// the sequence interface.
#include "KLIB/ktypes.h"

// Device types of racks (from the product name) and of update files.
enum MFU_DEVICE_TYPE : u32 {
    MFU_DEVICE_TYPE_NONE = 0,
    MFU_DEVICE_TYPE_H_SERIES = 1,
    MFU_DEVICE_TYPE_KOVAR_A = 2,
    MFU_DEVICE_TYPE_STROM_A = 3,
    MFU_DEVICE_TYPE_ILMAR_A = 4,
    MFU_DEVICE_TYPE_VESK = 5,
    MFU_DEVICE_TYPE_LUMO_Q7 = 6,
    MFU_DEVICE_TYPE_TARN_2 = 7,
    MFU_DEVICE_TYPE_ANY = 8, // as a file's type: fits every rack
    MFU_DEVICE_TYPE_UNKNOWN = 9,
};

// Report kinds of the engine to the application.
enum MFU_APPCALLBACK_TYPE : u32 {
    MFU_CALLBACK_WAITING_START = 1,
    MFU_CALLBACK_TRANSFER_STARTED = 2,
    MFU_CALLBACK_WRITE_STARTED = 3,
    MFU_CALLBACK_TRANSFER_PROGRESS = 4,
    MFU_CALLBACK_OTHER = 5,
    MFU_CALLBACK_FINISH = 6,
    MFU_CALLBACK_ERROR = 7,
};

// Outcome of a sequence (getError).
enum MFU_SEQUENCE_ERR : u32 {
    MFU_SEQUENCE_ERR_NONE = 0,
    MFU_SEQUENCE_ERR_CONNECTION = 1,
    MFU_SEQUENCE_ERR_GET_INFO = 2,
    MFU_SEQUENCE_ERR_ERASE = 3,
    MFU_SEQUENCE_ERR_TRANSFER = 4,
    MFU_SEQUENCE_ERR_WRITE = 5,
    MFU_SEQUENCE_ERR_OTHER = 6,
};

// What one kick of a sequence reports to the engine (ExecSequencer).
enum MFU_SEQUENCE_EVENT : u32 {
    MFU_SEQUENCE_EVENT_NONE = 0,
    MFU_SEQUENCE_EVENT_WAITING_START = 1,
    MFU_SEQUENCE_EVENT_TRANSFER_STARTED = 2,
    MFU_SEQUENCE_EVENT_WRITE_STARTED = 3,
    MFU_SEQUENCE_EVENT_TRANSFER_PROGRESS = 4,
    MFU_SEQUENCE_EVENT_OTHER = 5,
    MFU_SEQUENCE_EVENT_FINISHED = 6,
};

const u8 MFU_ROW_MAX = 30; // rows 0..30
const u32 MFU_ROW_COUNT = MFU_ROW_MAX + 1;

// Wakes the task that runs a rack connection; called from the socket task.
class MFUTaskWakeupIF {
public:
    virtual ~MFUTaskWakeupIF() = default;
    [[nodiscard]] virtual s32 tskWakeup(u8 row) = 0;
};

// What the "MFU" task calls, each under the task's semaphore.
class MfuCallbackIF {
public:
    virtual ~MfuCallbackIF() = default;
    [[nodiscard]] virtual s32 tskRunCallback(u8 row) = 0;
    [[nodiscard]] virtual s32 tskRegularKick() = 0;
};

// The application's side of the engine; called on the "MFU" task.
class MfuAppCallbackIF {
public:
    virtual ~MfuAppCallbackIF() = default;
    // Always 0.
    virtual s32 appCallback(MFU_APPCALLBACK_TYPE kind, u8 row) = 0;
};

// One rack's update sequence as the engine holds it.
class IMfuSequence {
public:
    virtual ~IMfuSequence() = default;
    [[nodiscard]] virtual s32 Initialize(MFUTaskWakeupIF* wakeup, u8 row, const char* ownAddress,
                                         const char* rackAddress, const char* filePath, MFU_DEVICE_TYPE fileType,
                                         const char* fileVersion) = 0;
    [[nodiscard]] virtual s32 GetReady() = 0;
    [[nodiscard]] virtual s32 Start() = 0;
    [[nodiscard]] virtual s32 runCallback() = 0;
    [[nodiscard]] virtual s32 DriveMfu() = 0;
    virtual MFU_SEQUENCE_EVENT ExecSequencer() = 0;
    virtual u32 getError() const = 0;
    [[nodiscard]] virtual s32 getFileIsNewer() const = 0;
    [[nodiscard]] virtual s32 getVersion(char* out, u32 len) const = 0;
    virtual u8 getTransferProgress() const = 0;
    virtual u8 getWriteProgress() const = 0;
};
