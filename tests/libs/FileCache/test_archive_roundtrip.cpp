// Whole folders through archives: random trees packed at several levels and masks and unpacked
// again, checked with diff -r, the normalised modes and an independent python3 reader.
#include "FileCache/fcache_ArchiveFile.h"

#include "FileCacheTestUtil.h"
#include "TempDir.h"
#include "TestPaths.h"
#include "TestProcess.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <sys/stat.h>
#include <tuple>
#include <unistd.h>

using namespace FILECACHE;

namespace {

// What one unpacked entry must look like; for a directory bytes stays empty and is not compared.
struct Expected {
    bool directory;
    unsigned mode;     // the mode the unpacked entry must have
    std::string bytes; // file contents
};

// A tree of nested folders with empty, executable and read-only files; returns every entry by
// relative name with what unpacking must give back.
std::map<std::string, Expected> makeTree(const std::string& root, unsigned seed)
{
    // The draws come straight from mt19937 by remainder, so a seed gives the same tree with any
    // standard library; the standard's distributions would not promise that.
    std::mt19937 random(seed);
    std::map<std::string, Expected> made;
    // The empty name stands for the root itself, so the first pick has a folder to choose and
    // never takes a remainder by zero.
    std::vector<std::string> folders{""};
    const unsigned fileModes[] = {0600, 0644, 0700, 0755, 0444, 0555, 0640, 0751};
    // Paired by index with fileModes. The owner's bits decide: 0600 and 0640 become 0644, 0700 and
    // 0751 become 0755, while the read-only 0444 and 0555 stay as they are.
    const unsigned expectedModes[] = {0644, 0644, 0755, 0755, 0444, 0555, 0644, 0755};
    for (int i = 0; i < 40; ++i) {
        const std::string parent = folders[random() % folders.size()];
        // The counter keeps names unique across the tree, so no entry overwrites another in the
        // map. An entry in the root is "e0" without a leading slash, a nested one "e3/e7".
        const std::string name = (parent.empty() ? "" : parent + "/") + "e" + std::to_string(i);
        const std::string path = root + "/" + name;
        if (random() % 4 == 0) {
            mkdir(path.c_str(), 0755);
            folders.push_back(name);
            made[name] = Expected{true, 0755, ""};
            continue;
        }
        std::string bytes;
        // Kind 0 is an empty file, kind 1 is random and below 5000 bytes, kind 2 repeats the
        // letters a to g and so compresses well, and kinds 3 and 4 are random bytes that hardly
        // compress, up to 69999 of them.
        const unsigned kind = random() % 5;
        const size_t length = kind == 0 ? 0 : kind == 1 ? random() % 5000 : random() % 70000;
        for (size_t b = 0; b < length; ++b)
            bytes += static_cast<char>(kind == 2 ? 'a' + (b % 7) : random() & 0xFF);
        EXPECT_TRUE(fctest::writeBytes(path, bytes));
        const unsigned pick = random() % 8;
        // The mode comes after the contents, since 0444 and 0555 would keep an ordinary user from
        // writing the file.
        chmod(path.c_str(), fileModes[pick]);
        made[name] = Expected{false, expectedModes[pick], bytes};
    }
    // A read-only folder with contents: its mode may only be set once they are in.
    const std::string locked = "locked";
    mkdir((root + "/" + locked).c_str(), 0755);
    fctest::writeBytes(root + "/" + locked + "/inside.txt", "kept\n");
    made[locked + "/inside.txt"] = Expected{false, 0644, "kept\n"};
    chmod((root + "/" + locked).c_str(), 0555);
    made[locked] = Expected{true, 0555, ""};
    return made;
}

// The parameters are compression level, mask and tree seed, in that order.
class ArchiveRoundTrip : public ::testing::TestWithParam<std::tuple<unsigned, u8, unsigned>> {};

TEST_P(ArchiveRoundTrip, UnpacksWhatWasPacked)
{
    const unsigned level = std::get<0>(GetParam());
    const u8 mask = std::get<1>(GetParam());
    const unsigned seed = std::get<2>(GetParam());
    testsupport::TempDir work;
    const std::string source = work.file("source");
    const std::string target = work.file("target");
    const std::string python = work.file("python");
    mkdir(source.c_str(), 0755);
    const auto expected = makeTree(source, seed);

    ArchiveFile packer(MBDF::KIND_ARCHIVE);
    ASSERT_EQ(0u, packer.initialize(source.c_str()));
    ASSERT_EQ(0u, packer.addAllChildren());
    // Folders count as entries too: 40 from the loop plus "locked" and the file inside it make 42.
    EXPECT_EQ(expected.size(), packer.fileNum());
    ASSERT_EQ(0u, packer.pack(work.path().c_str(), "tree.mbdf", "RACK", 0x01020304u,
                              static_cast<MBDFFileBlock::CompressionLevel>(level), mask, nullptr, nullptr));

    ArchiveFile reader(MBDF::KIND_ARCHIVE);
    ASSERT_EQ(0u, reader.initialize(target.c_str()));
    ASSERT_EQ(0u, reader.load(work.path().c_str(), "tree.mbdf", "RACK"));
    EXPECT_EQ(expected.size(), reader.fileNum());
    // The test does not create the target folder beforehand; unpacking has to make it.
    ASSERT_EQ(0u, reader.unpack(target.c_str(), nullptr, nullptr));

    // The recursive diff also finds entries that should not be there, which the loop over the
    // expected names cannot. It does not compare modes, so the loop does that.
    const auto diff = testsupport::runProcess({"diff", "-r", source, target});
    EXPECT_EQ(0, diff.exitCode) << diff.out << diff.err;
    for (const auto& entry : expected) {
        const std::string path = target + "/" + entry.first;
        EXPECT_EQ(entry.second.mode, fctest::modeOf(path)) << entry.first;
        if (!entry.second.directory) {
            EXPECT_EQ(entry.second.bytes, fctest::readBytes(path)) << entry.first;
        }
    }

    // A mistake shared by packer and unpacker would cancel out above; a separate reader of the
    // format exposes it. Only file contents are compared here, not modes.
    const auto extracted =
        testsupport::runProcess({testsupport::python3(), testsupport::sourcePath("tests/libs/FileCache/mbdf_reader.py"),
                                 "extract", work.file("tree.mbdf"), python});
    ASSERT_EQ(0, extracted.exitCode) << extracted.err;
    for (const auto& entry : expected) {
        if (!entry.second.directory) {
            EXPECT_EQ(entry.second.bytes, fctest::readBytes(python + "/" + entry.first)) << entry.first;
        }
    }
}

// Each row has its own seed, so a failing combination can be repeated with the same tree. The
// masks include 0x00, which leaves bytes unchanged, and 0xFF, which flips every bit.
INSTANTIATE_TEST_SUITE_P(LevelsMasksTrees, ArchiveRoundTrip,
                         ::testing::Values(std::make_tuple(0u, u8{0x00}, 1u), std::make_tuple(0u, u8{0x5A}, 2u),
                                           std::make_tuple(1u, u8{0xFF}, 3u), std::make_tuple(6u, u8{0x00}, 4u),
                                           std::make_tuple(6u, u8{0xA5}, 5u), std::make_tuple(10u, u8{0x01}, 6u)));

// The python reader sees the flags and names the block tables give.
TEST(ArchiveReader, ListsFlagsAndNames)
{
    testsupport::TempDir work;
    const std::string source = work.file("src");
    mkdir(source.c_str(), 0755);
    mkdir((source + "/dir").c_str(), 0755);
    fctest::writeBytes(source + "/dir/run.sh", "#!/bin/sh\n");
    chmod((source + "/dir/run.sh").c_str(), 0755);
    ArchiveFile packer(MBDF::KIND_ARCHIVE);
    packer.initialize(source.c_str());
    EXPECT_EQ(FCACHE_OK, packer.addAllChildren());
    ASSERT_EQ(
        0u, packer.pack(work.path().c_str(), "a.mbdf", "P", 1u, MBDFFileBlock::LEVEL_DEFAULT, 0x3C, nullptr, nullptr));
    const auto listed =
        testsupport::runProcess({testsupport::python3(), testsupport::sourcePath("tests/libs/FileCache/mbdf_reader.py"),
                                 "list", work.file("a.mbdf")});
    ASSERT_EQ(0, listed.exitCode) << listed.err;
    EXPECT_NE(std::string::npos, listed.out.find("\"file_type\": \"Archive\""));
    // 132 is 128 + 4 for the folder, while the executable script below has 12, which is 8 + 4.
    EXPECT_NE(std::string::npos, listed.out.find("\"name\": \"dir\", \"flags\": 132"));
    EXPECT_NE(std::string::npos, listed.out.find("\"name\": \"dir/run.sh\", \"flags\": 12"));
    // The reader prints decimal: 60 is the 0x3C given to pack.
    EXPECT_NE(std::string::npos, listed.out.find("\"mask\": 60"));
}

} // namespace
