// The log object: thresholds, stream lines, timestamps, the system log's priorities, the custom
// sink, the format buffer and the level names.
#include "env/zup_log.h"
#include "env/zup_system_log.h"
#include "RowNames.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <regex>
#include <string>
#include <sys/time.h>
#include <syslog.h>
#include <utility>
#include <vector>

namespace {

// Runs the log object through its public calls and compares what each sink receives with exact
// expected text. A test that needs a log takes a fresh one from newLog, lifts the threshold of the
// sinks it watches, logs, and then reads the result from captured standard output or error, a
// temporary file, SystemLogRecorder's list or the custom callback's vector. Thresholds and
// timestamp bits belong to the log, so they start anew with each one; the system log writer is
// shared by the process, so the recorder must put the old one back.
struct LogDeleter {
    void operator()(zup_log_t* log) const { zup_log_delete(log); }
};
using LogPtr = std::unique_ptr<zup_log_t, LogDeleter>;

// EXPECT and not ASSERT, because a fatal assertion can only stand in a function returning void. A
// null log is reported here, but the calling test still runs on with it.
LogPtr newLog()
{
    LogPtr log(zup_log_new());
    EXPECT_NE(log, nullptr);
    return log;
}

// The system log's lines as the log hands them over.
class SystemLogRecorder {
public:
    // The list outlives each recorder, so it is emptied before the writer is installed; otherwise
    // a test would also see the lines of the one before it.
    SystemLogRecorder()
    {
        lines().clear();
        previous_ = zup_system_log_set_writer(record);
    }
    ~SystemLogRecorder() { zup_system_log_set_writer(previous_); }
    SystemLogRecorder(const SystemLogRecorder&) = delete;
    SystemLogRecorder& operator=(const SystemLogRecorder&) = delete;

