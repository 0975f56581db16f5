// Archives past 2 GiB: every position in them is 64-bit, from packing to reading back. The blocks
// before the interesting one are sparse (a hole in the file), so these tests write little.
#include "FileCache/fcache_ArchiveFile.h"

#include "FileCacheTestUtil.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using namespace FILECACHE;
using fctest::Bytes;

namespace {

const u64 kBigSize = (u64{5} << 29); // 2.5 GiB

// An archive whose first file block holds kBigSize zero bytes as a hole, followed by a small file
// block that lies wholly beyond 2 GiB.
bool writeSparseArchive(const std::string& path, const std::string& smallContents)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr)
        return false;
    const Bytes head = fctest::rawTop() + fctest::rawBlock("#FILE", "", fctest::fileOption("big.bin", 0), Bytes(), 12,
                                                           static_cast<int64_t>(kBigSize));
    const Bytes tail =
        fctest::rawBlock("#FILE", "", fctest::fileOption("small.txt", 0), smallContents) + fctest::rawEnd();
    bool ok = std::fwrite(head.data(), 1, head.size(), f) == head.size() &&
              fseeko(f, static_cast<off_t>(kBigSize), SEEK_CUR) == 0 &&
              std::fwrite(tail.data(), 1, tail.size(), f) == tail.size();
    return std::fclose(f) == 0 && ok;
}

TEST(LargeArchive, AccessorPositionsAndSizesAre64Bit)
{
    testsupport::TempDir work;
    const std::string path = work.file("sparse");
    const u64 far = (u64{5} << 30) + 1;
    ASSERT_TRUE(fctest::writeBytes(path, ""));
    ASSERT_EQ(0, truncate(path.c_str(), static_cast<off_t>(far)));
    EXPECT_EQ(far, FileAccessor::size(path.c_str()));
    FileAccessor file;
    ASSERT_EQ(0u, file.open(path.c_str(), FileAccessor::OPEN_READ));
    u64 length = 0;
    ASSERT_TRUE(file.length(&length));
    EXPECT_EQ(far, length);
    ASSERT_EQ(0u, file.seek(FileAccessor::ORIGIN_END, -1));
    u64 at = 0;
    ASSERT_TRUE(file.position(&at));
    EXPECT_EQ(far - 1, at);
    EXPECT_EQ(far - 1, file.tell());
    ASSERT_EQ(0u, file.seek(FileAccessor::ORIGIN_CURRENT, -static_cast<s64>(far - 1)));
    EXPECT_EQ(0u, file.tell());
}

TEST(LargeArchive, ItemsBeyondTwoGiBLoadExtractAndRead)
{
    testsupport::TempDir work;
    const std::string contents = "lies beyond 2 GiB\n";
    ASSERT_TRUE(writeSparseArchive(work.file("sparse.mbdf"), contents));

    ArchiveFile reader(MBDF::KIND_ARCHIVE);
    ASSERT_EQ(0u, reader.load(work.path().c_str(), "sparse.mbdf", "RACK"));
    ASSERT_EQ(2u, reader.fileNum());
    // Top block 36 + 48 bytes; the big block 36, its option 15 padded to 16, then its data.
    EXPECT_EQ(84u + 52u + kBigSize, reader.container().offset(reader.container().blockIt(1)));

    const std::string target = work.file("out");
    ASSERT_EQ(0u, reader.extract(target.c_str(), "small.txt", nullptr));
    EXPECT_EQ(contents, fctest::readBytes(target + "/small.txt"));

    ArchiveReadHandle* small = nullptr;
    ASSERT_EQ(0u, reader.fopen(&small, "small.txt"));
    char buffer[64];
    u32 got = 0;
    EXPECT_EQ(0u, reader.fread(buffer, &got, sizeof(buffer), small));
    EXPECT_EQ(contents, std::string(buffer, got));
    EXPECT_EQ(0u, reader.fclose(small));

    // The big item's stream starts at its own data, not at a wrapped position.
    ArchiveReadHandle* big = nullptr;
    ASSERT_EQ(0u, reader.fopen(&big, "big.bin"));
    EXPECT_EQ(0u, reader.fread(buffer, &got, sizeof(buffer), big));
    EXPECT_EQ(std::string(sizeof(buffer), '\0'), std::string(buffer, got));
    EXPECT_EQ(0u, reader.fclose(big));
}

} // namespace
