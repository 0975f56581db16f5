// Ending the engine's task and starting the next one. The task may see the stop request and
// leave before the terminate call reaches the task layer (the caller is only descheduled after
// releasing the task's semaphore): terminating must then return all the same, and the next
// engine must get a running task of its own.
#include "OSWRAP/oswrap.h"
#include "WaitUntil.h"
#include "fwupdate/mfu/mfu_task.h"

#include <atomic>
#include <gtest/gtest.h>

namespace {

bool taskLayerStarted()
{
    static const bool started = oswrap_init() == OSWRAP_E_OK;
    return started;
}

// Counts the kicks of the task it is attached to.
class KickCounter : public MfuCallbackIF {
public:
    s32 tskRunCallback(u8) override { return 0; }
    s32 tskRegularKick() override
    {
        ++kicks;
        return 0;
    }
    std::atomic<int> kicks{0};
};

std::atomic<int> gl_terminatedCalls(0);

void countTermination()
{
    ++gl_terminatedCalls;
}

bool taskRuns(u16 id)
{
    T_OSWRAP_RTSK report{};
    report.name = nullptr;
    return oswrap_RefTsk(&report, id) == OSWRAP_E_OK && report.state == OSWRAP_TASK_STATE_RUNNING;
}

enum class TaskAtTerminate { Running, AlreadyLeft };

struct TerminateCase {
    const char* name;
    TaskAtTerminate task;
    int terminatedCalls; // the callback runs on the task as it leaves after the request
};

void PrintTo(const TerminateCase& row, std::ostream* out)
{
    *out << row.name;
}

class MfuTaskEnd : public testing::TestWithParam<TerminateCase> {
protected:
    void SetUp() override { ASSERT_TRUE(taskLayerStarted()); }
};

TEST_P(MfuTaskEnd, TerminateReturnsAndTheNextEngineGetsARunningTask)
{
    const TerminateCase& c = GetParam();
    KickCounter first;
    u16 id = 0;
    ASSERT_GE(mfu_task_startup(&first, &id), 0);
    ASSERT_TRUE(testsupport::waitUntil([&] { return first.kicks.load() > 0; }, 20000));
    if (c.task == TaskAtTerminate::AlreadyLeft) {
        // The task sees a stop request at its next wait and leaves on its own.
        ASSERT_EQ(oswrap_TerTsk(id), OSWRAP_E_OK);
        ASSERT_FALSE(taskRuns(id));
    }
    gl_terminatedCalls.store(0);
    EXPECT_EQ(mfuTsk_terminate(countTermination), 0);
    EXPECT_EQ(gl_terminatedCalls.load(), c.terminatedCalls);
    T_OSWRAP_RTSK report{};
    report.name = nullptr;
    EXPECT_EQ(oswrap_RefTsk(&report, id), OSWRAP_E_NOEXS) << "the task is deleted";

    KickCounter next;
    u16 nextId = 0;
    ASSERT_GE(mfu_task_startup(&next, &nextId), 0);
    EXPECT_TRUE(testsupport::waitUntil([&] { return next.kicks.load() > 0; }, 20000));
    EXPECT_TRUE(taskRuns(nextId));
    EXPECT_EQ(mfuTsk_terminate(nullptr), 0);
    EXPECT_FALSE(taskRuns(nextId));
}

INSTANTIATE_TEST_SUITE_P(Table, MfuTaskEnd,
                         testing::Values(TerminateCase{"Running", TaskAtTerminate::Running, 1},
                                         TerminateCase{"AlreadyLeft", TaskAtTerminate::AlreadyLeft, 0}),
                         [](const testing::TestParamInfo<TerminateCase>& testInfo) {
                             return std::string(testInfo.param.name);
                         });

} // namespace
