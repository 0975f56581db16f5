/*
 * Checks the KLIB text-to-number functions klib_strntol, klib_strntoul and klib_strntod against
 * tables of exact results and against texts made at random. A table row gives a text, a limit on
 * the characters read, the expected value and the offset where reading must stop. Separate tests
 * pass null pointers and bases out of range and expect KLIB_E_ARGUMENT. The random tests use fixed
 * seeds and compare with the int that was printed or with std::strtod.
 */
#include "KLIB/klib_base.h"
#include "KLIB/klib_status.h"
#include "RowNames.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

namespace {

const char* const kNoNumberText = nullptr;

} // namespace

struct IntegerCase {
    const char* text;
    u32 base;
    int max;
    // s64 holds both INT_MIN and 0xFFFFFFFF, so one row type can serve the signed and the unsigned
    // suite.
    s64 value; // expected out (as int or as u32)
    u32 status;
    int end; // offset of the first character not consumed
};

void PrintTo(const IntegerCase& c, std::ostream* os)
{
    *os << '"' << c.text << "\" base " << c.base << " max " << c.max;
}

class KlibStrntol : public ::testing::TestWithParam<IntegerCase> {};

TEST_P(KlibStrntol, ValueStatusAndEnd)
{
    const IntegerCase& c = GetParam();
    // No row expects this value, so a row expecting 0 passes only if the function wrote its
    // result, even with max 0 or below.
    int out = 12345;
    char* end = nullptr;
    EXPECT_EQ(c.status, klib_strntol(&out, c.text, &end, c.base, c.max));
    EXPECT_EQ(c.value, out);
    // Compares positions, not characters: for "  -12x" the end must point at the x, five
    // characters in.
    EXPECT_EQ(c.text + c.end, end);
}

// The sign counts towards max: "-56" with max 2 gives -5. Base 0 looks for its prefix only within
// max, so "0x1F" with max 1 is a plain 0, yet "0x" without a digit is consumed whole. An explicit
// base 16 skips no prefix and stops at the x. Blanks and tabs are skipped, a line feed is not.
// Values out of range saturate, with KLIB_E_OVERFLOW above INT_MAX and KLIB_E_PARAM below INT_MIN,
// and the digits that follow are still consumed.
INSTANTIATE_TEST_SUITE_P(Table, KlibStrntol,
                         ::testing::Values(IntegerCase{"  -12x", 0, 6, -12, 0, 5}, IntegerCase{"0x1F", 0, 4, 31, 0, 4},
                                           IntegerCase{"0X1F", 0, 4, 31, 0, 4}, IntegerCase{"017", 0, 3, 15, 0, 3},
                                           IntegerCase{"2147483647", 0, 20, INT_MAX, 0, 10},
                                           IntegerCase{"2147483648", 0, 20, INT_MAX, KLIB_E_OVERFLOW, 10},
                                           IntegerCase{"-2147483648", 0, 20, INT_MIN, 0, 11},
                                           IntegerCase{"-2147483649", 0, 20, INT_MIN, KLIB_E_PARAM, 11},
                                           IntegerCase{"99999999999999 ", 10, 20, INT_MAX, KLIB_E_OVERFLOW, 14},
                                           IntegerCase{"-56", 0, 2, -5, 0, 2}, IntegerCase{"12345", 10, 3, 123, 0, 3},
                                           IntegerCase{"\t+7", 0, 9, 7, 0, 3}, IntegerCase{"\n7", 0, 9, 0, 0, 0},
                                           IntegerCase{"zZ", 36, 9, 35 * 36 + 35, 0, 2},
                                           IntegerCase{"0x1F", 16, 9, 0, 0, 1}, IntegerCase{"0x", 0, 9, 0, 0, 2},
                                           IntegerCase{"0xg", 0, 9, 0, 0, 2}, IntegerCase{"09", 0, 9, 0, 0, 1},
                                           IntegerCase{"0", 0, 9, 0, 0, 1}, IntegerCase{"0x1F", 0, 1, 0, 0, 1},
                                           IntegerCase{"017", 0, 2, 1, 0, 2}, IntegerCase{"101", 2, 9, 5, 0, 3},
                                           IntegerCase{"-", 0, 9, 0, 0, 1}, IntegerCase{"  ", 0, 9, 0, 0, 2},
                                           IntegerCase{"12", 0, 0, 0, 0, 0}, IntegerCase{"12", 0, -3, 0, 0, 0},
                                           IntegerCase{"\xE9", 36, 9, 0, 0, 0}));

