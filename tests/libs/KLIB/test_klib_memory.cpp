/*
 * Exercises the byte-level memory helpers: filling, copying, comparing and reversing byte order.
 * The arrays are a little larger than the range handed over, so the bytes around it show that
 * nothing else changed. The two byte-order functions run from tables whose rows give the whole
 * buffer expected afterwards. Fill, copy and compare refuse bad arguments with KLIB_E_PARAM, the
 * byte-order functions with KLIB_E_ARGUMENT.
 */
#include "KLIB/klib_base.h"
#include "KLIB/klib_status.h"

#include <gtest/gtest.h>

#include <vector>

TEST(KlibMemory, SetFillsTheLowByte)
{
    u8 bytes[6] = {1, 1, 1, 1, 1, 1};
    // 0x1AB is cut to 0xAB. The fill covers bytes 1 to 4, and the 1 at either end must survive.
    EXPECT_EQ(0u, klib_memset(bytes + 1, 0x1AB, 4));
    EXPECT_EQ((std::vector<u8>{1, 0xAB, 0xAB, 0xAB, 0xAB, 1}), std::vector<u8>(bytes, bytes + 6));
    // Filling zero bytes is refused, whereas copying or comparing zero bytes succeeds.
    EXPECT_EQ(KLIB_E_PARAM, klib_memset(bytes, 0, 0));
    EXPECT_EQ(KLIB_E_PARAM, klib_memset(nullptr, 0, 4));
}

TEST(KlibMemory, SetLongNeedsAlignedWholeWords)
{
    alignas(4) u32 words[4] = {};
    // The length is in bytes, so 12 fills three words and words[3] stays 0.
    EXPECT_EQ(0u, klib_memsetlong(words, 0xDEADBEEF, 12));
    EXPECT_EQ(0xDEADBEEFu, words[2]);
    EXPECT_EQ(0u, words[3]);
    EXPECT_EQ(KLIB_E_PARAM, klib_memsetlong(words, 1, 6));
    EXPECT_EQ(KLIB_E_PARAM, klib_memsetlong(words, 1, 0));
    // -4 is a multiple of 4, so this is refused for its sign and not for its remainder.
    EXPECT_EQ(KLIB_E_PARAM, klib_memsetlong(words, 1, -4));
    EXPECT_EQ(KLIB_E_PARAM, klib_memsetlong(nullptr, 1, 4));
    // words is aligned, so one byte further on is surely not a word boundary.
    u32* misaligned = reinterpret_cast<u32*>(reinterpret_cast<u8*>(words) + 1);
    EXPECT_EQ(KLIB_E_PARAM, klib_memsetlong(misaligned, 1, 4));
    EXPECT_EQ(0u, words[3]);
}

TEST(KlibMemory, CopyAndCompare)
{
    const u8 source[4] = {1, 2, 3, 4};
    u8 copy[4] = {};
    EXPECT_EQ(0u, klib_memncpy(copy, source, 0));
    EXPECT_EQ(0, copy[0]);
    EXPECT_EQ(0u, klib_memncpy(copy, source, 4));
    EXPECT_EQ(0u, klib_memncmp(copy, source, 4));
    EXPECT_EQ(KLIB_E_PARAM, klib_memncpy(nullptr, source, 1));
    EXPECT_EQ(KLIB_E_PARAM, klib_memncpy(copy, nullptr, 1));

    const u8 high[1] = {0x80};
    const u8 low[1] = {0x7F};
    // 1 means the first buffer is greater and 2 that it is smaller. As signed bytes 0x80 would be
    // -128 and the two results would change places.
    EXPECT_EQ(1u, klib_memncmp(high, low, 1)); // unsigned bytes
    EXPECT_EQ(2u, klib_memncmp(low, high, 1));
    EXPECT_EQ(0u, klib_memncmp(low, high, 0));
    EXPECT_EQ(KLIB_E_PARAM, klib_memncmp(nullptr, high, 1));
    EXPECT_EQ(KLIB_E_PARAM, klib_memncmp(high, nullptr, 1));
}

