// The program-wide log: the file form of its lines, standard error without a file, the stop when
// the file cannot be opened, and lines from several threads while the file is closed and reopened.
#include "Shared/WizardLog.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <thread>
#include <vector>

namespace {

class WizardLogFile : public testing::Test {
protected:
    void TearDown() override { log_set_file(nullptr); }
    testsupport::TempDir dir_;
};

TEST_F(WizardLogFile, LineStartsWithTheLocalTimeTextAndABlank)
{
    log_set_file(dir_.file("upgrade_tool_log.txt").c_str());
    log_printf("Creating tmp dir at %s\n", "/tmp/rfl000002");
    log_close_file();
    const std::string text = testsupport::fileContent(dir_.file("upgrade_tool_log.txt"));
    EXPECT_TRUE(std::regex_match(
        text, std::regex("[A-Z][a-z]{2} [A-Z][a-z]{2} [ 1-3][0-9] [0-2][0-9]:[0-5][0-9]:[0-6][0-9] [0-9]{4} "
                         "Creating tmp dir at /tmp/rfl000002\n")))
        << text;
}

// A status without words (the BOOTP server reports one after each datagram) writes nothing; a
// line written in pieces has one time prefix; a bare line end adds an empty line.
TEST_F(WizardLogFile, TimePrefixOnlyStartsALine)
{
    log_set_file(dir_.file("pieces.txt").c_str());
    log_printf("%s", "");
    log_printf("first ");
    log_printf("%s", "");
    log_printf("half\nsecond line\n");
    log_printf("\n");
    log_printf("%s", "");
    log_close_file();
    const std::string text = testsupport::fileContent(dir_.file("pieces.txt"));
    const std::string stamp = "[A-Z][a-z]{2} [A-Z][a-z]{2} [ 1-3][0-9] [0-2][0-9]:[0-5][0-9]:[0-6][0-9] [0-9]{4} ";
    EXPECT_TRUE(std::regex_match(text, std::regex(stamp + "first half\n" + stamp + "second line\n\n"))) << text;
}

// A flood of lines (a worker logs every datagram a host sends) stops at the file's bound with one
// line that says so; a file named again takes lines again.
TEST_F(WizardLogFile, FileStopsAtItsBoundWithALineThatSaysSo)
{
    log_set_file_limit(4000);
    log_set_file(dir_.file("flood.txt").c_str());
    for (int i = 0; i < 1000; ++i) {
        log_printf("p_bootp_alt_sock received\n");
        if (i == 500)
            log_close_file(); // a worker that ends closes the file; the next line reopens it
    }
    log_close_file();
    const std::string text = testsupport::fileContent(dir_.file("flood.txt"));
    EXPECT_LE(text.size(), 4000u + 100u);
    EXPECT_GT(text.size(), 3000u);
    const std::string last = "Log file bound of 4000 bytes reached: later lines are left out\n";
    ASSERT_GE(text.size(), last.size());
    EXPECT_EQ(text.substr(text.size() - last.size()), last);
    EXPECT_EQ(text.find(last), text.size() - last.size());

    log_set_file(dir_.file("next.txt").c_str());
    log_printf("after\n");
    log_close_file();
    log_set_file_limit(0);
    EXPECT_NE(testsupport::fileContent(dir_.file("next.txt")).find("after\n"), std::string::npos);
}

TEST_F(WizardLogFile, WithoutFileLinesGoToStandardErrorAsTheyAre)
{
    testing::internal::CaptureStderr();
    log_printf("plain %d\n", 7);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "plain 7\n");
}

TEST_F(WizardLogFile, UnopenableFileStopsTheProgram)
{
    log_set_file(dir_.file("missing-folder/log.txt").c_str());
    EXPECT_EXIT(log_printf("x\n"), testing::ExitedWithCode(1),
                "Logging failed: No such file or directory \\(2\\), aborting");
}

TEST_F(WizardLogFile, LinesOfSeveralThreadsSurviveCloseAndReopen)
{
    const std::string path = dir_.file("threads.txt");
    log_set_file(path.c_str());
    constexpr int kThreads = 4;
    constexpr int kLines = 300;
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t) {
        writers.emplace_back([t] {
            for (int i = 0; i < kLines; ++i)
                log_printf("writer %d line %d\n", t, i);
        });
    }
    // What a BOOTP server or recovery finder does when it ends.
    std::thread closer([] {
        for (int i = 0; i < 200; ++i)
            log_close_file();
    });
    for (std::thread& writer : writers)
        writer.join();
    closer.join();
    log_close_file();
    std::istringstream lines(testsupport::fileContent(path));
    int count = 0;
    const std::regex form(".{24} writer [0-3] line [0-9]+");
    for (std::string line; std::getline(lines, line); ++count)
        EXPECT_TRUE(std::regex_match(line, form)) << line;
    EXPECT_EQ(count, kThreads * kLines);
}

} // namespace
