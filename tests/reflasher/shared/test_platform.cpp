// The temporary folder, file-name copies for C buffers, the real user's home and the privilege
// check without set-uid.
#include "App/TempFolder.h"
#include "Platform/zup_authorization.h"
#include "Platform/zup_user_info.h"
#include "Shared/NarrowPath.h"
#include "TempDir.h"
#include "WxTestKit.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Gives the permission bits with set-uid, set-gid and sticky, but not the file type. A path that
// cannot be read gives 0, which does not match the expected 0700.
mode_t modeOf(const std::string& path)
{
    struct stat info {};
    return stat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

TEST(WizardTempFolder, NextFreeNumberPrivateToTheUser)
{
    testsupport::TempDir base;
    ASSERT_EQ(mkdir(base.file("rfl000000").c_str(), 0755), 0);
    ASSERT_TRUE(testsupport::writeFile(base.file("rfl000001"), "a file takes the name too"));
    // With the mask cleared, 0700 can only come from the mode the function itself sets, not from
    // the mask of whoever runs the tests. The old mask is put back at once, as it holds for the
    // whole process.
    const mode_t old = umask(0);
    const std::string made = makeWizardTempFolder(base.path());
    umask(old);
    EXPECT_EQ(made, base.file("rfl000002"));
    EXPECT_EQ(modeOf(made), 0700u);
    // A closing slash on the parent must not be doubled in the result; the number moves on to 3
    // because the call above took 2.
    EXPECT_EQ(makeWizardTempFolder(base.path() + "/"), base.file("rfl000003"));
}

TEST(WizardTempFolder, MissingParentIsNotMade)
{
    testsupport::TempDir base;
    int error = 0;
    EXPECT_EQ(makeWizardTempFolder(base.file("missing"), &error), "");
    EXPECT_EQ(error, ENOENT);
    EXPECT_NE(access(base.file("missing").c_str(), F_OK), 0);
}

TEST(NarrowPathCopy, KeepsTheFileNameBytesAndCutsTerminated)
{
    ASSERT_TRUE(rfltest::startWx());
    char buffer[16];
    narrow_path_copy(wxString::FromUTF8("/tmp/caf\xc3\xa9"), buffer, sizeof(buffer));
    EXPECT_STREQ(buffer, "/tmp/caf\xc3\xa9");
    char small[6];
    // Six bytes hold five characters and the closing zero, so the 14-character path is cut to
    // "/tmp/".
    narrow_path_copy("/tmp/rfl000002", small, sizeof(small));
    EXPECT_STREQ(small, "/tmp/");
}

TEST(UserInfo, HomeAndNameOfTheRealUser)
{
    const passwd* entry = getpwuid(getuid());
    ASSERT_NE(entry, nullptr);
    char home[4096];
    ASSERT_NE(user_info_home_directory(home, sizeof(home)), nullptr);
    EXPECT_STREQ(home, entry->pw_dir);
    // Room for one character and the closing zero: a home that does not fit gives null, not a cut
    // path.
    char tiny[2];
    EXPECT_EQ(user_info_home_directory(tiny, sizeof(tiny)), nullptr);
    EXPECT_EQ(user_info_home_directory(nullptr, 10), nullptr);
    // A null buffer is accepted here as long as the size is not 0, unlike in the home directory
    // call above.
    EXPECT_STREQ(user_info_name(nullptr, 1), entry->pw_name);
    EXPECT_EQ(user_info_name(nullptr, 0), nullptr);
}

// The drop to an ordinary user happens in the child process of EXPECT_EXIT, so the test itself
// stays root. The group is changed before the user, since after setuid the right to do so is gone.
// The three results travel in one exit status as checked * 16 + configured * 4 + applied, which
// keeps them apart while the last two stay below 4.
TEST(Privileges, RootPassesAndAnOrdinaryUserWithoutCapabilitiesCannotInstall)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to become an ordinary user";
    EXPECT_EQ(zup_auth_check_permissions(), ZUP_AUTH_OK);
    EXPECT_EQ(zup_auth_configure_permissions(), ZUP_AUTH_OK);
    // As nobody, without capabilities: the check fails and nothing can be installed from here.
    EXPECT_EXIT(
        {
            if (setgid(65534) != 0 || setuid(65534) != 0)
                std::_Exit(10);
            const int checked = zup_auth_check_permissions();
            const int configured = zup_auth_configure_permissions();
            const int applied = zup_auth_apply_permissions();
            std::_Exit(checked * 16 + configured * 4 + applied);
        },
        testing::ExitedWithCode(ZUP_AUTH_CANCELLED * 16 + ZUP_AUTH_FAILED * 4 + ZUP_AUTH_OK), "");
}

} // namespace
