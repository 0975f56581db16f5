/*
 * Feeds number texts to klib_str2value and compares the status, the category and the 32 raw bits
 * that come back. The helpers accepted, acceptedFloat and refused each turn one table entry into a
 * LiteralCase, which a single parametrised test then runs. That test presets both outputs, so it
 * can also show that a refused text leaves them alone. A separate test covers null arguments and a
 * max of zero.
 */
#include "KLIB/klib_base.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <ostream>
#include <string>

namespace {

// Floats are compared by their bits because == treats 0.0f and -0.0f as equal, while their bits
// differ (0 and 0x80000000).
u32 bitsOf(float value)
{
    u32 bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// Longer than the table's texts, so the terminator is reached before the limit.
const size_t kRoomy = 64;

} // namespace

// raw holds the bits for either kind of value: u32(-7) is 0xFFFFFFF9 for a signed case, and a
// float case stores the float's own representation.
struct LiteralCase {
    std::string text; // may hold a NUL inside, to show where max ends the text
    size_t max;
    u32 status;
    CATEGORY_KLIB_TYPE category;
    u32 raw;
};

void PrintTo(const LiteralCase& c, std::ostream* os)
{
    *os << '"' << c.text << "\" max " << c.max;
}

LiteralCase accepted(const char* text, CATEGORY_KLIB_TYPE category, u32 raw, size_t max = kRoomy, u32 status = 0)
{
    return LiteralCase{text, max, status, category, raw};
}

LiteralCase acceptedFloat(const char* text, float value)
{
    return LiteralCase{text, kRoomy, 0, CATEGORY_KLIB_FLOAT, bitsOf(value)};
}

// The category and the raw value are fillers here, since the test returns before comparing them
// when a refusal is expected.
LiteralCase refused(const char* text, size_t max = kRoomy)
{
    return LiteralCase{text, max, KLIB_E_OVERFLOW, CATEGORY_KLIB_UNSIGNED, 0};
}

class KlibStr2Value : public ::testing::TestWithParam<LiteralCase> {};

TEST_P(KlibStr2Value, CategoryAndRawValue)
{
    const LiteralCase& c = GetParam();
    const u32 untouched = 0xA5A5A5A5;
    u32 raw = untouched;
    CATEGORY_KLIB_TYPE category = static_cast<CATEGORY_KLIB_TYPE>(7);
    EXPECT_EQ(c.status, klib_str2value(&raw, &category, c.text.c_str(), c.max));
    // The branch follows the expected status. A wrong status is already reported above, and the
    // outputs are then judged by what the table says.
    if (klib_failed(c.status)) {
        EXPECT_EQ(untouched, raw);
        EXPECT_EQ(7u, category);
        return;
    }
    EXPECT_EQ(c.category, category);
    EXPECT_EQ(c.raw, raw) << std::hex << "expected 0x" << c.raw << " got 0x" << raw;
}

// Some entries show how a value is chosen. Integers keep their low 32 bits: 4294967296 becomes 0,
// so 4294967296e400 is 0.0 and not infinity. 3e0 stays an unsigned 3, while 15e1 becomes a float.
// An exponent mark without digits is dropped if the terminator is in reach, so 1e gives 1, but
// with a max of 2 the same text is refused. x1F is hexadecimal without the leading 0, and 017 is
// octal, 15. A sign alone makes an integer signed only when it is a minus.
INSTANTIATE_TEST_SUITE_P(
    Table, KlibStr2Value,
    ::testing::Values(
        acceptedFloat("1.5", 1.5f), accepted("-7", CATEGORY_KLIB_SIGNED, u32(-7)),
        accepted("0x10UL", CATEGORY_KLIB_UNSIGNED, 16), refused("08"), acceptedFloat("2.5e2", 250.0f),
        acceptedFloat("15e1", 150.0f), accepted("3e0", CATEGORY_KLIB_UNSIGNED, 3), refused("1e", 2),
        accepted("1e", CATEGORY_KLIB_UNSIGNED, 1), refused("+-1"),
        // hexadecimal and octal
        accepted("x1F", CATEGORY_KLIB_UNSIGNED, 31), accepted("X1f", CATEGORY_KLIB_UNSIGNED, 31),
        accepted("0x1f", CATEGORY_KLIB_UNSIGNED, 31), accepted("00x10", CATEGORY_KLIB_UNSIGNED, 16),
        accepted("0xfu", CATEGORY_KLIB_UNSIGNED, 15), accepted("0x123456789", CATEGORY_KLIB_UNSIGNED, 0x23456789),
        refused("0x"), refused("xU"), refused("0x1g"), accepted("017", CATEGORY_KLIB_UNSIGNED, 15),
        accepted("0017L", CATEGORY_KLIB_UNSIGNED, 15), refused("019"),
        // decimal forms and suffixes
        accepted("0", CATEGORY_KLIB_UNSIGNED, 0), accepted("0000", CATEGORY_KLIB_UNSIGNED, 0),
        accepted("+5", CATEGORY_KLIB_UNSIGNED, 5), accepted("10u", CATEGORY_KLIB_UNSIGNED, 10),
        accepted("10l", CATEGORY_KLIB_UNSIGNED, 10), accepted("10ul", CATEGORY_KLIB_UNSIGNED, 10),
        accepted("10UL", CATEGORY_KLIB_UNSIGNED, 10), acceptedFloat("1.5f", 1.5f), acceptedFloat("0.5", 0.5f),
        acceptedFloat("-2.25F", -2.25f), acceptedFloat(".25", 0.25f), accepted(".", CATEGORY_KLIB_UNSIGNED, 0),
        accepted("1.", CATEGORY_KLIB_UNSIGNED, 1), accepted("-0", CATEGORY_KLIB_SIGNED, 0),
        accepted("4294967296", CATEGORY_KLIB_UNSIGNED, 0), accepted("4294967295", CATEGORY_KLIB_UNSIGNED, 0xFFFFFFFF),
        accepted("-2147483648", CATEGORY_KLIB_SIGNED, 0x80000000), refused(""), refused("-"), refused("1.2.3"),
        refused("e5"), refused("1x"), refused(" 1"), refused("1-"), refused("UL"),
        // exponents
        acceptedFloat("1e-2", 0.01f), acceptedFloat("-3e1", -30.0f), acceptedFloat("2.5e+1", 25.0f),
        acceptedFloat("1E2", 100.0f), accepted("7e+", CATEGORY_KLIB_UNSIGNED, 7), acceptedFloat("1e5f", 100000.0f),
        acceptedFloat("1e99", std::numeric_limits<float>::infinity()), acceptedFloat("-1e-99", -0.0f),
        acceptedFloat("1e99999999999", std::numeric_limits<float>::infinity()), refused("1e5x"), refused("1e+-5"),
        // a zero mantissa stays zero, keeping its sign, however large the power of ten
        acceptedFloat("0e309", 0.0f), acceptedFloat("0e999", 0.0f), acceptedFloat("0.0e400", 0.0f),
        acceptedFloat("-0e400", -0.0f), acceptedFloat("-0.0e99999", -0.0f), acceptedFloat("0e-999", 0.0f),
        acceptedFloat("-0e1", -0.0f), acceptedFloat("4294967296e400", 0.0f),
        // the limit: no terminator within max still parses the characters before it, with status 1
        accepted("12", CATEGORY_KLIB_UNSIGNED, 1, 1, 1), accepted("12", CATEGORY_KLIB_UNSIGNED, 12, 2, 1),
        accepted("12", CATEGORY_KLIB_UNSIGNED, 12, 3, 0), accepted("0x1F", CATEGORY_KLIB_UNSIGNED, 1, 3, 1),
        refused("1e5", 2)));

TEST(KlibStr2ValueArguments, NullsAndZeroMaxAreRefused)
{
    CATEGORY_KLIB_TYPE category = CATEGORY_KLIB_UNSIGNED;
    u32 raw = 0;
    EXPECT_EQ(KLIB_E_ARGUMENT, klib_str2value(&raw, &category, nullptr, 4));
    EXPECT_EQ(KLIB_E_ARGUMENT, klib_str2value(&raw, nullptr, "1", 4));
    EXPECT_EQ(KLIB_E_ARGUMENT, klib_str2value(&raw, &category, "1", 0));
    // The raw output may be null: the text is still parsed and its category stored. category
    // started as unsigned, so the change to signed is visible.
    EXPECT_EQ(0u, klib_str2value(nullptr, &category, "-3", 4));
    EXPECT_EQ(CATEGORY_KLIB_SIGNED, category);
}