    // Static because the writer is a plain function that gets no context argument and so has no
    // other way to find the list. Recorders therefore share one list, and a second one alive at
    // the same time would empty the first one's.
    static std::vector<std::pair<int, std::string>>& lines()
    {
        static std::vector<std::pair<int, std::string>> all;
        return all;
    }

private:
    // The pair holds a std::string, so the text is copied and stays valid after the writer
    // returns.
    static void record(int priority, const char* text) { lines().emplace_back(priority, text); }
    zup_system_log_writer_fn previous_ = nullptr;
};

// "Jun  5 14:03:07" now, as the log makes it.
// Read as the log reads it (gettimeofday): time() may trail it by a clock tick at a second's turn.
std::string timestampNow()
{
    timeval precise{};
    gettimeofday(&precise, nullptr);
    const time_t now = precise.tv_sec;
    // ctime_r fills 26 bytes, as in "Wed Jun  5 14:03:07 2024", a newline and the terminator.
    // Skipping 4 drops the weekday and its blank; the next 15 characters end before the year.
    char text[26];
    ctime_r(&now, text);
    return std::string(text + 4, 15);
}

// The day's first place may be a blank, since ctime pads 5 to " 5", and the seconds may start with
// 6 to admit a leap second.
const std::regex kStamp("[A-Z][a-z]{2} [ 123][0-9] [0-2][0-9]:[0-5][0-9]:[0-6][0-9]");

TEST(ZupLog, NewLogLogsNothing)
{
    LogPtr log = newLog();
    SystemLogRecorder system;
    // A threshold of 0 turns a sink off: even the level 0 message below leaves no line.
    for (int sink = 0; sink < ZUP_LOG_NUM_SINKS; ++sink)
        EXPECT_EQ(zup_log_threshold(log.get(), sink), 0) << sink;
    // Bit 0 is the network sink's, so that sink starts without stamps, while standard output and
    // standard error start with them. Tests that expect unstamped lines there switch the bit off
    // first.
    EXPECT_EQ(zup_log_timestamp_bits(log.get()), 0x0Eu);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    // Goes one past Verbose, which is 7, so a level without a name is tried as well.
    for (int level = 0; level <= 8; ++level)
        zup_log(log.get(), level, "level %d", level);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(SystemLogRecorder::lines().empty());
    // Passing null must simply return; getting past this line is the whole check.
    zup_log(nullptr, ZUP_LOGLEVEL_CRITICAL, "no log");
}

TEST(ZupLog, DebugReachesStandardOutputStampedAndVerboseIsDroppedBeforeFormatting)
{
    LogPtr log = newLog();
    char buffer[64];
    // The fill makes an untouched buffer recognisable: had the dropped verbose message been
    // formatted, its first byte would be 'v'.
    std::memset(buffer, 'x', sizeof buffer);
    zup_log_set_external_buf(log.get(), buffer, sizeof buffer);
    zup_log_set_threshold(log.get(), ZUP_LOG_SINK_STDOUT, ZUP_LOGLEVEL_DEBUG);
    testing::internal::CaptureStdout();
    zup_log(log.get(), ZUP_LOGLEVEL_VERBOSE, "verbose %d", 7);
    EXPECT_EQ(buffer[0], 'x'); // never formatted
    // The clock may pass into the next second around the call, so the time is taken on both sides
    // and the line's stamp has to equal one of the two.
    const std::string before = timestampNow();
    zup_log(log.get(), ZUP_LOGLEVEL_DEBUG, "debug %s", "line");
    const std::string after = timestampNow();
    const std::string out = testing::internal::GetCapturedStdout();
    // Fatal, because substr(15) below throws if the line is shorter than the stamp.
    ASSERT_GE(out.size(), 16u) << out;
    const std::string stamp = out.substr(0, 15);
    EXPECT_TRUE(stamp == before || stamp == after) << out;
    EXPECT_EQ(out.substr(15), " Debug debug line\n");
}

TEST(ZupLog, StreamLinesEndInOneNewlineAndFollowTheirStampBit)
{
    LogPtr log = newLog();
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::tmpfile(), std::fclose);
    zup_log_set_stream(log.get(), file.get());
    EXPECT_EQ(zup_log_stream(log.get()), file.get());
    zup_log_set_threshold(log.get(), ZUP_LOG_SINK_STREAM, ZUP_LOGLEVEL_WARNING);
    zup_log_set_timestamping(log.get(), ZUP_LOG_SINK_STREAM, 0);
    // This text brings its own newline and must not get a second, while "ready text" below has
    // none and gets one.
    zup_log(log.get(), ZUP_LOGLEVEL_WARNING, "ends with newline\n");
    zup_log_str(log.get(), ZUP_LOGLEVEL_ERROR, "ready text");
    zup_log(log.get(), ZUP_LOGLEVEL_NOTICE, "above the threshold");
    zup_log_set_timestamping(log.get(), ZUP_LOG_SINK_STREAM, 1);
    // A fixed time built from local fields, so the expected stamp is the same in whatever time
    // zone the test runs. Months count from 0, which makes 5 June, and tm_isdst of -1 lets mktime
    // work out daylight saving itself.
    zup_utime fifthOfJune{};
    tm day{};
    day.tm_year = 2024 - 1900;
    day.tm_mon = 5;
    day.tm_mday = 5;
    day.tm_hour = 14;
    day.tm_min = 3;
    day.tm_sec = 7;
    day.tm_isdst = -1;
    fifthOfJune.tv_sec = mktime(&day);
    zup_log_timestamp(log.get(), ZUP_LOGLEVEL_WARNING, &fifthOfJune, "stamped %d", 1);
    // An empty message writes no line at all, not even its stamp and level, though Critical passes
    // the threshold.
    zup_log_str_timestamp(log.get(), ZUP_LOGLEVEL_CRITICAL, &fifthOfJune, "");
    // A stream that was written to needs a repositioning call before it may be read; this one also
    // flushes the pending lines.
    std::rewind(file.get());
    char text[256] = {};
    const size_t length = std::fread(text, 1, sizeof text - 1, file.get());
    EXPECT_EQ(std::string(text, length), "Warning ends with newline\n"
                                         "Error ready text\n"
                                         "Jun  5 14:03:07 Warning stamped 1\n");
}

