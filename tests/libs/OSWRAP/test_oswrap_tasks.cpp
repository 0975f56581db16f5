// Task life cycle, task flags and termination. Task entries report through plain records that
// the test reads after the task's thread has been joined (oswrap_DelTsk joins it).
#include "OswrapFixture.h"

#include "KLIB/oswrap_timer.h"

#include <atomic>
#include <ctime>
#include <unistd.h>
#include <thread>

namespace {

// Set by the destructor of an object on the task's stack: shows that oswrap_ExtTsk unwinds.
struct UnwindMarker {
    std::atomic<bool>* unwound;
    ~UnwindMarker() { *unwound = true; }
};

struct ServiceLoop {
    std::atomic<bool> unwound{false};
    std::atomic<int> rounds{0};
    OSWRAP_ER lastResult = 0;
    u32 lastBits = 0;
    OSWRAP_ER checkAfterRequest = 0;
    OSWRAP_ID ownId = 0;
    std::atomic<bool> started{false};
};

// A service task's main loop: wait for event bits until asked to terminate, then end itself.
void serviceEntry(void* argument)
{
    auto* loop = static_cast<ServiceLoop*>(argument);
    UnwindMarker marker{&loop->unwound};
    EXPECT_EQ(oswrap_GetTskId(&loop->ownId), OSWRAP_E_OK);
    loop->started = true;
    for (;;) {
        u32 bits = 0;
        OSWRAP_ER result = oswrap_VtwaiTfl(&bits, 0x1, OSWRAP_TIMEOUT_FOREVER);
        loop->lastResult = result;
        loop->lastBits = bits;
        if (result == OSWRAP_E_TERMINATE) {
            loop->checkAfterRequest = oswrap_CheckReqTerminate();
            oswrap_ExtTsk();
        }
        ++loop->rounds;
    }
}

struct OneShot {
    OSWRAP_ER firstCheck = 0;
    OSWRAP_ER pollResult = 0;
    std::atomic<int> runs{0};
};

// Returns without oswrap_ExtTsk.
void returningEntry(void* argument)
{
    auto* shot = static_cast<OneShot*>(argument);
    u32 bits = 0;
    shot->pollResult = oswrap_VtwaiTfl(&bits, 0x1, OSWRAP_TIMEOUT_POLL);
    shot->firstCheck = oswrap_CheckReqTerminate();
    ++shot->runs;
}

struct FlagProbe {
    OSWRAP_ER firstResult = 0;
    u32 firstBits = 0;
    OSWRAP_ER secondResult = 0;
    u32 secondBits = 0;
};

// Misses the bit it does not want, then finds it set without a new wake-up.
void probeEntry(void* argument)
{
    auto* probe = static_cast<FlagProbe*>(argument);
    probe->firstResult = oswrap_VtwaiTfl(&probe->firstBits, 0x1, 100);
    probe->secondResult = oswrap_VtwaiTfl(&probe->secondBits, 0x2, 10000);
}

struct ReadableProbe {
    int pipe[2] = {-1, -1};
    OSWRAP_ER idleResult = 0;
    OSWRAP_ER readableResult = 0;
    u32 readableBits = 0xFF;
    OSWRAP_ER flagResult = 0;
    u32 flagBits = 0;
};

// Waits on its flag and the read end of a pipe: idle, then readable, then with a bit set too.
void readableProbeEntry(void* argument)
{
    auto* probe = static_cast<ReadableProbe*>(argument);
    const int descriptors[] = {probe->pipe[0]};
    u32 bits = 0;
    probe->idleResult = oswrap_VtwaiTflOrReadable(&bits, 0x1, 50, descriptors, 1);
    if (write(probe->pipe[1], "x", 1) != 1)
        return;
    probe->readableResult = oswrap_VtwaiTflOrReadable(&probe->readableBits, 0x1, 10000, descriptors, 1);
    OSWRAP_ID self = 0;
    if (oswrap_GetTskId(&self) != OSWRAP_E_OK || oswrap_VsetTfl(self, 0x1) != OSWRAP_E_OK)
        return;
    probe->flagResult = oswrap_VtwaiTflOrReadable(&probe->flagBits, 0x1, 10000, descriptors, 1);
}

} // namespace

