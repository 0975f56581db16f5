/*
 * Checks arrays of equally sized elements, stored either in a zeroed block of their own or in
 * memory lent by the caller. Tables of cases settle which shapes are accepted and then send values
 * through setValue and getValue, comparing the raw bytes in between with what comes back. Lent
 * buffers are mostly prefilled with a marker, so padding and stray writes show up. Number elements
 * truncate or ignore what does not fit and still report success, while text and binary elements
 * refuse other kinds. An array with a refused shape turns down reads and writes alike.
 */
#include "KLIB/kvariantarray.h"

#include "NamedCases.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace {
NAMED_CASE_PRINTER

// ---- Which (type, element size, length) triples make an array ----

struct ShapeCase {
    const char* name;
    // A plain int, so that the table can also pass values outside the known types, such as 5 and
    // -1.
    int type;
    u32 size;
    u32 length;
    bool ownedValid;    // an owning array also needs size x length <= 0xFFFFFF
    bool borrowedValid; // an array over caller memory
};

class KVariantArrayShape : public ::testing::TestWithParam<ShapeCase> {};

// A refused array reports the invalid type with size and length 0, not the numbers it was asked
// for, so callers can rely on any of the three getters.
void expectShape(const KVariantArray& array, bool valid, const ShapeCase& c)
{
    if (valid) {
        EXPECT_EQ(c.type, array.getType());
        EXPECT_EQ(c.size, array.getSize());
        EXPECT_EQ(c.length, array.getLength());
    } else {
        EXPECT_EQ(KVARIANT_TYPE_INVALID, array.getType());
        EXPECT_EQ(0u, array.getSize());
        EXPECT_EQ(0u, array.getLength());
    }
}

TEST_P(KVariantArrayShape, OwnedAndBorrowed)
{
    const ShapeCase& c = GetParam();
    const KVariantArray owned(c.type, c.size, c.length);
    expectShape(owned, c.ownedValid, c);

    u8 memory[16] = {}; // borrowed storage is never touched by construction
    // Many rows describe more than these 16 bytes. 1024 strings of 1024 bytes would need 1048576,
    // which works here because nothing is read or written through the array.
    const KVariantArray borrowed(memory, c.type, c.size, c.length);
    expectShape(borrowed, c.borrowedValid, c);
}

// Types 0 and 1 take widths 1, 2 and 4, type 3 takes width 4, type 2 goes up to 1024, and lengths
// run from 1 to 1024. 0x10000 x 256 is 0x1000000, one more than an owning array may hold, so that
// row is valid over borrowed memory alone. The largest binary element is 0xFFFFFFFB: adding 4
// gives 0xFFFFFFFF, which still fits in 32 bits, whereas 0xFFFFFFFC + 4 would wrap to 0.
INSTANTIATE_TEST_SUITE_P(
    KVariantArray, KVariantArrayShape,
    ::testing::Values(ShapeCase{"Int32Width1", 0, 1, 1, true, true}, ShapeCase{"Int32Width2", 0, 2, 7, true, true},
                      ShapeCase{"Int32Width4MaxLength", 0, 4, 1024, true, true},
                      ShapeCase{"Int32Width3", 0, 3, 10, false, false},
                      ShapeCase{"UInt32Width8", 1, 8, 1, false, false}, ShapeCase{"UInt32Width2", 1, 2, 1, true, true},
                      ShapeCase{"Float", 3, 4, 2, true, true}, ShapeCase{"FloatWidth2", 3, 2, 1, false, false},
                      ShapeCase{"FloatLength0", 3, 4, 0, false, false},
                      ShapeCase{"Length1025", 0, 4, 1025, false, false},
                      ShapeCase{"LongestStringsMaxLength", 2, 1024, 1024, true, true},
                      ShapeCase{"String1025", 2, 1025, 1, false, false},
                      ShapeCase{"StringWidth0", 2, 0, 1, false, false}, ShapeCase{"Binary", 4, 4096, 16, true, true},
                      ShapeCase{"BinaryPastTwentyFourBits", 4, 0x10000, 256, false, true},
                      ShapeCase{"BinaryLargestElementBorrowed", 4, 0xFFFFFFFBu, 1, false, true},
                      ShapeCase{"BinaryElementTooLarge", 4, 0xFFFFFFFCu, 1, false, false},
                      ShapeCase{"BinaryWidth0", 4, 0, 1, false, false}, ShapeCase{"InvalidType", 5, 4, 1, false, false},
                      ShapeCase{"NegativeType", -1, 4, 1, false, false}),
    named_cases::ByName());

