/*
 * Pins down how KVariant stores, converts, copies and compares integers, floats, texts, byte
 * blocks and the invalid state, and how klib_str2KVariant fills one from a number text. Tables of
 * cases feed parameterized tests, and several of them hold functions that build a variant, so each
 * run works on fresh objects. Other tests look at the bytes in front of the stored data, which
 * ties them to the exact storage layout. Where a value is replaced, the variant often starts with
 * a text or number, so that the change of type is tested too.
 */
#include "KLIB/kvariant.h"

#include "NamedCases.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace {
NAMED_CASE_PRINTER

std::vector<u8> headerBefore(const void* payload)
{
    // Reads the eight bytes in front of payload, so payload must be the start of a variant's
    // storage. That is what toString returns, but for a block it lies four bytes before what
    // toBinary returns. The result is a copy and outlives the variant.
    const u8* header = static_cast<const u8*>(payload) - 8;
    return std::vector<u8>(header, header + 8);
}

KVariant binaryOf(std::vector<u8> bytes)
{
    // The vector is destroyed on return, so callers depend on the variant having taken its own
    // copy of the bytes.
    return KVariant(bytes.data(), static_cast<u32>(bytes.size()));
}

// ---- What each getter gives for each kind of value ----

struct GetterCase {
    const char* name;
    std::function<KVariant()> make;
    // The table gives plain numbers: 0 signed, 1 unsigned, 2 text, 3 float, 4 block, 5 invalid.
    // Renumbering the constants therefore fails these tests.
    int type;
    int asInt32;
    u32 asUInt32;
    float asFloat;
    double asDouble;
    bool numeric; // ok of toFloat and toDouble; toInt32/toUInt32 are ok for integers only
    bool integer;
    const char* text; // expected toString, NULL when not a string
    // Counts the terminator: 4 for "abc", 1 for the empty text, and 0 when the value is no text.
    u32 stringLength;
    std::vector<u8> binary; // expected toBinary bytes when binary
};

class KVariantGetters : public ::testing::TestWithParam<GetterCase> {};

TEST_P(KVariantGetters, ReportValueAndWhetherItApplies)
{
    const GetterCase& c = GetParam();
    const KVariant v = c.make();
    const bool isString = c.type == KVARIANT_TYPE_STRING;
    const bool isBinary = c.type == KVARIANT_TYPE_BINARY;
    // Before each call ok is set to the opposite of the expected answer, so a getter that forgets
    // to write it fails.
    bool ok = !c.integer;

    EXPECT_EQ(c.type, v.getType());
    EXPECT_EQ(c.type != KVARIANT_TYPE_INVALID, v.isValid());

    // A getter that does not apply gives zero and clears ok: 1.5f reads as integer 0, not 1.
    // Between the two integer types the bits are reinterpreted, so 0xFFFFFFFF reads as -1 with ok
    // set.
    EXPECT_EQ(c.asInt32, v.toInt32(&ok));
    EXPECT_EQ(c.integer, ok);
    ok = !c.integer;
    EXPECT_EQ(c.asUInt32, v.toUInt32(&ok));
    EXPECT_EQ(c.integer, ok);
    ok = !c.numeric;
    // Exact comparison works because the expected values are the exact results of the conversion,
    // with no tolerance needed.
    EXPECT_EQ(c.asFloat, v.toFloat(&ok));
    EXPECT_EQ(c.numeric, ok);
    ok = !c.numeric;
    EXPECT_EQ(c.asDouble, v.toDouble(&ok));
    EXPECT_EQ(c.numeric, ok);

    ok = !isString;
    const char* text = v.toString(&ok);
    EXPECT_EQ(isString, ok);
    // A null pointer and an empty text are different answers: only a variant that is no text may
    // return null.
    if (c.text == nullptr)
        EXPECT_EQ(nullptr, text);
    else
        EXPECT_STREQ(c.text, text);
    ok = !isString;
    EXPECT_EQ(c.stringLength, v.getStringLength(&ok));
    EXPECT_EQ(isString, ok);

    ok = !isBinary;
    const u8* bytes = v.toBinary(&ok);
    EXPECT_EQ(isBinary, ok);
    ok = !isBinary;
    EXPECT_EQ(c.binary.size(), v.getBinaryLength(&ok));
    EXPECT_EQ(isBinary, ok);
    // The byte range is built only for blocks, because for the other types the pointer is null and
    // there is nothing to read.
    if (isBinary)
        EXPECT_EQ(c.binary, std::vector<u8>(bytes, bytes + c.binary.size()));
    else
        EXPECT_EQ(nullptr, bytes);

    // Every getter also works without an ok pointer.
    v.toInt32();
    v.toUInt32();
    v.toFloat();
    v.toDouble();
    v.toString();
    v.getStringLength();
    v.toBinary();
    v.getBinaryLength();
}