TEST_F(OswrapTest, TaskFlagWaitAlsoEndsOnAReadableDescriptor)
{
    ReadableProbe probe;
    ASSERT_EQ(pipe(probe.pipe), 0);
    T_OSWRAP_CTSK record = taskRecord(readableProbeEntry, "READABLE");
    ASSERT_EQ(oswrap_CreTsk(5, &record), OSWRAP_E_OK);
    ASSERT_EQ(oswrap_StaTsk(5, &probe), OSWRAP_E_OK);
    ASSERT_TRUE(waitDormant(5));
    EXPECT_EQ(oswrap_DelTsk(5), OSWRAP_E_OK);
    close(probe.pipe[0]);
    close(probe.pipe[1]);
    EXPECT_EQ(probe.idleResult, OSWRAP_E_TMOUT);
    // A readable descriptor ends the wait without bits; bits set meanwhile still come first.
    EXPECT_EQ(probe.readableResult, OSWRAP_E_OK);
    EXPECT_EQ(probe.readableBits, 0u);
    EXPECT_EQ(probe.flagResult, OSWRAP_E_OK);
    EXPECT_EQ(probe.flagBits, 0x1u);
}

TEST_F(OswrapTest, ServiceTaskTerminatesPromptlyAndUnwinds)
{
    ServiceLoop loop;
    T_OSWRAP_CTSK create = taskRecord(serviceEntry, "SERVICE");
    OSWRAP_ID id = 0;
    ASSERT_EQ(oswrap_AcreTsk(&id, &create), OSWRAP_E_OK);
    EXPECT_EQ(id, 50);
    ASSERT_EQ(oswrap_StaTsk(id, &loop), OSWRAP_E_OK);
    EXPECT_EQ(oswrap_StaTsk(id, &loop), OSWRAP_E_STATE);
    ASSERT_EQ(oswrap_VsetTfl(id, 0x3), OSWRAP_E_OK);
    while (loop.rounds.load() < 1) {
        oswrap_WaiTsk(1);
    }
    T_OSWRAP_RTSK report{};
    ASSERT_EQ(oswrap_RefTsk(&report, id), OSWRAP_E_OK);
    EXPECT_EQ(report.state, OSWRAP_TASK_STATE_RUNNING);
    EXPECT_EQ(report.taskFlagPattern, 0u); // the satisfied wait cleared the whole flag
    EXPECT_EQ(oswrap_DelTsk(id), OSWRAP_E_STATE);

    // The task is blocked without a time limit; the request ends its wait, it ends itself.
    EXPECT_EQ(oswrap_TerTsk(id), OSWRAP_E_OK);
    EXPECT_EQ(oswrap_DelTsk(id), OSWRAP_E_OK);
    EXPECT_TRUE(loop.unwound);
    EXPECT_EQ(loop.ownId, id);
    EXPECT_EQ(loop.lastResult, OSWRAP_E_TERMINATE);
    EXPECT_EQ(loop.lastBits, 0u);
    EXPECT_EQ(loop.checkAfterRequest, OSWRAP_E_OK);
    EXPECT_EQ(loop.rounds.load(), 1);
}

TEST_F(OswrapTest, FirstWaitAfterSetReturnsWholeFlag)
{
    ServiceLoop loop;
    T_OSWRAP_CTSK create = taskRecord(serviceEntry, "SERVICE");
    ASSERT_EQ(oswrap_CreTsk(1, &create), OSWRAP_E_OK);
    ASSERT_EQ(oswrap_VsetTfl(1, 0x3), OSWRAP_E_OK); // before the start: waits for the task
    ASSERT_EQ(oswrap_StaTsk(1, &loop), OSWRAP_E_OK);
    while (loop.rounds.load() < 1) {
        oswrap_WaiTsk(1);
    }
    EXPECT_EQ(loop.lastResult, OSWRAP_E_OK);
    EXPECT_EQ(loop.lastBits, 0x3u);
    EXPECT_EQ(oswrap_TerTsk(1), OSWRAP_E_OK);
    EXPECT_EQ(oswrap_DelTsk(1), OSWRAP_E_OK);
}

