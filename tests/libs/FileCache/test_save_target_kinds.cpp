// What a save may replace: a regular file (also through a link, which stays), and nothing else. A
// device, FIFO or socket at the name (or at the end of its links) is refused with ENXIO and stays
// the very node it was, and no temporary file is left beside it.
#include "FileCache/fcache_MBDF.h"

#include "FileCacheTestUtil.h"
#include "SpecialFiles.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <dirent.h>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using namespace FILECACHE;

namespace {

enum class Node { RegularFile, Device, Fifo, Socket };

struct TargetCase {
    const char* name;
    Node node;
    bool throughLink; // the save names a symbolic link to the node
};

// gtest finds this by argument-dependent lookup and prints the row's name where it would otherwise
// dump the bytes of the struct.
void PrintTo(const TargetCase& row, std::ostream* out)
{
    *out << row.name;
}

const TargetCase kTargets[] = {
    {"RegularFileThroughLink", Node::RegularFile, true},
    {"DeviceNode", Node::Device, false},
    {"LinkToDeviceNode", Node::Device, true},
    {"NamedPipe", Node::Fifo, false},
    {"LinkToNamedPipe", Node::Fifo, true},
    {"Socket", Node::Socket, false},
    {"LinkToSocket", Node::Socket, true},
};

// Returns a set because readdir promises no order, so two listings can be compared directly. A
// folder that cannot be opened gives an empty set.
std::set<std::string> namesIn(const std::string& folder)
{
    std::set<std::string> names;
    if (DIR* listing = opendir(folder.c_str())) {
        while (const dirent* entry = readdir(listing)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..")
                names.insert(name);
        }
        closedir(listing);
    }
    return names;
}

// Compares identity, type and permissions, and the device number for device nodes. Size and times
// are left out.
bool sameNode(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_mode == b.st_mode && a.st_rdev == b.st_rdev;
}

class SaveTargetKinds : public ::testing::TestWithParam<TargetCase> {};

TEST_P(SaveTargetKinds, OnlyARegularFileIsReplaced)
{
    const TargetCase& row = GetParam();
    testsupport::TempDir dir;
    const std::string node = dir.file("node");
    // Declared outside the switch so that the socket stays bound during the save, and after dir so
    // that it is destroyed before the folder.
    std::optional<testsupport::BoundSocket> socketFile;
    switch (row.node) {
    case Node::RegularFile:
        ASSERT_TRUE(fctest::writeBytes(node, "previous contents"));
        break;
    case Node::Device: {
        std::string why;
        // Making a device node usually needs privileges, so the case is skipped with the reason
        // when that fails.
        if (!testsupport::makeNullDeviceNode(node, &why))
            GTEST_SKIP() << why;
        break;
    }
    case Node::Fifo:
        ASSERT_EQ(0, mkfifo(node.c_str(), 0644));
        break;
    case Node::Socket:
        socketFile.emplace(node);
        ASSERT_TRUE(socketFile->bound());
        break;
    }
    const std::string target = row.throughLink ? dir.file("link.mbdf") : node;
    if (row.throughLink) {
        // The relative target is resolved from the link's own folder, so it names the node beside
        // it.
        ASSERT_EQ(0, symlink("node", target.c_str()));
    }
    struct stat nodeBefore;
    struct stat targetBefore;
    // lstat does not follow links: in the link cases the two records describe the node and the
    // link separately, otherwise they are the same.
    ASSERT_EQ(0, lstat(node.c_str(), &nodeBefore));
    ASSERT_EQ(0, lstat(target.c_str(), &targetBefore));
    // Taken once node and link exist, so any extra name afterwards comes from the save.
    const std::set<std::string> namesBefore = namesIn(dir.path());

    MBDF archive(MBDF::KIND_ARCHIVE);
    const u8 uuid[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    ASSERT_EQ(0u, archive.initialize("Archive", "RACK", 5u, uuid, 16));
    // The status is kept and judged later, because the checks on names and target apply whether
    // the save succeeds or not.
    const u32 written = archive.writeAll(target.c_str(), nullptr, nullptr);

    struct stat nodeAfter;
    struct stat targetAfter;
    ASSERT_EQ(0, lstat(node.c_str(), &nodeAfter));
    ASSERT_EQ(0, lstat(target.c_str(), &targetAfter));
    EXPECT_EQ(namesIn(dir.path()), namesBefore) << "nothing made or left beside the target";
    EXPECT_TRUE(sameNode(targetAfter, targetBefore)) << "the name still holds what it held";
    // The node's inode is not compared here, since a save may put a new file in place of the old
    // one. The link must be unchanged, and the file behind it must have the archive's size.
    if (row.node == Node::RegularFile) {
        EXPECT_EQ(0u, written);
        EXPECT_TRUE(S_ISREG(nodeAfter.st_mode));
        EXPECT_EQ(archive.size(), fctest::readBytes(node).size());
        return;
    }
    EXPECT_EQ(FCACHE_E_FILE, written);
    EXPECT_EQ(ENXIO, archive.systemError());
    EXPECT_TRUE(sameNode(nodeAfter, nodeBefore)) << "the node is left as it was";
}

INSTANTIATE_TEST_SUITE_P(Targets, SaveTargetKinds, ::testing::ValuesIn(kTargets),
                         [](const ::testing::TestParamInfo<TargetCase>& testInfo) {
                             // The row names become part of the test names, so they must be unique
                             // and hold just letters, digits and underscores.
                             return std::string(testInfo.param.name);
                         });

} // namespace
