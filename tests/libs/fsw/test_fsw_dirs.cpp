// Directories: creation, listings, find sequences, tree copy (checked with diff -r) and removal.
#include "fsw/fsw.h"

#include "KLIB/klib_text.h"

#include "FifoUnblocker.h"
#include "HookRecorder.h"
#include "TempDir.h"
#include "TestProcess.h"

#include <gtest/gtest.h>
#include <random>
#include <set>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using testsupport::runProcess;
using testsupport::TempDir;
using testsupport::writeFile;

namespace {

// Does not follow a link, so a copied link to a folder cannot pass for a copied folder.
bool isDirectory(const std::string& path)
{
    struct stat info {};
    return lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool isLink(const std::string& path)
{
    struct stat info {};
    return lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

bool exists(const std::string& path)
{
    struct stat info {};
    return lstat(path.c_str(), &info) == 0;
}

// readlink does not terminate its result, so the string is built from the returned length. A path
// that is missing or is not a link gives an empty string.
std::string linkTarget(const std::string& path)
{
    char target[4096];
    ssize_t length = readlink(path.c_str(), target, sizeof target - 1);
    return length < 0 ? std::string() : std::string(target, static_cast<size_t>(length));
}

// A random tree of files (sizes around the copy chunk and beyond), empty and nested folders, and
// links: to a sibling file, to a sibling folder, and to nothing.
class RandomTree {
public:
    // The seed fixes the sequence of draws, so a failing tree can be built again from the seed
    // printed with the failure.
    explicit RandomTree(unsigned seed) : random_(seed) {}

    // Fills one folder and calls itself for each subfolder with depth reduced by one, stopping at
    // zero. With depth 3 and at most 3 subfolders each, a tree has at most 1 + 3 + 9 + 27 = 40
    // folders.
    void build(const std::string& root, int depth)
    {
        mkdir(root.c_str(), 0755);
        int files = pick(0, 5);
        for (int i = 0; i < files; ++i) {
            // Even numbers get no extension and odd ones ".bin": file0, file1.bin, file2. So file0
            // exists whenever files is above zero, which the link below relies on.
            std::string name = "file" + std::to_string(i) + (i % 2 ? ".bin" : "");
            writeFile(root + "/" + name, randomBytes(pickSize()));
        }
        int folders = depth > 0 ? pick(0, 3) : 0;
        for (int i = 0; i < folders; ++i) {
            build(root + "/dir" + std::to_string(i), depth - 1);
        }
        // The count is tested first because the link needs file0 as a target. Link targets here
        // are relative, so they resolve inside the folder holding the link, in the source as well
        // as in the copy.
        if (files > 0 && pick(0, 1)) {
            symlink("file0", (root + "/link-to-file").c_str());
        }
        if (folders > 0 && pick(0, 1)) {
            symlink("dir0", (root + "/link-to-dir").c_str());
        }
        // One folder in three on average gets a link whose target does not exist; a copy that
        // followed links would fail on it.
        if (pick(0, 2) == 0) {
            symlink("nowhere", (root + "/dangling").c_str());
        }
    }

private:
    int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }

    // A third of the draws take a listed edge size, such as 255, 256 or 257; the rest fall
    // anywhere from 0 to 20000, which also gives lengths that are no multiple of 256.
    size_t pickSize()
    {
        static const size_t kEdges[] = {0, 1, 255, 256, 257, 512, 4096};
        return pick(0, 2) == 0 ? kEdges[pick(0, 6)] : static_cast<size_t>(pick(0, 20000));
    }

    // Draws from all 256 byte values, zero included, so a copy that stopped at a zero byte or
    // treated the data as text would be noticed.
    std::string randomBytes(size_t length)
    {
        std::string bytes(length, '\0');
        for (char& c : bytes) {
            c = static_cast<char>(pick(0, 255));
        }
        return bytes;
    }

    // One generator serves the whole recursion. Adding, removing or reordering a draw changes
    // everything built after it for the same seed.
    std::mt19937 random_;
};

} // namespace

TEST(FswDir, MakeDirCreatesEveryParent)
{
    TempDir dir;
    // None of the three folders exists, and the trailing slash must not matter.
    std::string path = dir.file("a/b/c/");
    EXPECT_EQ(fsw_makeDir(path.c_str()), FSW_OK);
    EXPECT_TRUE(isDirectory(dir.file("a/b/c")));
    EXPECT_EQ(fsw_makeDir(dir.file("a/b").c_str()), FSW_OK); // existing folders count as made
    ASSERT_TRUE(writeFile(dir.file("a/file"), "x"));
    // Only an existing folder counts as made. A regular file at the end of the path or in the
    // middle of it gives the same code.
    EXPECT_EQ(fsw_makeDir(dir.file("a/file").c_str()), FSW_E_DIRWALK);
    EXPECT_EQ(fsw_makeDir(dir.file("a/file/sub").c_str()), FSW_E_DIRWALK);
}

TEST(FswDir, MakeDirRefusesAPathBeyondItsLimit)
{
    TempDir dir;
    std::string path = dir.path() + "/";
    // Pads the last name until the whole path is 1025 characters: a temporary path of 20
    // characters with its slash gets 1005 times "n".
    path += std::string(1025 - path.size(), 'n');
    ASSERT_EQ(path.size(), 1025u);
    testsupport::HookRecorder hooks;
    EXPECT_EQ(fsw_makeDir(path.c_str()), FSW_E_DIRWALK);
    // The status alone would prove little, since a single name this long is also beyond the usual
    // 255 byte limit of file systems. The one debug-break report shows that the call noticed the
    // length itself.
    EXPECT_EQ(hooks.texts(KLIB_CFG_HOOK_DBGBRK).size(), 1u);
    EXPECT_FALSE(exists(path));
}

TEST(FswDir, ListingNamesEveryEntryThenEnds)
{
    TempDir dir;
    ASSERT_TRUE(writeFile(dir.file("one"), "1"));
    ASSERT_EQ(mkdir(dir.file("two").c_str(), 0755), 0);
    FSW_DIR_HANDLE handle = nullptr;
    ASSERT_EQ(fsw_openDir(&handle, dir.path().c_str()), FSW_OK);
    u32 size = 0;
    EXPECT_EQ(fsw_readDirSize(handle, &size), FSW_OK);
    // Matches the buffer below: 255 bytes for the longest usual file name plus the terminator.
    EXPECT_EQ(size, 256u);
    // A set, because the order in which a directory lists its entries is not defined.
    std::set<std::string> names;
    char name[256];
    FSW_ER result;
    // Stops at the first result other than FSW_OK; the check after the loop then tells a normal
    // end, FSW_E_NOENT, from a real error.
    while ((result = fsw_readDir(handle, name, sizeof name)) == FSW_OK) {
        names.insert(name);
    }
    EXPECT_EQ(result, FSW_E_NOENT);
    // The end of the listing also empties the buffer, so the last name is not left there to be
    // taken for another entry.
    EXPECT_STREQ(name, "");
    EXPECT_EQ(names, (std::set<std::string>{".", "..", "one", "two"}));
    EXPECT_EQ(fsw_closeDir(handle), FSW_OK);

    FSW_DIR_HANDLE untouched = nullptr;
    EXPECT_EQ(fsw_openDir(&untouched, dir.file("none").c_str()), FSW_E_NOENT);
    EXPECT_EQ(untouched, nullptr);
    // The handle points to a cell that holds the stream pointer. A valid cell with a null stream
    // gives FSW_E_NOTDIR, while a null handle gives FSW_E_INVAL.
    void* emptyCell[1] = {nullptr}; // a handle without stream
    EXPECT_EQ(fsw_readDirSize(emptyCell, &size), FSW_E_NOTDIR);
    EXPECT_EQ(fsw_readDir(emptyCell, name, sizeof name), FSW_E_NOTDIR);
    EXPECT_EQ(fsw_closeDir(emptyCell), FSW_E_NOTDIR);
    EXPECT_EQ(fsw_readDirSize(nullptr, &size), FSW_E_INVAL);
}

TEST(FswDir, FindSequenceAppendsNamesToTheGivenPath)
{
    TempDir dir;
    ASSERT_TRUE(writeFile(dir.file("alpha"), "a"));
    ASSERT_TRUE(writeFile(dir.file("beta"), "b"));
    // The trailing slash is needed because names are appended to this text as they are, with no
    // separator added.
    std::string prefix = dir.path() + "/";
    FSW_FINDENTRY entry = nullptr;
    char buf[512];
    // The first entry is already in buf after this call, so the loop below reads the buffer before
    // it asks for the next one.
    ASSERT_EQ(fsw_findFirst(&entry, buf, sizeof buf, prefix.c_str()), FSW_OK);
    ASSERT_NE(entry, nullptr);
    std::set<std::string> found;
    for (;;) {
        std::string text = buf;
        ASSERT_EQ(text.compare(0, prefix.size(), prefix), 0);
        if (text.size() == prefix.size()) {
            break; // the buffer came back unchanged: no entry left
        }
        found.insert(text.substr(prefix.size()));
        // fsw_findNext appends to whatever the buffer holds, so the prefix is put back first.
        // Otherwise "alpha" followed by "beta" would read "alphabeta", and the unchanged buffer
        // that marks the end could not be recognised.
        ASSERT_EQ(KLIB_OK, klib_strcpy_s(buf, sizeof buf, prefix.c_str()));
        ASSERT_EQ(fsw_findNext(&entry, buf, sizeof buf), FSW_OK);
    }
    EXPECT_EQ(found, (std::set<std::string>{".", "..", "alpha", "beta"}));
    EXPECT_EQ(fsw_closeFindEntry(&entry), FSW_OK);
    // Closing clears the caller's entry, which is why the second close and the fsw_findNext below
    // are refused with FSW_E_INVAL.
    EXPECT_EQ(entry, nullptr);
    EXPECT_EQ(fsw_closeFindEntry(&entry), FSW_E_INVAL);
    EXPECT_EQ(fsw_findNext(&entry, buf, sizeof buf), FSW_E_INVAL);
    EXPECT_EQ(fsw_findFirst(&entry, buf, sizeof buf, (dir.file("none") + "/").c_str()), FSW_E_NOENT);
    EXPECT_EQ(entry, nullptr);
}

TEST(FswDir, RemoveDirKeepsAFullDirectoryUnlessRecursive)
{
    TempDir dir;
    std::string tree = dir.file("tree");
    ASSERT_EQ(fsw_makeDir((tree + "/a/b").c_str()), FSW_OK);
    ASSERT_TRUE(writeFile(tree + "/a/b/file", "x"));
    ASSERT_TRUE(writeFile(tree + "/top", "y"));
    // The refusal must come before anything is deleted: the nested file is still there afterwards.
    EXPECT_EQ(fsw_removeDir(tree.c_str(), false), FSW_E_BUSY);
    EXPECT_TRUE(exists(tree + "/a/b/file"));
    EXPECT_EQ(fsw_removeDir(tree.c_str(), true), FSW_OK);
    EXPECT_FALSE(exists(tree));
    EXPECT_EQ(fsw_removeDir(tree.c_str(), true), FSW_E_NOENT);
    // An empty folder needs no recursion, so the same call that was refused for the full one now
    // succeeds.
    ASSERT_EQ(mkdir(tree.c_str(), 0755), 0);
    EXPECT_EQ(fsw_removeDir(tree.c_str(), false), FSW_OK);
}

TEST(FswDir, RecursiveRemovalUnlinksLinksWithoutFollowingThem)
{
    TempDir dir;
    std::string outside = dir.file("outside");
    ASSERT_EQ(mkdir(outside.c_str(), 0755), 0);
    ASSERT_TRUE(writeFile(outside + "/precious", "keep"));
    std::string tree = dir.file("tree");
    ASSERT_EQ(mkdir(tree.c_str(), 0755), 0);
    ASSERT_EQ(symlink(outside.c_str(), (tree + "/to-outside").c_str()), 0);
    ASSERT_EQ(symlink((outside + "/precious").c_str(), (tree + "/to-file").c_str()), 0);
    // A dangling link has to be unlinked as well. Code that asked for the target's type would find
    // nothing, and the leftover link would keep the tree from being removed.
    ASSERT_EQ(symlink("nowhere", (tree + "/dangling").c_str()), 0);
    EXPECT_EQ(fsw_removeDir(tree.c_str(), true), FSW_OK);
    EXPECT_FALSE(exists(tree));
    EXPECT_TRUE(exists(outside + "/precious"));

    // A link as the folder to remove is refused, and the folder it points to keeps its entries.
    std::string link = dir.file("link");
    ASSERT_EQ(symlink(outside.c_str(), link.c_str()), 0);
    // Refused although recursion is on: neither the link nor the folder behind it is touched, as
    // the two checks below confirm.
    EXPECT_EQ(fsw_removeDir(link.c_str(), true), FSW_E_NOTDIR);
    EXPECT_TRUE(exists(outside + "/precious"));
    EXPECT_TRUE(exists(link));
}

TEST(FswDir, CopyOfARandomTreeIsIdentical)
{
    for (unsigned seed : {1u, 2u, 3u}) {
        // Made anew for each seed, so no tree is copied over the remains of the one before.
        TempDir dir;
        std::string src = dir.file("src");
        // The folders copy and copy/of do not exist, so the copy must also make the parents of its
        // destination.
        std::string dst = dir.file("copy/of/src");
        RandomTree(seed).build(src, 3);
        ASSERT_EQ(fsw_copyDir(src.c_str(), dst.c_str()), FSW_OK) << seed;
        // By default diff follows links and would report trouble on dangling ones. With
        // --no-dereference it compares the link targets themselves. Exit code 0 means no
        // difference.
        testsupport::ProcessResult diff = runProcess({"diff", "-r", "--no-dereference", src, dst});
        EXPECT_EQ(diff.exitCode, 0) << "seed " << seed << "\n" << diff.out << diff.err;
    }
}

TEST(FswDir, CopyRecreatesLinksInsteadOfFollowingThem)
{
    TempDir dir;
    std::string src = dir.file("src");
    ASSERT_EQ(mkdir(src.c_str(), 0755), 0);
    ASSERT_EQ(mkdir((src + "/sub").c_str(), 0755), 0);
    ASSERT_TRUE(writeFile(src + "/sub/file", "data"));
    ASSERT_EQ(symlink("sub", (src + "/to-sub").c_str()), 0);
    ASSERT_EQ(symlink("..", (src + "/sub/up").c_str()), 0); // a loop if it were followed
    ASSERT_EQ(symlink("missing", (src + "/dangling").c_str()), 0);
    std::string dst = dir.file("dst");
    ASSERT_EQ(fsw_copyDir(src.c_str(), dst.c_str()), FSW_OK);
    EXPECT_TRUE(isLink(dst + "/to-sub"));
    // The target text is copied as written, not turned into an absolute path, so the new link
    // leads to the sub folder inside the copy.
    EXPECT_EQ(linkTarget(dst + "/to-sub"), "sub");
    EXPECT_TRUE(isLink(dst + "/sub/up"));
    EXPECT_TRUE(isLink(dst + "/dangling"));
    EXPECT_EQ(linkTarget(dst + "/dangling"), "missing");
    EXPECT_TRUE(isDirectory(dst + "/sub"));
}

// Only files, folders and links are copied: a FIFO (opening it waits for a writer) or a socket is
// passed over with a line in the device log.
TEST(FswDir, CopyPassesOverFifosAndSockets)
{
    TempDir dir;
    std::string src = dir.file("src");
    ASSERT_EQ(fsw_makeDir((src + "/sub").c_str()), FSW_OK);
    ASSERT_TRUE(writeFile(src + "/sub/file", "data"));
    // One FIFO at the top and one in a subfolder, so the recursive part of the copy is covered
    // too. Each guard has ten seconds, after which a blocked copy shows up as fired() instead of
    // hanging the run.
    testsupport::FifoUnblocker top(src + "/pipe", std::chrono::seconds(10));
    testsupport::FifoUnblocker inner(src + "/sub/pipe", std::chrono::seconds(10));
    ASSERT_TRUE(top.made() && inner.made());
    const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(sock, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socketPath = src + "/sock";
    // Strictly less, to leave room for the terminator: std::string::copy does not write one, and
    // the zeroed address supplies it.
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    socketPath.copy(address.sun_path, socketPath.size());
    // Binding is what creates the socket entry in the source folder.
    ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

    testsupport::HookRecorder hooks;
    std::string dst = dir.file("dst");
    EXPECT_EQ(fsw_copyDir(src.c_str(), dst.c_str()), FSW_OK);
    // Both guards are ended before fired() is read, so the answer covers the time of the copy and
    // not the checks after it.
    top.done();
    inner.done();
    close(sock);
    EXPECT_FALSE(top.fired() || inner.fired()) << "the copy waited on a FIFO";
    EXPECT_EQ(testsupport::fileContent(dst + "/sub/file"), "data");
    EXPECT_FALSE(exists(dst + "/pipe"));
    EXPECT_FALSE(exists(dst + "/sub/pipe"));
    EXPECT_FALSE(exists(dst + "/sock"));
    int skipped = 0;
    for (const std::string& text : hooks.texts(KLIB_CFG_HOOK_DEVICELOG))
        skipped += text.find("neither a file") != std::string::npos;
    // One log line for each entry passed over: pipe, sub/pipe and sock.
    EXPECT_EQ(skipped, 3);
}

TEST(FswDir, CopyFailures)
{
    TempDir dir;
    EXPECT_EQ(fsw_copyDir(dir.file("none").c_str(), dir.file("dst").c_str()), FSW_E_NOENT);
    std::string src = dir.file("src");
    ASSERT_EQ(fsw_makeDir((src + "/sub").c_str()), FSW_OK);
    ASSERT_TRUE(writeFile(src + "/sub/file", "x"));
    std::string dst = dir.file("dst2");
    // The destination folder may already exist. What stops the copy is the regular file dst2/sub,
    // standing where the folder sub has to be made.
    ASSERT_EQ(mkdir(dst.c_str(), 0755), 0);
    ASSERT_TRUE(writeFile(dst + "/sub", "a file where the folder goes"));
    EXPECT_EQ(fsw_copyDir(src.c_str(), dst.c_str()), FSW_E_DIRWALK);
    EXPECT_EQ(fsw_copyDir(nullptr, dst.c_str()), FSW_E_INVAL);
    EXPECT_EQ(fsw_removeDir(nullptr, true), FSW_E_INVAL);
}
