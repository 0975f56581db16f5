// The process-wide legacy logger: start settings, the derived threshold, the destinations, the
// temporary buffer and the network socket as a python3 receiver sees it.
#include "env/nt_log.h"
#include "env/zup_system_log.h"
#include "text/nt_stringbuf.h"

#include "DatagramReceiver.h"
#include "TestProcess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <syslog.h>
#include <utility>
#include <vector>

namespace {

using envtest::Datagram;
using envtest::DatagramReceiver;

// Sends messages through the nt_log functions and compares what arrives on the standard streams, a
// file, the system log and a datagram socket. Destinations, thresholds, stream and buffer belong
// to the whole process, so the fixture resets them before and after every test that uses it. A
// test first chooses its settings, then starts capturing, logs, and reads the result back.
class LegacyLog : public testing::Test {
protected:
    void SetUp() override { nt_log_reset_settings(); }
    void TearDown() override { nt_log_reset_settings(); }
};

// `date '+%b %e %H:%M:%S'` in the C locale.
std::string dateNow()
{
    // LC_ALL=C keeps the month name English, and %e pads the day to two places, so the text always
    // has 3+1+2+1+8 = 15 characters once the newline is off.
    const testsupport::ProcessResult result = testsupport::runProcess({"env", "LC_ALL=C", "date", "+%b %e %H:%M:%S"});
    std::string text = result.out;
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    return text;
}

TEST_F(LegacyLog, StartSettingsPrintWarningsStampedOnStandardError)
{
    EXPECT_EQ(nt_logto_get(), NT_LOG_TO_STDERR);
    EXPECT_EQ(nt_log_threshold(), NT_LOG_WARNING);
    EXPECT_EQ(nt_log_get_stream_active(), stderr);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    nt_log(NT_LOG_NOTICE, "not shown %d", 3);
    const std::string before = dateNow();
    nt_log(NT_LOG_WARNING, "shown %d", 4);
    const std::string after = dateNow();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    ASSERT_EQ(before.size(), 15u) << before;
    const std::string stamp = err.substr(0, 15);
    // The clock may move on to the next second while the message is logged, so the reading before
    // or the one after may match.
    EXPECT_TRUE(stamp == before || stamp == after) << err << " / " << before;
    EXPECT_EQ(err.substr(15), " Warning: shown 4\n");
}

// The destination mask and the two thresholds that go in, and the overall threshold that must come
// out.
struct ThresholdCase {
    uint32_t destinations;
    int streamThreshold;
    int socketThreshold;
    int threshold;
};

void PrintTo(const ThresholdCase& row, std::ostream* out)
{
    *out << "destinations " << row.destinations << " stream " << row.streamThreshold << " socket "
         << row.socketThreshold;
}

// WithParamInterface adds only the parameter. TestWithParam would bring in a second testing::Test
// base beside the one from LegacyLog.
class LegacyThreshold : public LegacyLog, public testing::WithParamInterface<ThresholdCase> {};

TEST_P(LegacyThreshold, IsTheLowestLevelAnyDestinationTakes)
{
    const ThresholdCase& c = GetParam();
    nt_log_set_stream_threshold(c.streamThreshold);
    nt_log_set_socket_threshold(c.socketThreshold);
    nt_logto(c.destinations);
    EXPECT_EQ(nt_log_threshold(), c.threshold);
}

// The stream threshold rules stdout, stderr and the set stream; the socket has its own. Stderr
// with socket at 5 and 2 gives 2, the lower one. The system log takes everything, so 6 and 6 still
// give 0. No destination gives 8, one above the fatal level, and a threshold of 9 is capped to 8.
INSTANTIATE_TEST_SUITE_P(Settings, LegacyThreshold,
                         testing::Values(ThresholdCase{0, 2, 1, 8}, ThresholdCase{NT_LOG_TO_SYSLOG, 6, 6, 0},
                                         ThresholdCase{NT_LOG_TO_STDOUT, 3, 1, 3},
                                         ThresholdCase{NT_LOG_TO_STREAM, 9, 1, 8},
                                         ThresholdCase{NT_LOG_TO_STDERR | NT_LOG_TO_SOCKET, 5, 2, 2},
                                         ThresholdCase{NT_LOG_TO_STDERR | NT_LOG_TO_SOCKET, 2, 5, 2},
                                         ThresholdCase{NT_LOG_TO_SOCKET, 5, 3, 3}));

TEST_F(LegacyLog, StreamDestinationsAndTheActiveStream)
{
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::tmpfile(), std::fclose);
    nt_log_set_stream(file.get());
    EXPECT_EQ(nt_log_get_stream(), file.get());
    nt_logto(NT_LOG_TO_STREAM | NT_LOG_TO_STDOUT);
    // With both destinations on, the set stream is preferred to stdout.
    EXPECT_EQ(nt_log_get_stream_active(), file.get());
    nt_log_set_stream_threshold(NT_LOG_ERROR);
    EXPECT_EQ(nt_log_get_stream_threshold(), NT_LOG_ERROR);
    testing::internal::CaptureStdout();
    nt_log(NT_LOG_WARNING, "below");
    nt_log_str(NT_LOG_FATAL, "ends with newline\n");
    // Empty and null text must print nothing, not even a stamp. The comparison below runs to the
    // end of the output, so a further line would fail it.
    nt_log_str(NT_LOG_FATAL, "");
    nt_log_str(NT_LOG_ERROR, nullptr);
    const std::string out = testing::internal::GetCapturedStdout();
    // A newline already in the text is not doubled.
    EXPECT_EQ(out.substr(15), " Fatal error: ends with newline\n");
    std::rewind(file.get());
    char text[128] = {};
    const size_t length = std::fread(text, 1, sizeof text - 1, file.get());
    EXPECT_EQ(std::string(text, length), out);
    nt_logto(NT_LOG_TO_STDOUT);
    EXPECT_EQ(nt_log_get_stream_active(), stdout);
    nt_logto(0);
    EXPECT_EQ(nt_log_get_stream_active(), nullptr);
}

