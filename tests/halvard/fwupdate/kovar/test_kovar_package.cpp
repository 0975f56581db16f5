// The Kovar update package as the manager unpacks it: a working folder made new for it (never one
// planted in the shared temporary folder), removed with its files; the contents list the members
// fetch differs from the package's only in the reboot values; packages without a list or with an
// entry leaving the folder are refused with an error for row 0 and leave nothing behind.
#include "KovarPackages.h"
#include "QtTestLoop.h"
#include "TempDir.h"
#include "TestProcess.h"

#include "fwupdate/kovar/FirmwareUpdateManager_Kovar.h"

#include <QDir>

#include <gtest/gtest.h>

#include <memory>
#include <sys/stat.h>
#include <utility>
#include <vector>

namespace {

using kovartest::TemporaryFolderSetting;

// Keeps the manager's reports in the order of the calls, so a test can compare the whole sequence
// and notice a surplus report as well as a missing one.
class RecordingCallback : public MfuAppCallbackIF_Kovar {
public:
    s32 appCallback_devID(MFU_KOVAR_APPCALLBACK_TYPE kind, u8 row) override
    {
        reports.emplace_back(kind, row);
        return 0;
    }
    s32 modelMfuGetDevNameFunc(u8, char* name, u32 size) override
    {
        // The name is answered as an empty string; with a size of 0 there is no room even for the
        // terminator, so nothing is written.
        if (size > 0)
            name[0] = '\0';
        return 0;
    }
    bool modelMfuGetDevIDFunc(const char*, u8&) override { return false; }

    std::vector<std::pair<u32, u8>> reports;
};

// The second "bash" becomes $0, so args start at $1. Paths passed this way need no quoting inside
// the script. Only the output is returned, not the exit code, which suits diff, as it exits with 1
// when it finds differences.
std::string shell(const std::string& script, const std::vector<std::string>& args)
{
    std::vector<std::string> argv{"bash", "-c", script, "bash"};
    argv.insert(argv.end(), args.begin(), args.end());
    return testsupport::runProcess(argv).out;
}

class KovarPackage : public testing::Test {
protected:
    // The folder is made and TMPDIR points to it before the manager exists, so no package is
    // unpacked in the real temporary folder.
    void SetUp() override
    {
        qttest::ensureApplication();
        testsupport::runProcess({"mkdir", "-p", tmpdir()});
        m_tmp = std::make_unique<TemporaryFolderSetting>(tmpdir());
        m_manager = std::make_unique<FirmwareUpdateManager_Kovar>();
        m_manager->setInterface(&m_callback);
    }
    // The manager goes first, because its destruction removes the working folder; only then is the
    // old TMPDIR put back.
    void TearDown() override
    {
        m_manager.reset();
        m_tmp.reset();
    }
    // Two levels down, so that "../../evil" from the working folder still lands in the test's
    // own folder, where it is looked for.
    std::string tmpdir() const { return m_temp.file("outer/tmp"); }
    // Ends with a slash, so file names are appended directly. It needs a living manager and cannot
    // be used after m_manager.reset().
    std::string workDir() const { return m_manager->workDir().toStdString(); }

