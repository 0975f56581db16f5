// Elements: every kind reads its token and writes itself in both forms and encodings.
#include "scp/common/ScpElementArray.h"

#include "ScpTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace {

using scptest::encoded;
using scptest::text;

// Names the element class a decode row is about. make() builds that class behind the common base
// pointer, the test decodes a token into it, and valueOf() casts it back to read the value. The
// casts are unchecked, so both functions must agree on every kind, and a new kind needs a case in
// each.
enum Kind { AlNum, String, Integer, Decimal, Meter, SubAddress, Parameter };

// Builds a fresh element for one row. The meter also takes a start value, and MeterHexRefused
// expects a failed decode to leave it unset all the same.
std::unique_ptr<SCP::ScpElement> make(Kind kind)
{
    switch (kind) {
    case AlNum:
        return std::make_unique<SCP::ScpElementAlNum>("tag");
    case String:
        return std::make_unique<SCP::ScpElementString>("tag");
    case Integer:
        return std::make_unique<SCP::ScpElementInteger>("tag");
    case Decimal:
        return std::make_unique<SCP::ScpElementDecimal>("tag");
    case Meter:
        return std::make_unique<SCP::ScpElementMeter>("tag", 0);
    case SubAddress:
        return std::make_unique<SCP::ScpElementSubAddress>("tag");
    case Parameter:
        return std::make_unique<SCP::ScpElementParameter>("tag");
    }
    // Reached only for a value outside the enumeration.
    return nullptr;
}

// The value an element holds, as a text the tables can state.
std::string valueOf(Kind kind, const SCP::ScpElement& element)
{
    switch (kind) {
    case AlNum:
    case String:
        // Both text kinds are read through their shared base class.
        return scptest::utf8(static_cast<const SCP::ScpElementText&>(element).get());
    case Integer:
    case Meter:
        // A meter is read as a plain integer, so the table states it in decimal although it is
        // written in hex: 10 here, 0a when encoded.
        return std::to_string(static_cast<const SCP::ScpElementInteger&>(element).get());
    case SubAddress: {
        const auto& sub = static_cast<const SCP::ScpElementSubAddress&>(element);
        // "all" is a state of its own beside the number, so it is asked for first.
        return sub.isAll() ? "all" : std::to_string(sub.get());
    }
    case Decimal:
        // std::to_string prints six decimals. The table builds its expected values with the same
        // call, which keeps both sides in one form.
        return std::to_string(static_cast<const SCP::ScpElementDecimal&>(element).get());
    case Parameter: {
        // The prefix tells a number from a text with the same digits. Only the signed 32-bit type
        // counts as a number here, so a row with "i:" also checks the type that decoding chose.
        const KVariant& value = static_cast<const SCP::ScpElementParameter&>(element).get();
        if (value.getType() == KVARIANT_TYPE_INT32)
            return "i:" + std::to_string(value.toInt32());
        if (value.getType() == KVARIANT_TYPE_STRING)
            return "s:" + std::string(value.toString());
        return "invalid";
    }
    }
    return "";
}

// One token and what decoding it must leave behind. The result and the set state are separate
// expectations: a clamped number reports 1 and is set, and ParameterBadIntegerStillSet reports an
// error yet holds 12.
struct DecodeCase {
    const char* name;
    Kind kind;
    std::string token;
    s32 result;
    bool set;
    std::string value; // checked when set
};

std::ostream& operator<<(std::ostream& out, const DecodeCase& c)
{
    return out << c.name;
}

const s32 kNotANumber = SCP::ScpElementResult::NotANumber;
// The longest text that AlNum accepts. As a parameter text it is already one character too long.
// It is defined above the table because the rows copy it during initialisation.
const std::string k64(64, 'x');

