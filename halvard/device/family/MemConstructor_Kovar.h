#pragma once
// Builds the roots of the MADI rack (Kovar family) from the definitions held in the program.
// The family has no definition files: fromFiles builds nothing and succeeds.
#include "device/memory/HMemConstructor.h"

class MemConstructor_Kovar : public HMemConstructor {
public:
    MemConstructor_Kovar() {}
    ~MemConstructor_Kovar() override {}
    [[nodiscard]] s32 constructMMS(MMSArchiver& archive, bool fromFiles) override;
};
