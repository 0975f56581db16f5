// The pre and post hooks around the file calls.
#include "fsw/fsw.h"

#include "TempDir.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using testsupport::TempDir;

namespace {

// Installs hook functions in fsw's callback table, makes file calls and compares what the hooks
// left behind. The recording hooks each append a text to the shared gCalls, so one comparison
// checks both which hooks ran and in what order. The fixture empties that list before a test and
// installs an empty table after it. A pre hook steers the call through its out parameters: the
// flag decides whether the post hook runs, and a handle can be swapped for another.
std::vector<std::string> gCalls;
// What recordOpenPre writes to its flag. SetUp does not reset it, so a test that changes it must
// put 1 back.
s32 gFlagToSet = 1;

extern "C" {
FSW_ER recordOpenPre(s32* flag, const char* path)
{
    gCalls.push_back(std::string("open pre ") + path);
    *flag = gFlagToSet;
    return 0;
}
// The post hook also runs after a failed open and then gets a null handle, so the two texts tell
// the outcomes apart.
FSW_ER recordOpenPost(FSW_HANDLE* handle)
{
    gCalls.push_back(handle ? "open post handle" : "open post null");
    return 0;
}
FSW_ER recordClosePre(s32* flag, FSW_HANDLE*)
{
    gCalls.push_back("close pre");
    *flag = 0; // no post hook wanted
    return 0;
}
FSW_ER recordClosePost(FSW_HANDLE*)
{
    gCalls.push_back("close post");
    return 0;
}
// Sets the flag to 7, not 1: the expected "rename post" shows that another nonzero value counts as
// set too.
FSW_ER recordPath2Pre(s32* flag, const char*, const char*)
{
    gCalls.push_back("rename pre");
    *flag = 7;
    return 0;
}
FSW_ER recordPath2Post(const char*, const char*)
{
    gCalls.push_back("rename post");
    return 0;
}
FSW_ER recordFormatPre(s32* flag, const char* path)
{
    gCalls.push_back(std::string("format pre ") + (path ? path : ""));
    *flag = 1;
    return 0;
}
FSW_ER recordFormatPost(const char*)
{
    gCalls.push_back("format post");
    return 0;
}
// A pre hook may replace the handle the operation works on.
FSW_HANDLE gReplacement = FSW_INVALID_HANDLE;
// Writes through the caller's handle pointer, so the swap is still visible in the caller's
// variable after fsw_write returns.
FSW_ER replacingWritePre(s32* flag, FSW_HANDLE* handle)
{
    *handle = gReplacement;
    *flag = 0;
    return 0;
}
}

class FswHooks : public ::testing::Test {
protected:
    void SetUp() override { gCalls.clear(); }
    // A table of null slots runs no hooks, as the initial do-nothing table does.
    void TearDown() override
    {
        table_ = T_FSW_CALLBACK{};
        EXPECT_EQ(fsw_setCallback(&table_), FSW_OK);
    }

    void install() { ASSERT_EQ(fsw_setCallback(&table_), FSW_OK); }

    T_FSW_CALLBACK table_{};
};

} // namespace

TEST_F(FswHooks, PostHookRunsOnlyWhenThePreHookSetTheFlag)
{
    table_.openPre = recordOpenPre;
    table_.openPost = recordOpenPost;
    table_.closePre = recordClosePre;
    table_.closePost = recordClosePost;
    table_.renamePre = recordPath2Pre;
    table_.renamePost = recordPath2Post;
    install();
    TempDir dir;
    std::string file = dir.file("f");
    FSW_HANDLE handle = FSW_INVALID_HANDLE;
    ASSERT_EQ(fsw_open(&handle, file.c_str(), 0x43), FSW_OK);
    ASSERT_EQ(fsw_close(&handle), FSW_OK);
    EXPECT_EQ(fsw_open(&handle, dir.file("none").c_str(), 0x01), FSW_E_NOENT);
    EXPECT_EQ(fsw_open(&handle, file.c_str(), 0x10), FSW_E_NOTSUP); // refused before any hook
    EXPECT_EQ(fsw_rename(file.c_str(), dir.file("g").c_str()), FSW_OK);
    // With the flag at 0 the next open succeeds but leaves only its "open pre" entry.
    gFlagToSet = 0;
    EXPECT_EQ(fsw_open(&handle, dir.file("g").c_str(), 0x01), FSW_OK);
    gFlagToSet = 1;
    EXPECT_EQ(fsw_close(&handle), FSW_OK);
    std::vector<std::string> expected = {
        "open pre " + file, "open post handle", "close pre",   "open pre " + dir.file("none"),
        "open post null",   "rename pre",       "rename post", "open pre " + dir.file("g"),
        "close pre"};
    EXPECT_EQ(gCalls, expected);
}

TEST_F(FswHooks, PreHookMayReplaceTheHandle)
{
    table_.writePre = replacingWritePre;
    install();
    TempDir dir;
    FSW_HANDLE first = FSW_INVALID_HANDLE;
    FSW_HANDLE second = FSW_INVALID_HANDLE;
    ASSERT_EQ(fsw_open(&first, dir.file("first").c_str(), 0x42), FSW_OK);
    ASSERT_EQ(fsw_open(&second, dir.file("second").c_str(), 0x42), FSW_OK);
    gReplacement = second;
    u32 put = 0;
    EXPECT_EQ(fsw_write("abc", &put, 3, &first), FSW_OK);
    EXPECT_EQ(first, second);
    EXPECT_EQ(fsw_close(&second), FSW_OK);
    EXPECT_EQ(testsupport::fileContent(dir.file("second")), "abc");
    gReplacement = FSW_INVALID_HANDLE; // a pre hook that closes the way leaves a refused write
    FSW_HANDLE third = FSW_INVALID_HANDLE;
    ASSERT_EQ(fsw_open(&third, dir.file("third").c_str(), 0x42), FSW_OK);
    // The hook overwrites third with the invalid handle, so this copy is the only way left to
    // close the file.
    FSW_HANDLE kept = third;
    EXPECT_EQ(fsw_write("abc", &put, 3, &third), FSW_E_INVAL);
    EXPECT_EQ(fsw_close(&kept), FSW_OK);
}

TEST_F(FswHooks, FormatIsRefusedWithOrWithoutHooks)
{
    EXPECT_EQ(fsw_format("/dev/null"), FSW_E_OTHER);
    EXPECT_TRUE(gCalls.empty());
    table_.formatPre = recordFormatPre;
    table_.formatPost = recordFormatPost;
    install();
    // The post hook runs although the format is refused: the pre hook's flag decides, not the
    // result.
    EXPECT_EQ(fsw_format("/dev/disk"), FSW_E_OTHER);
    EXPECT_EQ(gCalls, (std::vector<std::string>{"format pre /dev/disk", "format post"}));
}