TEST(KVariantArray, NullBorrowedMemoryIsInvalid)
{
    // The shape is valid, so the null pointer alone causes the refusal.
    const KVariantArray array(nullptr, KVARIANT_TYPE_INT32, 4, 1);
    EXPECT_EQ(KVARIANT_TYPE_INVALID, array.getType());
}

TEST(KVariantArray, ChecksAnswerWithVariantCodes)
{
    const KVariantArray array(KVARIANT_TYPE_INT32, 4, 1);
    // The checks judge their arguments and not the array they are called on: this one holds signed
    // 4-byte elements, yet unsigned elements of 2 bytes pass.
    EXPECT_EQ(KVARIANT_SUCCESS, array.chkVariantType(KVARIANT_TYPE_UINT32, 2));
    EXPECT_EQ(KVARIANT_ERROR_ARGUMENT, array.chkVariantType(KVARIANT_TYPE_FLOAT, 8));
    // Both ends of the range are tried: 0 and 1025 fail, 1 and 1024 pass.
    EXPECT_EQ(KVARIANT_ERROR_ARGUMENT, array.chkVariantLength(0));
    EXPECT_EQ(KVARIANT_SUCCESS, array.chkVariantLength(1));
    EXPECT_EQ(KVARIANT_SUCCESS, array.chkVariantLength(1024));
    EXPECT_EQ(KVARIANT_ERROR_ARGUMENT, array.chkVariantLength(1025));
}

TEST(KVariantArray, OwnedStorageStartsZeroed)
{
    KVariantArray array(KVARIANT_TYPE_UINT32, 4, 1024);
    // Starts as a signed 5, so reading an element has to change both the value and the type.
    KVariant value(5);
    for (u32 i = 0; i < 1024; ++i) {
        // ASSERT ends the loop at the first bad element, where EXPECT could report the same fault
        // 1024 times.
        ASSERT_EQ(KVARIANT_SUCCESS, array.getValue(&value, i));
        ASSERT_EQ(0u, value.toUInt32());
        ASSERT_EQ(KVARIANT_TYPE_UINT32, value.getType());
    }
}

// ---- Numbers through every element width ----

struct NumberCase {
    const char* name;
    int elementType;
    u32 size;
    // A function and not a variant, so the value is built while the test runs and not while the
    // table is put together.
    std::function<KVariant()> value;
    u32 storedBits; // the element read back at its width, host order
    // Follows the element type, not the type written: an unsigned value stored in a signed element
    // reads back as signed.
    int readType;
    // The full 32-bit pattern after widening, or the bits of the float when readType is the float
    // type.
    u32 readBits;
};

class KVariantArrayNumbers : public ::testing::TestWithParam<NumberCase> {};

// Copies through memcpy because an element need not be aligned for its type. Sizes other than 1
// and 2 are taken as 4, so callers must pass a width that number elements accept.
u32 elementBits(const u8* element, u32 size)
{
    if (size == 1)
        return element[0];
    if (size == 2) {
        u16 half;
        std::memcpy(&half, element, 2);
        return half;
    }
    u32 word;
    std::memcpy(&word, element, 4);
    return word;
}