// The largest unsigned value shows the difference in precision: a float has 24 significant bits,
// so 4294967295 rounds up to 4294967296, while a double holds it exactly. The signed row expects
// 0xFFFFFFFB from toUInt32, which is 2^32 - 5.
INSTANTIATE_TEST_SUITE_P(
    KVariant, KVariantGetters,
    ::testing::Values(
        GetterCase{"Int32", [] { return KVariant(-5); }, 0, -5, 0xFFFFFFFBu, -5.0f, -5.0, true, true, nullptr, 0, {}},
        GetterCase{"UInt32",
                   [] { return KVariant(0xFFFFFFFFu); },
                   1,
                   -1,
                   0xFFFFFFFFu,
                   4294967296.0f,
                   4294967295.0,
                   true,
                   true,
                   nullptr,
                   0,
                   {}},
        GetterCase{"Float", [] { return KVariant(1.5f); }, 3, 0, 0, 1.5f, 1.5, true, false, nullptr, 0, {}},
        GetterCase{"String", [] { return KVariant("abc", 10); }, 2, 0, 0, 0.0f, 0.0, false, false, "abc", 4, {}},
        GetterCase{"EmptyString", [] { return KVariant("", 10); }, 2, 0, 0, 0.0f, 0.0, false, false, "", 1, {}},
        GetterCase{"Binary",
                   [] {
                       return binaryOf({1, 2, 3});
                   },
                   4,
                   0,
                   0,
                   0.0f,
                   0.0,
                   false,
                   false,
                   nullptr,
                   0,
                   {1, 2, 3}},
        GetterCase{"Invalid", [] { return KVariant(); }, 5, 0, 0, 0.0f, 0.0, false, false, nullptr, 0, {}}),
    named_cases::ByName());

// ---- Construction and scalar assignment from every C++ integer type ----

struct ScalarCase {
    const char* name;
    std::function<void(KVariant&)> assign; // assigns over a variant that holds a text
    std::function<KVariant()> construct;
    int type;
    // For integers the value as toUInt32 returns it; for a float the bit pattern of the
    // single-precision number.
    u32 bits;
};

class KVariantScalars : public ::testing::TestWithParam<ScalarCase> {};

TEST_P(KVariantScalars, ConstructorAndAssignmentAgree)
{
    const ScalarCase& c = GetParam();
    const KVariant constructed = c.construct();
    EXPECT_EQ(c.type, constructed.getType());

    // Starting from a text makes the assignment change the type as well as the value; a null
    // toString afterwards shows that the text is no longer reachable.
    KVariant assigned("old text", 100);
    c.assign(assigned); // releases the text first
    EXPECT_EQ(c.type, assigned.getType());
    EXPECT_EQ(nullptr, assigned.toString());
    if (c.type == KVARIANT_TYPE_FLOAT) {
        float expected;
        // Copying the bytes turns the pattern into a float without breaking the aliasing rules;
        // 0xBE800000 becomes -0.25.
        std::memcpy(&expected, &c.bits, sizeof expected);
        EXPECT_EQ(expected, assigned.toFloat());
        EXPECT_EQ(expected, constructed.toFloat());
    } else {
        EXPECT_EQ(c.bits, assigned.toUInt32());
        EXPECT_EQ(c.bits, constructed.toUInt32());
    }
}

// Builds both functions from one value. The casts select the overload for ctype; without them a
// value such as -2 for short would arrive as an int and the wrong overload would be tested.
#define SCALAR_CASE(label, ctype, value, type, bits)                                                                   \
    ScalarCase                                                                                                         \
    {                                                                                                                  \
        label, [](KVariant& v) { v = static_cast<ctype>(value); }, [] { return KVariant(static_cast<ctype>(value)); }, \
            type, bits                                                                                                 \
    }

