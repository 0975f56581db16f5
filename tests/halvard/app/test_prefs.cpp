// The preferences in the platform store: absent keys, the INI file a person finds in their
// home, what reaches it from the event loop and at exit.
#include "QtTestLoop.h"
#include "TempDir.h"
#include "TestPaths.h"
#include "TestProcess.h"

#include "app/HlvdPrefs.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <ostream>

namespace {

using Hlvd::getGlobalPrefs;

// The store of this test process: the test main put HOME and XDG_CONFIG_HOME in a fresh folder.
std::string storePath()
{
    const char* configHome = std::getenv("XDG_CONFIG_HOME");
    // With the variable unset the path is empty, so the "/halvard-test-" check at the start of
    // each test that uses it fails instead of a string being built from null.
    return configHome != nullptr ? std::string(configHome) + "/Velkor/Halvard.conf" : std::string();
}

// A separate Python process reads the file, so a value held only in this process's memory cannot
// pass for a stored one.
std::string readBack(const std::string& path, const std::string& key)
{
    const testsupport::ProcessResult result = testsupport::runProcess(
        {testsupport::python3(), testsupport::sourcePath("tests/halvard/app/read_prefs.py"), path, key});
    return result.out;
}

// The next test sets two of these keys in the same process, so this one has to run first;
// googletest keeps the order of definition unless told to shuffle.
TEST(Prefs, FreshStoreHasNoKeys)
{
    ASSERT_NE(storePath().find("/halvard-test-"), std::string::npos) << "not under a temporary home";
    for (const char* key : {"Geometry", "DefaultDir", "MACAddr"}) {
        const QVariant value = getGlobalPrefs()->getValue(QString::fromUtf8(key));
        EXPECT_FALSE(value.isValid()) << key;
        EXPECT_TRUE(value.toString().isEmpty()) << key;
    }
    EXPECT_EQ(getGlobalPrefs()->getValue(QStringLiteral("MACAddr"), QStringLiteral("given")).toString(), "given");
}

TEST(Prefs, ChangesReachTheIniFileFromTheEventLoop)
{
    // Fatal, because the writes below would otherwise land in the settings of whoever runs the
    // test.
    ASSERT_NE(storePath().find("/halvard-test-"), std::string::npos) << "not under a temporary home";
    qttest::ensureApplication();
    EXPECT_EQ(getGlobalPrefs()->setValue(QStringLiteral("MACAddr"), QStringLiteral("02:48:56:0A:00:01")), 0);
    EXPECT_EQ(getGlobalPrefs()->setValue(QStringLiteral("DefaultDir"), QStringLiteral("/home/some one/Projects")), 0);
    // Setting a value does not wait for the file; spinning the loop gives the write its chance,
    // for at most 5000 ms. The key set last is awaited, so MACAddr is expected in the file by then
    // too.
    ASSERT_TRUE(qttest::spinUntil(
        [] { return testsupport::fileContent(storePath()).find("DefaultDir") != std::string::npos; }, 5000))
        << "nothing written to " << storePath();
    EXPECT_EQ(readBack(storePath(), "MACAddr"), "MACAddr=02:48:56:0A:00:01\n");
    EXPECT_EQ(readBack(storePath(), "DefaultDir"), "DefaultDir=/home/some one/Projects\n");
    EXPECT_EQ(getGlobalPrefs()->getValue(QStringLiteral("MACAddr")).toString(), "02:48:56:0A:00:01");
}

// A program that quits without an event loop (as Halvard does) leaves its preferences in the
// store named by the home it ran in.
struct StoreCase {
    const char* name;
    bool withConfigHome;
    const char* storeInHome;
};

void PrintTo(const StoreCase& item, std::ostream* out)
{
    *out << item.name;
}

class PrefsAcrossRuns : public testing::TestWithParam<StoreCase> {
protected:
    // Each call is a process of its own, so a value passes from one call to the next only through
    // the file. HomeOnly runs "env -u XDG_CONFIG_HOME HOME=... tool ...": the inherited variable
    // must go, or it would override HOME, and env takes its options before the assignments.
    testsupport::ProcessResult runTool(const std::vector<std::string>& arguments)
    {
        std::vector<std::string> argv = {"env", "HOME=" + home.path()};
        if (GetParam().withConfigHome)
            argv.push_back("XDG_CONFIG_HOME=" + home.file("settings"));
        else
            argv.insert(argv.begin() + 1, {"-u", "XDG_CONFIG_HOME"});
        argv.push_back(PREFS_TOOL);
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return testsupport::runProcess(argv);
    }

    // Googletest builds a new fixture for each case, so the two cases never share a home.
    testsupport::TempDir home;
};

TEST_P(PrefsAcrossRuns, ValuesReachTheStoreAtExitAndReadBackTyped)
{
    ASSERT_EQ(runTool({"point", "Geometry", "12", "-34"}).exitCode, 0);
    ASSERT_EQ(runTool({"text", "MACAddr", "02:48:56:0A:00:09"}).exitCode, 0);
    ASSERT_EQ(runTool({"text", "DefaultDir", ""}).exitCode, 0);

    const std::string path = home.file(GetParam().storeInHome);
    // The @Point form keeps the type in the text, which lets a later run get a QPoint back.
    EXPECT_EQ(readBack(path, "Geometry"), "Geometry=@Point(12 -34)\n");
    EXPECT_EQ(readBack(path, "MACAddr"), "MACAddr=02:48:56:0A:00:09\n");
    EXPECT_EQ(readBack(path, "DefaultDir"), "DefaultDir=\n");

    EXPECT_EQ(runTool({"get", "Geometry"}).out, "QPoint 12 -34\n");
    EXPECT_EQ(runTool({"get", "MACAddr"}).out, "QString 02:48:56:0A:00:09\n");
    // A stored empty text stays a valid QString, unlike the absent key below.
    EXPECT_EQ(runTool({"get", "DefaultDir"}).out, "QString \n");
    EXPECT_EQ(runTool({"get", "Missing"}).out, "invalid\n");
}

INSTANTIATE_TEST_SUITE_P(Stores, PrefsAcrossRuns,
                         testing::Values(StoreCase{"ConfigHome", true, "settings/Velkor/Halvard.conf"},
                                         StoreCase{"HomeOnly", false, ".config/Velkor/Halvard.conf"}),
                         [](const testing::TestParamInfo<StoreCase>& testInfo) {
                             return std::string(testInfo.param.name);
                         });

} // namespace
