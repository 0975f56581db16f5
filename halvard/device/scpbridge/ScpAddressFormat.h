#pragma once
// Fills a memory address format: each "%d" takes the next of four indices in decimal.
#include "KLIB/ktypes.h"

#include <QString>

struct ScpFormatArgs {
    u32 values[4] = {0, 0, 0, 0};
};

QString fillAddressFormat(const char* format, const ScpFormatArgs& args);
