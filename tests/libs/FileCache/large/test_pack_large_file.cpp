// A folder holding one 2.5 GiB file packs at level 0 into an archive past 2 GiB, which loads and
// unpacks to the same bytes (checked with cmp). The source is a sparse file; the archive and the
// unpacked copy are written in full, so this program has a test of its own.
#include "FileCache/fcache_ArchiveFile.h"

#include "TempDir.h"
#include "TestProcess.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

using namespace FILECACHE;

namespace {

const off_t kBigSize = off_t{5} << 29; // 2.5 GiB

TEST(LargeArchivePack, FileOfTwoAndAHalfGiBPacksAndUnpacksIntact)
{
    testsupport::TempDir work;
    struct statvfs space {};
    ASSERT_EQ(0, statvfs(work.path().c_str(), &space));
    if (static_cast<u64>(space.f_bavail) * space.f_frsize < (u64{6} << 30))
        GTEST_SKIP() << "less than 6 GiB free for the archive and the unpacked copy";
    const std::string source = work.file("src");
    ASSERT_EQ(0, mkdir(source.c_str(), 0755));
    const std::string big = source + "/big.bin";
    FILE* f = std::fopen(big.c_str(), "wb");
    ASSERT_NE(nullptr, f);
    // Some bytes at both ends and in the middle, the rest a hole.
    const std::string marks[] = {"head", "middle", "tail"};
    const off_t at[] = {0, kBigSize / 2 + 1, kBigSize - 4};
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(0, fseeko(f, at[i], SEEK_SET));
        ASSERT_EQ(marks[i].size(), std::fwrite(marks[i].data(), 1, marks[i].size(), f));
    }
    ASSERT_EQ(0, std::fclose(f));
    ASSERT_EQ(0, truncate(big.c_str(), kBigSize));
    ASSERT_TRUE(testsupport::writeFile(source + "/after.txt", "packed after the big file\n"));

    ArchiveFile packer(MBDF::KIND_ARCHIVE);
    ASSERT_EQ(0u, packer.initialize(source.c_str()));
    ASSERT_EQ(0u, packer.addAllChildren());
    ASSERT_EQ(0u, packer.pack(work.path().c_str(), "big.mbdf", "RACK", 1u, MBDFFileBlock::LEVEL_STORED, 0x5A, nullptr,
                              nullptr));

    ArchiveFile reader(MBDF::KIND_ARCHIVE);
    ASSERT_EQ(0u, reader.load(work.path().c_str(), "big.mbdf", "RACK"));
    ASSERT_EQ(2u, reader.fileNum());
    const std::string target = work.file("dst");
    ASSERT_EQ(0u, reader.unpack(target.c_str(), nullptr, nullptr));
    for (const char* name : {"big.bin", "after.txt"}) {
        const auto cmp = testsupport::runProcess({"cmp", source + "/" + name, target + "/" + name}, {}, 120000);
        EXPECT_EQ(0, cmp.exitCode) << name << ": " << cmp.out << cmp.err;
    }
}

} // namespace
