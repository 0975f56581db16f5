// The reporting hooks: default discard, the test sink, and the hard-error wait.
#include "KLIB/klib_cfg.h"
#include "HookRecorder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <csignal>
#include <pthread.h>
#include <string>
#include <thread>

using testsupport::HookRecorder;

TEST(KlibCfgHooks, DiscardWithoutSink)
{
    EXPECT_EQ(0u, klib_cfg_dbgbrk("KLIB/klib_makeVersion", 30));
    EXPECT_EQ(0u, klib_cfg_dbgbrk(nullptr, 1));
    EXPECT_EQ(0u, klib_cfg_devicelog("%s %d: ", "FileCache/fcache_x", 12));
    EXPECT_EQ(0u, klib_cfg_devicelog(nullptr));
}

TEST(KlibCfgHooks, SinkReceivesFormattedTexts)
{
    HookRecorder recorder;
    EXPECT_EQ(0u, klib_cfg_dbgbrk("KLIB/klib_makeVersion", 77));
    EXPECT_EQ(0u, klib_cfg_devicelog("%s %d: ", "fsw/fsw_copyDir", 1808));
    EXPECT_EQ(0u, klib_cfg_devicelog("cannot copy %s", "a.txt"));
    // With a sink installed the hard-error hook reports and returns; without one it would block
    // this test.
    EXPECT_EQ(0u, klib_cfg_harderror("fatal %u", 3u));

    auto entries = recorder.entries();
    ASSERT_EQ(4u, entries.size());
    EXPECT_EQ(KLIB_CFG_HOOK_DBGBRK, entries[0].hook);
    EXPECT_EQ("[K_DEBUGBRK] file = KLIB/klib_makeVersion, line = 77", entries[0].text);
    EXPECT_EQ(KLIB_CFG_HOOK_DEVICELOG, entries[1].hook);
    EXPECT_EQ("fsw/fsw_copyDir 1808: ", entries[1].text);
    EXPECT_EQ("cannot copy a.txt", entries[2].text);
    EXPECT_EQ(KLIB_CFG_HOOK_HARDERROR, entries[3].hook);
    EXPECT_EQ("fatal 3", entries[3].text);
}

TEST(KlibCfgHooks, LongTextIsCutTo1023Characters)
{
    HookRecorder recorder;
    std::string longPath(3000, 'p');
    klib_cfg_dbgbrk(longPath.c_str(), 5);
    auto texts = recorder.texts(KLIB_CFG_HOOK_DBGBRK);
    ASSERT_EQ(1u, texts.size());
    // The limit covers the whole text. The prefix takes 20 characters, so 1003 of the 3000 path
    // characters remain and the line number is lost.
    EXPECT_EQ(1023u, texts[0].size());
    EXPECT_EQ(0u, texts[0].find("[K_DEBUGBRK] file = ppp"));
}

TEST(KlibCfgHooks, SinkRemovedWithRecorder)
{
    {
        HookRecorder recorder;
        klib_cfg_dbgbrk("a", 1);
        EXPECT_EQ(1u, recorder.entries().size());
    }
    HookRecorder later;
    EXPECT_TRUE(later.entries().empty());
}

namespace {

// The signal needs a real handler: the default action of SIGUSR2 would end the process, and an
// ignored signal would not wake the thread.
void (*const noOpHandler)(int) = [](int) {};

} // namespace

// Without a sink the hard-error hook parks its thread until a signal is handled there.
TEST(KlibCfgHooks, HardErrorWaitsForASignal)
{
    struct sigaction action {};
    action.sa_handler = noOpHandler;
    sigemptyset(&action.sa_mask);
    struct sigaction previous {};
    ASSERT_EQ(0, sigaction(SIGUSR2, &action, &previous));

    std::atomic<bool> returned{false};
    std::atomic<bool> started{false};
    std::thread waiter([&] {
        started = true;
        klib_cfg_harderror("stop %d", 1);
        returned = true;
    });
    while (!started) {
        std::this_thread::yield();
    }
    // started is set before the hook is entered, so the pause gives the thread time to reach its
    // wait and lets the check below catch an early return.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(returned.load());
    // A signal sent before the thread reached its wait is lost; keep sending until it returns.
    while (!returned) {
        pthread_kill(waiter.native_handle(), SIGUSR2);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    waiter.join();
    // Restored after the join, so no signal from the loop can meet the earlier action.
    sigaction(SIGUSR2, &previous, nullptr);
}

// A lock that could not be taken or released ends the program after its report; a success passes.
TEST(KlibCfgCheckLockDeathTest, FailedLockReportsThroughTheHooksAndAborts)
{
    klib_cfg_checkLock(0, "OSWRAP/lock", 1);
    // The death test matches what the child process writes to stderr, so the sink sends the
    // reports there. It captures nothing because it must convert to a plain function pointer.
    const auto reportToStderr = [](void*, KLIB_CFG_HOOK, const char* text) { std::fprintf(stderr, "%s\n", text); };
    // The sink is set inside the statement, which runs in the child process, so the parent keeps
    // its own. The pattern also fixes the order: the status first, then the file and line.
    EXPECT_DEATH(
        {
            klib_cfg_setSink(reportToStderr, nullptr);
            klib_cfg_checkLock(0x80000008u, "OSWRAP/lock", 42);
        },
        "lock failed: status 0x80000008\n\\[K_DEBUGBRK\\] file = OSWRAP/lock, line = 42");
}
