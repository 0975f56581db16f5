// The Reflasher program as a user starts it: usage for help and unknown switches, the private
// temporary folder with the log of "-d", and the privilege step without set-uid: an ordinary user
// without the capabilities gets the installation box and the file stays as it is; with them the
// wizard starts.
#include "TempDir.h"
#include "TestPaths.h"
#include "TestProcess.h"
#include "WaitUntil.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <regex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

std::string program()
{
    return testsupport::binaryPath("bin/Reflasher");
}

// How long a started program may take to show its first sign of life (an X server's display
// number, a log line, a window): under a full test run on two cores a start has taken over 60 s.
constexpr int kStartWaitMs = 100000;

// An X server of the test's own, open to every local user (-ac). Started where every other test's
// server runs (see in-first-netns.sh): in this program's namespace it would take a display number
// that a server outside serves. Never reset (-noreset): a server resets when its last client
// leaves and drops a client that connected meanwhile, and the test's window listings come and go
// while the program connects (which then ended at once: "Unable to initialize GTK+").
class VirtualDisplay {
public:
    VirtualDisplay()
        : server_({testsupport::sourcePath("tests/support/in-first-netns.sh"), "Xvfb", "-displayfd", "1", "-ac",
                   "-nolisten", "tcp", "-noreset"})
    {
        std::string out;
        testsupport::waitUntil(
            [&] {
                out += server_.readAvailable();
                return out.find('\n') != std::string::npos;
            },
            kStartWaitMs, 100);
        if (!out.empty())
            name_ = ":" + out.substr(0, out.find('\n'));
    }
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;
    // Killed without its clean-up: a server that ends cleanly unlinks its socket file by name after
    // it has let go of its display number, and a server starting meanwhile for another test may
    // already have taken that number and made the file anew (see in-first-netns.sh).
    ~VirtualDisplay() { (void)server_.stop(SIGKILL); }
    const std::string& name() const { return name_; }
    // The window titles of the display's whole tree.
    std::string windows() const
    {
        return testsupport::runProcess({"env", "DISPLAY=" + name_, "xwininfo", "-root", "-tree"}).out;
    }

private:
    testsupport::BackgroundProcess server_;
    std::string name_;
};

// Waits until the display shows a window whose title starts with `title` (quoted as xwininfo
// prints it) or the program has ended. A failure says which, with what the program printed.
testing::AssertionResult showsWindow(const VirtualDisplay& display, testsupport::BackgroundProcess& program,
                                     const std::string& title)
{
    bool shown = false;
    std::string printed;
    testsupport::waitUntil(
        [&] {
            printed += program.readAvailable();
            shown = display.windows().find(title) != std::string::npos;
            return shown || program.hasExited();
        },
        kStartWaitMs, 100);
    if (shown)
        return testing::AssertionSuccess();
    const bool ended = program.hasExited();
    printed += program.readAvailable();
    return testing::AssertionFailure() << "no window " << title << ": the program "
                                       << (ended ? "ended with status " + std::to_string(program.stop()) : "still runs")
                                       << "; it printed:\n"
                                       << printed << "\n"
                                       << display.windows();
}

struct UsageCase {
    const char* label;
    const char* argument;
    const char* message;
};

void PrintTo(const UsageCase& c, std::ostream* out)
{
    *out << c.label;
}

class ProgramUsage : public testing::TestWithParam<UsageCase> {};

