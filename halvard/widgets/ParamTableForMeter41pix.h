#pragma once
// The 41-pixel meter bar: threshold i is the lowest meter level (0..127) that lights pixel i + 1.
#include "KLIB/ktypes.h"

class ParamTableForMeter41pix {
public:
    static constexpr int kCount = 41;
    static const s32 m_values[kCount];

    ParamTableForMeter41pix() {}
    virtual ~ParamTableForMeter41pix() {}

    // The count of thresholds at or below the level: 0 to 41 pixels.
    static int paramToVal(int level);
};
