// The application log writer. CTest runs each test in a process of its own, so every test starts
// with the initial path.
#include "AppLog/hlvdLogger.h"
#include "KLIB/klib_status.h"
#include "fsw/fsw.h"

#include "TempDir.h"

#include <gtest/gtest.h>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

using testsupport::fileContent;
using testsupport::TempDir;

namespace {

// Checks the log writer through its return values, the file it writes and the echo captured from
// standard output. The path is state shared by the whole process: a test sets it, logs, and
// compares file and echo, and the last test does so with eight threads at once. Capture has to be
// ended before the echo can be compared. This helper splits either text into lines for that last
// test; the newlines are dropped.
std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        lines.push_back(line);
    }
    return lines;
}

} // namespace

TEST(HlvdLogger, InitialPathNeedsAFolderThatIsNotThere)
{
    TempDir dir;
    char saved[4096];
    ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
    // From an empty folder, the folder the initial path needs is missing, so opening the file
    // fails. The echo is expected all the same.
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    testing::internal::CaptureStdout();
    s32 result = hlvdLogger_addLog("still printed");
    std::string printed = testing::internal::GetCapturedStdout();
    // Back to the old folder before the temporary one is removed.
    ASSERT_EQ(chdir(saved), 0);
    EXPECT_LT(result, 0);
    EXPECT_EQ(printed, "HlvdLogFile: still printed\n");
}

TEST(HlvdLogger, LinesAreAppendedAndEchoed)
{
    TempDir dir;
    std::string path = dir.file("Hlvd.log");
    ASSERT_EQ(hlvdLogger_setPath(path.c_str()), 0);
    // Nothing has been logged yet, so there is no file to remove: setting a path does not create
    // it.
    EXPECT_EQ(hlvdLogger_cleanLogFile(), FSW_E_NOENT);
    std::string longest(1000, 'x');
    testing::internal::CaptureStdout();
    EXPECT_EQ(hlvdLogger_addLog("first"), 0);
    EXPECT_EQ(hlvdLogger_addLog(""), 0);
    EXPECT_EQ(hlvdLogger_addLog(longest.c_str()), 0);
    // 1000 characters are the most a line may have. The line of 1001 and the null pointer are
    // refused whole, leaving nothing in the file or the echo.
    EXPECT_EQ(hlvdLogger_addLog((longest + "y").c_str()), KLIB_E_FAIL_S32);
    EXPECT_EQ(hlvdLogger_addLog(nullptr), KLIB_E_FAIL_S32);
    std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(fileContent(path), "first\n\n" + longest + "\n");
    EXPECT_EQ(printed, "HlvdLogFile: first\nHlvdLogFile: \nHlvdLogFile: " + longest + "\n");
    EXPECT_EQ(hlvdLogger_cleanLogFile(), 0);
    // Cleaning removes the file; it does not just empty it.
    EXPECT_EQ(access(path.c_str(), F_OK), -1);
}

TEST(HlvdLogger, AnEmptyPathTurnsTheLogOff)
{
    TempDir dir;
    const std::string path = dir.file("Hlvd.log");
    // With an empty path a line is accepted but neither written nor echoed. The length limit still
    // applies, as the 1001 characters below show.
    ASSERT_EQ(hlvdLogger_setPath(""), 0);
    testing::internal::CaptureStdout();
    EXPECT_EQ(hlvdLogger_addLog("nowhere"), 0);
    EXPECT_EQ(hlvdLogger_addLog(std::string(1001, 'x').c_str()), KLIB_E_FAIL_S32);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    ASSERT_EQ(hlvdLogger_setPath(path.c_str()), 0);
    testing::internal::CaptureStdout();
    EXPECT_EQ(hlvdLogger_addLog("back"), 0);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(fileContent(path), "back\n");
}

TEST(HlvdLogger, PathIsKeptInItsFirst260Characters)
{
    TempDir dir;
    std::string prefix = dir.path() + "/";
    // Padded to exactly 260: a prefix of 20 characters gets 240 of p. The name must stay within
    // Linux's 255 bytes, which holds for any prefix of 5 or more.
    std::string exact = prefix + std::string(260 - prefix.size(), 'p');
    ASSERT_EQ(exact.size(), 260u);
    // 300 characters go in and the file appears under the first 260. The result is 5 for 260
    // characters as well, though nothing is cut then, and 0 from 259 down.
    EXPECT_EQ(hlvdLogger_setPath((exact + std::string(40, 'q')).c_str()), 5);
    testing::internal::CaptureStdout();
    EXPECT_EQ(hlvdLogger_addLog("cut"), 0);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(fileContent(exact), "cut\n");
    EXPECT_EQ(hlvdLogger_setPath(exact.c_str()), 5);
    EXPECT_EQ(hlvdLogger_setPath(exact.substr(1).c_str()), 0);
    EXPECT_EQ(hlvdLogger_setPath(nullptr), KLIB_E_FAIL_S32);
}

// Eight threads write a thousand lines each, of different lengths: every line arrives whole, in
// the file and on standard output.
TEST(HlvdLogger, ConcurrentWritersLeaveEveryLineWhole)
{
    const int kThreads = 8;
    const int kLines = 1000;
    TempDir dir;
    std::string path = dir.file("concurrent.log");
    ASSERT_EQ(hlvdLogger_setPath(path.c_str()), 0);
    auto lineText = [](int thread, int line) {
        std::string text = std::to_string(thread) + ":" + std::to_string(line) + ":";
        return text +
               std::string(static_cast<size_t>((line * 37 + thread * 101) % 900), static_cast<char>('a' + thread));
    };
    testing::internal::CaptureStdout();
    std::vector<std::thread> threads;
    std::vector<int> failures(kThreads, 0);
    for (int t = 0; t < kThreads; ++t) {
        // t is copied because the loop changes it. Each thread touches only its own element of
        // failures, so no lock is needed, and the joins below keep the referenced objects alive
        // long enough.
        threads.emplace_back([t, &failures, &lineText] {
            for (int i = 0; i < kLines; ++i) {
                if (hlvdLogger_addLog(lineText(t, i).c_str()) != 0) {
                    ++failures[t];
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(failures, std::vector<int>(kThreads, 0));

    std::set<std::string> expected;
    for (int t = 0; t < kThreads; ++t) {
        for (int i = 0; i < kLines; ++i) {
            expected.insert(lineText(t, i));
        }
    }
    std::vector<std::string> written = linesOf(fileContent(path));
    // The set would hide a line written twice, so the count is compared too. A torn or mixed line
    // would show up as text not in the expected set.
    EXPECT_EQ(written.size(), expected.size());
    EXPECT_EQ(std::set<std::string>(written.begin(), written.end()), expected);

    std::set<std::string> echoed;
    for (const std::string& line : linesOf(printed)) {
        // The prefix has 13 characters. Stopping here also keeps substr(13) from throwing on a
        // shorter line.
        ASSERT_EQ(line.compare(0, 13, "HlvdLogFile: "), 0) << line.substr(0, 40);
        echoed.insert(line.substr(13));
    }
    EXPECT_EQ(echoed, expected);
}