TEST_P(KVariantArrayNumbers, StoredAtTheWidthAndReadBackExtended)
{
    const NumberCase& c = GetParam();
    // Holds three elements of the widest size plus 4 spare bytes. The 0xEE fill makes a write
    // outside element 1 visible.
    alignas(4) u8 memory[3 * 4 + 4];
    std::memset(memory, 0xEE, sizeof memory);
    KVariantArray array(memory, c.elementType, c.size, 3);
    ASSERT_EQ(c.elementType, array.getType());

    EXPECT_EQ(KVARIANT_SUCCESS, array.setValue(1, c.value()));
    // Element 1 begins one element width into the buffer, so at width 2 this reads bytes 2 and 3.
    EXPECT_EQ(c.storedBits, elementBits(memory + c.size, c.size));
    EXPECT_EQ(0xEEu, memory[0]); // neighbours untouched
    // The first byte of element 2, which a write wider than the element would hit.
    EXPECT_EQ(0xEEu, memory[2 * c.size]);

    // Begins as a text, so getValue has to replace a value of another type that owns storage.
    KVariant read("previous", 10);
    EXPECT_EQ(KVARIANT_SUCCESS, array.getValue(&read, 1));
    EXPECT_EQ(c.readType, read.getType());
    // Floats are compared by their bits, which demands an exact round trip. Calling toUInt32 would
    // compare a converted number instead.
    if (c.readType == KVARIANT_TYPE_FLOAT) {
        const float value = read.toFloat();
        u32 bits;
        std::memcpy(&bits, &value, 4);
        EXPECT_EQ(c.readBits, bits);
    } else {
        EXPECT_EQ(c.readBits, read.toUInt32());
    }

    // The same through an owning array.
    KVariantArray owned(c.elementType, c.size, 3);
    // Index 2 is the last element of three, the upper edge of what setValue accepts.
    EXPECT_EQ(KVARIANT_SUCCESS, owned.setValue(2, c.value()));
    KVariant again;
    EXPECT_EQ(KVARIANT_SUCCESS, owned.getValue(&again, 2));
    // Compares with the value read from borrowed memory, so both kinds of storage must convert
    // alike.
    EXPECT_TRUE(read == again);
}

NumberCase num(const char* name, int elementType, u32 size, std::function<KVariant()> value, u32 stored, int readType,
               u32 readBits)
{
    return NumberCase{name, elementType, size, std::move(value), stored, readType, readBits};
}

// 200 is 0xC8 in one byte. Its top bit is set, so a signed element widens to 0xFFFFFFC8, which is
// -56, while an unsigned one gives 200 again. 0x12345 in two bytes keeps 0x2345, whose top bit is
// clear, so even the signed element reads back positive. -2 is stored as 0xFFFE and returns as
// 0xFFFFFFFE. Values too wide for the element lose their high bits without an error.
INSTANTIATE_TEST_SUITE_P(
    KVariantArray, KVariantArrayNumbers,
    ::testing::Values(num(
                          "Int32Width1SignExtends", 0, 1, [] { return KVariant(200); }, 0xC8, 0, 0xFFFFFFC8u),
                      num(
                          "UInt32Width1ZeroExtends", 1, 1, [] { return KVariant(200u); }, 0xC8, 1, 200u),
                      num(
                          "Int32Width2TakesUInt32", 0, 2, [] { return KVariant(0x12345u); }, 0x2345, 0, 0x2345u),
                      num(
                          "Int32Width2Negative", 0, 2, [] { return KVariant(-2); }, 0xFFFE, 0, 0xFFFFFFFEu),
                      num(
                          "UInt32Width2", 1, 2, [] { return KVariant(0xFFFEu); }, 0xFFFE, 1, 0xFFFEu),
                      num(
                          "UInt32Width2Truncates", 1, 2, [] { return KVariant(0x1FFFFu); }, 0xFFFF, 1, 0xFFFFu),
                      num(
                          "Int32Width4TakesUInt32", 0, 4, [] { return KVariant(0xFFFFFFFFu); }, 0xFFFFFFFFu, 0,
                          0xFFFFFFFFu),
                      num(
                          "UInt32Width4", 1, 4, [] { return KVariant(0x89ABCDEFu); }, 0x89ABCDEFu, 1, 0x89ABCDEFu),
                      num(
                          "Float", 3, 4, [] { return KVariant(-0.25f); }, 0xBE800000u, 3, 0xBE800000u)),
    named_cases::ByName());

