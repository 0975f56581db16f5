// The settings holder: the TFTP folder, the .ovk file name and the path joined from them.
#include "NfaTestKit.h"

#include "fwupdate/nfu/src/nfa/nfa_holder.h"
#include "RowNames.h"

#include <cwchar>
#include <gtest/gtest.h>
#include <string>

namespace {

// Runs the settings holder through its setters and getters against one shared store, which SetUp
// prepares and TearDown cleans so that tests start without settings. setFolder and setFile put a
// folder and a file name in, path reads the joined result and its code back, and storedFolder
// shows what the holder kept of the folder. The table test covers the separator rules; the others
// cover missing settings, short buffers, null records and a second setup.
class NfaHolderTest : public testing::Test {
protected:
    void SetUp() override
    {
        nfatest::startTaskLayer();
        ASSERT_EQ(nfa_holder_setup(), 0u);
    }
    void TearDown() override { (void)nfa_holder_clean(); }

    static void setFolder(const wchar_t* folder)
    {
        tag_nfa_tftp_server_info_t info{};
        info.address[0] = 192;
        info.address[3] = 2;
        info.port = 1999;
        // The record starts zeroed and the last element is not written, so the folder stays
        // terminated even when it is cut.
        std::wcsncpy(info.folder, folder, NFA_FILE_NAME_LENGTH - 1);
        ASSERT_EQ(nfa_holder_set_tftp_server_info(&info), 0u);
    }
    static void setFile(const wchar_t* name)
    {
        tag_nfa_ovk_file_t file{};
        std::wcsncpy(file.file_name, name, NFA_FILE_NAME_LENGTH - 1);
        ASSERT_EQ(nfa_holder_set_ovk_file(&file), 0u);
    }
    static std::wstring path(size_t capacity, u32* result)
    {
        // The four spare characters stay zero, so wcslen finds an end inside the string even for
        // capacity 0.
        std::wstring out(capacity + 4, L'\0');
        *result = nfa_holder_get_ovk_path(&out[0], capacity);
        out.resize(std::wcslen(out.c_str()));
        return out;
    }
    static std::wstring storedFolder()
    {
        tag_nfa_tftp_server_info_t info{};
        EXPECT_EQ(nfa_holder_get_tftp_server_info(&info), 0u);
        return info.folder;
    }
};

// stored is the folder as the getter returns it: "/srv" comes back as "/srv/", because the
// separator is added when the folder is set, not when the path is joined.
struct JoinCase {
    const wchar_t* folder;
    const wchar_t* file;
    const wchar_t* stored;
    const wchar_t* joined;
};

void PrintTo(const JoinCase& row, std::ostream* out)
{
    *out << testsupport::rowText(row.folder) << " " << testsupport::rowText(row.file);
}

class NfaHolderJoinTest : public NfaHolderTest, public testing::WithParamInterface<JoinCase> {};

TEST_P(NfaHolderJoinTest, OneSeparatorBetweenFolderAndName)
{
    setFolder(GetParam().folder);
    setFile(GetParam().file);
    EXPECT_EQ(storedFolder(), GetParam().stored);
    u32 result = 1;
    EXPECT_EQ(path(260, &result), GetParam().joined);
    EXPECT_EQ(result, 0u);
}

// A folder that already ends in a slash or backslash gets no second one, and a leading separator
// of the file name is dropped.
INSTANTIATE_TEST_SUITE_P(Table, NfaHolderJoinTest,
                         testing::Values(JoinCase{L"/srv/tftp", L"fw.ovk", L"/srv/tftp/", L"/srv/tftp/fw.ovk"},
                                         JoinCase{L"/srv/tftp/", L"/fw.ovk", L"/srv/tftp/", L"/srv/tftp/fw.ovk"},
                                         JoinCase{L"C:\\tftp\\", L"\\fw.ovk", L"C:\\tftp\\", L"C:\\tftp\\fw.ovk"},
                                         JoinCase{L"/srv", L"/fw.ovk", L"/srv/", L"/srv/fw.ovk"},
                                         JoinCase{L"", L"fw.ovk", L"/", L"/fw.ovk"}));

TEST_F(NfaHolderTest, WithoutServerThePathIsTheFileName)
{
    // With no folder set the leading slash stays, unlike in the join rows, where it is dropped.
    setFile(L"/tmp/x/fw.ovk");
    u32 result = 1;
    EXPECT_EQ(path(260, &result), L"/tmp/x/fw.ovk");
    EXPECT_EQ(result, 0u);
}

TEST_F(NfaHolderTest, CapacityMustHoldTheTerminator)
{
    // "/a" is stored as "/a/", so 3 + 2 characters and the terminator need a capacity of 6.
    setFolder(L"/a");
    setFile(L"bc");
    u32 result = 0;
    (void)path(5, &result); // "/a/bc" is 5 characters
    EXPECT_EQ(result, 0x8000000Cu);
    EXPECT_EQ(path(6, &result), L"/a/bc");
    EXPECT_EQ(result, 0u);
    (void)path(0, &result);
    EXPECT_EQ(result, 0x80000006u);
    EXPECT_EQ(nfa_holder_get_ovk_path(nullptr, 10), 0x80000005u);
}

TEST_F(NfaHolderTest, NoFileNameIsNotAvailable)
{
    setFolder(L"/a");
    u32 result = 0;
    (void)path(260, &result);
    EXPECT_EQ(result, 0x8000000Au);
}

TEST_F(NfaHolderTest, AFullFolderIsKeptAsItIs)
{
    // 78 characters leave room for the separator and become 79; at 79 the separator is left out
    // rather than the folder being cut.
    std::wstring full(79, L'f');
    setFolder(full.c_str());
    EXPECT_EQ(storedFolder(), full);
    std::wstring roomForOne(78, L'g');
    setFolder(roomForOne.c_str());
    EXPECT_EQ(storedFolder(), roomForOne + L"/");
}

TEST_F(NfaHolderTest, OverrideAndNullRecords)
{
    tag_nfa_override_t in{1, {1, 2, 3, 4, 5, 6, 7, 8}};
    EXPECT_EQ(nfa_holder_set_override(&in), 0u);
    tag_nfa_override_t out{};
    EXPECT_EQ(nfa_holder_get_override(&out), 0u);
    EXPECT_EQ(out.flag, 1);
    EXPECT_EQ(out.value[7], 8);
    EXPECT_EQ(nfa_holder_set_override(nullptr), 0x80000005u);
    EXPECT_EQ(nfa_holder_set_tftp_server_info(nullptr), 0x80000005u);
    EXPECT_EQ(nfa_holder_get_ovk_file(nullptr), 0x80000005u);
}

TEST_F(NfaHolderTest, SetUpAgainZeroesTheSettings)
{
    setFile(L"fw.ovk");
    // A second setup without a clean in between succeeds and drops the file name.
    ASSERT_EQ(nfa_holder_setup(), 0u);
    u32 result = 0;
    (void)path(260, &result);
    EXPECT_EQ(result, 0x8000000Au);
}

} // namespace