// Tokens arrive as the line decoder stores them, with escapes already resolved, so inner quotes
// stand bare: "say "hi"" must give say "hi". Text after the closing quote joins an AlNum value but
// is dropped from a parameter. 2147483648 is one above the largest s32, so it is stored as
// 2147483647 with result 1. In the 20-digit row the final 2 is not read, which leaves eighteen
// zeros and a 1.
const DecodeCase kDecodeCases[] = {
    {"AlNumPlainWord", AlNum, "get", 0, true, "get"},
    {"AlNumQuotesRemoved", AlNum, "\"Ch 1\"", 0, true, "Ch 1"},
    {"AlNumTextAfterClosingQuoteJoins", AlNum, "\"Ch 1\"x", 0, true, "Ch 1x"},
    {"AlNumLettersBeforeQuoteDropped", AlNum, "ab\"cd\"", 0, true, "cd"},
    {"AlNumEscapedQuotesSurvive", AlNum, "\"say \"hi\"\"", 0, true, "say \"hi\""},
    {"AlNumOpenQuoteKeepsRest", AlNum, "\"open", 0, true, "open"},
    {"AlNumEmptyQuotes", AlNum, "\"\"", 0, true, ""},
    {"AlNumCutTo64", AlNum, k64 + "yyyyyy", 0, true, k64},
    {"StringUnicode", String, "\"\xC3\xBC \xF0\x9F\x8E\xB5\"", 0, true, "\xC3\xBC \xF0\x9F\x8E\xB5"},
    {"IntegerFollowedByBlank", Integer, "12 ", 0, true, "12"},
    {"IntegerLeadingBlanksAndSign", Integer, " \t-5\t", 0, true, "-5"},
    {"IntegerFollowedByLetter", Integer, "12a", kNotANumber, false, ""},
    {"IntegerClampedHigh", Integer, "2147483648", 1, true, "2147483647"},
    {"IntegerClampedLow", Integer, "-2147483649", 1, true, "-2147483648"},
    {"IntegerOnlyFirst19Read", Integer, "00000000000000000012", 1, true, "1"},
    {"IntegerSignAlone", Integer, "-", kNotANumber, false, ""},
    {"IntegerEmpty", Integer, "", kNotANumber, false, ""},
    {"IntegerQuoted", Integer, "\"5\"", kNotANumber, false, ""},
    {"IntegerNonAsciiIsBlank", Integer, "7\xC3\xBC", 0, true, "7"},
    {"MeterHexRefused", Meter, "0a", kNotANumber, false, ""},
    {"MeterDecimal", Meter, "10", 0, true, "10"},
    {"SubAddressAll", SubAddress, "all", 0, true, "all"},
    {"SubAddressAllCapitals", SubAddress, "ALL", 0, true, "all"},
    {"SubAddressAllQuoted", SubAddress, "\"All\"", 0, true, "all"},
    {"SubAddressAllWithMore", SubAddress, "alls", kNotANumber, false, ""},
    {"SubAddressNumber", SubAddress, "3", 0, true, "3"},
    {"DecimalFraction", Decimal, "3.25", 0, true, std::to_string(3.25)},
    {"DecimalLeadingPoint", Decimal, "-.5", 0, true, std::to_string(-0.5)},
    {"DecimalFollowedByLetter", Decimal, "1.5x", kNotANumber, false, ""},
    {"DecimalLongToken", Decimal, "1.000000000000000000001", 1, true, std::to_string(1.0)},
    {"ParameterEmptyToken", Parameter, "", SCP::ScpElementResult::Empty, false, ""},
    {"ParameterEmptyQuotes", Parameter, "\"\"", 0, true, "s:"},
    {"ParameterText", Parameter, "\"abc\"tail", 0, true, "s:abc"},
    {"ParameterEscapedQuoteSurvives", Parameter, "\"a\"b\"", 0, true, "s:a\"b"},
    {"ParameterNoClosingQuote", Parameter, "\"abc", kNotANumber, false, ""},
    {"ParameterText63", Parameter, "\"" + std::string(63, 'p') + "\"", 0, true, "s:" + std::string(63, 'p')},
    {"ParameterText64", Parameter, "\"" + k64 + "\"", SCP::ScpElementResult::TooLong, false, ""},
    {"ParameterTextToAscii", Parameter, "\"\xC3\xBC!\"", 0, true, "s: !"},
    {"ParameterInteger", Parameter, "-42", 0, true, "i:-42"},
    {"ParameterBadIntegerStillSet", Parameter, "12x", kNotANumber, true, "i:12"},
};

class ScpElementDecode : public ::testing::TestWithParam<DecodeCase> {};

// Decodes the token into a new element, so no state passes from one row to the next.
TEST_P(ScpElementDecode, Token)
{
    const DecodeCase& c = GetParam();
    auto element = make(c.kind);
    EXPECT_EQ(element->decode(text(c.token)), c.result);
    EXPECT_EQ(element->isSet(), c.set);
    if (c.set) {
        EXPECT_EQ(valueOf(c.kind, *element), c.value);
    }
}

