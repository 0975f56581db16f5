// Engine results and their texts, the log levels and the engine's mutexes.
#include "NfaTestKit.h"

#include "fwupdate/nfu/src/nfa/nfa_debug.h"
#include "fwupdate/nfu/src/nfa/nfa_mutex.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// Checks the lookup tables that turn result codes into texts, the filter that decides which log
// lines are printed, and the fixed pool of engine mutexes. The first two are table-driven, one
// test for each row. The log level is global, so this guard sets it for one scope and puts the
// former level back on leaving, even when an assertion ends the test early.
class LogLevel {
public:
    explicit LogLevel(int level) : m_saved(nfa_debug_get_log_level()) { nfa_debug_set_log_level(level); }
    ~LogLevel() { nfa_debug_set_log_level(m_saved); }

private:
    int m_saved;
};

struct PrintCase {
    int level;
    bool toError;
    bool printed;
};

void PrintTo(const PrintCase& row, std::ostream* out)
{
    *out << "level " << row.level << (row.toError ? " to errors" : " to output");
}

class NfaLogLevelTest : public testing::TestWithParam<PrintCase> {};

// Captures both streams, prints one line to the chosen one and compares the text and the returned
// count. Both captures end before the checks, so failure messages are not swallowed.
TEST_P(NfaLogLevelTest, PrintsWhatTheLevelAdmits)
{
    const PrintCase& c = GetParam();
    LogLevel level(c.level);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    int written = nfa_debug_printf(c.toError ? stderr : stdout, "[MAIN  ]line %d\n", 7);
    std::string out = testing::internal::GetCapturedStdout();
    std::string err = testing::internal::GetCapturedStderr();
    const std::string& stream = c.toError ? err : out;
    EXPECT_EQ(stream, c.printed ? "[MAIN  ]line 7\n" : "");
    EXPECT_EQ(written, c.printed ? 15 : 0);
}

// Level 0 prints nothing, level 1 only what goes to stderr, and level 2 both streams.
INSTANTIATE_TEST_SUITE_P(Levels, NfaLogLevelTest,
                         testing::Values(PrintCase{0, false, false}, PrintCase{0, true, false},
                                         PrintCase{1, false, false}, PrintCase{1, true, true},
                                         PrintCase{2, false, true}, PrintCase{2, true, true}));

TEST(NfaDebugDeathTest, LevelThreeIsAProgrammingError)
{
    // The statement runs in a child process, so the level of this one does not change.
    EXPECT_DEATH(nfa_debug_set_log_level(3), "MAX_NFA_LOG_LEVEL");
}

struct TextCase {
    int code;
    const char* text;
};

void PrintTo(const TextCase& row, std::ostream* out)
{
    *out << "code " << row.code;
}

class NfaResultTextTest : public testing::TestWithParam<TextCase> {};

TEST_P(NfaResultTextTest, NamesEachResult)
{
    EXPECT_STREQ(nfa_debug_error_to_string(GetParam().code), GetParam().text);
}

// The last row has the low 16 bits of a known code plus a higher bit; it must stay unknown and not
// be cut down to 0x8104.
INSTANTIATE_TEST_SUITE_P(Table, NfaResultTextTest,
                         testing::Values(TextCase{0x8104, "ERR_OVK_FORMAT"},
                                         TextCase{NFA_ERR_OVK_FORMAT, "ERR_OVK_FORMAT"}, TextCase{0x8108, "unknown"},
                                         TextCase{0x4000, "ERR_BIT_OAPI"}, TextCase{0, "ERR_NOERR"},
                                         TextCase{1, "ERR_DURATION_EXPIRE"}, TextCase{0x8000, "ERR_BIT_ERROR"},
                                         TextCase{0xCFFF, "ERR_OAPI_UNKNOWN"},
                                         TextCase{0xC307, "ERR_OAPI_UPGRADE_FILENAME_TOO_LONG"},
                                         TextCase{0x8FFD, "ERR_NOT_IMPREMENTED"}, TextCase{0x18104, "unknown"}));