// Numbers of a type the elements do not take are ignored, yet the write reports success.
struct IgnoredCase {
    const char* name;
    int elementType;
    std::function<KVariant()> value;
};

class KVariantArrayIgnored : public ::testing::TestWithParam<IgnoredCase> {};

TEST_P(KVariantArrayIgnored, ElementUnchanged)
{
    const IgnoredCase& c = GetParam();
    // Four different bytes, so even a partial write or a zero fill would be noticed.
    alignas(4) u8 memory[4] = {1, 2, 3, 4};
    KVariantArray array(memory, c.elementType, 4, 1);
    EXPECT_EQ(KVARIANT_SUCCESS, array.setValue(0, c.value()));
    EXPECT_EQ((std::vector<u8>{1, 2, 3, 4}), std::vector<u8>(memory, memory + 4));
}

// Unsigned into signed is not listed because signed elements do take unsigned values, as
// Int32Width2TakesUInt32 shows. The text "7" is not parsed into a number.
INSTANTIATE_TEST_SUITE_P(KVariantArray, KVariantArrayIgnored,
                         ::testing::Values(IgnoredCase{"Int32IntoUInt32", 1, [] { return KVariant(7); }},
                                           IgnoredCase{"Int32IntoFloat", 3, [] { return KVariant(7); }},
                                           IgnoredCase{"UInt32IntoFloat", 3, [] { return KVariant(7u); }},
                                           IgnoredCase{"FloatIntoInt32", 0, [] { return KVariant(7.0f); }},
                                           IgnoredCase{"FloatIntoUInt32", 1, [] { return KVariant(7.0f); }},
                                           IgnoredCase{"TextIntoInt32", 0, [] { return KVariant("7", 2); }},
                                           IgnoredCase{"InvalidIntoInt32", 0, [] { return KVariant(); }}),
                         named_cases::ByName());

// ---- Texts and byte blocks ----

TEST(KVariantArrayString, TextIsCutToTheElementWithoutTerminator)
{
    char memory[8];
    // Filled with a letter and not with zeros, so that the zero padding checked below must come
    // from setValue.
    std::memset(memory, 'z', sizeof memory);
    KVariantArray array(memory, KVARIANT_TYPE_STRING, 4, 2);

    // Four of the six characters fill the element and leave no room for a terminator. Whoever
    // reads the raw memory has to stop at the element size.
    EXPECT_EQ(KVARIANT_SUCCESS, array.setValue(1, KVariant("abcdef", 100)));
    EXPECT_EQ(0, std::memcmp(memory + 4, "abcd", 4));
    EXPECT_EQ(0, std::memcmp(memory, "zzzz", 4));
    KVariant read;
    EXPECT_EQ(KVARIANT_SUCCESS, array.getValue(&read, 1)); // the last element: nothing past it is read
    EXPECT_STREQ("abcd", read.toString());

    EXPECT_EQ(KVARIANT_SUCCESS, array.setValue(1, KVariant("ab", 100)));
    // The rest of the element is zeroed. Without that, the "cd" of the previous text would remain
    // and the read would give "abcd" again.
    EXPECT_EQ(0, std::memcmp(memory + 4, "ab\0\0", 4));
    EXPECT_EQ(KVARIANT_SUCCESS, array.getValue(&read, 1));
    EXPECT_STREQ("ab", read.toString());
}

TEST(KVariantArrayString, OnlyTextsAreAccepted)
{
    KVariantArray array(KVARIANT_TYPE_STRING, 4, 1);
    EXPECT_EQ(KVARIANT_ERROR_ARGUMENT, array.setValue(0, KVariant(1.0f)));
    EXPECT_EQ(KVARIANT_ERROR_ARGUMENT, array.setValue(0, KVariant(1)));
    // These bytes are letters, but the type of the variant decides, not its content.
    const u8 bytes[2] = {'a', 'b'};
    EXPECT_EQ(KVARIANT_ERROR_ARGUMENT, array.setValue(0, KVariant(bytes, 2)));
}