TEST_F(OswrapTest, ReturningEntryLeavesADormantTaskThatRestarts)
{
    OneShot shot;
    T_OSWRAP_CTSK create = taskRecord(returningEntry, "ONESHOT");
    ASSERT_EQ(oswrap_CreTsk(2, &create), OSWRAP_E_OK);
    ASSERT_EQ(oswrap_StaTsk(2, &shot), OSWRAP_E_OK);
    ASSERT_TRUE(waitDormant(2));
    ASSERT_EQ(oswrap_StaTsk(2, &shot), OSWRAP_E_OK);
    ASSERT_TRUE(waitDormant(2));
    EXPECT_EQ(oswrap_DelTsk(2), OSWRAP_E_OK);
    EXPECT_EQ(shot.runs.load(), 2);
    EXPECT_EQ(shot.pollResult, OSWRAP_E_TMOUT);
    EXPECT_EQ(shot.firstCheck, OSWRAP_E_STATE);
}

TEST_F(OswrapTest, BitsLeftAfterATimeOutSatisfyTheNextWaitAtOnce)
{
    FlagProbe probe;
    T_OSWRAP_CTSK probeRecord = taskRecord(probeEntry, "PROBE");
    ASSERT_EQ(oswrap_CreTsk(4, &probeRecord), OSWRAP_E_OK);
    // 0x2 arrives while the task waits for 0x1 only; its wait times out and the bit stays.
    ASSERT_EQ(oswrap_VsetTfl(4, 0x2), OSWRAP_E_OK);
    ASSERT_EQ(oswrap_StaTsk(4, &probe), OSWRAP_E_OK);
    ASSERT_TRUE(waitDormant(4));
    EXPECT_EQ(oswrap_DelTsk(4), OSWRAP_E_OK);
    EXPECT_EQ(probe.firstResult, OSWRAP_E_TMOUT);
    EXPECT_EQ(probe.firstBits, 0u);
    EXPECT_EQ(probe.secondResult, OSWRAP_E_OK);
    EXPECT_EQ(probe.secondBits, 0x2u);
}

TEST_F(OswrapTest, TaskFlagChangesAreVisibleInTheReport)
{
    T_OSWRAP_CTSK create = taskRecord(returningEntry, "T");
    create.extendedInfo = 0xABCD;
    create.priority = 15;
    ASSERT_EQ(oswrap_CreTsk(6, &create), OSWRAP_E_OK);
    ASSERT_EQ(oswrap_VsetTfl(6, 0x00F0), OSWRAP_E_OK);
    ASSERT_EQ(oswrap_VclrTfl(6, 0x0030), OSWRAP_E_OK);
    T_OSWRAP_RTSK report{};
    report.name = reinterpret_cast<char*>(~uintptr_t(0)); // no name wanted
    ASSERT_EQ(oswrap_RefTsk(&report, 6), OSWRAP_E_OK);
    EXPECT_EQ(report.extendedInfo, 0xABCDu);
    EXPECT_EQ(report.state, OSWRAP_TASK_STATE_DORMANT);
    EXPECT_EQ(report.terminateRequest, 0u);
    EXPECT_EQ(report.taskFlagPattern, 0x30u);
    EXPECT_EQ(report.entry, &returningEntry);
    EXPECT_EQ(report.priority, 15);
    EXPECT_EQ(oswrap_DelTsk(6), OSWRAP_E_OK);
    report.extendedInfo = 1;
    EXPECT_EQ(oswrap_RefTsk(&report, 6), OSWRAP_E_NOEXS);
    EXPECT_EQ(report.extendedInfo, 0u);
    EXPECT_EQ(report.name, nullptr);
}

TEST_F(OswrapTest, CallerOutsideTasksIsNoTask)
{
    OSWRAP_ID id = 99;
    EXPECT_EQ(oswrap_GetTskId(&id), OSWRAP_E_OK);
    EXPECT_EQ(id, 0);
}

