#pragma once
// What the simulated rack knows of the rack models: the nine model names with their family,
// and the 128 high-pass filter frequencies of the Tarn family (in tenths of a hertz, the unit
// the rack speaks).
#include "KLIB/ktypes.h"

#include <string>

namespace simrack {

enum class Family { Tarn, Strom, Kovar };

struct Model {
    int type;         // 1..9
    const char* name; // as announced and as "productname"
    Family family;
};

// The model of that exact name, or NULL.
const Model* findModel(const std::string& name);
const char* familyName(Family family);

const u32 kHpfSteps = 128;
// Tenths of a hertz of step 0..127.
u32 hpfTenths(u32 step);
// The step whose frequency is nearest (the upper one when exactly between two).
u32 nearestHpfStep(u32 tenths);
// "80.0Hz", "106Hz", "1.06kHz", "10.6kHz".
std::string hpfText(u32 step);

} // namespace simrack