// The lambda supplies the test name, so row names must differ and use only letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(ScpCases, ScpElementDecode, ::testing::ValuesIn(kDecodeCases),
                         [](const ::testing::TestParamInfo<DecodeCase>& testInfo) {
                             return std::string(testInfo.param.name);
                         });

// One element to write, the form and encoding to write it in, and the exact bytes and result
// expected.
struct EncodeCase {
    const char* name;
    // A function instead of an element: GoogleTest copies its parameters, which a unique_ptr would
    // not allow. Each test run gets a new element from it.
    std::function<std::unique_ptr<SCP::ScpElement>()> build;
    SCP::ScpFormat format;
    SCP::ScpEncoding encoding;
    std::string bytes;
    u32 result;
};

std::ostream& operator<<(std::ostream& out, const EncodeCase& c)
{
    return out << c.name;
}

// The builder runs long after the table is initialised, so it captures its own copy of the string
// and converts it when called.
template <class T>
std::function<std::unique_ptr<SCP::ScpElement>()> textElement(const std::string& value)
{
    return [value] { return std::make_unique<T>("tag", text(value)); };
}

// V is deduced from the argument, so the rows choose the type the constructor receives, as with
// u8(10) for a meter.
template <class T, class V>
std::function<std::unique_ptr<SCP::ScpElement>()> valueElement(V value)
{
    return [value] { return std::make_unique<T>("tag", value); };
}

// "all" is set by a call and not by a constructor value, so it needs a builder of its own.
std::function<std::unique_ptr<SCP::ScpElement>()> allElement()
{
    return [] {
        auto element = std::make_unique<SCP::ScpElementSubAddress>("x");
        element->setAll();
        return element;
    };
}

// Only the pointer is captured, not the text. The argument must therefore live as long as the
// table, as string literals do.
std::function<std::unique_ptr<SCP::ScpElement>()> parameterText(const char* value)
{
    return [value] { return std::make_unique<SCP::ScpElementParameter>("param", KVariant(value, 1023)); };
}

// Builds an array with room for 150 meters and appends the given bytes in order. The expectation
// inside the lambda runs while a test calls the builder, so a refused append is reported against
// that test.
std::function<std::unique_ptr<SCP::ScpElement>()> meters(std::vector<u8> bytes)
{
    return [bytes] {
        auto array = std::make_unique<SCP::ScpElementArray<SCP::ScpElementMeter>>("meter", 150);
        for (u8 byte : bytes)
            EXPECT_EQ(array->append(SCP::ScpElementMeter("meter", byte)), 0u);
        return array;
    };
}

const auto RAW = SCP::SCP_FORMAT_RAW;
const auto JSON = SCP::SCP_FORMAT_JSON;
const auto ASCII = SCP::SCP_ENCODING_ASCII;
const auto UTF8 = SCP::SCP_ENCODING_UTF8;