// The layer's own shutdown: its end terminates and deletes a task still waiting.
TEST(OswrapShutdown, ExitEndsARunningServiceTask)
{
    ASSERT_EQ(oswrap_init(), OSWRAP_E_OK);
    ServiceLoop loop;
    T_OSWRAP_CTSK create = taskRecord(serviceEntry, "VSOCK");
    ASSERT_EQ(oswrap_CreTsk(1, &create), OSWRAP_E_OK);
    ASSERT_EQ(oswrap_StaTsk(1, &loop), OSWRAP_E_OK);
    while (!loop.started) {
        oswrap_WaiTsk(1);
    }
    EXPECT_EQ(oswrap_exit(), OSWRAP_E_OK);
    EXPECT_TRUE(loop.unwound);
    EXPECT_EQ(loop.lastResult, OSWRAP_E_TERMINATE);
}

TEST_F(OswrapTest, TerminatingADormantTaskTimesOut)
{
    T_OSWRAP_CTSK create = taskRecord(returningEntry, "IDLE");
    ASSERT_EQ(oswrap_CreTsk(7, &create), OSWRAP_E_OK);
    // A dormant task never answers: the full 5000 ms pass.
    EXPECT_EQ(oswrap_TerTsk(7), OSWRAP_E_TMOUT);
    T_OSWRAP_RTSK report{};
    ASSERT_EQ(oswrap_RefTsk(&report, 7), OSWRAP_E_OK);
    EXPECT_EQ(report.terminateRequest, 1u);
    EXPECT_EQ(report.taskFlagPattern, OSWRAP_TERMINATE_BIT);
    EXPECT_EQ(oswrap_DelTsk(7), OSWRAP_E_OK);
}

namespace {

// A clock that jumps ahead on request and counts the readings taken after the jump.
std::atomic<u64> gl_clockJumpUs(0);
std::atomic<int> gl_readingsAfterJump(0);

bool jumpingClock(u64* microseconds)
{
    timespec now{};
    if (clock_gettime(CLOCK_MONOTONIC, &now) != 0) {
        return false;
    }
    const u64 jump = gl_clockJumpUs.load();
    if (jump != 0) {
        ++gl_readingsAfterJump;
    }
    *microseconds = static_cast<u64>(now.tv_sec) * 1000000u + static_cast<u64>(now.tv_nsec) / 1000u + jump;
    return true;
}

// Busy in one pass longer than a termination waits: it sees the request, makes the clock jump
// past the 5000 ms, and goes on until the waiter has read the clock twice more (its time-out and
// the start of its next wait); only then does it come to its flag wait and leave.
void longPassEntry(void* argument)
{
    auto* reached = static_cast<std::atomic<bool>*>(argument);
    while (oswrap_CheckReqTerminate() != OSWRAP_E_OK) {
        oswrap_WaiTsk(1);
    }
    gl_clockJumpUs.store(u64(10) * 1000000u);
    for (int i = 0; i < 20000 && gl_readingsAfterJump.load() < 2; ++i) {
        oswrap_WaiTsk(1);
    }
    *reached = gl_readingsAfterJump.load() >= 2;
    u32 bits = 0;
    if (oswrap_VtwaiTfl(&bits, 0x1, OSWRAP_TIMEOUT_FOREVER) == OSWRAP_E_TERMINATE) {
        oswrap_ExtTsk();
    }
}

enum class TaskBefore { Blocked, LeftByItself, NeverStarted, NotCreated };

struct EndCase {
    const char* name;
    TaskBefore before;
    OSWRAP_ER expected;
};

void PrintTo(const EndCase& row, std::ostream* out)
{
    *out << row.name;
}

class EndTask : public OswrapTest, public ::testing::WithParamInterface<EndCase> {};

const OSWRAP_ID kEndId = 9;

} // namespace

