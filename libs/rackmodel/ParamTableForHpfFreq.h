#pragma once
// The 128 high-pass filter frequencies of the Tarn family (the R40 preferred numbers from 16 Hz
// to 23.6 kHz), the nearest-index lookup and the display texts. One shared constant table.
#include "KLIB/ktypes.h"

class ParamTableForHpfFreq {
public:
    static constexpr int kCount = 128;

    ParamTableForHpfFreq() {}
    virtual ~ParamTableForHpfFreq() {}

    // The index of the nearest frequency; exactly between two neighbours gives the upper one.
    static int valToParam(double frequency);
    // The frequency of the index clamped to 0..127.
    static double paramToVal(int index);
    // "16.0Hz" .. "23.6kHz"; null outside 0..127.
    static const char* paramToDispStr(int index);
};