TEST(ZupLog, ThresholdsAndOverallThreshold)
{
    LogPtr log = newLog();
    // The overall threshold is the highest of the sinks': Info (5) here, so Debug (6) is dropped
    // for all of them. Once standard error falls to Error (2), the system log's Warning (3) is the
    // highest left: a warning then reaches the system log alone and an error reaches both.
    zup_log_set_threshold(log.get(), ZUP_LOG_SINK_STDERR, ZUP_LOGLEVEL_INFO);
    zup_log_set_threshold(log.get(), ZUP_LOG_SINK_SYSLOG, ZUP_LOGLEVEL_WARNING);
    SystemLogRecorder system;
    testing::internal::CaptureStderr();
    zup_log(log.get(), ZUP_LOGLEVEL_DEBUG, "dropped");
    zup_log(log.get(), ZUP_LOGLEVEL_INFO, "to standard error only");
    // Lowering the highest threshold lowers the overall one: Info is no longer formatted at all.
    zup_log_set_threshold(log.get(), ZUP_LOG_SINK_STDERR, ZUP_LOGLEVEL_ERROR);
    zup_log(log.get(), ZUP_LOGLEVEL_INFO, "dropped too");
    zup_log(log.get(), ZUP_LOGLEVEL_WARNING, "to the system log only");
    // Without its stamp the line starts with the level name, which is why the check below can look
    // for "Error" directly after the previous line's newline.
    zup_log_set_timestamping(log.get(), ZUP_LOG_SINK_STDERR, 0);
    zup_log(log.get(), ZUP_LOGLEVEL_ERROR, "both");
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(" Info to standard error only\n"), std::string::npos) << err;
    EXPECT_NE(err.find("\nError both\n"), std::string::npos) << err;
    EXPECT_EQ(err.find("dropped"), std::string::npos) << err;
    EXPECT_EQ(err.find("system log only"), std::string::npos) << err;
    const std::vector<std::pair<int, std::string>> expected = {{LOG_WARNING, "to the system log only"},
                                                               {LOG_ERR, "both"}};
    EXPECT_EQ(SystemLogRecorder::lines(), expected);
    zup_log_set_all_thresholds(log.get(), 0);
    for (int sink = 0; sink < ZUP_LOG_NUM_SINKS; ++sink)
        EXPECT_EQ(zup_log_threshold(log.get(), sink), 0);
}

TEST(ZupLog, SystemLogPriorityPerLevelAndNoTimestamp)
{
    LogPtr log = newLog();
    SystemLogRecorder system;
    zup_log_set_threshold(log.get(), ZUP_LOG_SINK_SYSLOG, ZUP_LOGLEVEL_VERBOSE);
    // Stamps are asked for on all sinks, yet the expected texts carry none: the system log ignores
    // its bit.
    zup_log_set_all_timestamping(log.get(), 1);
    for (int level = 0; level <= ZUP_LOGLEVEL_VERBOSE; ++level)
        zup_log(log.get(), level, "%s", zup_loglevel_to_string(level));
    // None and Verbose have no priority of their own and go out as LOG_ERR. None is let through
    // because its level, 0, is not above the threshold.
    const std::vector<std::pair<int, std::string>> expected = {
        {LOG_ERR, "None"},      {LOG_CRIT, "Critical"}, {LOG_ERR, "Error"},   {LOG_WARNING, "Warning"},
        {LOG_NOTICE, "Notice"}, {LOG_INFO, "Info"},     {LOG_DEBUG, "Debug"}, {LOG_ERR, "Verbose"}};
    EXPECT_EQ(SystemLogRecorder::lines(), expected);
}

TEST(ZupLog, AllTimestampingCoversEverySinkOfTheBuild)
{
    LogPtr log = newLog();
    zup_log_set_all_timestamping(log.get(), 1);
    // One bit per sink: six sinks give 0x3F and five give 0x1F, so no bit is set for a sink the
    // build lacks. Clearing the network sink's bit 0 turns 0x3F into 0x3E.
    EXPECT_EQ(zup_log_timestamp_bits(log.get()), ZUP_REFLASHER_BUILD ? 0x3Fu : 0x1Fu);
    zup_log_set_timestamping(log.get(), ZUP_LOG_SINK_NETWORK, 0);
    EXPECT_EQ(zup_log_timestamp_bits(log.get()), ZUP_REFLASHER_BUILD ? 0x3Eu : 0x1Eu);
    zup_log_set_all_timestamping(log.get(), 0);
    EXPECT_EQ(zup_log_timestamp_bits(log.get()), 0u);
    EXPECT_EQ(ZUP_LOG_NUM_SINKS, ZUP_REFLASHER_BUILD ? 6 : 5);
}

