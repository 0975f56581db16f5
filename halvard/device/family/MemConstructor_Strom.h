#pragma once
// Builds the roots of the slot rack (Strom family) from the definitions held in the program.
// The family has no definition files: fromFiles builds nothing and succeeds.
#include "device/memory/HMemConstructor.h"

class MemConstructor_Strom : public HMemConstructor {
public:
    MemConstructor_Strom() {}
    ~MemConstructor_Strom() override {}
    [[nodiscard]] s32 constructMMS(MMSArchiver& archive, bool fromFiles) override;
};