    testsupport::TempDir m_temp;
    std::unique_ptr<TemporaryFolderSetting> m_tmp;
    // Declared before the manager, which holds a pointer to it, so that it is destroyed after the
    // manager.
    RecordingCallback m_callback;
    std::unique_ptr<FirmwareUpdateManager_Kovar> m_manager;
};

TEST_F(KovarPackage, TheMembersListDiffersOnlyInTheRebootValues)
{
    const std::string package = kovartest::makePackage(m_temp, "pkg");
    ASSERT_TRUE(m_manager->loadUpdateFile(QString::fromStdString(package)));
    // The folder takes its name from the package: pkg.zip is unpacked in pkg/.
    EXPECT_EQ(m_manager->workDir(), QString::fromStdString(tmpdir() + "/pkg/"));
    EXPECT_EQ(m_manager->packageModel(), QStringLiteral("KOVAR-A"));
    EXPECT_EQ(m_manager->packageVersion(), QStringLiteral("1.10"));
    EXPECT_EQ(m_manager->contentsListPath(), QString::fromStdString(workDir() + "updater_contents.xml"));
    char version[9] = {};
    EXPECT_EQ(m_manager->getFileVersion(version), 0);
    EXPECT_STREQ(version, "1.10");

    // The package's own list is the left side, so "<" marks its lines and ">" the manager's. The
    // <( ) form needs bash.
    const std::string diff =
        shell("diff <(unzip -p \"$1\" updater_contents.xml) \"$2\"", {package, workDir() + "updater_contents.xml"});
    std::vector<std::string> removed;
    std::vector<std::string> added;
    size_t start = 0;
    // start has to move past the line end before the next search uses it. Lines such as "3c3" and
    // "---" carry neither prefix and are skipped.
    for (size_t end = diff.find('\n'); end != std::string::npos; start = end + 1, end = diff.find('\n', start)) {
        const std::string line = diff.substr(start, end - start);
        if (line.rfind("< ", 0) == 0)
            removed.push_back(line.substr(2));
        else if (line.rfind("> ", 0) == 0)
            added.push_back(line.substr(2));
    }
    ASSERT_EQ(removed.size(), 2u) << diff;
    ASSERT_EQ(added.size(), 2u) << diff;
    for (size_t i = 0; i < removed.size(); ++i) {
        std::string expected = removed[i];
        const size_t value = expected.find("REBOOT_AFTER_UPDATE VALUE=\"1\"");
        ASSERT_NE(value, std::string::npos) << removed[i];
        // Changes just the digit between the quotes. In the short line the match begins at 5 and
        // the text before the digit has 27 characters, so position 32 turns from 1 to 0.
        expected[value + std::string("REBOOT_AFTER_UPDATE VALUE=\"").size()] = '0';
        EXPECT_EQ(added[i], expected);
    }
    EXPECT_EQ(added[1].size(), 149u); // the 150-byte line without its line end

    // Everything else as unzip makes it; the moved list is gone.
    testsupport::runProcess({"unzip", "-q", package, "-d", m_temp.file("unzipped")});
    // diff -r also reports files found on one side only, so a missing or surplus file in the
    // working folder fails the comparison too. The list is left out because it was compared above.
    const testsupport::ProcessResult tree =
        testsupport::runProcess({"diff", "-r", "-x", "updater_contents.xml", m_temp.file("unzipped"), workDir()});
    EXPECT_EQ(tree.exitCode, 0) << tree.out;
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(workDir() + "temp_setting_noReboot.xml")));
}

TEST_F(KovarPackage, ASecondPackageReplacesTheFirstFolderWithItsFiles)
{
    ASSERT_TRUE(m_manager->loadUpdateFile(QString::fromStdString(kovartest::makePackage(m_temp, "first"))));
    const std::string first = workDir();
    ASSERT_TRUE(m_manager->loadUpdateFile(QString::fromStdString(kovartest::makePackage(m_temp, "second"))));
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(first)));
    // The packages and their sources lie outside tmpdir(), so the second working folder is the
    // only entry expected here.
    EXPECT_EQ(shell("find \"$1\" -mindepth 1 -maxdepth 1", {tmpdir()}), tmpdir() + "/second\n");
}

class RefusedPackages : public KovarPackage, public testing::WithParamInterface<kovartest::RefusedPackage> {};

TEST_P(RefusedPackages, ReportAnErrorForRowZeroAndLeaveNothing)
{
    const std::string package = GetParam().make(m_temp);
    EXPECT_FALSE(m_manager->loadUpdateFile(QString::fromStdString(package)));
    // Exactly one report, whatever the reason for the refusal.
    EXPECT_EQ(m_callback.reports, (std::vector<std::pair<u32, u8>>{{MFU_KOVAR_CALLBACK_ERROR, 0}}));
    EXPECT_TRUE(m_manager->workDir().isEmpty());
    // -mindepth 1 leaves out the starting folder itself, so empty output means that it is empty.
    EXPECT_EQ(shell("find \"$1\" -mindepth 1", {tmpdir()}), "");
    // Searched from the top of the test's folder: from outer/tmp/climbing/ the entry "../../evil"
    // would land in outer/, outside the folder checked before.
    EXPECT_EQ(shell("find \"$1\" -name evil", {m_temp.path()}), "");
}

