#pragma once
// The rack updater of the firmware-update dialog and the dialog's callback for it. One updater,
// chosen by the rack family of the update archive, updates the rack firmware of every listed
// row; every call in either direction happens on the GUI thread.
#include "KLIB/ktypes.h"

#include <QString>

enum MODEL_UI_CALLBACK_TYPE : u32 {
    MODEL_UI_CALLBACK_WAITING_START = 1, // the rack's version is known and the rack waits for the start
    MODEL_UI_CALLBACK_PROGRESS = 2,      // update progress (getProgressValue)
    MODEL_UI_CALLBACK_FINISH = 3,
    MODEL_UI_CALLBACK_ERROR = 4,
};

// Implemented by the dialog.
class IModelUICallback {
public:
    [[nodiscard]] virtual s32 modelUICallbackFunc(MODEL_UI_CALLBACK_TYPE kind, u8 row) = 0;
    // The row's device name into a buffer of `size` bytes, always terminated.
    [[nodiscard]] virtual s32 getDeviceName(u8 row, char* name, u32 size) = 0;
    // Whether a row with that device name is being analysed, and its identifier.
    virtual bool isModelAnalyzing(const char* name, u8& row) = 0;

protected:
    // Never deleted through this interface.
    virtual ~IModelUICallback() = default;
};

class IModelFirmUpdater {
public:
    virtual ~IModelFirmUpdater() = default;
    // The own address is the host's IPv4 text, the file path the archive's rack image (for the
    // Kovar family its update package), the file version the archive's rack version text.
    [[nodiscard]] virtual s32 initialize(IModelUICallback* ui, const QString& ownAddress, const QString& filePath,
                                         u32 modelType, const QString& fileVersion) = 0;
    [[nodiscard]] virtual s32 startSetupModule_model(u32 row, const char* rackAddress) = 0;
    virtual QString getModelVersion(u8 row) = 0;
    // 1 the file is newer than the rack, 0 the same, -1 older or unknown.
    virtual int getFileIsNewer(u8 row) = 0;
    [[nodiscard]] virtual s32 startUpdate(u8 row) = 0;
    // Always 0.
    virtual s32 reset() = 0;
    [[nodiscard]] virtual s32 getProgressValue(int& percent) = 0;
    [[nodiscard]] virtual s32 onFinishedAnalyzing() = 0;
};