// Raw output quotes an AlNum only when it must: get stays bare, while a blank, a quote, a line
// feed or an empty text forces quotes. An unescaped line feed would end the line and turn the rest
// into another command. Decimals are printed with six places and cut to 11 characters:
// 12345.678000 loses its last zero, and 1234567890.500000 is cut right after the point, which is
// then dropped too. 1e12 has 13 digits before the point and is refused, since a cut would change
// its value.
const EncodeCase kEncodeCases[] = {
    {"AlNumRawBare", textElement<SCP::ScpElementAlNum>("get"), RAW, ASCII, "get", 0},
    {"AlNumJsonQuoted", textElement<SCP::ScpElementAlNum>("get"), JSON, ASCII, "\"get\"", 0},
    {"AlNumRawWithBlankQuoted", textElement<SCP::ScpElementAlNum>("a b"), RAW, ASCII, "\"a b\"", 0},
    {"AlNumRawWithLineFeedEscaped", textElement<SCP::ScpElementAlNum>("a\nset x"), RAW, ASCII, "\"a\\nset x\"", 0},
    {"AlNumRawWithQuoteEscaped", textElement<SCP::ScpElementAlNum>("a\"b"), RAW, ASCII, "\"a\\\"b\"", 0},
    {"AlNumRawEmptyKeepsItsPlace", textElement<SCP::ScpElementAlNum>(""), RAW, ASCII, "\"\"", 0},
    {"AlNumRawBackslashUnchanged", textElement<SCP::ScpElementAlNum>("a\\b/c"), RAW, ASCII, "a\\b/c", 0},
    {"AlNumJsonBackslashEscaped", textElement<SCP::ScpElementAlNum>("a\\b/c"), JSON, ASCII, "\"a\\\\b/c\"", 0},
    {"StringRawQuoted", textElement<SCP::ScpElementString>("Ch 1"), RAW, ASCII, "\"Ch 1\"", 0},
    {"StringControlsEscapedOrDropped", textElement<SCP::ScpElementString>("\t\r\b\f\x01\x1f\x7f."), JSON, ASCII,
     "\"\\t\\r\\b\\f.\"", 0},
    {"StringAsciiReplacesOthers", textElement<SCP::ScpElementString>("\xC3\xA4\xF0\x9F\x8E\xB5"), RAW, ASCII, "\"??\"",
     0},
    {"StringUtf8Bytes", textElement<SCP::ScpElementString>("\xC3\xA4\xF0\x9F\x8E\xB5"), RAW, UTF8,
     "\"\xC3\xA4\xF0\x9F\x8E\xB5\"", 0},
    {"IntegerNegative", valueElement<SCP::ScpElementInteger>(-5), RAW, ASCII, "-5", 0},
    {"IntegerJson", valueElement<SCP::ScpElementInteger>(2147483647), JSON, ASCII, "2147483647", 0},
    {"MeterRawHex", valueElement<SCP::ScpElementMeter>(u8(10)), RAW, ASCII, "0a", 0},
    {"MeterJsonQuotedHex", valueElement<SCP::ScpElementMeter>(u8(255)), JSON, ASCII, "\"ff\"", 0},
    {"SubAddressAllRaw", allElement(), RAW, ASCII, "all", 0},
    {"SubAddressAllJson", allElement(), JSON, ASCII, "\"all\"", 0},
    {"SubAddressNumber", valueElement<SCP::ScpElementSubAddress>(3), JSON, ASCII, "3", 0},
    {"DecimalSixDecimals", valueElement<SCP::ScpElementDecimal>(3.5), RAW, ASCII, "3.500000", 0},
    {"DecimalCutTo11", valueElement<SCP::ScpElementDecimal>(12345.678), RAW, ASCII, "12345.67800", 0},
    {"DecimalNegative", valueElement<SCP::ScpElementDecimal>(-1.25), JSON, ASCII, "-1.250000", 0},
    {"DecimalCutBeforePoint", valueElement<SCP::ScpElementDecimal>(1234567890.5), JSON, ASCII, "1234567890", 0},
    {"DecimalTooLarge", valueElement<SCP::ScpElementDecimal>(1e12), RAW, ASCII, "",
     SCP::ScpElementResult::WriteUnsupported},
    {"ParameterUnsignedAsSigned", valueElement<SCP::ScpElementParameter>(KVariant(4294967295u)), RAW, ASCII, "-1", 0},
    {"ParameterInteger", valueElement<SCP::ScpElementParameter>(KVariant(7)), JSON, ASCII, "7", 0},
    {"ParameterTextEscaped", parameterText("say \"hi\"\n"), RAW, ASCII, "\"say \\\"hi\\\"\\n\"", 0},
    {"ParameterTextNonAsciiBytes", parameterText("\xC3\xBC\xFF"), RAW, UTF8, "\"\xC3\xBC?\"", 0},
    {"ParameterTextAscii", parameterText("\xC3\xBC\xFF"), RAW, ASCII, "\"??\"", 0},
    {"ParameterInvalid", [] { return std::make_unique<SCP::ScpElementParameter>("param"); }, RAW, ASCII, "",
     SCP::ScpElementResult::WriteUnsupported},
    {"MeterArrayRaw", meters({0, 0x7f, 0xff}), RAW, ASCII, "00 7f ff", 0},
    {"MeterArrayJson", meters({0, 0x7f, 0xff}), JSON, ASCII, "[\"00\",\"7f\",\"ff\"]", 0},
    {"EmptyArrayRaw", meters({}), RAW, ASCII, "", 0},
    {"EmptyArrayJson", meters({}), JSON, ASCII, "[]", 0},
};

class ScpElementEncode : public ::testing::TestWithParam<EncodeCase> {};

TEST_P(ScpElementEncode, Bytes)
{
    const EncodeCase& c = GetParam();
    // Starts at 1 so that a row expecting 0 passes only when the call really writes the result.
    u32 result = 1;
    EXPECT_EQ(encoded(*c.build(), c.format, c.encoding, &result), c.bytes);
    EXPECT_EQ(result, c.result);
}