// Signed types end up as type 0 and unsigned ones as type 1, whatever their width. Narrow types
// are widened by their own sign: short -2 becomes 0xFFFFFFFE, while unsigned short 0xFFFF stays
// 0xFFFF. Wider ones lose their upper half: 0x100000005 leaves 5.
INSTANTIATE_TEST_SUITE_P(KVariant, KVariantScalars,
                         ::testing::Values(SCALAR_CASE("Int", int, -7, 0, 0xFFFFFFF9u),
                                           SCALAR_CASE("LongKeepsLow32Bits", long, 0x100000005L, 0, 5u),
                                           SCALAR_CASE("NegativeLong", long, -2L, 0, 0xFFFFFFFEu),
                                           SCALAR_CASE("ShortSignExtended", short, -2, 0, 0xFFFFFFFEu),
                                           SCALAR_CASE("SignedCharSignExtended", signed char, -3, 0, 0xFFFFFFFDu),
                                           SCALAR_CASE("UnsignedInt", unsigned int, 0xFFFFFFFFu, 1, 0xFFFFFFFFu),
                                           SCALAR_CASE("UnsignedLongKeepsLow32Bits", unsigned long, 0x1FFFFFFFEUL, 1,
                                                       0xFFFFFFFEu),
                                           SCALAR_CASE("UnsignedShortZeroExtended", unsigned short, 0xFFFF, 1, 0xFFFFu),
                                           SCALAR_CASE("UnsignedCharZeroExtended", unsigned char, 200, 1, 200u),
                                           SCALAR_CASE("Float", float, -0.25f, 3, 0xBE800000u)),
                         named_cases::ByName());

#undef SCALAR_CASE

TEST(KVariant, DefaultIsInvalid)
{
    KVariant v;
    bool ok = true;
    EXPECT_EQ(5, v.getType());
    EXPECT_FALSE(v.isValid());
    EXPECT_EQ(0, v.toInt32(&ok));
    EXPECT_FALSE(ok);
}

TEST(KVariant, NumericSettersReturnSuccessAndSetTheType)
{
    // One variant goes through all the setters, so each must replace what the one before it left,
    // beginning with a text.
    KVariant v("text", 10);
    EXPECT_EQ(KVARIANT_SUCCESS, v.setInt32(-1));
    EXPECT_EQ(0, v.getType());
    EXPECT_EQ(KVARIANT_SUCCESS, v.setUInt32(7));
    EXPECT_EQ(1, v.getType());
    EXPECT_EQ(KVARIANT_SUCCESS, v.setFloat(0.5f));
    EXPECT_EQ(3, v.getType());
    // Going back to the invalid state returns 0 and gives up the value, here the 0.5f.
    EXPECT_EQ(0u, v.invalid());
    EXPECT_EQ(5, v.getType());
}

TEST(KVariant, DoubleWidensTheSinglePrecisionValue)
{
    const KVariant v(0.1f);
    // The nearest float to 0.1 is about 0.1000000015, and widening keeps that error. Callers
    // cannot expect the double 0.1 back.
    EXPECT_EQ(static_cast<double>(0.1f), v.toDouble());
    EXPECT_NE(0.1, v.toDouble());
    // The type decides how the top bit is read: 0x80000000 stored as signed is -2147483648,
    // whereas an unsigned value with that bit set stays positive.
    EXPECT_EQ(-2147483648.0, KVariant(static_cast<int>(0x80000000u)).toDouble());
    EXPECT_EQ(4294967295.0, KVariant(0xFFFFFFFFu).toDouble());
}

// ---- Texts ----

TEST(KVariantString, StorageHasTheBlockHeaderAndTheTerminatorCounts)
{
    KVariant v;
    ASSERT_EQ(KVARIANT_SUCCESS, v.setString("abc", 100));
    const std::vector<u8> header = headerBefore(v.toString());
    // The first four bytes are the size in big-endian order, three characters plus the terminator,
    // and the other four are zero.
    EXPECT_EQ((std::vector<u8>{0, 0, 0, 4, 0, 0, 0, 0}), header);
    EXPECT_EQ(4u, v.getStringLength());
}