// Ending a task, whatever it did before: a task that left by itself (as one may that saw its
// own stop request first) or never ran is not asked, so nothing waits for its answer and no
// request stays behind for its next start.
TEST_P(EndTask, EndsTheTaskAndLeavesNoRequestBehind)
{
    const EndCase& c = GetParam();
    ServiceLoop loop;
    OneShot shot;
    if (c.before == TaskBefore::Blocked) {
        T_OSWRAP_CTSK create = taskRecord(serviceEntry, "SERVICE");
        ASSERT_EQ(oswrap_CreTsk(kEndId, &create), OSWRAP_E_OK);
        ASSERT_EQ(oswrap_StaTsk(kEndId, &loop), OSWRAP_E_OK);
        while (!loop.started) {
            oswrap_WaiTsk(1);
        }
    } else if (c.before != TaskBefore::NotCreated) {
        T_OSWRAP_CTSK create = taskRecord(returningEntry, "ONESHOT");
        ASSERT_EQ(oswrap_CreTsk(kEndId, &create), OSWRAP_E_OK);
        if (c.before == TaskBefore::LeftByItself) {
            ASSERT_EQ(oswrap_StaTsk(kEndId, &shot), OSWRAP_E_OK);
            ASSERT_TRUE(waitDormant(kEndId));
        }
    }

    EXPECT_EQ(oswrap_endTask(kEndId), c.expected);
    if (c.before == TaskBefore::NotCreated) {
        return;
    }
    T_OSWRAP_RTSK report{};
    ASSERT_EQ(oswrap_RefTsk(&report, kEndId), OSWRAP_E_OK);
    EXPECT_EQ(report.state, OSWRAP_TASK_STATE_DORMANT);
    EXPECT_EQ(report.terminateRequest, 0u);
    EXPECT_EQ(report.taskFlagPattern & OSWRAP_TERMINATE_BIT, 0u);
    if (c.before == TaskBefore::Blocked) {
        // Deleting joins the thread, which may still be unwinding its frames.
        EXPECT_EQ(oswrap_DelTsk(kEndId), OSWRAP_E_OK);
        EXPECT_EQ(loop.lastResult, OSWRAP_E_TERMINATE);
        EXPECT_TRUE(loop.unwound);
        return;
    }
    // Started again, it finds no stop request.
    const int runsBefore = shot.runs.load();
    ASSERT_EQ(oswrap_StaTsk(kEndId, &shot), OSWRAP_E_OK);
    ASSERT_TRUE(waitDormant(kEndId));
    EXPECT_EQ(shot.runs.load(), runsBefore + 1);
    EXPECT_EQ(shot.pollResult, OSWRAP_E_TMOUT);
    EXPECT_EQ(shot.firstCheck, OSWRAP_E_STATE);
    EXPECT_EQ(oswrap_DelTsk(kEndId), OSWRAP_E_OK);
}

INSTANTIATE_TEST_SUITE_P(Tasks, EndTask,
                         ::testing::Values(EndCase{"Blocked", TaskBefore::Blocked, OSWRAP_E_OK},
                                           EndCase{"LeftByItself", TaskBefore::LeftByItself, OSWRAP_E_OK},
                                           EndCase{"NeverStarted", TaskBefore::NeverStarted, OSWRAP_E_OK},
                                           EndCase{"NotCreated", TaskBefore::NotCreated, OSWRAP_E_NOEXS}),
                         [](const ::testing::TestParamInfo<EndCase>& testInfo) {
                             return std::string(testInfo.param.name);
                         });

TEST_F(OswrapTest, EndingATaskWaitsOutAPassLongerThanOneTermination)
{
    gl_clockJumpUs.store(0);
    gl_readingsAfterJump.store(0);
    const KLIB::MonotonicClockReader previous = KLIB::SetMonotonicClockReader(jumpingClock);
    std::atomic<bool> reached{false};
    T_OSWRAP_CTSK create = taskRecord(longPassEntry, "LONGPASS");
    ASSERT_EQ(oswrap_CreTsk(kEndId, &create), OSWRAP_E_OK);
    ASSERT_EQ(oswrap_StaTsk(kEndId, &reached), OSWRAP_E_OK);
    EXPECT_EQ(oswrap_endTask(kEndId), OSWRAP_E_OK);
    EXPECT_TRUE(reached) << "the waiter asked again after its time-out";
    EXPECT_EQ(oswrap_DelTsk(kEndId), OSWRAP_E_OK);
    (void)KLIB::SetMonotonicClockReader(previous);
}

TEST_F(OswrapTest, EndingATaskChecksItsId)
{
    EXPECT_EQ(oswrap_endTask(0), OSWRAP_E_ID);
    EXPECT_EQ(oswrap_endTask(OSWRAP_MAX_TASK_ID + 1), OSWRAP_E_ID);
}