TEST(KlibStrntolArguments, BadArgumentsAreRefused)
{
    int out = 0;
    EXPECT_EQ(KLIB_E_ARGUMENT, klib_strntol(nullptr, "1", nullptr, 10, 1));
    EXPECT_EQ(KLIB_E_ARGUMENT, klib_strntol(&out, kNoNumberText, nullptr, 10, 1));
    // 1 and 37 lie just outside the accepted bases, 2 to 36; 0 is accepted as well and detects the
    // base.
    EXPECT_EQ(KLIB_E_ARGUMENT, klib_strntol(&out, "1", nullptr, 1, 1));
    EXPECT_EQ(KLIB_E_ARGUMENT, klib_strntol(&out, "1", nullptr, 37, 1));
    // A null end pointer is no error; the value is still delivered.
    EXPECT_EQ(0u, klib_strntol(&out, "42", nullptr, 10, 2));
    EXPECT_EQ(42, out);
}

// Every int printed in the three bases that base 0 detects reads back as itself.
TEST(KlibStrntolRoundTrip, RandomValuesInDetectedBases)
{
    std::mt19937 random(7);
    for (int i = 0; i < 20000; ++i) {
        const int value = static_cast<int>(random());
        // Negating as unsigned gives INT_MIN its magnitude 0x80000000, where negating the int
        // would overflow.
        const u32 magnitude = value < 0 ? 0u - u32(value) : u32(value);
        const char* sign = value < 0 ? "-" : "";
        char texts[3][40];
        std::snprintf(texts[0], sizeof texts[0], "%d", value);
        // For -31 the three texts are "-31", "-0x1f;" and "  -037", so the hexadecimal one must
        // stop at a character and the octal one must skip blanks.
        std::snprintf(texts[1], sizeof texts[1], "%s0x%x;", sign, magnitude);
        std::snprintf(texts[2], sizeof texts[2], "  %s0%o", sign, magnitude);
        for (const char* text : texts) {
            int out = 0;
            char* end = nullptr;
            ASSERT_EQ(0u, klib_strntol(&out, text, &end, 0, 40)) << text;
            ASSERT_EQ(value, out) << text;
            // The limit of 40 is longer than these texts, so only the terminator or the semicolon
            // can have ended the number.
            ASSERT_TRUE(*end == '\0' || *end == ';') << text;
        }
    }
}

class KlibStrntoul : public ::testing::TestWithParam<IntegerCase> {};

TEST_P(KlibStrntoul, ValueStatusAndEnd)
{
    const IntegerCase& c = GetParam();
    u32 out = 12345;
    char* end = nullptr;
    EXPECT_EQ(c.status, klib_strntoul(&out, c.text, &end, c.base, c.max));
    // Narrowing turns the row's s64 into the 32-bit pattern that the function delivers.
    EXPECT_EQ(u32(c.value), out);
    EXPECT_EQ(c.text + c.end, end);
}

// A minus sign negates modulo 2^32 and is no error in itself: "-1" gives 0xFFFFFFFF with status 0.
// In the saturated row 0 - 0xFFFFFFFF wraps to 1, and the overflow status stays.
INSTANTIATE_TEST_SUITE_P(Table, KlibStrntoul,
                         ::testing::Values(IntegerCase{"4294967295", 0, 20, 0xFFFFFFFF, 0, 10},
                                           IntegerCase{"4294967296", 0, 20, 0xFFFFFFFF, KLIB_E_OVERFLOW, 10},
                                           IntegerCase{"-1", 0, 20, 0xFFFFFFFF, 0, 2},
                                           // the sign is applied to the saturated value
                                           IntegerCase{"-4294967296", 0, 20, 1, KLIB_E_OVERFLOW, 11},
                                           IntegerCase{"0xffffffff", 0, 20, 0xFFFFFFFF, 0, 10},
                                           IntegerCase{" 017", 0, 20, 15, 0, 4}, IntegerCase{"zz", 36, 1, 35, 0, 1},
                                           IntegerCase{"x", 0, 20, 0, 0, 0}));

