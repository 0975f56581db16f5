/*
 * Checks the helpers that move integers, text and binary fields between memory and fixed-size byte
 * fields, and those that scramble, fill and align data. The calls are static and keep no state
 * between them, so each test works on small local buffers, often prefilled with a marker byte to
 * show what was really written. Most of the care goes to the edges: text that is too long is cut,
 * binary data that is too long is an error, and null pointers or zero lengths are refused or read
 * as zero.
 */
#include "FileCache/fcache_BinaryAccessor.h"
#include "FileCache/fcache_Status.h"

#include "HookRecorder.h"

#include <gtest/gtest.h>

#include <cstring>

using FILECACHE::BinaryAccessor;

namespace {

const u8 k12345678[] = {0x12, 0x34, 0x56, 0x78};

TEST(BinaryAccessor, ReadsIntegersInBothOrders)
{
    EXPECT_EQ(0x12345678u, BinaryAccessor::getUInt(k12345678, 4, true));
    EXPECT_EQ(0x78563412u, BinaryAccessor::getUInt(k12345678, 4, false));
    EXPECT_EQ(0x1234u, BinaryAccessor::getUInt(k12345678, 2, true));
    EXPECT_EQ(0x3412u, BinaryAccessor::getUInt(k12345678, 2, false));
    EXPECT_EQ(0x12u, BinaryAccessor::getUInt(k12345678, 1, true));
    EXPECT_EQ(0u, BinaryAccessor::getUInt(nullptr, 4, true));

    // Two bytes give 0xFFFE, which is sign-extended to -2. A single byte is not sign-extended:
    // 0xFF reads as 255, not -1.
    const u8 minusTwo[] = {0xFF, 0xFE};
    EXPECT_EQ(-2, BinaryAccessor::getInt(minusTwo, 2, true));
    EXPECT_EQ(255, BinaryAccessor::getInt(minusTwo, 1, true));
}

TEST(BinaryAccessor, UnsupportedSizeReportsAndGoesOn)
{
    // Must exist before the calls below, so that their debug breaks are recorded.
    testsupport::HookRecorder hooks;
    u8 bytes[4] = {1, 2, 3, 4};
    EXPECT_EQ(0u, BinaryAccessor::getUInt(bytes, 3, true));
    // An unsupported size still returns 0, so the return value does not show that nothing was
    // written; the untouched first byte and the recorded break do.
    EXPECT_EQ(0u, BinaryAccessor::setUInt(bytes, 3, 0xFFFFFFFF, true));
    EXPECT_EQ(1, bytes[0]);
    const auto breaks = hooks.texts(KLIB_CFG_HOOK_DBGBRK);
    ASSERT_EQ(2u, breaks.size());
    EXPECT_NE(std::string::npos, breaks[0].find("FileCache/fcache_BinaryAccessor"));
}

TEST(BinaryAccessor, WritesIntegersByteByByte)
{
    u8 out[4] = {};
    EXPECT_EQ(0u, BinaryAccessor::setUInt(out, 4, 0x12345678, true));
    EXPECT_EQ(0, std::memcmp(out, k12345678, 4));
    // -2 in two bytes is 0xFFFE, and the low byte goes first.
    EXPECT_EQ(0u, BinaryAccessor::setInt(out, 2, -2, false));
    EXPECT_EQ(0xFE, out[0]);
    EXPECT_EQ(0xFF, out[1]);
    EXPECT_EQ(FILECACHE::FCACHE_E_FAILURE, BinaryAccessor::setUInt(nullptr, 4, 1, true));
}

TEST(BinaryAccessor, TextFields)
{
    u8 field[4];
    std::memset(field, 0xAA, sizeof(field));
    // Text that overfills the field is cut and still counts as success; the full field has no
    // terminator.
    EXPECT_EQ(0u, BinaryAccessor::setString(field, 4, "abcdef"));
    EXPECT_EQ(0, std::memcmp(field, "abcd", 4));
    // The text is cut to the field's length before comparing, so "abcdef" matches a field holding
    // "abcd". "abc" does not, because the field's fourth byte is 'd' and not zero.
    EXPECT_TRUE(BinaryAccessor::isSameString(field, 4, "abcdef"));
    EXPECT_TRUE(BinaryAccessor::isSameString(field, 4, "abcd"));
    EXPECT_FALSE(BinaryAccessor::isSameString(field, 4, "abc"));

    EXPECT_EQ(0u, BinaryAccessor::setString(field, 4, "ab"));
    const u8 twoAndZeros[] = {'a', 'b', 0, 0};
    EXPECT_EQ(0, std::memcmp(field, twoAndZeros, 4));
    EXPECT_TRUE(BinaryAccessor::isSameString(field, 4, "ab"));

    EXPECT_EQ(0u, BinaryAccessor::setString(field, 4, nullptr));
    const u8 zeros[4] = {};
    EXPECT_EQ(0, std::memcmp(field, zeros, 4));
    EXPECT_EQ(FILECACHE::FCACHE_E_FAILURE, BinaryAccessor::setString(field, 0, "x"));

    // The source has no terminator, so getString must stop at its 16 bytes and add the zero
    // itself.
    u8 source[16];
    std::memset(source, 'q', sizeof(source));
    char dst[65];
    std::memset(dst, 'z', sizeof(dst));
    EXPECT_EQ(0u, BinaryAccessor::getString(dst, sizeof(dst), source, sizeof(source)));
    EXPECT_EQ(std::string(16, 'q'), std::string(dst));
    EXPECT_EQ('\0', dst[16]);
    char small[4];
    // Four bytes of room hold three characters and the terminator. With no room there is no place
    // even for the terminator, so the last call fails.
    EXPECT_EQ(0u, BinaryAccessor::getString(small, sizeof(small), source, sizeof(source)));
    EXPECT_EQ("qqq", std::string(small));
    EXPECT_EQ(FILECACHE::FCACHE_E_FAILURE, BinaryAccessor::getString(small, 0, source, 1));
}

TEST(BinaryAccessor, BinaryFields)
{
    u8 field[16];
    std::memset(field, 0xAA, sizeof(field));
    const u8 three[] = {1, 2, 3};
    EXPECT_EQ(0u, BinaryAccessor::setBinary(field, 16, three, 3));
    EXPECT_EQ(0, std::memcmp(field, three, 3));
    for (int i = 3; i < 16; ++i)
        EXPECT_EQ(0, field[i]);

    u8 seventeen[17];
    std::memset(seventeen, 7, sizeof(seventeen));
    // Unlike text, binary data is not cut: 17 bytes for 16 is a failure, and the field keeps its
    // earlier contents.
    EXPECT_EQ(FILECACHE::FCACHE_E_FAILURE, BinaryAccessor::setBinary(field, 16, seventeen, 17));
    EXPECT_EQ(1, field[0]);

    u8 out[4];
    // Reading differs from writing here: it reports failure but still fills the destination with
    // the bytes that fit.
    EXPECT_EQ(FILECACHE::FCACHE_E_FAILURE, BinaryAccessor::getBinary(out, 4, seventeen, 17));
    EXPECT_EQ(7, out[3]);
    EXPECT_EQ(0u, BinaryAccessor::getBinary(out, 4, three, 3));
    EXPECT_EQ(0, out[3]);

    EXPECT_TRUE(BinaryAccessor::isSameBinary(three, 3, three, 3));
    EXPECT_FALSE(BinaryAccessor::isSameBinary(three, 3, three, 2));
    // Two empty ranges do not count as the same, so a missing field never matches another missing
    // one.
    EXPECT_FALSE(BinaryAccessor::isSameBinary(three, 0, three, 0));
    EXPECT_FALSE(BinaryAccessor::isSameBinary(nullptr, 3, three, 3));
}

TEST(BinaryAccessor, ScrambleIsItsOwnInverse)
{
    u8 data[] = {0x00, 0x5A, 0xFF, 0x12};
    const u8 original[] = {0x00, 0x5A, 0xFF, 0x12};
    // Each byte is XORed with the mask: 0x00 becomes 0x5A and 0x5A becomes 0x00, and a second pass
    // restores both.
    EXPECT_EQ(0u, BinaryAccessor::scrambleData(data, 4, 0x5A));
    EXPECT_EQ(0x5A, data[0]);
    EXPECT_EQ(0x00, data[1]);
    EXPECT_EQ(0u, BinaryAccessor::unscrambleData(data, 4, 0x5A));
    EXPECT_EQ(0, std::memcmp(data, original, 4));
    EXPECT_EQ(0u, BinaryAccessor::scrambleData(data, 4, 0));
    EXPECT_EQ(0, std::memcmp(data, original, 4));
    EXPECT_EQ(FILECACHE::FCACHE_E_FAILURE, BinaryAccessor::scrambleData(data, 0, 0x5A));
    EXPECT_EQ(FILECACHE::FCACHE_E_FAILURE, BinaryAccessor::fillData(data, 0, 1));
    EXPECT_EQ(0u, BinaryAccessor::fillData(data, 4, 9));
    EXPECT_EQ(9, data[3]);
}

TEST(BinaryAccessor, Alignment)
{
    EXPECT_EQ(0u, BinaryAccessor::getAlignedSize(0));
    for (u32 n = 1; n <= 4; ++n)
        EXPECT_EQ(4u, BinaryAccessor::getAlignedSize(n));
    EXPECT_EQ(8u, BinaryAccessor::getAlignedSize(5));
    EXPECT_EQ(3u, BinaryAccessor::getPaddingSize(5));
    // 0xFFFFFFFD rounds up by 3 to 0x100000000, which a 32-bit result would wrap to 0.
    EXPECT_EQ(0x100000000ull, BinaryAccessor::getAlignedSize64(0xFFFFFFFD));
}

} // namespace