TEST(KVariantArrayBinary, BlockIsZeroPaddedOrCut)
{
    u8 memory[8];
    std::memset(memory, 0xEE, sizeof memory);
    KVariantArray array(memory, KVARIANT_TYPE_BINARY, 4, 2);

    const u8 two[2] = {1, 2};
    EXPECT_EQ(KVARIANT_SUCCESS, array.setValue(0, KVariant(two, 2)));
    // Two bytes are padded with two zeros, and the next element keeps its marker.
    EXPECT_EQ((std::vector<u8>{1, 2, 0, 0, 0xEE, 0xEE, 0xEE, 0xEE}), std::vector<u8>(memory, memory + 8));

    const u8 six[6] = {1, 2, 3, 4, 5, 6};
    // Element 1 ends with the buffer, so copying all six bytes would write two past it.
    EXPECT_EQ(KVARIANT_SUCCESS, array.setValue(1, KVariant(six, 6)));
    EXPECT_EQ((std::vector<u8>{1, 2, 3, 4}), std::vector<u8>(memory + 4, memory + 8));

    KVariant read;
    EXPECT_EQ(KVARIANT_SUCCESS, array.getValue(&read, 0));
    EXPECT_EQ(KVARIANT_TYPE_BINARY, read.getType());
    // The array does not remember that 2 bytes were written. ASSERT guards the next line, which
    // reads 4 bytes from the result.
    ASSERT_EQ(4u, read.getBinaryLength()); // the whole element comes back
    EXPECT_EQ((std::vector<u8>{1, 2, 0, 0}), std::vector<u8>(read.toBinary(), read.toBinary() + 4));

    EXPECT_EQ(KVARIANT_ERROR_ARGUMENT, array.setValue(0, KVariant("ab", 3)));
    EXPECT_EQ(KVARIANT_ERROR_ARGUMENT, array.setValue(0, KVariant(1u)));
}

// ---- Refusals ----

TEST(KVariantArray, IndexPastTheEndAndNullOutputAreRefused)
{
    KVariantArray array(KVARIANT_TYPE_INT32, 4, 2);
    KVariant value(3);
    // Valid indexes are 0 and 1, so 2 is the first one past the end.
    EXPECT_EQ(KVARIANT_ERROR_ARGUMENT, array.setValue(2, value));
    EXPECT_EQ(KVARIANT_ERROR_ARGUMENT, array.getValue(&value, 2));
    EXPECT_EQ(KVARIANT_ERROR_ARGUMENT, array.getValue(nullptr, 0));
    // A refused read leaves the output variant as it was.
    EXPECT_EQ(3, value.toInt32());
}

TEST(KVariantArray, InvalidArrayRefusesEverything)
{
    // Width 3 is not accepted for this type, so the array is invalid from the start and even index
    // 0 is refused.
    KVariantArray array(KVARIANT_TYPE_INT32, 3, 2);
    KVariant value(3);
    EXPECT_EQ(KVARIANT_ERROR_ARGUMENT, array.setValue(0, value));
    EXPECT_EQ(KVARIANT_ERROR_ARGUMENT, array.getValue(&value, 0));
    EXPECT_EQ(3, value.toInt32());
}

TEST(KVariantArray, BorrowedMemoryOutlivesTheArray)
{
    alignas(4) u8 memory[4] = {};
    {
        // The array ends with this inner block, and the value it wrote must still be in the
        // caller's buffer afterwards.
        KVariantArray array(memory, KVARIANT_TYPE_UINT32, 4, 1);
        EXPECT_EQ(KVARIANT_SUCCESS, array.setValue(0, KVariant(0x01020304u)));
    }
    u32 word;
    // Read back in host order, so the check holds on either byte order.
    std::memcpy(&word, memory, 4);
    EXPECT_EQ(0x01020304u, word);
}
} // namespace
