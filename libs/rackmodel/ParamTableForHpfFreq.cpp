/*
 * Converts between a frequency in Hz and an index through two parallel tables, one of numbers and
 * one of texts. Finding an index takes a binary search down to two neighbours and then a
 * comparison of distances; the other way is a plain array read. Input beyond the table gives the
 * nearest end in the numeric conversions, but null for the text.
 */
#include "rackmodel/ParamTableForHpfFreq.h"

#include <cmath>

namespace {

// Must stay in ascending order for the binary search; an entry left out would leave a 0.0 at the
// end.
const double kFrequencies[ParamTableForHpfFreq::kCount] = {
    16.0,    17.0,    18.0,    19.0,    20.0,    21.2,    22.4,    23.6,    25.0,    26.5,    28.0,    30.0,    31.5,
    33.5,    35.5,    37.5,    40.0,    42.5,    45.0,    47.5,    50.0,    53.0,    56.0,    60.0,    63.0,    67.0,
    71.0,    75.0,    80.0,    85.0,    90.0,    95.0,    100.0,   106.0,   112.0,   118.0,   125.0,   132.0,   140.0,
    150.0,   160.0,   170.0,   180.0,   190.0,   200.0,   212.0,   224.0,   236.0,   250.0,   265.0,   280.0,   300.0,
    315.0,   335.0,   355.0,   375.0,   400.0,   425.0,   450.0,   475.0,   500.0,   530.0,   560.0,   600.0,   630.0,
    670.0,   710.0,   750.0,   800.0,   850.0,   900.0,   950.0,   1000.0,  1060.0,  1120.0,  1180.0,  1250.0,  1320.0,
    1400.0,  1500.0,  1600.0,  1700.0,  1800.0,  1900.0,  2000.0,  2120.0,  2240.0,  2360.0,  2500.0,  2650.0,  2800.0,
    3000.0,  3150.0,  3350.0,  3550.0,  3750.0,  4000.0,  4250.0,  4500.0,  4750.0,  5000.0,  5300.0,  5600.0,  6000.0,
    6300.0,  6700.0,  7100.0,  7500.0,  8000.0,  8500.0,  9000.0,  9500.0,  10000.0, 10600.0, 11200.0, 11800.0, 12500.0,
    13200.0, 14000.0, 15000.0, 16000.0, 17000.0, 18000.0, 19000.0, 20000.0, 21200.0, 22400.0, 23600.0,
};

// Entry n is the text of kFrequencies[n], so both tables change together: index 72 is 1000.0 and
// "1.00kHz".
const char* const kTexts[ParamTableForHpfFreq::kCount] = {
    "16.0Hz",  "17.0Hz",  "18.0Hz",  "19.0Hz",  "20.0Hz",  "21.2Hz",  "22.4Hz",  "23.6Hz",  "25.0Hz",  "26.5Hz",
    "28.0Hz",  "30.0Hz",  "31.5Hz",  "33.5Hz",  "35.5Hz",  "37.5Hz",  "40.0Hz",  "42.5Hz",  "45.0Hz",  "47.5Hz",
    "50.0Hz",  "53.0Hz",  "56.0Hz",  "60.0Hz",  "63.0Hz",  "67.0Hz",  "71.0Hz",  "75.0Hz",  "80.0Hz",  "85.0Hz",
    "90.0Hz",  "95.0Hz",  "100Hz",   "106Hz",   "112Hz",   "118Hz",   "125Hz",   "132Hz",   "140Hz",   "150Hz",
    "160Hz",   "170Hz",   "180Hz",   "190Hz",   "200Hz",   "212Hz",   "224Hz",   "236Hz",   "250Hz",   "265Hz",
    "280Hz",   "300Hz",   "315Hz",   "335Hz",   "355Hz",   "375Hz",   "400Hz",   "425Hz",   "450Hz",   "475Hz",
    "500Hz",   "530Hz",   "560Hz",   "600Hz",   "630Hz",   "670Hz",   "710Hz",   "750Hz",   "800Hz",   "850Hz",
    "900Hz",   "950Hz",   "1.00kHz", "1.06kHz", "1.12kHz", "1.18kHz", "1.25kHz", "1.32kHz", "1.40kHz", "1.50kHz",
    "1.60kHz", "1.70kHz", "1.80kHz", "1.90kHz", "2.00kHz", "2.12kHz", "2.24kHz", "2.36kHz", "2.50kHz", "2.65kHz",
    "2.80kHz", "3.00kHz", "3.15kHz", "3.35kHz", "3.55kHz", "3.75kHz", "4.00kHz", "4.25kHz", "4.50kHz", "4.75kHz",
    "5.00kHz", "5.30kHz", "5.60kHz", "6.00kHz", "6.30kHz", "6.70kHz", "7.10kHz", "7.50kHz", "8.00kHz", "8.50kHz",
    "9.00kHz", "9.50kHz", "10.0kHz", "10.6kHz", "11.2kHz", "11.8kHz", "12.5kHz", "13.2kHz", "14.0kHz", "15.0kHz",
    "16.0kHz", "17.0kHz", "18.0kHz", "19.0kHz", "20.0kHz", "21.2kHz", "22.4kHz", "23.6kHz",
};

} // namespace

int ParamTableForHpfFreq::valToParam(double frequency)
{
    int low = 0;
    int high = kCount - 1;
    // Ends when low and high are neighbours. Until then they are at least two apart, so mid falls
    // strictly between them and the range shrinks each time.
    while (low < high - 1) {
        const int mid = (low + high + 1) / 2;
        if (frequency < kFrequencies[mid])
            high = mid;
        else
            low = mid;
    }
    // 1020 Hz lies between 1000 (72) and 1060 (73): distances 20 and 40 give 72. At 1030 both are
    // 30, and the strict comparison gives 73. Below the table, 5 Hz is left with 0 and 1, and 11
    // against 12 gives 0.
    const double below = std::fabs(kFrequencies[low] - frequency);
    const double above = std::fabs(kFrequencies[high] - frequency);
    return above > below ? low : high;
}

double ParamTableForHpfFreq::paramToVal(int index)
{
    if (index < 0)
        index = 0;
    if (index >= kCount)
        index = kCount - 1;
    return kFrequencies[index];
}

const char* ParamTableForHpfFreq::paramToDispStr(int index)
{
    // No clamping here: index 128 gives null, while paramToVal(128) gives 23600.0.
    return (index >= 0 && index < kCount) ? kTexts[index] : nullptr;
}