INSTANTIATE_TEST_SUITE_P(ScpCases, ScpElementEncode, ::testing::ValuesIn(kEncodeCases),
                         [](const ::testing::TestParamInfo<EncodeCase>& testInfo) {
                             return std::string(testInfo.param.name);
                         });

// Output that does not fit is cut, and the part already written stays in the buffer. The result
// code is what tells a caller that the bytes are incomplete.
TEST(ScpElementEncode, OverflowStopsAtTheFirstByteThatDoesNotFit)
{
    SCP::ScpElementAlNum element("tag", text("abcd"));
    u32 result = 0;
    EXPECT_EQ(encoded(element, RAW, ASCII, &result, 3), "abc");
    EXPECT_EQ(result, SCP::ScpElementResult::WriteOverflow);
    // In 8 bytes, the bracket, the first quoted value and the comma take 6, so just the quote and
    // the first digit of the second value fit.
    SCP::ScpElementArray<SCP::ScpElementMeter> array("meter", 4);
    EXPECT_EQ(array.append(SCP::ScpElementMeter("meter", 1)), 0u);
    EXPECT_EQ(array.append(SCP::ScpElementMeter("meter", 2)), 0u);
    // The second value does not fit whole: the array reports it instead of going on.
    EXPECT_EQ(encoded(array, JSON, ASCII, &result, 8), "[\"01\",\"0");
    EXPECT_EQ(result, SCP::ScpElementResult::WriteOverflow);
}

TEST(ScpElementText, SetGetAndCase)
{
    SCP::ScpElementAlNum element;
    element.initialize("mode");
    EXPECT_FALSE(element.isSet());
    // Exactly 64 characters are accepted. One more is refused here, whereas decode() cuts a longer
    // token to 64 and reports 0.
    EXPECT_EQ(element.set(k64.c_str()), 0u);
    EXPECT_TRUE(element.isSet());
    EXPECT_EQ(element.set((k64 + "x").c_str()), SCP::ScpError::InvalidArgument);
    // A refused set() also takes away the earlier value, so callers can't count on the old text
    // after an error.
    EXPECT_FALSE(element.isSet());
    // set() takes narrow and wide text, and the cast picks the narrow overload for the null
    // pointer.
    EXPECT_EQ(element.set(static_cast<const char*>(nullptr)), SCP::ScpError::InvalidArgument);
    EXPECT_EQ(element.set(L"Wide \u00E9"), 0u);
    char buffer[8];
    EXPECT_EQ(element.get(buffer, sizeof(buffer)), 0u);
    // The narrow form holds one byte per character, so U+00E9 becomes the single byte E9 and not
    // its two UTF-8 bytes.
    EXPECT_STREQ(buffer, "Wide \xE9");
    // Four bytes leave room for three characters and the terminating zero. Text that fits returns
    // 0, so a nonzero result here marks the cut.
    EXPECT_EQ(element.get(buffer, 4), 3u);
    EXPECT_STREQ(buffer, "Wid");
    EXPECT_EQ(element.get(nullptr, 4), SCP::ScpError::InvalidArgument);
    EXPECT_EQ(element.get(buffer, 0), SCP::ScpError::InvalidArgument);
    // Case changes reach beyond ASCII: U+00E9 becomes U+00C9 and comes back.
    element.toUpper();
    EXPECT_EQ(scptest::utf8(element.get()), "WIDE \xC3\xA9");
    element.toLower();
    EXPECT_EQ(scptest::utf8(element.get()), "wide \xC3\xA9");
    // U+3042 does not fit in one byte, so the narrow text shows a blank in its place, and the call
    // still returns 0.
    element.set(scptest::codePoints({0x3042}));
    EXPECT_EQ(element.get(buffer, sizeof(buffer)), 0u);
    EXPECT_STREQ(buffer, " ");
    EXPECT_EQ(element.clear(), 0u);
    EXPECT_FALSE(element.isSet());
}

