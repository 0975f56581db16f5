// Names from outside made below a trusted folder: never through a symbolic link, never anything
// but a regular file or a folder.
#include "fsw/fsw.h"

#include "FifoUnblocker.h"
#include "TempDir.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using testsupport::fileContent;
using testsupport::TempDir;
using testsupport::writeFile;

namespace {

// Uses lstat, so the entry itself is looked at and a dangling link still counts as existing.
bool entryExists(const std::string& path)
{
    struct stat info {};
    return lstat(path.c_str(), &info) == 0;
}

// lstat again: a link that points to a folder gives false, so a true result proves a real folder
// was made at that path.
bool entryIsDirectory(const std::string& path)
{
    struct stat info {};
    return lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The mask drops the file type bits, leaving the permission bits with setuid, setgid and sticky,
// so results compare directly with octal modes such as 0444.
mode_t entryModeOf(const std::string& path)
{
    struct stat info {};
    lstat(path.c_str(), &info);
    return info.st_mode & 07777;
}

// A folder "base" to write into and a folder "outside" that links inside base point to.
struct BelowFixture : public ::testing::Test {
    // Must stay declared before base and outside: members are initialised in declaration order,
    // and both initialisers call dir.file.
    TempDir dir;
    std::string base = dir.file("base");
    std::string outside = dir.file("outside");

    // A failed ASSERT in SetUp keeps the test body from running, so the tests can count on both
    // folders, the victim file and the two links being there.
    void SetUp() override
    {
        ASSERT_EQ(mkdir(base.c_str(), 0755), 0);
        ASSERT_EQ(mkdir(outside.c_str(), 0755), 0);
        ASSERT_TRUE(writeFile(outside + "/victim.txt", "keep"));
        // Set explicitly because the mode of a new file depends on the umask, and
        // NothingPassesThroughALink later compares it with exactly 0644.
        ASSERT_EQ(chmod((outside + "/victim.txt").c_str(), 0644), 0);
        ASSERT_EQ(symlink(outside.c_str(), (base + "/lnk").c_str()), 0);
        ASSERT_EQ(symlink((outside + "/victim.txt").c_str(), (base + "/victim").c_str()), 0);
    }
};

TEST_F(BelowFixture, FoldersAndFilesAreMadeBelowTheFolder)
{
    // The "." part, the doubled slash and the trailing slash are dropped, so this names the same
    // folder as "a/b/c".
    EXPECT_EQ(fsw_makeDirBelow(base.c_str(), "a/./b//c/"), FSW_OK);
    EXPECT_TRUE(entryIsDirectory(base + "/a/b/c"));
    EXPECT_EQ(fsw_makeDirBelow(base.c_str(), "a/b"), FSW_OK); // existing folders are fine

    int fd = -1;
    // Neither x nor x/y exists yet: the call makes the missing parent folders before the file.
    ASSERT_EQ(fsw_createFileBelow(&fd, base.c_str(), "x/y/new.txt"), FSW_OK);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(write(fd, "new", 3), 3);
    EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
    close(fd);
    EXPECT_EQ(fileContent(base + "/x/y/new.txt"), "new");

    FSW_HANDLE handle = FSW_INVALID_HANDLE;
    // The file holds "new" here. Without truncation, writing the shorter "ab" would leave "abw",
    // which the content check below would catch.
    ASSERT_EQ(fsw_openBelow(&handle, base.c_str(), "x/y/new.txt"), FSW_OK); // truncates
    u32 put = 0;
    EXPECT_EQ(fsw_write("ab", &put, 2, &handle), FSW_OK);
    EXPECT_EQ(fsw_close(&handle), FSW_OK);
    EXPECT_EQ(fileContent(base + "/x/y/new.txt"), "ab");

    EXPECT_EQ(fsw_setAttributeBelow(FSW_ATTR_READONLY, base.c_str(), "x/y/new.txt"), FSW_OK);
    EXPECT_EQ(entryModeOf(base + "/x/y/new.txt"), 0444u);
    // Works on the file just made read-only, because unlinking needs write permission on the
    // containing folder, not on the file.
    EXPECT_EQ(fsw_removeFileBelow(base.c_str(), "x/y/new.txt"), FSW_OK);
    EXPECT_FALSE(entryExists(base + "/x/y/new.txt"));
}

TEST_F(BelowFixture, MissingFolderIsMadeAndALinkAsFolderIsFollowed)
{
    const std::string fresh = dir.file("fresh/inner");
    EXPECT_EQ(fsw_makeDirBelow(fresh.c_str(), "d"), FSW_OK);
    EXPECT_TRUE(entryIsDirectory(fresh + "/d"));
    // The folder given is trusted, link or not.
    EXPECT_EQ(fsw_makeDirBelow((base + "/lnk").c_str(), "made"), FSW_OK);
    EXPECT_TRUE(entryIsDirectory(outside + "/made"));
}

TEST_F(BelowFixture, NothingPassesThroughALink)
{
    // Starts at -1 so the check after the first refusal shows that no descriptor was handed out.
    int fd = -1;
    EXPECT_EQ(fsw_createFileBelow(&fd, base.c_str(), "lnk/evil.txt"), FSW_E_NOTDIR);
    EXPECT_EQ(fd, -1);
    EXPECT_EQ(fsw_createFileBelow(&fd, base.c_str(), "victim"), FSW_E_NOTDIR);
    FSW_HANDLE handle = FSW_INVALID_HANDLE;
    EXPECT_EQ(fsw_openBelow(&handle, base.c_str(), "victim"), FSW_E_NOTDIR);
    EXPECT_EQ(handle, FSW_INVALID_HANDLE);
    EXPECT_EQ(fsw_makeDirBelow(base.c_str(), "lnk/sub"), FSW_E_NOTDIR);
    // The link leads to an existing folder, yet it does not count as "already there" the way a/b
    // does in the first test: the last part of a name may not be a link either.
    EXPECT_EQ(fsw_makeDirBelow(base.c_str(), "lnk"), FSW_E_NOTDIR);
    EXPECT_EQ(fsw_setAttributeBelow(FSW_ATTR_READONLY, base.c_str(), "victim"), FSW_E_NOTDIR);
    EXPECT_EQ(fsw_setAttributeBelow(FSW_ATTR_READONLY, base.c_str(), "lnk/victim.txt"), FSW_E_NOTDIR);
    EXPECT_EQ(fsw_removeFileBelow(base.c_str(), "lnk/victim.txt"), FSW_E_NOTDIR);

    // The codes alone would not show a call that acted first and failed afterwards, so content,
    // mode and absence of new entries are checked in the outside folder too.
    EXPECT_EQ(fileContent(outside + "/victim.txt"), "keep");
    EXPECT_EQ(entryModeOf(outside + "/victim.txt"), 0644u);
    EXPECT_FALSE(entryExists(outside + "/evil.txt"));
    EXPECT_FALSE(entryExists(outside + "/sub"));

    // Removing the link itself leaves what it points to.
    EXPECT_EQ(fsw_removeFileBelow(base.c_str(), "victim"), FSW_OK);
    EXPECT_FALSE(entryExists(base + "/victim"));
    EXPECT_EQ(fileContent(outside + "/victim.txt"), "keep");
}

TEST_F(BelowFixture, OnlyARegularFileIsWritten)
{
    // Opening a FIFO for writing normally blocks until a reader appears. The guard gets ten
    // seconds, and fired() must be false at the end, which shows that the refusal came without
    // waiting.
    testsupport::FifoUnblocker fifo(base + "/pipe", std::chrono::seconds(10));
    ASSERT_TRUE(fifo.made());
    int fd = -1;
    EXPECT_EQ(fsw_createFileBelow(&fd, base.c_str(), "pipe"), FSW_E_NOTDIR);
    ASSERT_EQ(mkdir((base + "/folder").c_str(), 0755), 0);
    EXPECT_EQ(fsw_createFileBelow(&fd, base.c_str(), "folder"), FSW_E_NOTDIR);
    fifo.done();
    EXPECT_FALSE(fifo.fired());
}

TEST_F(BelowFixture, NamesThatLeaveOrAreTheFolderAreRefused)
{
    int fd = -1;
    // The first four names mean the folder itself. The others contain "..", which is refused even
    // in "a/../b", a name that would stay inside base.
    for (const char* name : {"", ".", "./", "./.", "..", "a/../b", "../x", "a/.."}) {
        EXPECT_EQ(fsw_makeDirBelow(base.c_str(), name), FSW_E_INVAL) << name;
        EXPECT_EQ(fsw_createFileBelow(&fd, base.c_str(), name), FSW_E_INVAL) << name;
        EXPECT_EQ(fsw_setAttributeBelow(FSW_ATTR_READONLY, base.c_str(), name), FSW_E_INVAL) << name;
    }
    EXPECT_EQ(entryModeOf(base), 0755u);
    // "a/../b" and "a/.." must be refused before the first part is made. Walking the name part by
    // part and stopping at ".." would leave "a" behind.
    EXPECT_FALSE(entryExists(base + "/a"));
    EXPECT_EQ(fsw_createFileBelow(nullptr, base.c_str(), "f"), FSW_E_INVAL);
    EXPECT_EQ(fsw_openBelow(nullptr, base.c_str(), "f"), FSW_E_INVAL);
    EXPECT_EQ(fsw_makeDirBelow(nullptr, "f"), FSW_E_INVAL);
    EXPECT_EQ(fsw_removeFileBelow(base.c_str(), nullptr), FSW_E_INVAL);
}

} // namespace
