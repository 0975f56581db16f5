/*
 * Maps a meter level to a bar length by a binary search that needs the thresholds in ascending
 * order.
 */
#include "widgets/ParamTableForMeter41pix.h"

// Repeated thresholds make the bar jump by two pixels at those levels.
const s32 ParamTableForMeter41pix::m_values[kCount] = {
    66,  71,  76,  80,  85,  86,  90,  93,  96,  98,  99,  101, 102, 104, 105, 107, 108, 109, 110, 111, 111,
    112, 113, 114, 114, 115, 116, 117, 117, 118, 119, 120, 120, 121, 122, 123, 123, 124, 125, 126, 127};

int ParamTableForMeter41pix::paramToVal(int level)
{
    int first = 0;
    int count = kCount;
    // Entries before first are at or below the level. Level 110 ends at 19 and level 111 at 21,
    // past both equal thresholds.
    while (count > 0) {
        const int half = count / 2;
        if (m_values[first + half] > level) {
            count = half;
        } else {
            first += half + 1;
            count -= half + 1;
        }
    }
    return first;
}
