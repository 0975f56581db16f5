#pragma once
// What the Kovar update manager asks of the rack updater that drives it: the reports, a row's
// device name and whether a row of a given name is being analysed.
#include "KLIB/ktypes.h"

enum MFU_KOVAR_APPCALLBACK_TYPE : u32 {
    MFU_KOVAR_CALLBACK_WAITING_START = 1,
    MFU_KOVAR_CALLBACK_PROGRESS = 2,
    MFU_KOVAR_CALLBACK_FINISH = 3,
    MFU_KOVAR_CALLBACK_ERROR = 4,
};

class MfuAppCallbackIF_Kovar {
public:
    // Always 0.
    virtual s32 appCallback_devID(MFU_KOVAR_APPCALLBACK_TYPE kind, u8 row) = 0;
    // The row's device name into a buffer of `size` bytes, always terminated, never ending in a
    // split UTF-8 character.
    [[nodiscard]] virtual s32 modelMfuGetDevNameFunc(u8 row, char* name, u32 size) = 0;
    virtual bool modelMfuGetDevIDFunc(const char* name, u8& row) = 0;

protected:
    // Never deleted through this interface.
    virtual ~MfuAppCallbackIF_Kovar() = default;
};