TEST_F(LegacyLog, TemporaryBufferCutsMessagesAndStringBuffers)
{
    char buffer[8];
    // 8 bytes hold 7 characters and the terminator: "0123456789" becomes "0123456" and "segmented
    // text" becomes "segment".
    nt_log_set_tempbuf(sizeof buffer, buffer);
    testing::internal::CaptureStderr();
    nt_log(NT_LOG_ERROR, "%s", "0123456789");
    nt_stringbuf* text = nullptr;
    ASSERT_EQ(nt_stringbuf_new(&text, 4), ZUP_ERR_SUCCESS);
    ASSERT_EQ(nt_stringbuf_append_str(text, "segmented text"), ZUP_ERR_SUCCESS);
    nt_log_strbuf(NT_LOG_ERROR, text);
    // Detaches the buffer before it goes out of scope; the same string buffer is then logged
    // uncut.
    nt_log_set_tempbuf(0, nullptr);
    nt_log_strbuf(NT_LOG_ERROR, text);
    nt_log_strbuf(NT_LOG_DEBUG, text);
    nt_log_strbuf(NT_LOG_ERROR, nullptr);
    nt_stringbuf_free(text);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(" Error: 0123456\n"), std::string::npos) << err;
    EXPECT_NE(err.find(" Error: segment\n"), std::string::npos) << err;
    EXPECT_NE(err.find(" Error: segmented text\n"), std::string::npos) << err;
    // Three lines in all, so the debug message and the null string buffer left none.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 3);
}

// The writer callback has no argument for its own data, so the lines go to this shared vector. A
// test must clear it before use.
std::vector<std::pair<int, std::string>>& systemLines()
{
    static std::vector<std::pair<int, std::string>> lines;
    return lines;
}

void recordSystemLine(int priority, const char* text)
{
    systemLines().emplace_back(priority, text);
}