TEST(KVariantString, LongestTextIsKept)
{
    // With its terminator this text takes 1024 bytes, the largest size accepted; in the header
    // that is 00 00 04 00.
    const std::string text(1023, 'x');
    KVariant v;
    EXPECT_EQ(KVARIANT_SUCCESS, v.setString(text.c_str(), 2000));
    EXPECT_EQ(text, v.toString());
    EXPECT_EQ(1024u, v.getStringLength());
    EXPECT_EQ((std::vector<u8>{0, 0, 4, 0, 0, 0, 0, 0}), headerBefore(v.toString()));
}

TEST(KVariantString, TooLongTextBecomesTheErrorText)
{
    const std::string text(1024, 'x');
    // The limits are exactly the text length, one more, and the largest u32, where adding one for
    // a terminator would wrap to 0.
    for (u32 max : {1024u, 1025u, 0xFFFFFFFFu}) {
        KVariant v;
        EXPECT_EQ(KVARIANT_ERROR_ARGUMENT, v.setString(text.c_str(), max)) << max;
        // A refused text does not leave the variant invalid but holding "ERROR:", so only the
        // returned code tells a caller of the failure.
        EXPECT_EQ(KVARIANT_TYPE_STRING, v.getType());
        EXPECT_STREQ("ERROR:", v.toString());
    }
    // Cut to max before the length is judged.
    KVariant v;
    EXPECT_EQ(KVARIANT_SUCCESS, v.setString(text.c_str(), 1023));
    EXPECT_EQ(1024u, v.getStringLength());
}

TEST(KVariantString, CutToMaxCharacters)
{
    KVariant v;
    // The limit counts characters without the terminator, so 3 keeps "abc" and occupies four
    // bytes.
    EXPECT_EQ(KVARIANT_SUCCESS, v.setString("abcdef", 3));
    EXPECT_STREQ("abc", v.toString());
    // A limit of 0 is no error; it replaces the earlier text with an empty one.
    EXPECT_EQ(KVARIANT_SUCCESS, v.setString("abcdef", 0));
    EXPECT_STREQ("", v.toString());
}

TEST(KVariantString, FieldWithoutTerminatorIsReadOnlyUpToMax)
{
    const char field[4] = {'a', 'b', 'c', 'd'}; // no terminator: reading past it is an overrun
    KVariant v;
    // The limit equals the size of the array, so all four characters are taken and the variant
    // adds the terminator itself.
    EXPECT_EQ(KVARIANT_SUCCESS, v.setString(field, sizeof field));
    EXPECT_STREQ("abcd", v.toString());
}

TEST(KVariantString, NullTextStoresTheEmptyText)
{
    // Beginning with an integer shows that a null text still changes the type. Null is accepted
    // here and stored as one terminator byte, unlike a null block, which setBinary refuses.
    KVariant v(7);
    EXPECT_EQ(KVARIANT_SUCCESS, v.setString(nullptr, 10));
    EXPECT_EQ(KVARIANT_TYPE_STRING, v.getType());
    EXPECT_STREQ("", v.toString());
    EXPECT_EQ(1u, v.getStringLength());
    EXPECT_EQ((std::vector<u8>{0, 0, 0, 1, 0, 0, 0, 0}), headerBefore(v.toString()));
}

// ---- Byte blocks ----

TEST(KVariantBinary, StorageHoldsTheBigEndianLengthThenTheBytes)
{
    const u8 bytes[3] = {0xAA, 0xBB, 0xCC};
    KVariant v;
    ASSERT_EQ(KVARIANT_SUCCESS, v.setBinary(bytes, 3));
    const u8* data = v.toBinary();
    // A block's storage begins with its own four-byte length, and toBinary points just past it, so
    // stepping back four bytes reaches the start of the storage.
    const u8* lengthField = data - 4;
    EXPECT_EQ((std::vector<u8>{0, 0, 0, 3, 0xAA, 0xBB, 0xCC}), std::vector<u8>(lengthField, lengthField + 7));
    // The header counts the length field too, 4 + 3 = 7, while getBinaryLength reports only the 3
    // bytes of data.
    EXPECT_EQ((std::vector<u8>{0, 0, 0, 7, 0, 0, 0, 0}), headerBefore(lengthField));
    EXPECT_EQ(3u, v.getBinaryLength());
}

