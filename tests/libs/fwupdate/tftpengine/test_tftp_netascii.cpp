// Netascii through a transfer's file: a download's LF and CR become CR LF and CR NUL, an upload's
// pairs are turned back, pairs split between blocks are carried over, and whole transfers give
// back every byte of the file whatever its line ends.
#include "EngineTestFile.h"
#include "fwupdate/tftpengine/TftpNetascii.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace TftpEngine;
using enginetest::MemoryFile;

// The blocks a download sends, read as the engine reads them.
std::vector<std::string> blocksOf(const std::string& content)
{
    MemoryFile file(content);
    NetasciiFile netascii(file);
    std::vector<std::string> blocks;
    for (;;) {
        u8 buffer[kBlockSize];
        u32 got = 0;
        EXPECT_TRUE(netascii.read(buffer, kBlockSize, got));
        blocks.emplace_back(reinterpret_cast<const char*>(buffer), got);
        if (got < kBlockSize)
            return blocks;
    }
}

// What an upload of these blocks writes.
std::string uploaded(const std::vector<std::string>& blocks)
{
    MemoryFile file;
    NetasciiFile netascii(file);
    for (const std::string& block : blocks)
        EXPECT_TRUE(netascii.write(reinterpret_cast<const u8*>(block.data()), u32(block.size())));
    return file.written;
}

std::string joined(const std::vector<std::string>& blocks)
{
    std::string all;
    for (const std::string& block : blocks)
        all += block;
    return all;
}

TEST(NetasciiDownload, LineEndsBecomePairsOnTheWire)
{
    EXPECT_EQ(joined(blocksOf("a\nb\rc\r\nd")), std::string("a\r\nb\r\0c\r\0\r\nd", 12));
    EXPECT_EQ(joined(blocksOf("plain text")), "plain text");
}

TEST(NetasciiDownload, PairAcrossTheEndOfABlockIsCarriedOver)
{
    // The LF at offset 511 gives CR as block 1's last byte and LF as block 2's first.
    const std::vector<std::string> blocks = blocksOf(std::string(511, 'a') + "\nb");
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(blocks[0], std::string(511, 'a') + "\r");
    EXPECT_EQ(blocks[1], "\nb");
}

TEST(NetasciiDownload, FileEndingInAPairThatFillsTheBlockEndsWithAnEmptyBlock)
{
    const std::vector<std::string> blocks = blocksOf(std::string(510, 'a') + "\n");
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(blocks[0], std::string(510, 'a') + "\r\n");
    EXPECT_EQ(blocks[1], "");
}

TEST(NetasciiDownload, FailedReadIsReported)
{
    MemoryFile file("x\ny");
    file.failReads = true;
    NetasciiFile netascii(file);
    u8 buffer[kBlockSize];
    u32 got = 0;
    EXPECT_FALSE(netascii.read(buffer, kBlockSize, got));
}

struct UploadCase {
    const char* name;
    std::vector<std::string> blocks;
    std::string file;
};

void PrintTo(const UploadCase& row, std::ostream* out)
{
    *out << row.name;
}

class NetasciiUpload : public ::testing::TestWithParam<UploadCase> {};

TEST_P(NetasciiUpload, PairsAreTurnedBack)
{
    EXPECT_EQ(uploaded(GetParam().blocks), GetParam().file);
}

const std::string kFull(509, 'x');

INSTANTIATE_TEST_SUITE_P(
    Cases, NetasciiUpload,
    ::testing::Values(UploadCase{"pairs", {std::string("a\r\nb\r\0c", 7)}, "a\nb\rc"},
                      UploadCase{"lone_cr_kept", {"a\rb\r"}, "a\rb\r"},
                      UploadCase{"cr_nul_split", {kFull + "\r\n\r", std::string("\0y\r\n", 4)}, kFull + "\n\ry\n"},
                      UploadCase{"cr_lf_split", {kFull + "ab\r", "\nz"}, kFull + "ab\nz"},
                      UploadCase{"cr_other_split", {kFull + "ab\r", "z"}, kFull + "ab\rz"},
                      UploadCase{"cr_before_empty_last", {kFull + "ab\r", ""}, kFull + "ab\r"}),
    [](const ::testing::TestParamInfo<UploadCase>& testInfo) { return std::string(testInfo.param.name); });

TEST(Netascii, EveryLineEndSurvivesTheWayThereAndBack)
{
    std::string text;
    for (int i = 0; i < 400; ++i)
        text += "line " + std::to_string(i) + (i % 4 == 0 ? "\n" : i % 4 == 1 ? "\r\n" : i % 4 == 2 ? "\r" : "\n\r");
    const std::vector<std::string> blocks = blocksOf(text);
    EXPECT_GT(blocks.size(), 3u);
    EXPECT_EQ(uploaded(blocks), text);
}

} // namespace