TEST(ZupLogDeathTest, SinkOrEndpointOutsideTheTableStops)
{
    LogPtr log = newLog();
    // Valid sinks run from 0 to ZUP_LOG_NUM_SINKS - 1 and valid endpoints are 0 and 1, so both
    // calls use the first value outside. Each runs in a child process, whose error output must
    // contain the given name.
    EXPECT_DEATH(zup_log_set_threshold(log.get(), ZUP_LOG_NUM_SINKS, 1), "checkSink");
    EXPECT_DEATH((void)zup_log_set_sockaddr_by_endpoint(log.get(), nullptr, 2), "checkEndpoint");
}

#if ZUP_REFLASHER_BUILD
struct CustomCall {
    zup_log_t* log;
    std::string timestamp;
    int level;
    std::string text;
    size_t length;
};

// The callback is handed no context, so it fetches the vector from the log. A null timestamp means
// an unstamped message and is stored as "(none)", since a std::string must not be built from null.
// The text is taken by length, so a wrong length shows up in it.
void recordCustom(zup_log_t* log, const char* timestamp, int level, const char* text, size_t length)
{
    auto* calls = static_cast<std::vector<CustomCall>*>(zup_log_get_custom_context(log));
    calls->push_back(CustomCall{log, timestamp ? timestamp : "(none)", level, std::string(text, length), length});
}

TEST(ZupLogCustom, CallbackGetsLogStampLevelTextAndLength)
{
    LogPtr log = newLog();
    std::vector<CustomCall> calls;
    // Function and context are both in place before the threshold lets a message through, because
    // recordCustom uses the context without checking it.
    zup_log_set_custom_fn(log.get(), recordCustom);
    zup_log_set_custom_context(log.get(), &calls);
    zup_log_set_threshold(log.get(), ZUP_LOG_SINK_CUSTOM, ZUP_LOGLEVEL_INFO);
    zup_log(log.get(), ZUP_LOGLEVEL_INFO, "custom %d", 5);
    zup_log_set_timestamping(log.get(), ZUP_LOG_SINK_CUSTOM, 1);
    zup_log(log.get(), ZUP_LOGLEVEL_ERROR, "stamped");
    zup_log(log.get(), ZUP_LOGLEVEL_DEBUG, "dropped");
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].log, log.get());
    EXPECT_EQ(calls[0].timestamp, "(none)");
    EXPECT_EQ(calls[0].level, ZUP_LOGLEVEL_INFO);
    EXPECT_EQ(calls[0].text, "custom 5");
    EXPECT_EQ(calls[0].length, 8u);
    EXPECT_TRUE(std::regex_match(calls[1].timestamp, kStamp)) << calls[1].timestamp;
}
#endif

TEST(ZupLogBuffer, LongMessageIsCutToTheBuffer)
{
    LogPtr log = newLog();
    // The size includes the terminator: 8 keeps seven characters, "0123456", 4 keeps "012", and 32
    // holds all ten digits again.
    ASSERT_EQ(zup_log_set_bufsize(log.get(), 8), ZUP_ERR_SUCCESS);
    zup_log_set_threshold(log.get(), ZUP_LOG_SINK_STDOUT, ZUP_LOGLEVEL_ERROR);
    zup_log_set_timestamping(log.get(), ZUP_LOG_SINK_STDOUT, 0);
    testing::internal::CaptureStdout();
    zup_log(log.get(), ZUP_LOGLEVEL_ERROR, "%s", "0123456789");
    // Leaves no line, so the expected output has three lines for four messages.
    zup_log(log.get(), ZUP_LOGLEVEL_ERROR, "%s", "");
    // A lower size only lowers the recorded size; a higher one makes a new buffer.
    ASSERT_EQ(zup_log_set_bufsize(log.get(), 4), ZUP_ERR_SUCCESS);
    zup_log(log.get(), ZUP_LOGLEVEL_ERROR, "%s", "0123456789");
    ASSERT_EQ(zup_log_set_bufsize(log.get(), 32), ZUP_ERR_SUCCESS);
    zup_log(log.get(), ZUP_LOGLEVEL_ERROR, "%s", "0123456789");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Error 0123456\nError 012\nError 0123456789\n");
}