TEST_P(ProgramUsage, PrintsTheFourSwitchesAndEndsWith255)
{
    const UsageCase& c = GetParam();
    // A loaded machine may take long to start the server and the toolkit.
    const auto result = testsupport::runProcess({testsupport::onXvfb(), program(), c.argument}, {}, 100000);
    EXPECT_EQ(result.exitCode, 255);
    EXPECT_EQ(result.out, "");
    EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("Usage: Reflasher [-h] [-d] [-i] [-z]"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("-d, --debug  \tDebug Mode - Creates log"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("-i, --image  \tSpecify a restore image file on the command line"), std::string::npos);
    EXPECT_NE(result.err.find("-z, --noflash\tDon't actually flash image when upgrading"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Switches, ProgramUsage,
                         testing::Values(UsageCase{"Help", "-h", "-h, --help"},
                                         UsageCase{"Unknown", "-x", "Unknown option 'x'"}),
                         [](const testing::TestParamInfo<UsageCase>& param) { return param.param.label; });

TEST(ProgramStart, DebugSwitchLogsIntoTheNextPrivateTemporaryFolder)
{
    VirtualDisplay display;
    ASSERT_FALSE(display.name().empty());
    testsupport::TempDir tmp;
    ASSERT_EQ(mkdir(tmp.file("rfl000000").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(tmp.file("rfl000001").c_str(), 0755), 0);
    const std::string log = tmp.file("rfl000002/upgrade_tool_log.txt");
    testsupport::BackgroundProcess wizard(
        {"env", "DISPLAY=" + display.name(), "TMPDIR=" + tmp.path(), program(), "-d", "-i"});
    ASSERT_TRUE(testsupport::waitUntil([&] { return !testsupport::fileContent(log).empty(); }, kStartWaitMs, 100));
    struct stat info {};
    ASSERT_EQ(stat(tmp.file("rfl000002").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0700u);
    const std::string first = testsupport::fileContent(log).substr(0, testsupport::fileContent(log).find('\n'));
    EXPECT_TRUE(std::regex_match(first, std::regex("[A-Z][a-z]{2} [A-Z][a-z]{2} [ 1-3][0-9] [0-9:]{8} [0-9]{4} "
                                                   "Creating tmp dir at " +
                                                   tmp.path() + "/rfl000002")))
        << first;
    EXPECT_TRUE(showsWindow(display, wizard, "\"Orvik Reflasher v"));
}

class ProgramPrivileges : public testing::Test {
protected:
    void SetUp() override
    {
        if (geteuid() != 0)
            GTEST_SKIP() << "needs root to start the program as another user and to set capabilities";
        if (!testsupport::haveProgram("setcap") || !testsupport::haveProgram("setpriv"))
            GTEST_SKIP() << "setcap and setpriv are needed";
        ASSERT_FALSE(display_.name().empty());
        ASSERT_EQ(chmod(folder_.path().c_str(), 0755), 0);
        ASSERT_EQ(chmod(tmp_.path().c_str(), 0777), 0);
        ASSERT_EQ(testsupport::runProcess({"cp", program(), copy()}).exitCode, 0);
        ASSERT_EQ(chmod(copy().c_str(), 0755), 0);
    }

    std::string copy() const { return folder_.file("Reflasher"); }

    void grantTheTwoCapabilities()
    {
        const auto granted = testsupport::runProcess({"setcap", "cap_net_bind_service,cap_net_admin=ep", copy()});
        if (granted.exitCode != 0)
            GTEST_SKIP() << "this file system takes no file capabilities: " << granted.err;
    }

    // The copy started as nobody. TMPDIR does not reach a program with file capabilities (the C
    // library drops it), TMP does.
    std::unique_ptr<testsupport::BackgroundProcess> startAsNobody()
    {
        return std::make_unique<testsupport::BackgroundProcess>(
            std::vector<std::string>{"env", "DISPLAY=" + display_.name(), "TMPDIR=" + tmp_.path(), "TMP=" + tmp_.path(),
                                     "setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", copy()},
            testsupport::BackgroundProcess::Errors::WithOutput);
    }

    std::string ownerAndMode() const { return testsupport::runProcess({"stat", "-c", "%a %U", copy()}).out; }
    std::string capabilities() const { return testsupport::runProcess({"getcap", copy()}).out; }

    VirtualDisplay display_;
    testsupport::TempDir folder_;
    testsupport::TempDir tmp_;
};

TEST_F(ProgramPrivileges, WithoutCapabilitiesTheInstallBoxAndTheFileUnchanged)
{
    const std::string before = ownerAndMode();
    auto wizard = startAsNobody();
    EXPECT_TRUE(showsWindow(display_, *wizard, "\"Finish installation\""));
    EXPECT_EQ(display_.windows().find("\"Orvik Reflasher v"), std::string::npos);
    wizard->stop();
    EXPECT_EQ(ownerAndMode(), before);
    EXPECT_EQ(before, "755 root\n");
    EXPECT_EQ(capabilities(), "");
}

TEST_F(ProgramPrivileges, WithTheTwoCapabilitiesTheWizardStarts)
{
    grantTheTwoCapabilities();
    if (IsSkipped())
        return;
    auto wizard = startAsNobody();
    EXPECT_TRUE(showsWindow(display_, *wizard, "\"Orvik Reflasher v"));
    EXPECT_EQ(display_.windows().find("\"Finish installation\""), std::string::npos);
    wizard->stop();
    EXPECT_NE(capabilities().find("cap_net_bind_service,cap_net_admin=ep"), std::string::npos) << capabilities();
}

// A step of the start that fails ends the program before its first page, and says why: on
// standard error and in a box.
TEST_F(ProgramPrivileges, ATemporaryFolderItCannotMakeIsNamedOnStandardErrorAndInABox)
{
    grantTheTwoCapabilities();
    if (IsSkipped())
        return;
    ASSERT_EQ(chmod(tmp_.path().c_str(), 0555), 0);
    auto wizard = startAsNobody();
    EXPECT_TRUE(wizard->waitForOutput(
        "Reflasher: Could not create a temporary folder in " + tmp_.path() + ": Permission denied\n", kStartWaitMs))
        << wizard->readAvailable();
    EXPECT_TRUE(showsWindow(display_, *wizard, "\"Reflasher cannot start\""));
    EXPECT_EQ(display_.windows().find("\"Orvik Reflasher v"), std::string::npos);
    wizard->stop();
}

} // namespace
