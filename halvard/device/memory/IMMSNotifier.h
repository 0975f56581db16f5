#pragma once
// Where the change scan of an accessor hands each changed parameter.
#include "KLIB/ktypes.h"

class IMMSNotifier {
public:
    virtual ~IMMSNotifier() {}
    [[nodiscard]] virtual s32 mmsNotifyChanged(const char* root, const char* path, const u32* indices, u32 count,
                                               u32 subscriber) = 0;
};