struct BinaryRefusal {
    const char* name;
    bool nullBytes;
    // The large values sit at the edges of adding the four-byte length field. 0xFFFFFFFC + 4 wraps
    // to 0 and is an argument error. 0xFFFFFFFB + 4 is 0xFFFFFFFF, which still fits but leaves no
    // room for the eight-byte header, so it is a memory error. 0xFFFFFC + 4 is 0x1000000, one more
    // than 24 bits can hold.
    u32 length;
    u32 result;
};

class KVariantBinaryRefused : public ::testing::TestWithParam<BinaryRefusal> {};

TEST_P(KVariantBinaryRefused, LeavesTheVariantInvalid)
{
    const BinaryRefusal& c = GetParam();
    // Only this one byte exists, whatever length the case claims, so a block must be refused
    // before its data is touched.
    const u8 byte = 1;
    // The old text is lost even when the new block is refused; callers cannot count on keeping the
    // previous value after an error.
    KVariant v("previous", 20);
    EXPECT_EQ(c.result, v.setBinary(c.nullBytes ? nullptr : &byte, c.length));
    EXPECT_EQ(KVARIANT_TYPE_INVALID, v.getType());
    EXPECT_EQ(nullptr, v.toBinary());
}

// The oversized cases are refused before anything is read or allocated.
INSTANTIATE_TEST_SUITE_P(
    KVariant, KVariantBinaryRefused,
    ::testing::Values(BinaryRefusal{"ZeroLength", false, 0, KVARIANT_ERROR_ARGUMENT},
                      BinaryRefusal{"NullBytes", true, 3, KVARIANT_ERROR_ARGUMENT},
                      BinaryRefusal{"LengthBeyondTheLimit", false, 0xFFFFFFFCu, KVARIANT_ERROR_ARGUMENT},
                      BinaryRefusal{"LargestLengthStillTooBigForAHeader", false, 0xFFFFFFFBu, KVARIANT_ERROR_MEMORY},
                      BinaryRefusal{"CountPastTwentyFourBits", false, 0xFFFFFCu, KVARIANT_ERROR_MEMORY}),
    named_cases::ByName());

// ---- Copies ----

TEST(KVariantCopy, TextsAndBlocksAreDuplicated)
{
    const KVariant text("hello", 100);
    const KVariant block = binaryOf({9, 8, 7, 6});
    // The list holds pointers, so the loop works on the two originals and comparing an address
    // with &text can tell them apart.
    for (const KVariant* source : {&text, &block}) {
        KVariant constructed(*source);
        KVariant assigned(42);
        assigned = *source;
        for (const KVariant* copy : {&constructed, &assigned}) {
            EXPECT_EQ(source->getType(), copy->getType());
            // Equal content together with different addresses, checked next, proves that the data
            // was duplicated and not shared.
            EXPECT_TRUE(*copy == *source);
            // The getter must suit the type: the other one returns null for both variants, and the
            // addresses would then be equal.
            if (source == &text)
                EXPECT_NE(source->toString(), copy->toString());
            else
                EXPECT_NE(source->toBinary(), copy->toBinary());
        }
    }
}

TEST(KVariantCopy, ScalarsAndInvalidCopyTheirType)
{
    for (const KVariant& source : {KVariant(-1), KVariant(5u), KVariant(2.5f), KVariant()}) {
        // The target owns a text, so assigning a scalar or an invalid variant has to replace
        // stored data, not just overwrite a number.
        KVariant assigned("x", 1);
        assigned = source;
        const KVariant constructed(source);
        EXPECT_EQ(source.getType(), assigned.getType());
        EXPECT_EQ(source.getType(), constructed.getType());
        EXPECT_EQ(source.toUInt32(), assigned.toUInt32());
        EXPECT_EQ(source.toFloat(), constructed.toFloat());
    }
}

TEST(KVariantCopy, SelfAssignmentKeepsTheValue)
{
    KVariant v("keep me", 100);
    KVariant& alias = v;
    // An assignment that released its old text before copying would read freed memory here,
    // because source and target are the same object.
    v = alias;
    EXPECT_STREQ("keep me", v.toString());
}

// ---- Comparison ----

struct EqualityCase {
    const char* name;
    std::function<KVariant()> left;
    std::function<KVariant()> right;
    bool equal;
};