TEST_F(LegacyLog, SystemLogTakesEveryLevelAtItsPriority)
{
    systemLines().clear();
    const zup_system_log_writer_fn previous = zup_system_log_set_writer(recordSystemLine);
    nt_logto(NT_LOG_TO_SYSLOG);
    // Runs past the last named level on purpose: 8 and 9 must arrive as "Undefined error" at
    // LOG_ERR. Debug and info arrive too, although the start threshold is Warning.
    for (int level = 0; level <= 9; ++level)
        nt_log(level, "%s", nt_loglevel_to_str(level));
    // The writer is shared by the whole process; left in place, it would keep collecting later
    // system log lines.
    zup_system_log_set_writer(previous);
    const std::vector<std::pair<int, std::string>> expected = {
        {LOG_INFO, "No error"},       {LOG_DEBUG, "Debug"},       {LOG_INFO, "Info"},
        {LOG_NOTICE, "Notice"},       {LOG_WARNING, "Warning"},   {LOG_ERR, "Error"},
        {LOG_CRIT, "Critical error"}, {LOG_ALERT, "Fatal error"}, {LOG_ERR, "Undefined error"},
        {LOG_ERR, "Undefined error"}};
    EXPECT_EQ(systemLines(), expected);
}

TEST_F(LegacyLog, SocketSendsLetterTextAndTerminatorInSegments)
{
    // Four datagrams are due: three segments of the long message and the short one. The message
    // below the threshold must not be sent.
    DatagramReceiver receiver(4);
    ASSERT_TRUE(receiver.ok());
    const zup_sockaddr address = receiver.address();
    nt_log_set_socket_addr(&address);
    nt_log_set_socket_threshold(NT_LOG_ERROR);
    nt_logto(NT_LOG_TO_SOCKET);
    std::string text;
    // 26 does not divide the segment size of 1458, so a lost or repeated segment would break the
    // run of letters.
    for (int i = 0; i < 5000; ++i)
        text += static_cast<char>('a' + i % 26);
    nt_log_str(NT_LOG_WARNING, "below the socket threshold");
    nt_log_str(NT_LOG_ERROR, text.c_str());
    nt_log(NT_LOG_CRITICAL, "short %d", 6);
    const std::vector<Datagram> received = receiver.finish();
    ASSERT_EQ(received.size(), 4u);
    EXPECT_EQ(received[0].bytes.size(), 1458u);
    EXPECT_EQ(received[1].bytes.size(), 1458u);
    // A message is limited to 4096 bytes: "E ", 4093 characters of text and the terminator. After
    // two segments of 1458 bytes, 1180 remain.
    EXPECT_EQ(received[2].bytes.size(), 4096u - 2 * 1458u);
    const std::string whole = received[0].bytes + received[1].bytes + received[2].bytes;
    EXPECT_EQ(whole, "E " + text.substr(0, 4093) + std::string(1, '\0'));
    EXPECT_EQ(received[3].bytes, std::string("C short 6") + '\0');
    nt_logto(0);
}

TEST_F(LegacyLog, FailedSendIsReportedOnceThroughTheOtherDestinations)
{
    zup_sockaddr unreachable{};
    ASSERT_EQ(zup_sockaddr_init_unix(&unreachable, "/nonexistent/legacy"), ZUP_ERR_SUCCESS);
    nt_log_set_socket_addr(&unreachable);
    nt_log_set_socket_interface(std::string(100, 'i').c_str());
    // The failure is reported at Notice level, which the Warning threshold set at start would
    // hide.
    nt_log_set_stream_threshold(NT_LOG_NOTICE);
    nt_logto(NT_LOG_TO_SOCKET | NT_LOG_TO_STDERR);
    nt_log_set_stream_threshold(NT_LOG_NOTICE);
    testing::internal::CaptureStderr();
    nt_log(NT_LOG_ERROR, "lost");
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(" Error: lost\n"), std::string::npos) << err;
    EXPECT_NE(err.find(" Notice: log_socket: network logging failed: AFNOSUPPORT (19)\n"), std::string::npos) << err;
    // The report is a log message itself. Just two lines show that it doesn't lead to another
    // failed send and another report.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 2);
}

// 7 is the last named level and 8 the first undefined one. No settings are touched, so the fixture
// isn't needed.
TEST(LegacyLevelNames, NamesAndUndefined)
{
    EXPECT_STREQ(nt_loglevel_to_str(0), "No error");
    EXPECT_STREQ(nt_loglevel_to_str(4), "Warning");
    EXPECT_STREQ(nt_loglevel_to_str(7), "Fatal error");
    EXPECT_STREQ(nt_loglevel_to_str(8), "Undefined error");
    EXPECT_STREQ(nt_loglevel_to_str(42), "Undefined error");
}

} // namespace
