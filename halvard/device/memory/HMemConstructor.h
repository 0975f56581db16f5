#pragma once
// Builds one rack family's memory roots into an archive.
#include "KLIB/ktypes.h"

class MMSArchiver;

class HMemConstructor {
public:
    virtual ~HMemConstructor() {}
    // fromFiles false: from the definitions held in the program.
    [[nodiscard]] virtual s32 constructMMS(MMSArchiver& archive, bool fromFiles) = 0;
};
