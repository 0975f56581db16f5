// The high-pass filter table: the nearest-index rule against an independent decimal
// computation, the clamped frequencies and the display texts.
#include "TestPaths.h"
#include "TestProcess.h"

#include "rackmodel/ParamTableForHpfFreq.h"

#include <cmath>
#include <cstdio>
#include <gtest/gtest.h>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The neighbouring entries 1000 and 1060 Hz meet at 1030: 1029.9 still gives index 72, while
// 1030.0 itself goes up to 73. The same tie rule shows at 10300, halfway between 10000 and 10600.
// Input below the first entry, negative input included, gives 0, and input above the last gives
// 127.
TEST(HpfTable, NearestIndexEdgeCases)
{
    EXPECT_EQ(ParamTableForHpfFreq::valToParam(1000.0), 72);
    EXPECT_EQ(ParamTableForHpfFreq::valToParam(1029.9), 72);
    EXPECT_EQ(ParamTableForHpfFreq::valToParam(1030.0), 73);
    EXPECT_EQ(ParamTableForHpfFreq::valToParam(5.0), 0);
    EXPECT_EQ(ParamTableForHpfFreq::valToParam(30000.0), 127);
    EXPECT_EQ(ParamTableForHpfFreq::valToParam(10299.0), 112);
    EXPECT_EQ(ParamTableForHpfFreq::valToParam(10300.0), 113);
    EXPECT_EQ(ParamTableForHpfFreq::valToParam(80.0), 28);
    EXPECT_EQ(ParamTableForHpfFreq::valToParam(-1.0), 0);
}

TEST(HpfTable, FrequenciesAreClampedToTheTable)
{
    // An index outside the table takes the frequency of the nearest end, 16 Hz or 23600 Hz, and is
    // not reported as an error.
    EXPECT_EQ(ParamTableForHpfFreq::paramToVal(-5), 16.0);
    EXPECT_EQ(ParamTableForHpfFreq::paramToVal(500), 23600.0);
    EXPECT_EQ(ParamTableForHpfFreq::paramToVal(28), 80.0);
    EXPECT_EQ(ParamTableForHpfFreq::paramToVal(113), 10600.0);
    // The entries must rise strictly: two equal neighbours would leave the way back from frequency
    // to index ambiguous in the next loop.
    for (int i = 1; i < ParamTableForHpfFreq::kCount; ++i)
        EXPECT_LT(ParamTableForHpfFreq::paramToVal(i - 1), ParamTableForHpfFreq::paramToVal(i)) << i;
    for (int i = 0; i < ParamTableForHpfFreq::kCount; ++i)
        EXPECT_EQ(ParamTableForHpfFreq::valToParam(ParamTableForHpfFreq::paramToVal(i)), i);
}

TEST(HpfTable, DisplayTextsFollowTheRangeForms)
{
    struct Text {
        int index;
        const char* text;
    };
    // The rows sit on both sides of each change of form: 31 to 32 drops the decimal at 100 Hz, 71
    // to 72 moves to kHz with two decimals, and 111 to 112 goes down to one decimal. Each form
    // thus keeps three significant digits.
    for (const Text& t : {Text{0, "16.0Hz"}, Text{5, "21.2Hz"}, Text{31, "95.0Hz"}, Text{32, "100Hz"},
                          Text{33, "106Hz"}, Text{71, "950Hz"}, Text{72, "1.00kHz"}, Text{73, "1.06kHz"},
                          Text{111, "9.50kHz"}, Text{112, "10.0kHz"}, Text{113, "10.6kHz"}, Text{127, "23.6kHz"}})
        EXPECT_STREQ(ParamTableForHpfFreq::paramToDispStr(t.index), t.text) << t.index;
    // Unlike paramToVal, the text lookup does not clamp: the first index past either end gives a
    // null pointer, which a caller has to check for.
    EXPECT_EQ(ParamTableForHpfFreq::paramToDispStr(128), nullptr);
    EXPECT_EQ(ParamTableForHpfFreq::paramToDispStr(-1), nullptr);
}

TEST(HpfTable, DisplayTextsShowTheFrequency)
{
    for (int i = 0; i < ParamTableForHpfFreq::kCount; ++i) {
        const double hz = ParamTableForHpfFreq::paramToVal(i);
        char expected[16];
        if (i < 32)
            std::snprintf(expected, sizeof expected, "%.1fHz", hz);
        else if (i < 72)
            std::snprintf(expected, sizeof expected, "%.0fHz", hz);
        else if (i < 112)
            std::snprintf(expected, sizeof expected, "%.2fkHz", hz / 1000.0);
        else
            std::snprintf(expected, sizeof expected, "%.1fkHz", hz / 1000.0);
        EXPECT_STREQ(ParamTableForHpfFreq::paramToDispStr(i), expected) << i;
    }
}

TEST(HpfTable, AgreesWithADecimalComputationOnTenThousandFrequencies)
{
    std::mt19937_64 random(20240601);
    // Drawing the logarithm evenly gives low and high octaves equal weight. The range of 1 to
    // 40000 Hz reaches past both ends of the table, so clamped results are compared too.
    std::uniform_real_distribution<double> logHz(std::log(1.0), std::log(40000.0));
    std::vector<double> frequencies;
    for (int i = 0; i < 10000; ++i)
        frequencies.push_back(std::exp(logHz(random)));
    // Midpoints between neighbours, where the upper index wins: those of whole-hertz entries are
    // exact in binary too.
    for (int i = 1; i < ParamTableForHpfFreq::kCount; ++i) {
        const double low = ParamTableForHpfFreq::paramToVal(i - 1);
        const double high = ParamTableForHpfFreq::paramToVal(i);
        // A pair with a fractional entry such as 21.2 Hz is left out, because binary rounding
        // could then decide the tie.
        if (low == std::floor(low) && high == std::floor(high))
            frequencies.push_back((low + high) / 2);
    }

    std::string input;
    char line[40];
    for (double f : frequencies) {
        // Seventeen significant digits bring back the identical double in python3; fewer could
        // move a frequency across a midpoint.
        std::snprintf(line, sizeof line, "%.17g\n", f);
        input += line;
    }
    const testsupport::ProcessResult result = testsupport::runProcess(
        {testsupport::python3(), testsupport::sourcePath("tests/halvard/device/support/hpf_reference.py")}, input,
        60000);
    ASSERT_EQ(result.exitCode, 0) << result.err;

    std::istringstream expected(result.out);
    size_t checked = 0;
    for (double f : frequencies) {
        int index = -1;
        // The reference's indexes are matched to the frequencies by order alone, so a short output
        // stops the test here with the number already compared.
        ASSERT_TRUE(expected >> index) << "reference ended after " << checked;
        EXPECT_EQ(ParamTableForHpfFreq::valToParam(f), index) << "frequency " << f;
        ++checked;
    }
    EXPECT_EQ(checked, frequencies.size());
}

} // namespace
