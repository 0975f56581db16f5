// The panels' value converters and the 41-pixel meter table, case by case.
#include "widgets/ParamConverters.h"
#include "rackmodel/ParamTableForHpfFreq.h"
#include "widgets/ParamTableForMeter41pix.h"
#include "RowNames.h"

#include <gtest/gtest.h>

namespace {

// A level without the over flag and the number of pixels it must light.
struct MeterCase {
    int level;
    int pixels;
};

// Without this, GoogleTest would show a failing row as the raw bytes of the struct.
void PrintTo(const MeterCase& row, std::ostream* out)
{
    *out << "level " << row.level;
}

class MeterTable : public ::testing::TestWithParam<MeterCase> {};

TEST_P(MeterTable, LevelGivesPixels)
{
    // Not a possible pixel count, so a converter that reports success without setting the result
    // is caught.
    int pixels = -1;
    EXPECT_EQ(paramConverterMeter41pix().paramToValue(GetParam().level, pixels), 0);
    EXPECT_EQ(pixels, GetParam().pixels) << "level " << GetParam().level;
}

// Around the thresholds, the two-pixel jumps at repeated thresholds, and levels past both ends.
INSTANTIATE_TEST_SUITE_P(Levels, MeterTable,
                         ::testing::Values(MeterCase{65, 0}, MeterCase{66, 1}, MeterCase{70, 1}, MeterCase{71, 2},
                                           MeterCase{110, 19}, MeterCase{111, 21}, MeterCase{114, 25},
                                           MeterCase{126, 40}, MeterCase{127, 41}, MeterCase{0, 0}, MeterCase{-1, 0},
                                           MeterCase{200, 41}));

TEST(MeterTable, IsAscendingAndCannotBeInverted)
{
    // Neighbours may be equal: a repeated threshold makes the meter jump by two pixels, as from 19
    // at level 110 to 21 at level 111.
    for (int i = 1; i < ParamTableForMeter41pix::kCount; ++i) {
        EXPECT_LE(ParamTableForMeter41pix::m_values[i - 1], ParamTableForMeter41pix::m_values[i]) << i;
    }
    // The reverse conversion is refused and must leave the caller's value as it was, hence a start
    // value that can be recognised afterwards.
    int param = 7;
    EXPECT_EQ(paramConverterMeter41pix().valueToParam(20, param), KLIB_E_FAIL_S32);
    EXPECT_EQ(param, 7);
}

// One gain with both of its texts. The display text has a unit and a plus sign above zero; the
// edit text is the bare number, the form in which a user types it.
struct GainCase {
    int param;
    const char* display;
    const char* edit;
};

void PrintTo(const GainCase& row, std::ostream* out)
{
    *out << "param " << row.param;
}

class GainTexts : public ::testing::TestWithParam<GainCase> {};

TEST_P(GainTexts, DisplayAndEditTexts)
{
    QString display, edit;
    EXPECT_EQ(paramConverterAGain().paramToDispValue(GetParam().param, display), 0);
    EXPECT_EQ(paramConverterAGain().paramToValue(GetParam().param, edit), 0);
    EXPECT_EQ(display, QString::fromLatin1(GetParam().display));
    EXPECT_EQ(edit, QString::fromLatin1(GetParam().edit));
}

// Zero is the special case, shown without a sign, so the rows 1 and -1 sit right next to it.
INSTANTIATE_TEST_SUITE_P(Gains, GainTexts,
                         ::testing::Values(GainCase{12, "+12dB", "12"}, GainCase{0, "0dB", "0"},
                                           GainCase{-6, "-6dB", "-6"}, GainCase{1, "+1dB", "1"},
                                           GainCase{-1, "-1dB", "-1"}, GainCase{66, "+66dB", "66"}));

struct TypedCase {
    const char* text;
    bool accepted;
    int param; // the result, or the untouched start value 99 when refused
};

void PrintTo(const TypedCase& row, std::ostream* out)
{
    *out << testsupport::rowText(row.text);
}

class GainTyped : public ::testing::TestWithParam<TypedCase> {};

TEST_P(GainTyped, TruncatesTowardZeroOrRefuses)
{
    // Lies above the largest gain of 66, so it can't be mistaken for a converted value and shows
    // that a refusal left the parameter alone.
    int param = 99;
    const kerr_t result = paramConverterAGain().valueToParam(QString::fromLatin1(GetParam().text), param);
    // A result of zero or more means success, so the sign alone decides whether the text was
    // accepted.
    EXPECT_EQ(result >= 0, GetParam().accepted) << GetParam().text;
    EXPECT_EQ(param, GetParam().param) << GetParam().text;
}

// "nan" and "1e300" parse as numbers but have no int value: refused rather than cast.
INSTANTIATE_TEST_SUITE_P(Typed, GainTyped,
                         ::testing::Values(TypedCase{"5.9", true, 5}, TypedCase{"-0.5", true, 0},
                                           TypedCase{"12.7", true, 12}, TypedCase{"-6", true, -6},
                                           TypedCase{"abc", false, 99}, TypedCase{"", false, 99},
                                           TypedCase{"nan", false, 99}, TypedCase{"1e300", false, 99}));

// The row gives the frequency instead of the index, so it can be read without the table at hand.
struct HpfTypedCase {
    const char* text;
    double hz; // the frequency of the chosen index
};

void PrintTo(const HpfTypedCase& row, std::ostream* out)
{
    *out << testsupport::rowText(row.text);
}

class HpfTyped : public ::testing::TestWithParam<HpfTypedCase> {};

// The typed number is turned into the index of the closest table entry, and the table then turns
// that index back into a frequency.
TEST_P(HpfTyped, NearestFrequency)
{
    int param = -1;
    ASSERT_EQ(paramConverterHpfFreq().valueToParam(QString::fromLatin1(GetParam().text), param), 0);
    EXPECT_DOUBLE_EQ(ParamTableForHpfFreq::paramToVal(param), GetParam().hz) << GetParam().text;
}

// 105 and 103 both end up at 106. Numbers beyond the table aren't refused but take its first or
// last entry, 16 or 23600.
INSTANTIATE_TEST_SUITE_P(Typed, HpfTyped,
                         ::testing::Values(HpfTypedCase{"105", 106.0}, HpfTypedCase{"103", 106.0},
                                           HpfTypedCase{"0", 16.0}, HpfTypedCase{"99999", 23600.0}));

// Follows the index itself, which runs from 0 to 127, and covers what the table of typed values
// leaves out: refused texts, infinity and indexes outside the table.
TEST(HpfConverter, EndsOfTheTable)
{
    int param = -1;
    ASSERT_EQ(paramConverterHpfFreq().valueToParam(QStringLiteral("0"), param), 0);
    EXPECT_EQ(param, 0);
    ASSERT_EQ(paramConverterHpfFreq().valueToParam(QStringLiteral("99999"), param), 0);
    EXPECT_EQ(param, 127);
    // A value other than the two ends, so it shows whether a refused text changed the parameter.
    param = 5;
    EXPECT_EQ(paramConverterHpfFreq().valueToParam(QStringLiteral("abc"), param), KLIB_E_FAIL_S32);
    EXPECT_EQ(param, 5);
    EXPECT_EQ(paramConverterHpfFreq().valueToParam(QStringLiteral("nan"), param), KLIB_E_FAIL_S32);
    EXPECT_EQ(param, 5);
    // Infinity still has a nearest end and gives the last index, whereas nan compares with nothing
    // and is refused above.
    ASSERT_EQ(paramConverterHpfFreq().valueToParam(QStringLiteral("inf"), param), 0);
    EXPECT_EQ(param, 127);

    QString text;
    ASSERT_EQ(paramConverterHpfFreq().paramToDispValue(0, text), 0);
    EXPECT_EQ(text, QStringLiteral("16.0Hz"));
    ASSERT_EQ(paramConverterHpfFreq().paramToDispValue(127, text), 0);
    EXPECT_EQ(text, QStringLiteral("23.6kHz"));
    // One past the end still counts as success but clears the text, which held "23.6kHz" from the
    // call before.
    ASSERT_EQ(paramConverterHpfFreq().paramToDispValue(128, text), 0);
    EXPECT_TRUE(text.isEmpty());
    // The edit text treats the same index differently: it is held to the table, so 128 gives the
    // last frequency and -5 the first.
    ASSERT_EQ(paramConverterHpfFreq().paramToValue(128, text), 0);
    EXPECT_EQ(text, QStringLiteral("23600.0"));
    ASSERT_EQ(paramConverterHpfFreq().paramToValue(-5, text), 0);
    EXPECT_EQ(text, QStringLiteral("16.0"));
}

// Compares addresses, not contents: repeated calls must hand out the same object and not a new one
// each time.
TEST(Converters, AreProcessWideInstances)
{
    EXPECT_EQ(&paramConverterAGain(), &paramConverterAGain());
    EXPECT_EQ(&paramConverterHpfFreq(), &paramConverterHpfFreq());
    EXPECT_EQ(&paramConverterMeter41pix(), &paramConverterMeter41pix());
}

} // namespace
