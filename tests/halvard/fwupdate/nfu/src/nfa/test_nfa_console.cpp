// The developers' console of the engine.
#include "fwupdate/nfu/src/nfa/nfa_api.h"
#include "fwupdate/nfu/src/nfa/nfa_device.h"

#include <gtest/gtest.h>
#include <string>

namespace {

// Feeds command lines to nfa_debug_func and compares the return value and the captured standard
// output. SetUp puts one device in the table so the listing commands have something to show, and
// no engine is started. The log level is global, so TearDown sets it back to 2 after the tests
// that change it.
class NfaConsoleTest : public testing::Test {
protected:
    void SetUp() override
    {
        (void)nfa_device_system_setup();
        ASSERT_EQ(nfa_device_create("dev-1"), 0u);
    }
    void TearDown() override
    {
        (void)nfa_device_system_clean();
        nfa_debug_set_log_level(2);
    }

    static std::string run(const char* text, int expected)
    {
        testing::internal::CaptureStdout();
        EXPECT_EQ(nfa_debug_func(text, 1), expected) << text;
        return testing::internal::GetCapturedStdout();
    }
};

// Both commands begin with "device", so the longer one must be told apart. Without an index,
// "device" prints nothing but still returns 1.
TEST_F(NfaConsoleTest, DeviceListIsNotTakenForDevice)
{
    EXPECT_EQ(run("device_list", 1), "00 : dev-1\n");
    std::string info = run("device 0", 1);
    EXPECT_EQ(info.rfind("Device 00\n- Name          : dev-1\n", 0), 0u);
    EXPECT_EQ(run("device", 1), "");
}

TEST_F(NfaConsoleTest, LogLevelOutOfRangeBecomesNone)
{
    EXPECT_EQ(run("log 1", 1), "set log_level 1 [error]\n");
    EXPECT_EQ(nfa_debug_get_log_level(), 1);
    EXPECT_EQ(run("log 7", 1), "set log_level 0 [none]\n");
    EXPECT_EQ(nfa_debug_get_log_level(), 0);
    EXPECT_EQ(run("log -1", 1), "set log_level 0 [none]\n");
    EXPECT_EQ(run("log 2", 1), "set log_level 2 [error+info]\n");
}

TEST_F(NfaConsoleTest, HelpAndOtherLines)
{
    std::string help = run("help", 0);
    EXPECT_EQ(help.rfind("-- nfa_debug\ndevice_list      : print device_list\n", 0), 0u);
    EXPECT_NE(help.find("log | level      : set log_level(level: 0[none], 1[error], 2[error+info])\n"),
              std::string::npos);
    EXPECT_EQ(run("?", 0), help);
    // Unknown text returns 0, an empty line -1, and a lone carriage return 1, all without output.
    EXPECT_EQ(run("xyz", 0), "");
    EXPECT_EQ(run("\r", 1), "");
    EXPECT_EQ(run("", -1), "");
    EXPECT_EQ(nfa_debug_func(nullptr, 1), -1);
    EXPECT_EQ(nfa_debug_func("task", 0), -1);
}

TEST_F(NfaConsoleTest, TaskListWithoutEngine)
{
    EXPECT_EQ(run("task", 1), "// Task Information\nTCB Num = 0\n\n");
}

} // namespace
