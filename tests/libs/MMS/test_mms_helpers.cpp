// Address text, bit arrays, odometer stepping, the string pool and the digest text.
#include <cmath>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "MMS/mms_CommonFunction.h"
#include "MMS/mms_StringConverter.h"
#include "MMS/mms_StringMemoryFactory.h"
#include "MMS/mms_Wrappers.h"
#include "RowNames.h"

using namespace MMS;

namespace {

// A null expected field demands both a null pointer and a length of 0 from the split, so "no rest"
// is not the same row as an empty rest.
struct RootSplit {
    const char* text;
    const char* root; // null: no root
    const char* rest; // null: no rest
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// RootSplit; without it a failing row prints as raw pointer bytes.
void PrintTo(const RootSplit& row, std::ostream* out)
{
    *out << testsupport::rowText(row.text);
}

class RootNameSplit : public ::testing::TestWithParam<RootSplit> {};

TEST_P(RootNameSplit, SplitsRootAndRest)
{
    const RootSplit& c = GetParam();
    const char* root = nullptr;
    const char* rest = nullptr;
    // Starting at 99 proves that the call itself writes 0 for a missing part.
    u32 rootLen = 99, restLen = 99;
    ASSERT_EQ(StringConverter::getRootName(&root, &rootLen, &rest, &restLen, c.text, 255), 0u);
    if (c.root == nullptr) {
        EXPECT_EQ(root, nullptr);
        EXPECT_EQ(rootLen, 0u);
    } else {
        ASSERT_NE(root, nullptr);
        EXPECT_EQ(std::string(root, rootLen), c.root);
    }
    if (c.rest == nullptr) {
        EXPECT_EQ(rest, nullptr);
        EXPECT_EQ(restLen, 0u);
    } else {
        ASSERT_NE(rest, nullptr);
        // restLen is used as an upper bound here: the text ends at a terminator or at restLen,
        // whichever comes first.
        EXPECT_EQ(std::string(rest, strnlen(rest, restLen)), c.rest);
    }
}

// Runs of separators count as one, text without a leading separator has no root and is all rest,
// and a trailing separator leaves no rest.
INSTANTIATE_TEST_SUITE_P(Texts, RootNameSplit,
                         ::testing::Values(RootSplit{"/Backup/InCh/HAGain", "Backup", "InCh/HAGain"},
                                           RootSplit{"//Backup//InCh", "Backup", "InCh"},
                                           RootSplit{"InCh/HAGain", nullptr, "InCh/HAGain"},
                                           RootSplit{"/Backup", "Backup", nullptr},
                                           RootSplit{"/Backup/", "Backup", nullptr}, RootSplit{"", nullptr, nullptr}));

TEST(StringConverter, NodeNameLengths)
{
    // Room for 23 characters and the terminator; a longer name is refused, not cut short.
    char dst[24];
    EXPECT_EQ(StringConverter::nodeNameCopy(dst, "abcdefghijklmnopqrstuvw"), 0u); // 23
    EXPECT_STREQ(dst, "abcdefghijklmnopqrstuvw");
    EXPECT_EQ(StringConverter::nodeNameCopy(dst, "abcdefghijklmnopqrstuvwx"), MMS_ERR_ARGUMENT); // 24
    EXPECT_EQ(StringConverter::nodeNameCopy(dst, ""), MMS_ERR_ARGUMENT);
    EXPECT_EQ(StringConverter::nodeNameCopy(nullptr, "a"), MMS_ERR_ARGUMENT);
}

TEST(StringConverter, AppendKeepsRoomForTerminator)
{
    char buf[8] = {};
    // The last argument 1 asks for a leading separator even though the buffer is empty.
    EXPECT_EQ(StringConverter::appendStringAddress(buf, sizeof(buf), "InCh", 1), 0u);
    EXPECT_STREQ(buf, "/InCh");
    // "/InCh/HA" would fill all 8 bytes and leave no room for the terminator.
    EXPECT_EQ(StringConverter::appendStringAddress(buf, sizeof(buf), "HA", 0), MMS_ERR_ARGUMENT);
    // A refused append must leave the earlier text as it was.
    EXPECT_STREQ(buf, "/InCh");
    // "/InCh/H" is 7 characters, so with its terminator it fills the 8 bytes exactly.
    EXPECT_EQ(StringConverter::appendStringAddress(buf, sizeof(buf), "H", 0), 0u);
    EXPECT_STREQ(buf, "/InCh/H");
    char empty[8] = {};
    // With 0 a separator goes in only between names, so an empty buffer gets none.
    EXPECT_EQ(StringConverter::appendStringAddress(empty, sizeof(empty), "Gain", 0), 0u);
    EXPECT_STREQ(empty, "Gain");
}

TEST(StringConverter, AddressSizeMatchesAppend)
{
    // The size adds up over the calls and must start at 0: "/Backup" 7, "/InCh" 5 and "/HAGain" 7
    // make 19, terminator not counted.
    u32 size = 0;
    EXPECT_EQ(StringConverter::getAddressSize(&size, "Backup", 1), MMS_OK);
    EXPECT_EQ(StringConverter::getAddressSize(&size, "InCh", 0), MMS_OK);
    EXPECT_EQ(StringConverter::getAddressSize(&size, "HAGain", 0), MMS_OK);
    EXPECT_EQ(size, std::strlen("/Backup/InCh/HAGain"));
    size = 0;
    EXPECT_EQ(StringConverter::getAddressSize(&size, "InCh", 0), MMS_OK);
    EXPECT_EQ(size, 4u);
}

TEST(StringConverter, FirstNameAndSeparators)
{
    u32 name = 0, consumed = 0;
    // consumed covers the name and the separators behind it, 4 + 2 here, so it is the offset of
    // the next name.
    EXPECT_EQ(StringConverter::getAddressFirstNameSize(&name, &consumed, "InCh//HAGain", 12), 0u);
    EXPECT_EQ(name, 4u);
    EXPECT_EQ(consumed, 6u);
    EXPECT_EQ(StringConverter::getAddressFirstNameSize(&name, &consumed, "InCh", 4), 0u);
    EXPECT_EQ(name, 4u);
    EXPECT_EQ(consumed, 4u);
    EXPECT_EQ(StringConverter::getAddressFirstNameSize(&name, &consumed, "InCh", 0), MMS_ERR_ARGUMENT);
    u32 count = 0;
    EXPECT_EQ(StringConverter::separatorCounter(&count, 5, "//ab"), MMS_OK);
    EXPECT_EQ(count, 2u);
    // No other character follows within the limit, so the length of 3 ends the count.
    EXPECT_EQ(StringConverter::separatorCounter(&count, 3, "///"), MMS_OK);
    EXPECT_EQ(count, 3u);
}

TEST(CommonFunction, DirtyBitSetAndClearReports)
{
    u8 bits[2] = {};
    EXPECT_EQ(CommonFunction::dirtyFlagController(bits, 3, 1), MMS_CHANGED);
    // Bit 3 counted from the top of the byte is 0x80 >> 3.
    EXPECT_EQ(bits[0], 0x10);                                                // most significant bit first
    EXPECT_EQ(CommonFunction::dirtyFlagController(bits, 3, 1), MMS_CHANGED); // already set: still 0x100
    EXPECT_EQ(CommonFunction::dirtyFlagController(bits, 3, 0), MMS_CHANGED);
    // Only clearing tells whether the bit really changed; setting reports a change either way.
    EXPECT_EQ(CommonFunction::dirtyFlagController(bits, 3, 0), 0u); // clearing a clear bit
    EXPECT_EQ(CommonFunction::dirtyFlagController(nullptr, 3, 1), 0u);
}

TEST(CommonFunction, RangeMasks)
{
    u8 bits[4] = {};
    // Start 5 and count 16 cover bits 5 to 20: the low three bits of byte 0, all of byte 1 and the
    // top five of byte 2.
    EXPECT_EQ(CommonFunction::dirtyFlagRengeController(bits, 5, 16, 1), MMS_CHANGED);
    EXPECT_EQ(bits[0], 0x07);
    EXPECT_EQ(bits[1], 0xFF);
    EXPECT_EQ(bits[2], 0xF8);
    EXPECT_EQ(bits[3], 0x00);
    // Bits 21 to 31 lie just past the range, and bit 20 below is its last one.
    EXPECT_EQ(CommonFunction::isAnyDirty(bits, 21, 11), 0u);
    EXPECT_EQ(CommonFunction::isAnyDirty(bits, 20, 1), 1u);
    CommonFunction::dirtyFlagRengeController(bits, 2, 3, 1); // inside one byte
    // Bits 2 to 4 are 0x38; joined with the 0x07 already there they give 0x3F, so neighbours in
    // the byte survive.
    EXPECT_EQ(bits[0], 0x3F);
    CommonFunction::dirtyFlagRengeController(bits, 0, 32, 0);
    EXPECT_EQ(bits[0] | bits[1] | bits[2] | bits[3], 0);
}

TEST(CommonFunction, Odometer)
{
    u32 v[2] = {1, 3};
    const u32 lo[2] = {0, 0};
    const u32 hi[2] = {1, 3};
    // Both digits stand at their upper bound, so the step wraps to the lower bounds and the
    // nonzero result marks the end of the walk.
    EXPECT_EQ(CommonFunction::incrementVector(v, lo, hi, 2), 8u);
    EXPECT_EQ(v[0], 0u);
    EXPECT_EQ(v[1], 0u);
    u32 w[2] = {0, 3};
    // The last digit runs fastest: 3 wraps to 0 and carries into the first.
    EXPECT_EQ(CommonFunction::incrementVector(w, lo, hi, 2), 0u);
    EXPECT_EQ(w[0], 1u);
    EXPECT_EQ(w[1], 0u);
    u32 digit = 5;
    EXPECT_EQ(CommonFunction::incrementDigit(&digit, 0, 5), MMS_ERR_RANGE);
    // A lower bound above the upper one is refused.
    EXPECT_EQ(CommonFunction::incrementDigit(&digit, 6, 5), MMS_ERR_ARGUMENT);
    // A digit already beyond its upper bound gets another code than one standing on it.
    digit = 7;
    EXPECT_EQ(CommonFunction::incrementDigit(&digit, 0, 5), MMS_ERR_NO_NODE);
}

TEST(CommonFunction, SwapSizes)
{
    u8 four[4] = {1, 2, 3, 4};
    CommonFunction::swapEndian(four, 4);
    EXPECT_EQ(four[0], 4);
    EXPECT_EQ(four[3], 1);
    u8 three[3] = {1, 2, 3};
    // A size of 3 is not swapped: the bytes stay and the result is 0.
    EXPECT_EQ(CommonFunction::swapEndian(three, 3), 0u);
    EXPECT_EQ(three[0], 1);
}

TEST(StringPool, FillsAndRefuses)
{
    SharedMemWrapper wrapper(nullptr);
    StringMemoryFactory pool;
    ASSERT_EQ(pool.createMemoryArea(&wrapper, 8), 0u);
    // A pool that already has an area refuses a second one.
    EXPECT_EQ(pool.createMemoryArea(&wrapper, 8), MMS_ERR_ARGUMENT);
    u32 offset = 99, len = 99;
    EXPECT_EQ(pool.createStringPool(&offset, &len, "abc", 8, false), 0u);
    EXPECT_EQ(offset, 0u);
    // The length includes the terminator, so "abc" and "def" take 4 bytes each and fill the area
    // of 8.
    EXPECT_EQ(len, 4u);
    EXPECT_EQ(pool.createStringPool(&offset, &len, "def", 8, false), 0u);
    EXPECT_EQ(offset, 4u);
    EXPECT_EQ(pool.createStringPool(&offset, &len, "g", 8, false), MMS_ERR_ARGUMENT);
    EXPECT_STREQ(pool.getPoolPointer() + 4, "def");
    // The pool gives its area back through the wrapper, which must therefore still exist.
    pool.destroy(&wrapper);
    EXPECT_EQ(pool.getPoolPointer(), nullptr);
}

TEST(StringPool, TextFillingItsLimitHasNoTerminator)
{
    SharedMemWrapper wrapper(nullptr);
    StringMemoryFactory pool;
    ASSERT_EQ(pool.createMemoryArea(&wrapper, 16), 0u);
    u32 offset = 0, len = 0;
    // Six characters against a limit of 4 are cut, not refused, so readers must go by the length.
    EXPECT_EQ(pool.createStringPool(&offset, &len, "abcdef", 4, false), 0u);
    EXPECT_EQ(len, 4u);
    // Empty text takes no space here, which is why the next offset is still 4.
    EXPECT_EQ(pool.createStringPool(&offset, &len, "", 4, true), 0u);
    EXPECT_EQ(len, 0u);
    EXPECT_EQ(pool.createStringPool(&offset, &len, nullptr, 3, false), 0u); // reserves zeroed bytes
    EXPECT_EQ(offset, 4u);
    EXPECT_EQ(len, 3u);
    pool.destroy(&wrapper);
}

TEST(Wrappers, Md5Text)
{
    // 32 hex digits and a terminator.
    char out[33] = {};
    EXPECT_EQ(mmsCalcMD5(out, reinterpret_cast<const u8*>("abc"), 3), 0u);
    EXPECT_STREQ(out, "900150983cd24fb0d6963f7d28e17f72");
    char none[33] = {};
    // A null pointer with length 0 is accepted as empty input.
    mmsCalcMD5(none, nullptr, 0);
    EXPECT_STREQ(none, "d41d8cd98f00b204e9800998ecf8427e");
}

TEST(Wrappers, FmodTruncatesWithinRangeOnly)
{
    EXPECT_FLOAT_EQ(mmsFmod(7.5f, 2.0f), 1.5f);
    // The quotient -3.75 is cut to -3, and -7.5 + 6 leaves -1.5: the remainder keeps the sign of
    // the dividend.
    EXPECT_FLOAT_EQ(mmsFmod(-7.5f, 2.0f), -1.5f);
    // A quotient beyond the 32-bit range has no remainder at single precision.
    EXPECT_EQ(mmsFmod(1e12f, 0.3f), 0.0f);
    // A zero divisor gives 0, where std::fmod would give NaN.
    EXPECT_EQ(mmsFmod(1.0f, 0.0f), 0.0f);
    // Rounded up to whole bytes of eight bits: 17 needs a third byte.
    EXPECT_EQ(mmsLinkDirtyMemorySize(17), 3u);
    EXPECT_EQ(mmsStrchr("a/b", '/', 0, 3), 1u);
    // Index and error code share the return value, so callers must compare with the code before
    // using it as a position.
    EXPECT_EQ(mmsStrchr("ab", '/', 0, 2), MMS::MMS_ERR_STATE);
}

} // namespace
