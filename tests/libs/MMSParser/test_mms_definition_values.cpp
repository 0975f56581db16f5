// Value elements of parameters: which texts each type takes, and what stays unset.
#include <gtest/gtest.h>

#include <string>

#include "KLIB/kvariant.h"
#include "ParserTestSupport.h"

using namespace parsertest;

namespace {

// Feeds one parameter element at a time through the XML parser and checks a single attribute of
// what was built. Each case is wrapped in a collection "C", parsed into a field of its own, read
// back at the address "C/P" and turned into text for comparison. A value that does not suit its
// type does not fail the parse; the attribute merely stays unset, or keeps its default in the case
// of the kind. The expected texts therefore have to tell unset, a number, a string and a read
// error apart.
enum class Attribute { MIN, MAX, DEF, STEP, UNIT, SCALING, KIND };

struct ValueCase {
    // Also becomes the gtest case name, so it must be unique and made of letters and digits.
    const char* name;
    const char* parameter; // the parameter element, named "P"
    Attribute attribute;
    const char* expected; // the value as text, or "-" for unset
};

void PrintTo(const ValueCase& c, std::ostream* os)
{
    *os << c.name;
}

// Strings come back in quotes so that the text '0' cannot be mistaken for the number 0. A variant
// of another type gives "?", which no case expects.
std::string asText(const KVariant& v)
{
    switch (v.getType()) {
    case KVARIANT_TYPE_INT32:
        return std::to_string(v.toInt32());
    case KVARIANT_TYPE_UINT32:
        return std::to_string(v.toUInt32());
    case KVARIANT_TYPE_STRING:
        return "'" + std::string(v.toString()) + "'";
    default:
        return "?";
    }
}

std::string readAttribute(MMS::IField& field, Attribute attribute)
{
    // The length passed with this address below is 3, without a terminator; a longer address would
    // need that number changed in each call.
    const char* address = "C/P";
    KVariant value;
    u32 number = 0;
    u32 r = 0;
    switch (attribute) {
    case Attribute::MIN:
        r = field.getPrmMin(&value, "Root", address, 3);
        break;
    case Attribute::MAX:
        r = field.getPrmMax(&value, "Root", address, 3);
        break;
    case Attribute::DEF:
        r = field.getPrmDef(&value, "Root", address, 3);
        break;
    case Attribute::STEP:
        r = field.getPrmStep(&value, "Root", address, 3);
        break;
    // Unit, scaling and kind are not read through a variant, so they return from here directly,
    // and any failure counts as unset.
    case Attribute::UNIT: {
        char unit[64] = {};
        r = field.getPrmUnit(unit, "Root", address, 3);
        return r != 0 ? "-" : std::string(unit);
    }
    case Attribute::SCALING:
        r = field.getPrmScaling(&number, "Root", address, 3);
        return r != 0 ? "-" : std::to_string(number);
    case Attribute::KIND:
        r = field.getPrmKind(&number, "Root", address, 3);
        return r != 0 ? "-" : std::to_string(number);
    }
    // Only the code for a missing value counts as unset. Any other failure becomes "error", so a
    // wrong address cannot pass for an expected "-".
    return r == MMS::MMS_ERR_NO_VALUE ? "-" : (r != 0 ? "error" : asText(value));
}

class DefinitionValues : public ::testing::TestWithParam<ValueCase> {};

TEST_P(DefinitionValues, TakenOrLeftUnset)
{
    const ValueCase& c = GetParam();
    FieldPtr field = newField();
    // The parse must succeed even in the cases whose value is refused.
    ASSERT_EQ(parseText(field.get(), inCollection(c.parameter)), 0);
    // Without this check, "-" for a unit or scaling could also mean that the parameter itself was
    // not built.
    ASSERT_TRUE(hasNode(*field, "C/P"));
    EXPECT_EQ(readAttribute(*field, c.attribute), c.expected);
}

// Some results need working out: 0x7f is 7 * 16 + 15 = 127, and the unit of 30 characters keeps
// its first 23. A string's maximum is its capacity, hence a plain number, while its default is
// text. A float takes a scaling but no whole-number maximum. A refused kind reads as 0 instead of
// unset. The default of 9 sits inside an unknown element and is skipped with it, so the 7 counts.
INSTANTIATE_TEST_SUITE_P(
    DefinitionLanguage, DefinitionValues,
    ::testing::Values(
        ValueCase{"NegativeMinimumOnSigned", R"(<parameter name="P" type="int16_t"><minimum>-6</minimum></parameter>)",
                  Attribute::MIN, "-6"},
        ValueCase{"NegativeMinimumOnUnsigned",
                  R"(<parameter name="P" type="uint8_t"><minimum>-6</minimum></parameter>)", Attribute::MIN, "-"},
        ValueCase{"StepOnSigned", R"(<parameter name="P" type="int32_t"><step>2</step></parameter>)", Attribute::STEP,
                  "2"},
        ValueCase{"NegativeStepOnSigned", R"(<parameter name="P" type="int8_t"><step>-1</step></parameter>)",
                  Attribute::STEP, "-"},
        ValueCase{"FractionMaximumOnSigned", R"(<parameter name="P" type="int16_t"><maximum>1.5</maximum></parameter>)",
                  Attribute::MAX, "-"},
        ValueCase{"FractionMaximumOnUnsigned",
                  R"(<parameter name="P" type="uint16_t"><maximum>2.5</maximum></parameter>)", Attribute::MAX, "-"},
        // A refused value leaves the element unset, so a later one is still taken.
        ValueCase{"FractionMaximumOnString",
                  R"(<parameter name="P" type="string"><maximum>8.5</maximum><maximum>8</maximum></parameter>)",
                  Attribute::MAX, "8"},
        ValueCase{"NumberOnFloat", R"(<parameter name="P" type="float"><maximum>10</maximum></parameter>)",
                  Attribute::MAX, "-"},
        ValueCase{"DefaultOnDouble", R"(<parameter name="P" type="double"><default>1</default></parameter>)",
                  Attribute::DEF, "-"},
        ValueCase{"BlanksAroundANumber", R"(<parameter name="P" type="uint8_t"><maximum> 5 </maximum></parameter>)",
                  Attribute::MAX, "-"},
        ValueCase{"HexadecimalCapacityOfString",
                  R"(<parameter name="P" type="string"><maximum>0x7f</maximum></parameter>)", Attribute::MAX, "127"},
        ValueCase{"StringDefaultIsText",
                  R"(<parameter name="P" type="string"><maximum>8</maximum><default>0</default></parameter>)",
                  Attribute::DEF, "'0'"},
        ValueCase{"FirstDefaultCounts",
                  R"(<parameter name="P" type="uint8_t"><default>3</default><default>4</default></parameter>)",
                  Attribute::DEF, "3"},
        ValueCase{"LongUnitIsCut",
                  R"(<parameter name="P" type="uint8_t"><unit>abcdefghijklmnopqrstuvwxyz0123</unit></parameter>)",
                  Attribute::UNIT, "abcdefghijklmnopqrstuvw"},
        ValueCase{"ScalingOnFloat", R"(<parameter name="P" type="float"><scaling>100</scaling></parameter>)",
                  Attribute::SCALING, "100"},
        ValueCase{"NegativeKindIsRefused", R"(<parameter name="P" type="bit"><kind>-2</kind></parameter>)",
                  Attribute::KIND, "0"},
        ValueCase{
            "UnknownElementInsideIsSkipped",
            R"(<parameter name="P" type="uint8_t"><note><default>9</default></note><default>7</default></parameter>)",
            Attribute::DEF, "7"}),
    [](const ::testing::TestParamInfo<ValueCase>& testInfo) { return std::string(testInfo.param.name); });

} // namespace
