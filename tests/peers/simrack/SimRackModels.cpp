/*
 * Looks up rack models by name and turns filter steps 0 to 127 into frequencies and back. One
 * table of forty numbers yields all 128 frequencies: hpfTenths() scales its entries by powers of
 * ten, and nearestHpfStep() and hpfText() both build on it, so a change there reaches both. No
 * state is kept, and the pointers from findModel() lead into a constant table, so they stay valid.
 */
#include "SimRackModels.h"

#include <cstdio>

namespace simrack {
namespace {

const Model kModels[] = {
    {1, "Tarn-A", Family::Tarn},  {2, "Tarn-B", Family::Tarn},   {3, "Tarn-C", Family::Tarn},
    {4, "Tarn-E", Family::Tarn},  {5, "Strom-A", Family::Strom}, {6, "Kovar-A", Family::Kovar},
    {7, "Ilmar-A", Family::Tarn}, {8, "Tarn-A2", Family::Tarn},  {9, "Tarn-B2", Family::Tarn},
};

// The forty numbers of the R40 preferred series, 100 to 950.
const u32 kR40[40] = {100, 106, 112, 118, 125, 132, 140, 150, 160, 170, 180, 190, 200, 212,
                      224, 236, 250, 265, 280, 300, 315, 335, 355, 375, 400, 425, 450, 475,
                      500, 530, 560, 600, 630, 670, 710, 750, 800, 850, 900, 950};

} // namespace

const Model* findModel(const std::string& name)
{
    for (const Model& model : kModels) {
        if (name == model.name)
            return &model;
    }
    return nullptr;
}

const char* familyName(Family family)
{
    switch (family) {
    case Family::Tarn:
        return "Tarn";
    case Family::Strom:
        return "Strom";
    default:
        return "Kovar";
    }
}

u32 hpfTenths(u32 step)
{
    if (step >= kHpfSteps)
        step = kHpfSteps - 1;
    // Steps 0..31 run from 16.0 Hz to 95.0 Hz; from 100 Hz on every decade repeats the series.
    if (step < 32)
        return kR40[step + 8];
    // Step 32 gives 100 * 10 = 1000 tenths (100 Hz), step 72 gives 100 * 100 (1 kHz), and the last
    // step, 127, gives 236 * 1000 (23.6 kHz).
    u32 scale = 10;
    for (u32 decade = 0; decade < (step - 32) / 40; ++decade)
        scale *= 10;
    return kR40[(step - 32) % 40] * scale;
}

u32 nearestHpfStep(u32 tenths)
{
    u32 low = 0;
    u32 high = kHpfSteps - 1;
    // Bisection, which needs hpfTenths() to rise with the step. It stops at two neighbouring
    // steps; a value below or above the table ends at the first or last pair.
    while (low < high - 1) {
        const u32 middle = (low + high + 1) / 2;
        if (tenths < hpfTenths(middle))
            high = middle;
        else
            low = middle;
    }
    const auto distance = [tenths](u32 step) {
        const u32 value = hpfTenths(step);
        return value > tenths ? value - tenths : tenths - value;
    };
    // 1030 is 30 away from both 1000 and 1060, so the upper step, 33, is taken.
    return distance(high) > distance(low) ? low : high;
}

std::string hpfText(u32 step)
{
    const u32 tenths = hpfTenths(step);
    const u32 hertz = tenths / 10;
    char text[16];
    // The branches change where the decades do, so the divisions drop no digits: step 73 is 1060
    // Hz, and %02u keeps the zero of "1.06kHz".
    if (step < 32)
        std::snprintf(text, sizeof(text), "%u.%uHz", hertz, tenths % 10);
    else if (step < 72)
        std::snprintf(text, sizeof(text), "%uHz", hertz);
    else if (step < 112)
        std::snprintf(text, sizeof(text), "%u.%02ukHz", hertz / 1000, (hertz % 1000) / 10);
    else
        std::snprintf(text, sizeof(text), "%u.%ukHz", hertz / 1000, (hertz % 1000) / 100);
    return text;
}

} // namespace simrack