TEST(NfaDebugTest, CallbackKindTexts)
{
    // Kinds 0 to 9 have texts; the values just outside, -1 and 10, give "unknown" instead of
    // reading beyond the table.
    EXPECT_STREQ(nfa_debug_cback_to_string(0), "CBACK_INF_INIT");
    EXPECT_STREQ(nfa_debug_cback_to_string(5), "CBACK_INF_UPDATE_STATUS");
    EXPECT_STREQ(nfa_debug_cback_to_string(9), "CBACK_INF_GET_IF");
    EXPECT_STREQ(nfa_debug_cback_to_string(10), "unknown");
    EXPECT_STREQ(nfa_debug_cback_to_string(-1), "unknown");
}

TEST(NfaDebugTest, SdkErrorsBecomeEngineResults)
{
    // SDK errors arrive shifted by 23, so 23 alone means no error and 23 + 10 is a timeout.
    EXPECT_EQ(nfa_error_oapi2nfa(23 + 35), NFA_ERR_OAPI_BUFOVR);
    EXPECT_EQ(nfa_error_oapi2nfa(23 + 11), NFA_ERR_OAPI_OTHER);
    EXPECT_EQ(nfa_error_oapi2nfa(23 + 10), NFA_ERR_OAPI_TIMEOUT);
    EXPECT_EQ(nfa_error_oapi2nfa(23 + 13), NFA_ERR_OAPI_RANGE);
    EXPECT_EQ(nfa_error_oapi2nfa(23), NFA_ERR_NOERR);
    // nfa_from_zup has to apply the same shift for its result to be understood here.
    EXPECT_EQ(nfa_error_oapi2nfa(nfa_from_zup(ZUP_ERR_NOBUFS)), NFA_ERR_OAPI_BUFOVR);
    EXPECT_STREQ(nfa_debug_zup_to_string(ZUP_ERR_SUCCESS), "success");
}

class NfaMutexTest : public testing::Test {
protected:
    void SetUp() override { nfatest::startTaskLayer(); }
};

TEST_F(NfaMutexTest, TenSlotsThenNone)
{
    std::vector<NFA_MUTEX> made;
    for (int i = 0; i < NFA_MUTEX_SLOTS; ++i) {
        NFA_MUTEX mutex = nfa_mutex_create();
        ASSERT_NE(mutex, nullptr) << i;
        made.push_back(mutex);
    }
    // With every slot in use, creation returns null. After all are closed, one more creation must
    // succeed, which shows that closing gives slots back.
    EXPECT_EQ(nfa_mutex_create(), nullptr);
    for (NFA_MUTEX mutex : made) {
        EXPECT_EQ(nfa_mutex_close(mutex), 0u);
    }
    NFA_MUTEX again = nfa_mutex_create();
    EXPECT_NE(again, nullptr);
    EXPECT_EQ(nfa_mutex_close(again), 0u);
}

TEST_F(NfaMutexTest, NullHandles)
{
    // Closing null counts as success, while taking or releasing it is refused.
    EXPECT_EQ(nfa_mutex_close(nullptr), 0u);
    EXPECT_EQ(nfa_mutex_take(nullptr), NFA_E_VALUE);
    EXPECT_EQ(nfa_mutex_release(nullptr), NFA_E_VALUE);
}

TEST_F(NfaMutexTest, TakenTwiceOnOneThreadFailsInsteadOfBlocking)
{
    NFA_MUTEX mutex = nfa_mutex_create();
    ASSERT_NE(mutex, nullptr);
    EXPECT_EQ(nfa_mutex_take(mutex), 0u);
    // Capturing starts after the first take, so the text comes from the failed second one.
    testing::internal::CaptureStderr();
    EXPECT_EQ(nfa_mutex_take(mutex), NFA_E_MUTEX);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("[MUTEX ][ERROR]take mutex failed, semId="),
              std::string::npos);
    // One release is enough, since the second take never got the mutex.
    EXPECT_EQ(nfa_mutex_release(mutex), 0u);
    EXPECT_EQ(nfa_mutex_close(mutex), 0u);
}

} // namespace