TEST(ScpElementParameter, SetAndGetByType)
{
    SCP::ScpElementParameter element("param");
    KVariant out;
    // Reading an unset parameter fails and leaves the output variant invalid.
    EXPECT_EQ(element.get(out), KLIB_E_FAIL);
    EXPECT_FALSE(out.isValid());
    EXPECT_EQ(element.set(KVariant(5u)), 0u);
    EXPECT_TRUE(element.isSet());
    EXPECT_EQ(element.get(out), 0u);
    // The stored type is kept: an unsigned value comes back unsigned, although encoding writes
    // unsigned values as signed ones.
    EXPECT_EQ(out.getType(), KVARIANT_TYPE_UINT32);
    EXPECT_EQ(element.set(KVariant("abc", 10)), 0u);
    EXPECT_EQ(element.get(out), 0u);
    EXPECT_STREQ(out.toString(), "abc");
    // A float is not taken over, yet set() returns 0. The set state is the only sign of it, and
    // the earlier text is gone as well.
    EXPECT_EQ(element.set(KVariant(1.5f)), 0u);
    EXPECT_FALSE(element.isSet());
    EXPECT_EQ(element.get(out), KLIB_E_FAIL);
}

// The count given to the constructor is a hard limit for decode() and append() alike. A refused
// token leaves the stored elements as they were.
TEST(ScpElementArray, MaximumCountRefusesTheNextToken)
{
    SCP::ScpElementArray<SCP::ScpElementString> array("data", 2);
    EXPECT_EQ(array.capacity(), 2u);
    EXPECT_FALSE(array.isSet());
    EXPECT_EQ(array.decode(text("\"a\"")), 0);
    EXPECT_TRUE(array.isSet());
    EXPECT_EQ(array.decode(text("b")), 0);
    EXPECT_EQ(array.decode(text("c")), SCP::ScpElementResult::ArrayFull);
    ASSERT_EQ(array.count(), 2u);
    // Elements made by decode() carry the tag of the array.
    EXPECT_STREQ(array.at(0)->getTag(), "data");
    EXPECT_EQ(scptest::utf8(array.at(1)->get()), "b");
    EXPECT_EQ(array.at(2), nullptr);
    // append() returns an unsigned value while the result codes are compared as signed ones
    // elsewhere, hence the cast.
    EXPECT_EQ(array.append(SCP::ScpElementString("other", "d")), static_cast<u32>(SCP::ScpElementResult::ArrayFull));
    array.clear();
    EXPECT_EQ(array.count(), 0u);
    EXPECT_FALSE(array.isSet());
}

// The failed token still takes a place, so later values keep their positions. The array counts as
// set although its only element is not, so a caller has to look at the elements too.
TEST(ScpElementArray, FailedDecodeIsKeptAndReported)
{
    SCP::ScpElementArray<SCP::ScpElementInteger> array("nparam", 3);
    EXPECT_EQ(array.decode(text("1x")), kNotANumber);
    EXPECT_EQ(array.count(), 1u);
    const SCP::ScpElementInteger* kept = array.at(0);
    ASSERT_NE(kept, nullptr);
    EXPECT_FALSE(kept->isSet());
    EXPECT_TRUE(array.isSet());
}

// The list refers to the elements instead of copying them: at(0) is the address of command, and
// clearing the list clears both variables. The elements must therefore outlive the list.
TEST(ScpElementList, RolesAndLookup)
{
    SCP::ScpElementAlNum command("command", "get");
    SCP::ScpElementInteger x("x");
    SCP::ScpElementList list;
    EXPECT_EQ(list.append(command, 3), 0u);
    EXPECT_EQ(list.append(x, 2), 0u);
    EXPECT_EQ(list.size(), 2u);
    // The second argument is tested as a mask. Role 3 contains bit 1 and passes, role 2 does not,
    // and a position past the end fails even for 0xFF.
    EXPECT_TRUE(list.checkType(0, 1));
    EXPECT_FALSE(list.checkType(1, 1));
    EXPECT_FALSE(list.checkType(2, 0xFF));
    EXPECT_EQ(list.find("x"), 1);
    // The whole tag has to match, and -1 means not found.
    EXPECT_EQ(list.find("xx"), -1);
    EXPECT_EQ(list.at(0), &command);
    EXPECT_EQ(list.at(2), nullptr);
    // Gives x a value so that the clear below has something to undo. command already holds one.
    x.set(4);
    list.clear();
    EXPECT_FALSE(command.isSet());
    EXPECT_FALSE(x.isSet());
    // clear() empties the elements but keeps the entries, so filling starts at 2. The same element
    // may be appended repeatedly, and each append takes a place until the list is full.
    for (u32 i = 2; i < SCP::ScpElementList::kMaxElements; ++i)
        EXPECT_EQ(list.append(x, 1), 0u);
    EXPECT_EQ(list.append(x, 1), SCP::ScpElementList::kListFull);
}

} // namespace