class KVariantEquality : public ::testing::TestWithParam<EqualityCase> {};

TEST_P(KVariantEquality, FollowsTheLeftHandType)
{
    const EqualityCase& c = GetParam();
    const KVariant left = c.left();
    const KVariant right = c.right();
    // The method and both operators must agree, and != must be the exact opposite of ==, also for
    // two invalid variants, where == is false and != is true.
    EXPECT_EQ(c.equal, left.equal(right));
    EXPECT_EQ(c.equal, left == right);
    EXPECT_EQ(!c.equal, left != right);
}

EqualityCase eq(const char* name, std::function<KVariant()> l, std::function<KVariant()> r, bool equal)
{
    // The functions arrive by value and are moved into the case, which saves a second copy of
    // each.
    return EqualityCase{name, std::move(l), std::move(r), equal};
}

// The left operand picks the rule, so equality is not symmetric: float 2.0 equals unsigned 2, but
// integer 2 does not equal float 2.0. Integers compare by their 32 bits, which makes -1 equal to
// 0xFFFFFFFF. A float on the left converts the integer by its own type, so 0xFFFFFFFF becomes
// 4294967296.0f and not -1.
INSTANTIATE_TEST_SUITE_P(
    KVariant, KVariantEquality,
    ::testing::Values(
        eq(
            "Int32MinusOneEqualsUInt32AllOnes", [] { return KVariant(-1); }, [] { return KVariant(0xFFFFFFFFu); },
            true),
        eq(
            "UInt32AllOnesEqualsInt32MinusOne", [] { return KVariant(0xFFFFFFFFu); }, [] { return KVariant(-1); },
            true),
        eq(
            "Int32Differs", [] { return KVariant(1); }, [] { return KVariant(2); }, false),
        eq(
            "Int32NeverEqualsFloat", [] { return KVariant(2); }, [] { return KVariant(2.0f); }, false),
        eq(
            "FloatEqualsUInt32", [] { return KVariant(2.0f); }, [] { return KVariant(2u); }, true),
        eq(
            "FloatEqualsNegativeInt32", [] { return KVariant(-3.0f); }, [] { return KVariant(-3); }, true),
        eq(
            "FloatAgainstUInt32ConvertedUnsigned", [] { return KVariant(4294967296.0f); },
            [] { return KVariant(0xFFFFFFFFu); }, true),
        eq(
            "FloatEqualsFloat", [] { return KVariant(0.5f); }, [] { return KVariant(0.5f); }, true),
        eq(
            "FloatNeverEqualsText", [] { return KVariant(0.0f); }, [] { return KVariant("0", 5); }, false),
        eq(
            "FloatNeverEqualsInvalid", [] { return KVariant(0.0f); }, [] { return KVariant(); }, false),
        eq(
            "IntegerNeverEqualsInvalid", [] { return KVariant(0); }, [] { return KVariant(); }, false),
        eq(
            "InvalidNeverEqualsInvalid", [] { return KVariant(); }, [] { return KVariant(); }, false),
        eq(
            "SameText", [] { return KVariant("abc", 10); }, [] { return KVariant("abc", 10); }, true),
        eq(
            "EmptyTexts", [] { return KVariant("", 10); },
            [] { return KVariant(static_cast<const char*>(nullptr), 10); }, true),
        eq(
            "OtherText", [] { return KVariant("abc", 10); }, [] { return KVariant("abd", 10); }, false),
        eq(
            "PrefixText", [] { return KVariant("abc", 10); }, [] { return KVariant("ab", 10); }, false),
        eq(
            "TextNeverEqualsBlock", [] { return KVariant("ab", 10); },
            [] {
                // These are the very bytes of the text "ab" with its terminator, so only the type
                // can make the two differ.
                return binaryOf({'a', 'b', 0});
            },
            false),
        eq(
            "SameBlock",
            [] {
                return binaryOf({1, 2, 3});
            },
            [] {
                return binaryOf({1, 2, 3});
            },
            true),
        eq(
            "LongerBlock",
            [] {
                return binaryOf({1, 2, 3});
            },
            [] {
                // The first three bytes match, so the lengths must be compared as well as the
                // common part.
                return binaryOf({1, 2, 3, 0});
            },
            false),
        eq(
            "OtherBlock",
            [] {
                return binaryOf({1, 2, 3});
            },
            [] {
                // Same length and a difference in the last byte, so the comparison has to run to
                // the end.
                return binaryOf({1, 2, 4});
            },
            false),
        eq(
            "BlockNeverEqualsInteger", [] { return binaryOf({1}); }, [] { return KVariant(1); }, false)),
    named_cases::ByName());

