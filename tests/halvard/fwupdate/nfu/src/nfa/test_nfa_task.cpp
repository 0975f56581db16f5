// The engine's task list: order, deletion, the side list of other threads, the guard word.
#include "NfaTestKit.h"

#include "fwupdate/nfu/src/nfa/nfa_task.h"

#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <string>

namespace {

// Runs small task procedures on the engine's task list and compares the order in which their names
// land in a shared trace. record appends a task's name, pass clears the trace, makes one run over
// the list and returns what ran, and the table rows build a list, make their passes and return the
// text with counts added. The fixture starts with a zeroed counter and trace and ends by checking
// that no task is left. The later tests cover the work area, long names, the printout and the
// programming errors that stop the engine.
std::string g_trace;
int g_destructor_calls = 0;

u32 record(nfa_tcb_t* task)
{
    g_trace += task->name;
    g_trace += ' ';
    return 2;
}

u32 record_and_delete(nfa_tcb_t* task)
{
    record(task);
    (void)nfa_task_delete(task);
    return 0;
}

// Creates one task behind itself and one in front, given its own priority of 0x2000 in the table.
// It then swaps its procedure for record, so that the next pass records its name without creating
// the two again.
u32 spawn_later(nfa_tcb_t* task)
{
    record(task);
    (void)nfa_task_create(record, nullptr, 0x3000, 1, 1, "late");
    (void)nfa_task_create(record, nullptr, 0x0100, 1, 1, "early");
    (void)nfa_task_set_procedure(task, record);
    return 0;
}

void count_destructor(nfa_tcb_t*)
{
    ++g_destructor_calls;
}

// Runs one pass and returns what it ran.
std::string pass()
{
    // The trace is global, so without this a second pass would return the names of the first one
    // too.
    g_trace.clear();
    (void)nfa_task_run();
    return g_trace;
}

struct SchedulerCase {
    const char* name;
    std::function<std::string()> scenario; // returns what the passes ran, and counts
    const char* expected;
};

void PrintTo(const SchedulerCase& c, std::ostream* out)
{
    *out << c.name;
}

class NfaSchedulerTest : public testing::TestWithParam<SchedulerCase> {
protected:
    void SetUp() override
    {
        nfatest::startTaskLayer();
        ASSERT_EQ(nfa_task_init(), 0u);
        g_destructor_calls = 0;
        g_trace.clear();
    }
    void TearDown() override
    {
        (void)nfa_task_exit();
        // nfa_task_exit must also free tasks that a test left on the list, or they would run in
        // the next test.
        EXPECT_EQ(nfa_task_count(), 0u);
    }
};

TEST_P(NfaSchedulerTest, Runs)
{
    EXPECT_EQ(GetParam().scenario(), GetParam().expected);
}

// The list runs from small to large priority numbers, and a new task goes behind those of equal
// priority. Expected texts are the names, each followed by a space, with the counts that the row
// appends.
const SchedulerCase kSchedulerCases[] = {
    {"EqualPrioritiesKeepTheirOrder",
     [] {
         (void)nfa_task_create(record, nullptr, 0x5000, 1, 2, "a");
         (void)nfa_task_create(record, nullptr, 0x5000, 1, 2, "b");
         (void)nfa_task_create(record, nullptr, 0x5000, 1, 2, "c");
         return pass();
     },
     "a b c "},
    {"SmallerPriorityRunsFirst",
     [] {
         (void)nfa_task_create(record, nullptr, 0x5000, 1, 2, "a");
         (void)nfa_task_create(record, nullptr, 0x5000, 1, 2, "b");
         (void)nfa_task_create(record, nullptr, 0x5000, 1, 2, "c");
         (void)nfa_task_create(record, nullptr, 0x1000, 1, 1, "d");
         return pass();
     },
     "d a b c "},
    {"SelfDeletingTaskIsFreedInTheSamePass",
     [] {
         (void)nfa_task_create(record_and_delete, count_destructor, 0x2000, 1, 1, "s");
         // The pass gives "s ", the count 0, the second pass nothing and the destructor counter 1,
         // which makes "s 0 1".
         std::string first = pass();
         std::string left = std::to_string(nfa_task_count());
         std::string second = pass();
         return first + left + " " + second + std::to_string(g_destructor_calls);
     },
     "s 0 1"},
    {"DestructorRunsOnceForTwoDeletes",
     [] {
         nfa_tcb_t* task = nfa_task_create(record, count_destructor, 0x2000, 1, 1, "t");
         (void)nfa_task_delete(task);
         (void)nfa_task_delete(task);
         // Nothing runs, the destructor was called once and no task is left: an empty trace, 1 and
         // 0 make "10".
         std::string ran = pass();
         return ran + std::to_string(g_destructor_calls) + std::to_string(nfa_task_count());
     },
     "10"},
    {"OtherThreadsTasksRunFromTheSecondPass",
     [] {
         (void)nfa_task_safe_create(record, nullptr, 0x5000, 1, 2, "x", nullptr, 0);
         // A task made with nfa_task_safe_create waits on the side list and joins the main list
         // too late for the first pass.
         std::string first = pass();
         std::string second = pass();
         return "[" + first + "][" + second + "]";
     },
     "[][x ]"},
    {"TasksMadeInAPassRunInItWhenBehind",
     [] {
         (void)nfa_task_create(spawn_later, nullptr, 0x2000, 1, 1, "spawn");
         // "late" at 0x3000 lies behind the running task at 0x2000 and is still reached; "early"
         // at 0x0100 lies in front and has to wait for the next pass.
         std::string first = pass();
         std::string second = pass();
         return first + "| " + second;
     },
     "spawn late | early spawn late "},
    {"GroupDeleteByAttributeModes",
     [] {
         (void)nfa_task_create(record, nullptr, 0x1000, 1, 1, "own");
         (void)nfa_task_create(record, nullptr, 0x5000, 1, 2, "req");
         (void)nfa_task_create(record, nullptr, 0x5000, 1, 3, "both");
         (void)nfa_task_delete_group(1, 2, 2); // no bit of 2: "own"
         // The attributes are 1, 2 and 3. Mode 2 deletes tasks that share no bit with the mask: 1
         // & 2 is 0, so "own" goes. Mode 1 below needs every bit of the mask, which 3 has and 2
         // has not.
         std::string first = pass();
         (void)nfa_task_delete_group(0, 3, 1); // all of 3: "both"
         std::string second = pass();
         return first + "| " + second;
     },
     "req both | req "},
    {"PriorityRangeDelete",
     [] {
         (void)nfa_task_create(record, nullptr, 0x1000, 1, 1, "a");
         (void)nfa_task_create(record, nullptr, 0x3100, 1, 1, "b");
         (void)nfa_task_create(record, nullptr, 0x3200, 2, 1, "c");
         (void)nfa_task_create(record, nullptr, 0x4000, 1, 1, "d");
         (void)nfa_task_delete_priority(0x3000, 0x3FFF, 1);
         // Both "b" and "c" lie in the priority range, but "c" belongs to group 2 and the call
         // names group 1.
         return pass();
     },
     "a c d "},
};

INSTANTIATE_TEST_SUITE_P(EdgeCases, NfaSchedulerTest, testing::ValuesIn(kSchedulerCases),
                         [](const testing::TestParamInfo<SchedulerCase>& param) { return param.param.name; });

// The base is a parameterized fixture, but these tests run without a parameter, so they must not
// call GetParam.
class NfaTaskTest : public NfaSchedulerTest {};

TEST_F(NfaTaskTest, WorkDataIsCutToTheWorkArea)
{
    u8 data[400];
    for (size_t i = 0; i < sizeof(data); ++i) {
        data[i] = static_cast<u8>(i + 1);
    }
    nfa_tcb_t* task = nfa_task_safe_create(record, nullptr, 0x5000, 1, 2, "big", data, sizeof(data));
    ASSERT_NE(task, nullptr);
    EXPECT_EQ(std::memcmp(nfa_task_get_work(task), data, NFA_TASK_WORK_SIZE), 0);
    // The guard word behind the work area must survive the oversized copy; the engine checks it
    // when it runs tasks.
    EXPECT_EQ(task->wkend, NFA_TASK_WORK_CODE);
    EXPECT_EQ(pass(), "");
    EXPECT_EQ(pass(), "big ");
}

TEST_F(NfaTaskTest, LongNamesFillTheFieldAndPrintWhole)
{
    (void)nfa_task_create(record, nullptr, 0x5000, 1, 2, "a_task_name_of_forty_characters_long_xx");
    testing::internal::CaptureStdout();
    EXPECT_EQ(nfa_task_print_info(stdout), 0u);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("TCB Num = 1\n"), std::string::npos);
    // The name is cut to its first 32 characters.
    EXPECT_NE(out.find("Name            : 'a_task_name_of_forty_characters_'\n"), std::string::npos);
    EXPECT_NE(out.find("- addribute     : 0x00000002\n"), std::string::npos);
    EXPECT_NE(out.find("- magic         : 0x446441FF\n"), std::string::npos);
    EXPECT_EQ(nfa_task_print_info(nullptr), 0x80000005u);
}

using NfaTaskDeathTest = NfaTaskTest;

TEST_F(NfaTaskDeathTest, OverrunWorkAreaStopsTheEngine)
{
    // The statement runs in a child process, so the damaged task never reaches this process's list
    // and TearDown still finds it clean.
    EXPECT_DEATH(
        {
            nfa_tcb_t* task = nfa_task_create(record, nullptr, 0x5000, 1, 2, "overrun");
            task->wkend = 0;
            (void)nfa_task_run();
        },
        "wkend == NFA_TASK_WORK_CODE");
}

TEST_F(NfaTaskDeathTest, PriorityAboveSixteenBitsIsAProgrammingError)
{
    // 0x10000 is the first value above the allowed 0xFFFF.
    EXPECT_DEATH((void)nfa_task_create(record, nullptr, 0x10000, 1, 1, "p"), "prio <= 0xFFFF");
}

} // namespace