TEST(ZupLogBuffer, ExternalBufferRules)
{
    LogPtr log = newLog();
    char mine[32];
    zup_log_set_external_buf(log.get(), mine, sizeof mine);
    // The size cannot be changed while the buffer is the caller's; it works again further down,
    // once the log is back on its own.
    EXPECT_EQ(zup_log_set_bufsize(log.get(), 64), ZUP_ERR_INVALIDSTATE);
    zup_log_set_threshold(log.get(), ZUP_LOG_SINK_STDOUT, ZUP_LOGLEVEL_ERROR);
    zup_log_set_timestamping(log.get(), ZUP_LOG_SINK_STDOUT, 0);
    testing::internal::CaptureStdout();
    zup_log(log.get(), ZUP_LOGLEVEL_ERROR, "into %s", "mine");
    EXPECT_STREQ(mine, "into mine");
    // Dropping the external buffer: the next message makes an own one.
    zup_log_set_external_buf(log.get(), nullptr, 0);
    zup_log(log.get(), ZUP_LOGLEVEL_ERROR, "own %s", "buffer");
    // Still the earlier text, which proves that the second message was formatted elsewhere.
    EXPECT_STREQ(mine, "into mine");
    EXPECT_EQ(zup_log_set_bufsize(log.get(), 64), ZUP_ERR_SUCCESS);
    // Zero is accepted and does not silence the log: the next message still comes out whole.
    EXPECT_EQ(zup_log_set_bufsize(log.get(), 0), ZUP_ERR_SUCCESS);
    zup_log(log.get(), ZUP_LOGLEVEL_ERROR, "again");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Error into mine\nError own buffer\nError again\n");
}

TEST(ZupLogName, CutTo127Characters)
{
    LogPtr log = newLog();
    zup_log_set_name(log.get(), std::string(200, 'n').c_str());
    EXPECT_EQ(std::string(zup_log_get_name(log.get())), std::string(127, 'n'));
    // Both name calls accept a null log; the getter then returns null and the setter does nothing
    // visible.
    EXPECT_EQ(zup_log_get_name(nullptr), nullptr);
    zup_log_set_name(nullptr, "nothing");
}

struct LevelText {
    const char* text;
    int level;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in LevelText's namespace.
// Without it the row would be printed as raw bytes, pointer included, which differ from run to
// run.
void PrintTo(const LevelText& row, std::ostream* out)
{
    *out << testsupport::rowText(row.text);
}

class LevelFromString : public testing::TestWithParam<LevelText> {};

TEST_P(LevelFromString, Reads)
{
    EXPECT_EQ(zup_loglevel_from_string(GetParam().text), GetParam().level) << GetParam().text;
}

// Names match in either case, and leading digits are read as a number, so "4x" gives 4. Numbers
// above 7, such as "9" and "12", and texts that are neither give 8. The empty text gives 8 too and
// is not mistaken for "0".
INSTANTIATE_TEST_SUITE_P(Texts, LevelFromString,
                         testing::Values(LevelText{"warning", 3}, LevelText{"VERBOSE", 7}, LevelText{"None", 0},
                                         LevelText{"9", 8}, LevelText{"7", 7}, LevelText{"0", 0}, LevelText{"12", 8},
                                         LevelText{"4x", 4}, LevelText{"loud", 8}, LevelText{"", 8},
                                         LevelText{"Undef", 8}));

// Both sides of the valid range 0 to 7 give "Undef", a text that the reader above turns back into
// 8.
TEST(LevelToString, NamesAndUndef)
{
    EXPECT_STREQ(zup_loglevel_to_string(0), "None");
    EXPECT_STREQ(zup_loglevel_to_string(4), "Notice");
    EXPECT_STREQ(zup_loglevel_to_string(7), "Verbose");
    EXPECT_STREQ(zup_loglevel_to_string(8), "Undef");
    EXPECT_STREQ(zup_loglevel_to_string(-1), "Undef");
}

} // namespace
