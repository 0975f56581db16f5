// The shared record's identity texts and its firmware object, a worker's SDK environment and
// the status copies handed to pages.
#include "Shared/RawClientData.h"
#include "Shared/UpgradeEnv.h"
#include "Shared/ZupThreadEnv.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>

namespace {

struct IdCase {
    const char* label;
    const char* text;
    // Used only when text is null or empty; the Name case has a filled id to show that the text
    // wins.
    uint8_t id[8];
    const char* expected;
};

// Test names stay stable: the case's label, not its bytes.
void PrintTo(const IdCase& c, std::ostream* out)
{
    *out << c.label;
}

class RenderIdString : public testing::TestWithParam<IdCase> {};

// Each byte gives two digits, first byte first, with zeros kept: AB CD EF 00 00 00 00 10 becomes
// 0xabcdef0000000010. A null text and an empty one are treated alike.
TEST_P(RenderIdString, NameElseSixteenLowerCaseHexDigits)
{
    const IdCase& c = GetParam();
    EXPECT_EQ(UpgradeEnv::render_id_string(c.text, c.id), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RenderIdString,
    testing::Values(IdCase{"Name", "Velkor Audio", {1, 2, 3, 4, 5, 6, 7, 8}, "Velkor Audio"},
                    IdCase{"EmptyName", "", {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08}, "0x0102030405060708"},
                    IdCase{"NoName", nullptr, {0xAB, 0xCD, 0xEF, 0, 0, 0, 0, 0x10}, "0xabcdef0000000010"},
                    IdCase{"ZeroId", "", {0, 0, 0, 0, 0, 0, 0, 0}, "0x0000000000000000"}),
    [](const testing::TestParamInfo<IdCase>& param) { return std::string(param.param.label); });

TEST(UpgradeEnvRecord, StartsEmptyAndForgetsItsFirmwareObjectOnce)
{
    UpgradeEnv env;
    EXPECT_EQ(env.m_devices.count, 0u);
    EXPECT_EQ(env.m_safeType1Count, 0);
    EXPECT_EQ(env.m_debug, 0);
    EXPECT_EQ(env.m_tftp.root[0], '\0');
    EXPECT_TRUE(env.m_deviceLabel.empty());
    // Gives the record a real object, so that the first clear has something to drop; the second
    // clear then meets a null pointer and must leave it so.
    ASSERT_EQ(ovk_new(&env.m_ovk), ZUP_ERR_SUCCESS);
    env.ClearUpgradeInfo();
    EXPECT_EQ(env.m_ovk, nullptr);
    env.ClearUpgradeInfo();
    EXPECT_EQ(env.m_ovk, nullptr);
}

TEST(WorkerEnvironment, SecondInitKeepsTheFirst)
{
    ZupThreadEnv threadEnv;
    zup_env* first = threadEnv.Init();
    ASSERT_NE(first, nullptr);
    EXPECT_NE(first->loop, nullptr);
    // A repeated Init returns null, not the existing environment, so null here does not mean that
    // there is none. The one in use is still had from env() until Clean resets it to null.
    EXPECT_EQ(threadEnv.Init(), nullptr);
    EXPECT_EQ(threadEnv.env(), first);
    threadEnv.Clean();
    EXPECT_EQ(threadEnv.env(), nullptr);
}

TEST(WorkerEnvironment, LogFileGetsStampedLinesUpToItsLevel)
{
    testsupport::TempDir dir;
    const std::string path = dir.file("worker.log");
    {
        // The inner scope destroys the environment before the file is read, so the check does not
        // depend on lines still held in a buffer. The env pointer must not be used after it.
        ZupThreadEnv threadEnv;
        zup_env* env = threadEnv.Init(path.c_str(), ZUP_LOGLEVEL_INFO);
        ASSERT_NE(env, nullptr);
        zup_log(env->log, ZUP_LOGLEVEL_INFO, "kept %d", 1);
        // DEBUG lies beyond the INFO level given to Init, so this line must not reach the file.
        zup_log(env->log, ZUP_LOGLEVEL_DEBUG, "dropped");
    }
    const std::string text = testsupport::fileContent(path);
    EXPECT_NE(text.find("kept 1"), std::string::npos) << text;
    EXPECT_EQ(text.find("dropped"), std::string::npos) << text;
}

TEST(WorkerEnvironment, UnopenableLogFileStillGivesAnEnvironment)
{
    ZupThreadEnv threadEnv;
    zup_env* env = threadEnv.Init("/nonexistent-folder/worker.log", ZUP_LOGLEVEL_VERBOSE);
    // A log that cannot be opened does not make Init fail, so a caller learns nothing of it from
    // the result. The call below checks that logging at such an environment still returns.
    ASSERT_NE(env, nullptr);
    zup_log(env->log, ZUP_LOGLEVEL_ERROR, "goes nowhere");
}

TEST(StatusCopy, HoldsTheBytesAsTheyWereWhenPosted)
{
    char record[16] = "status three";
    RawClientData copy(record, sizeof(record));
    // The source changes after the copy is made, so a RawClientData that kept only the pointer
    // would show the new text. The size covers all 16 bytes of the record, not just the text in
    // it.
    std::strcpy(record, "overwritten");
    ASSERT_EQ(copy.size(), sizeof(record));
    EXPECT_STREQ(static_cast<const char*>(copy.data()), "status three");
}

} // namespace