TEST(KlibStrntoulArguments, BadArgumentsAreRefused)
{
    u32 out = 0;
    EXPECT_EQ(KLIB_E_ARGUMENT, klib_strntoul(nullptr, "1", nullptr, 10, 1));
    EXPECT_EQ(KLIB_E_ARGUMENT, klib_strntoul(&out, kNoNumberText, nullptr, 10, 1));
    EXPECT_EQ(KLIB_E_ARGUMENT, klib_strntoul(&out, "1", nullptr, 40, 1));
}

// Has no status field, as each row of the table must return 0.
struct DecimalCase {
    const char* text;
    int max;
    double value;
    int end;
};

void PrintTo(const DecimalCase& row, std::ostream* out)
{
    *out << testsupport::rowText(row.text) << " max " << row.max;
}

class KlibStrntod : public ::testing::TestWithParam<DecimalCase> {};

TEST_P(KlibStrntod, ValueAndEnd)
{
    const DecimalCase& c = GetParam();
    double out = 99.0;
    char* end = nullptr;
    EXPECT_EQ(0u, klib_strntod(&out, c.text, &end, c.max));
    EXPECT_DOUBLE_EQ(c.value, out);
    EXPECT_EQ(c.text + c.end, end);
}

// There is no exponent form, so "1e5" stops at the e. A second point is passed over and the digits
// after it continue the fraction, which makes "1.2.3" read as 1.23. The point counts towards max:
// "123.45" with max 4 reads "123." and ends behind the point.
INSTANTIATE_TEST_SUITE_P(Table, KlibStrntod,
                         ::testing::Values(DecimalCase{"  -12.5x", 20, -12.5, 7}, DecimalCase{"1.2.3", 20, 1.23, 5},
                                           DecimalCase{"1e5", 20, 1.0, 1}, DecimalCase{"123.45", 4, 123.0, 4},
                                           DecimalCase{".5", 20, 0.5, 2}, DecimalCase{"+", 20, 0.0, 1},
                                           DecimalCase{"abc", 20, 0.0, 0}, DecimalCase{"7", 0, 0.0, 0},
                                           DecimalCase{"\t0.001", 20, 0.001, 6}));

TEST(KlibStrntodArguments, NullIsRefused)
{
    double out = 0;
    EXPECT_EQ(KLIB_E_ARGUMENT, klib_strntod(nullptr, "1", nullptr, 1));
    EXPECT_EQ(KLIB_E_ARGUMENT, klib_strntod(&out, kNoNumberText, nullptr, 1));
}

TEST(KlibStrntodAgreement, FixedPointTextsMatchTheCLibrary)
{
    std::mt19937 random(11);
    for (int i = 0; i < 20000; ++i) {
        char text[40];
        // The star sets a least width of 1 to 7 digits, filled with zeros: 42 at width 7 becomes
        // "0000042", while 123456 at width 1 keeps its six digits.
        std::snprintf(text, sizeof text, "%s%u.%0*u", random() % 2 ? "-" : "", unsigned(random() % 1000000),
                      int(random() % 7 + 1), unsigned(random() % 1000000));
        double out = 0;
        ASSERT_EQ(0u, klib_strntod(&out, text, nullptr, 40));
        const double expected = std::strtod(text, nullptr);
        // The first term scales with the value; the second keeps the tolerance above zero when the
        // text is 0.0.
        ASSERT_NEAR(expected, out, std::abs(expected) * 1e-14 + 1e-15) << text;
    }
}