// ---- Number texts ----

struct ParseCase {
    const char* name;
    const char* text;
    // Limits how much of text is read, terminator included: "123" with 2 yields the number 12 and
    // the result 1, not 0.
    size_t max;
    u32 result;
    int type;
    u32 bits;
    CATEGORY_KLIB_TYPE category;
};

class KVariantFromText : public ::testing::TestWithParam<ParseCase> {};

TEST_P(KVariantFromText, StoresTheParsedNumberByCategory)
{
    const ParseCase& c = GetParam();
    KVariant v("untouched", 20);
    // A value that no row expects, so any write to the category on failure shows up.
    CATEGORY_KLIB_TYPE category = static_cast<CATEGORY_KLIB_TYPE>(77);
    EXPECT_EQ(c.result, klib_str2KVariant(&v, &category, c.text, c.max));
    // A failed parse must leave both outputs as they were, in contrast to setBinary, which drops
    // the old value. The type, bits and category in such rows mean nothing, hence the early
    // return.
    if (klib_failed(c.result)) {
        EXPECT_STREQ("untouched", v.toString());
        EXPECT_EQ(77u, static_cast<u32>(category));
        return;
    }
    EXPECT_EQ(c.category, category);
    EXPECT_EQ(c.type, v.getType());
    if (c.type == KVARIANT_TYPE_FLOAT) {
        float expected;
        std::memcpy(&expected, &c.bits, sizeof expected);
        EXPECT_EQ(expected, v.toFloat());
    } else {
        EXPECT_EQ(c.bits, v.toUInt32());
    }
}

// The form of the text selects the type: a point or an exponent gives a float, a minus sign a
// signed integer, anything else here an unsigned one. "2.5e2" is 250, or 0x437A0000 as a float.
// "08" is refused because the leading 0 makes it octal and 8 is no octal digit.
INSTANTIATE_TEST_SUITE_P(
    KVariant, KVariantFromText,
    ::testing::Values(ParseCase{"Fraction", "1.5", 10, 0, 3, 0x3FC00000u, CATEGORY_KLIB_FLOAT},
                      ParseCase{"Negative", "-7", 10, 0, 0, 0xFFFFFFF9u, CATEGORY_KLIB_SIGNED},
                      ParseCase{"HexWithSuffix", "0x10UL", 10, 0, 1, 16u, CATEGORY_KLIB_UNSIGNED},
                      ParseCase{"Exponent", "2.5e2", 10, 0, 3, 0x437A0000u, CATEGORY_KLIB_FLOAT},
                      ParseCase{"NoTerminatorWithinMax", "123", 2, 1, 1, 12u, CATEGORY_KLIB_UNSIGNED},
                      ParseCase{"BadOctal", "08", 10, KLIB_E_OVERFLOW, 0, 0, CATEGORY_KLIB_UNSIGNED},
                      ParseCase{"TwoSigns", "+-1", 10, KLIB_E_OVERFLOW, 0, 0, CATEGORY_KLIB_UNSIGNED},
                      ParseCase{"NullText", nullptr, 10, KLIB_E_ARGUMENT, 0, 0, CATEGORY_KLIB_UNSIGNED}),
    named_cases::ByName());

TEST(KVariantFromText, NullOutputsAreRefused)
{
    KVariant v;
    CATEGORY_KLIB_TYPE category = CATEGORY_KLIB_UNSIGNED;
    // The text is valid and each call has just one null output, so the null alone causes the
    // refusal.
    EXPECT_EQ(KLIB_E_ARGUMENT, klib_str2KVariant(nullptr, &category, "1", 2));
    EXPECT_EQ(KLIB_E_ARGUMENT, klib_str2KVariant(&v, nullptr, "1", 2));
    // The second call had a usable variant and a good number, yet nothing may be stored once the
    // other output is refused.
    EXPECT_FALSE(v.isValid());
}
} // namespace
