// Numbers and names of the definition language.
#include <gtest/gtest.h>

#include <string>

#include "MMS/Parser/XmlParser/mms_ParserText.h"

namespace {

// Checks the text helpers beneath the definition parser: number conversion, the test for illegal
// characters and name extraction. The number cases run through one parameterised test that
// compares either the failure code or the class and value. The name tests call the helpers
// directly, including with missing arguments, which give a different code from malformed text.
struct NumberCase {
    const char* name;
    const char* text;
    s32 status; // 0 success, else the failure
    // The cases show three classes: 0 for a negative whole number, 1 for a whole number without
    // sign, 3 for one with a fraction or an exponent.
    u32 numberClass;
    double value;
};

void PrintTo(const NumberCase& c, std::ostream* os)
{
    *os << c.name;
}

class Numbers : public ::testing::TestWithParam<NumberCase> {};

TEST_P(Numbers, ClassAndValue)
{
    const NumberCase& c = GetParam();
    KVariant value;
    // No class is 99, so a conversion that leaves the class unwritten is noticed.
    u32 numberClass = 99;
    const s32 r = MMS::cnvStrToNum(c.text, 256, &value, &numberClass);
    // On failure only the code is compared; the class and value in the refused rows are mere
    // fillers.
    if (c.status != 0) {
        EXPECT_EQ(r, c.status);
        return;
    }
    ASSERT_GE(r, 0);
    EXPECT_EQ(numberClass, c.numberClass);
    EXPECT_DOUBLE_EQ(value.toDouble(), c.value);
}

// The class follows the notation, not the value: "2e1" is 20 but still class 3. A leading zero
// means octal, so "017" is 8 + 7 = 15. Blanks on either side are refused, not trimmed.
INSTANTIATE_TEST_SUITE_P(
    DefinitionLanguage, Numbers,
    ::testing::Values(NumberCase{"Decimal", "66", 0, 1, 66}, NumberCase{"Negative", "-6", 0, 0, -6},
                      NumberCase{"Hexadecimal", "0x7f", 0, 1, 127}, NumberCase{"Octal", "017", 0, 1, 15},
                      NumberCase{"Fraction", "1.5", 0, 3, 1.5}, NumberCase{"Exponent", "2e1", 0, 3, 20},
                      NumberCase{"Suffix", "12u", 0, 1, 12},
                      NumberCase{"LeadingBlank", " 5", static_cast<s32>(MMS::MMS_XML_ERR_NAME), 0, 0},
                      NumberCase{"TrailingBlank", "5 ", static_cast<s32>(MMS::MMS_XML_ERR_NAME), 0, 0},
                      NumberCase{"Empty", "", static_cast<s32>(MMS::MMS_XML_ERR_NAME), 0, 0},
                      NumberCase{"Word", "ten", static_cast<s32>(MMS::MMS_XML_ERR_NAME), 0, 0}),
    [](const ::testing::TestParamInfo<NumberCase>& testInfo) { return std::string(testInfo.param.name); });

TEST(Numbers, MissingArguments)
{
    KVariant value;
    u32 numberClass = 0;
    EXPECT_EQ(MMS::cnvStrToNum(nullptr, 4, &value, &numberClass), static_cast<s32>(MMS::MMS_XML_ERR_ARGUMENT));
    EXPECT_EQ(MMS::cnvStrToNum("1", 4, &value, nullptr), static_cast<s32>(MMS::MMS_XML_ERR_ARGUMENT));
}

TEST(Names, IllegalCharacters)
{
    EXPECT_EQ(MMS::isIllegalName("InCh:1", 6), 0);
    EXPECT_EQ(MMS::isIllegalName("In Ch", 5), static_cast<s32>(MMS::MMS_XML_ERR_NAME));
    EXPECT_EQ(MMS::isIllegalName("In\tCh", 5), static_cast<s32>(MMS::MMS_XML_ERR_NAME));
    EXPECT_EQ(MMS::isIllegalName("In/Ch", 5), static_cast<s32>(MMS::MMS_XML_ERR_NAME));
    EXPECT_EQ(MMS::isIllegalName("In Ch", 2), 0); // only the first length characters
    // The length says one character, but the terminator comes first, so the name counts as empty.
    EXPECT_EQ(MMS::isIllegalName("", 1), static_cast<s32>(MMS::MMS_XML_ERR_NAME));
    EXPECT_EQ(MMS::isIllegalName(nullptr, 1), static_cast<s32>(MMS::MMS_XML_ERR_ARGUMENT));
    EXPECT_EQ(MMS::isIllegalName("a", 0), static_cast<s32>(MMS::MMS_XML_ERR_ARGUMENT));
}

TEST(Names, ExtractionTrimsAndChecks)
{
    // Room for 23 characters and a terminator: the name ending in W has 23 and fits, the one
    // ending in X has 24 and is refused rather than cut.
    char name[24];
    EXPECT_EQ(MMS::Parser::extractName(name, "  HAGain\t"), 0);
    EXPECT_STREQ(name, "HAGain");
    EXPECT_EQ(MMS::Parser::extractName(name, "ABCDEFGHIJKLMNOPQRSTUVW"), 0);
    EXPECT_EQ(MMS::Parser::extractName(name, "ABCDEFGHIJKLMNOPQRSTUVWX"), static_cast<s32>(MMS::MMS_XML_ERR_NAME));
    // Nothing is left after trimming, so this is a bad name and not a missing argument.
    EXPECT_EQ(MMS::Parser::extractName(name, " \t "), static_cast<s32>(MMS::MMS_XML_ERR_NAME));
    EXPECT_EQ(MMS::Parser::extractName(name, "In Ch"), static_cast<s32>(MMS::MMS_XML_ERR_NAME));
    EXPECT_EQ(MMS::Parser::extractName(nullptr, "x"), static_cast<s32>(MMS::MMS_XML_ERR_ARGUMENT));
    EXPECT_EQ(MMS::Parser::extractName(name, nullptr), static_cast<s32>(MMS::MMS_XML_ERR_ARGUMENT));
}

} // namespace
