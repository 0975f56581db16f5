/*
 * Computes the seven routing tables at compile time from four numbers each and gives them out by
 * reference with their full array size. Entries 0-63 depend on the pattern, 64-127 are the same in
 * all seven.
 */
#include "device/family/PatchRoutingPattern.h"

namespace PatchRoutingPattern {
namespace {

// A pattern by the first source of each card slot's 16 outputs; the 64 network outputs always
// carry the four slots' inputs in order.
struct Pattern {
    s32 values[kEntries + 1];
    constexpr Pattern(s32 slot1, s32 slot2, s32 slot3, s32 slot4) : values()
    {
        const s32 firstSources[4] = {slot1, slot2, slot3, slot4};
        for (int band = 0; band < 4; ++band) {
            // Pattern 3 (64, 0, 80, 32): destination 33 is band 2, k 1, so it takes source 80 + 1
            // = 81.
            for (int k = 0; k < 16; ++k)
                values[band * 16 + k] = firstSources[band] + k;
        }
        for (int entry = 64; entry < kEntries; ++entry)
            values[entry] = entry - 64;
        // The sources stay within 0-127, so 128 can end a walk without being taken for one.
        values[kEntries] = kPatternEnd;
    }
};

constexpr Pattern kPatterns[7] = {
    Pattern(64, 80, 96, 112), Pattern(64, 0, 0, 0),    Pattern(64, 0, 80, 32),  Pattern(16, 0, 48, 32),
    Pattern(64, 64, 64, 64),  Pattern(64, 64, 80, 80), Pattern(64, 80, 48, 32),
};

} // namespace

const s32 (&pattern_1)[kEntries + 1] = kPatterns[0].values;
const s32 (&pattern_2)[kEntries + 1] = kPatterns[1].values;
const s32 (&pattern_3)[kEntries + 1] = kPatterns[2].values;
const s32 (&pattern_4)[kEntries + 1] = kPatterns[3].values;
const s32 (&pattern_5)[kEntries + 1] = kPatterns[4].values;
const s32 (&pattern_6)[kEntries + 1] = kPatterns[5].values;
const s32 (&pattern_7)[kEntries + 1] = kPatterns[6].values;

} // namespace PatchRoutingPattern