// The names become part of the test names, where gtest takes only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Packages, RefusedPackages, testing::ValuesIn(kovartest::refusedPackages()),
                         [](const testing::TestParamInfo<kovartest::RefusedPackage>& item) { return item.param.name; });

TEST_F(KovarPackage, AnUnreadableListFailsWithoutAReport)
{
    const std::string package = kovartest::makePackage(m_temp, "bad", true, "KOVAR-A", "");
    // Replaces the list with one that is well-formed but has no version and no reboot switch.
    testsupport::writeFile(m_temp.file("bad-src/updater_contents.xml"), "<KOVAR-A><DATA_FILES/></KOVAR-A>\n");
    // zip updates an archive that is already there, so the old package is removed and the new one
    // built from nothing.
    testsupport::runProcess({"rm", "-f", package});
    testsupport::runProcess({"bash", "-c", "cd \"$1\" && zip -r -q \"$2\" .", "zip", m_temp.file("bad-src"), package});
    EXPECT_FALSE(m_manager->loadUpdateFile(QString::fromStdString(package)));
    // Unlike the refused packages this one fails by the return value alone, but its folder must be
    // gone all the same.
    EXPECT_TRUE(m_callback.reports.empty());
    EXPECT_EQ(shell("find \"$1\" -mindepth 1", {tmpdir()}), "");
}

TEST_F(KovarPackage, APlantedLinkIsPassedOverAndSurvivesTheFolder)
{
    const std::string planted = m_temp.file("planted");
    testsupport::runProcess({"mkdir", "-p", planted});
    // The link takes the very name that the manager would choose for pkg.zip.
    ASSERT_EQ(testsupport::runProcess({"ln", "-s", planted, tmpdir() + "/pkg"}).exitCode, 0);
    ASSERT_TRUE(m_manager->loadUpdateFile(QString::fromStdString(kovartest::makePackage(m_temp, "pkg"))));
    // As pkg is taken, a number is added and the folder becomes pkg1, open to its owner only.
    EXPECT_EQ(m_manager->workDir(), QString::fromStdString(tmpdir() + "/pkg1/"));
    EXPECT_EQ(shell("stat -c %a \"$1\"", {tmpdir() + "/pkg1"}), "700\n");
    EXPECT_EQ(shell("find \"$1\" -mindepth 1", {planted}), "");
    m_manager.reset();
    // find does not follow links, so the link is listed as one entry: removing the folder must
    // leave it in place, and its target empty.
    EXPECT_EQ(shell("find \"$1\" -mindepth 1", {tmpdir()}), tmpdir() + "/pkg\n");
    EXPECT_EQ(shell("find \"$1\" -mindepth 1", {planted}), "");
}

TEST_F(KovarPackage, ATemporaryFolderThatIsAFileLeadsToTheHomeFolder)
{
    const std::string file = m_temp.file("not-a-folder");
    testsupport::writeFile(file, "x");
    // Set after the manager was made, so the manager has to look up the temporary folder when it
    // loads. At the end of the test this gives TMPDIR back to the fixture's setting.
    TemporaryFolderSetting setting(file);
    ASSERT_TRUE(m_manager->loadUpdateFile(QString::fromStdString(kovartest::makePackage(m_temp, "pkg"))));
    // Holds only if the home folder has no pkg entry yet; otherwise a number would be added as for
    // the planted link.
    EXPECT_EQ(m_manager->workDir(), QDir::homePath() + QStringLiteral("/pkg/"));
    m_manager.reset();
    EXPECT_FALSE(QFileInfo::exists(QDir::homePath() + QStringLiteral("/pkg")));
}

TEST(KovarVersionText, MajorThenMinorInTwoDigits)
{
    // The highest byte is the major number and the next one the minor, padded to two digits: 0x01
    // and 0x05 give 1 and 05. In 0x0A1E1234 they are 10 and 30, and the lower half does not show.
    EXPECT_EQ(FirmwareUpdateManager_Kovar::versionText(0x01050000u), QStringLiteral("V105a"));
    EXPECT_EQ(FirmwareUpdateManager_Kovar::versionText(0x0A1E1234u), QStringLiteral("V1030a"));
    EXPECT_EQ(FirmwareUpdateManager_Kovar::versionText(0x02000000u), QStringLiteral("V200a"));
}

} // namespace
