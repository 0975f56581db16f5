/*
 * Checks the mz_ stream calls in two directions: what they deflate must be readable by zlib's own
 * decoder, and what they inflate must match the input even when fed one byte at a time. deflateAll
 * supplies the packed data for both. The remaining tests cover streams that were never started, a
 * level out of range and corrupt data.
 */
#include "FileCache/fcache_Miniz.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <zlib.h>

namespace {

std::string deflateAll(const std::string& input, int level)
{
    mz_stream s;
    std::memset(&s, 0, sizeof(s));
    EXPECT_EQ(MZ_OK, mz_deflateInit(&s, level));
    std::string out;
    unsigned char chunk[64];
    s.next_in = reinterpret_cast<const unsigned char*>(input.data());
    s.avail_in = static_cast<unsigned>(input.size());
    int rc = MZ_OK;
    // All input is offered at once with MZ_FINISH, and each pass empties the 64-byte chunk, so the
    // loop runs until the stream reports its end.
    while (rc != MZ_STREAM_END) {
        s.next_out = chunk;
        s.avail_out = sizeof(chunk);
        rc = mz_deflate(&s, MZ_FINISH);
        EXPECT_TRUE(rc == MZ_OK || rc == MZ_STREAM_END) << rc;
        // avail_out is the room left over: with 20 of 64 bytes unused, 44 are appended.
        out.append(reinterpret_cast<char*>(chunk), sizeof(chunk) - s.avail_out);
    }
    EXPECT_EQ(input.size(), s.total_in);
    EXPECT_EQ(out.size(), s.total_out);
    EXPECT_EQ(MZ_OK, mz_deflateEnd(&s));
    return out;
}

class MinizLevels : public ::testing::TestWithParam<int> {};

// Streams are plain RFC 1950: zlib's own one-shot decoder reads them.
TEST_P(MinizLevels, DeflatesZlibStreams)
{
    std::string input;
    for (int i = 0; i < 5000; ++i)
        input += static_cast<char>((i * 7) % 251);
    const std::string packed = deflateAll(input, GetParam());
    ASSERT_GE(packed.size(), 2u);
    // In RFC 1950 the low digit 8 means deflate and the high digit 7 a 32 KB window.
    EXPECT_EQ(0x78, static_cast<unsigned char>(packed[0]));
    std::string back(input.size(), '\0');
    uLongf backSize = static_cast<uLongf>(back.size());
    ASSERT_EQ(Z_OK, uncompress(reinterpret_cast<Bytef*>(&back[0]), &backSize,
                               reinterpret_cast<const Bytef*>(packed.data()), static_cast<uLong>(packed.size())));
    EXPECT_EQ(input, back);
}

// Level 10 lies beyond zlib's highest, 9, and is the last one accepted; 11 is refused below.
INSTANTIATE_TEST_SUITE_P(Levels, MinizLevels, ::testing::Values(1, 6, 9, 10));

TEST(Miniz, InflatesPieceByPiece)
{
    const std::string input(3000, 'x');
    const std::string packed = deflateAll(input, 10);
    mz_stream s;
    std::memset(&s, 0, sizeof(s));
    ASSERT_EQ(MZ_OK, mz_inflateInit(&s));
    std::string out;
    unsigned char chunk[100];
    size_t fed = 0;
    int rc = MZ_OK;
    while (rc != MZ_STREAM_END) {
        // A new byte is offered once the last is used up. One byte can expand to more than the
        // 100-byte chunk, so some passes just drain output, and MZ_BUF_ERROR merely means that no
        // progress was possible.
        if (s.avail_in == 0 && fed < packed.size()) {
            s.next_in = reinterpret_cast<const unsigned char*>(packed.data()) + fed;
            s.avail_in = 1;
            ++fed;
        }
        s.next_out = chunk;
        s.avail_out = sizeof(chunk);
        rc = mz_inflate(&s, MZ_SYNC_FLUSH);
        ASSERT_TRUE(rc == MZ_OK || rc == MZ_STREAM_END || rc == MZ_BUF_ERROR) << rc;
        out.append(reinterpret_cast<char*>(chunk), sizeof(chunk) - s.avail_out);
    }
    EXPECT_EQ(input, out);
    EXPECT_EQ(MZ_OK, mz_inflateEnd(&s));
}

TEST(Miniz, EndingAStreamNeverStartedSucceeds)
{
    mz_stream s;
    std::memset(&s, 0, sizeof(s));
    EXPECT_EQ(MZ_OK, mz_inflateEnd(&s));
    EXPECT_EQ(MZ_OK, mz_deflateEnd(&s));
    EXPECT_EQ(MZ_STREAM_ERROR, mz_inflate(&s, MZ_SYNC_FLUSH));
    EXPECT_EQ(MZ_PARAM_ERROR, mz_deflateInit(&s, 11));
}

TEST(Miniz, BadDataIsADataError)
{
    // The two header bytes are valid; the first 0xFF then announces block type 3, which deflate
    // reserves.
    const unsigned char junk[] = {0x78, 0x9C, 0xFF, 0xFF, 0xFF, 0xFF};
    mz_stream s;
    std::memset(&s, 0, sizeof(s));
    ASSERT_EQ(MZ_OK, mz_inflateInit(&s));
    unsigned char out[16];
    s.next_in = junk;
    s.avail_in = sizeof(junk);
    s.next_out = out;
    s.avail_out = sizeof(out);
    EXPECT_EQ(MZ_DATA_ERROR, mz_inflate(&s, MZ_SYNC_FLUSH));
    EXPECT_EQ(MZ_OK, mz_inflateEnd(&s));
}

} // namespace