TEST(KlibMemory, OverlappingCopyKeepsTheSource)
{
    u8 bytes[6] = {1, 2, 3, 4, 5, 6};
    // The destination starts inside the source. A plain forward byte copy would read bytes it had
    // already overwritten and end in 1, 2, 1, 2, 1, 2.
    EXPECT_EQ(0u, klib_memncpy(bytes + 2, bytes, 4));
    EXPECT_EQ((std::vector<u8>{1, 2, 1, 2, 3, 4}), std::vector<u8>(bytes, bytes + 6));
}

// An empty expected vector marks a refused size, for which the test demands an unchanged buffer.
// Size 1 is accepted and changes nothing, so its row lists the original bytes.
struct SwapCase {
    u16 size;
    std::vector<u8> expected; // of the bytes 01..08; empty: refused
};

void PrintTo(const SwapCase& row, std::ostream* out)
{
    *out << "size " << row.size;
}

class KlibSwapEndian : public ::testing::TestWithParam<SwapCase> {};

TEST_P(KlibSwapEndian, ReversesOneValue)
{
    const SwapCase& c = GetParam();
    std::vector<u8> bytes{1, 2, 3, 4, 5, 6, 7, 8};
    const u32 status = klib_swapEndian(bytes.data(), c.size);
    if (c.expected.empty()) {
        EXPECT_EQ(KLIB_E_ARGUMENT, status);
        EXPECT_EQ((std::vector<u8>{1, 2, 3, 4, 5, 6, 7, 8}), bytes);
    } else {
        EXPECT_EQ(0u, status);
        EXPECT_EQ(c.expected, bytes);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, KlibSwapEndian,
                         ::testing::Values(SwapCase{1, {1, 2, 3, 4, 5, 6, 7, 8}}, SwapCase{2, {2, 1, 3, 4, 5, 6, 7, 8}},
                                           SwapCase{4, {4, 3, 2, 1, 5, 6, 7, 8}}, SwapCase{8, {8, 7, 6, 5, 4, 3, 2, 1}},
                                           SwapCase{0, {}}, SwapCase{3, {}}, SwapCase{16, {}}));

// byteCount need not be a multiple of elementSize, and the buffer is compared after refusals too.
struct SwapArrayCase {
    u32 byteCount;
    u32 elementSize;
    std::vector<u8> expected; // of the bytes 01..06
    u32 status;
};

void PrintTo(const SwapArrayCase& row, std::ostream* out)
{
    *out << row.byteCount << " bytes of " << row.elementSize;
}

class KlibSwapEndianArray : public ::testing::TestWithParam<SwapArrayCase> {};

TEST_P(KlibSwapEndianArray, ReversesEachGroup)
{
    const SwapArrayCase& c = GetParam();
    std::vector<u8> bytes{1, 2, 3, 4, 5, 6};
    EXPECT_EQ(c.status, klib_swapEndianArray(bytes.data(), c.byteCount, c.elementSize));
    EXPECT_EQ(c.expected, bytes);
}

// A shorter last group is reversed within itself: 6 bytes in groups of 4 give 4 3 2 1 and then 6
// 5, and with groups of 8 all 6 bytes form one group. With 5 bytes in pairs the fifth stands alone
// and stays, and the sixth is out of range. Zero bytes succeed, while an element size of 3 is
// refused.
INSTANTIATE_TEST_SUITE_P(
    Table, KlibSwapEndianArray,
    ::testing::Values(SwapArrayCase{6, 4, {4, 3, 2, 1, 6, 5}, 0}, SwapArrayCase{6, 2, {2, 1, 4, 3, 6, 5}, 0},
                      SwapArrayCase{5, 2, {2, 1, 4, 3, 5, 6}, 0}, SwapArrayCase{6, 8, {6, 5, 4, 3, 2, 1}, 0},
                      SwapArrayCase{6, 1, {1, 2, 3, 4, 5, 6}, 0}, SwapArrayCase{0, 4, {1, 2, 3, 4, 5, 6}, 0},
                      SwapArrayCase{6, 3, {1, 2, 3, 4, 5, 6}, KLIB_E_ARGUMENT}));

TEST(KlibSwapEndianNull, NullBufferIsRefused)
{
    EXPECT_EQ(KLIB_E_ARGUMENT, klib_swapEndianArray(nullptr, 4, 4));
    EXPECT_EQ(KLIB_E_ARGUMENT, klib_swapEndian(nullptr, 4));
}
