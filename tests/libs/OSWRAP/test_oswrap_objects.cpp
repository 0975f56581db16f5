// Ids, names, status codes, event flags, mailboxes and semaphores of the task layer.
#include "OswrapFixture.h"

#include "HookRecorder.h"

#include <atomic>
#include <cctype>
#include <functional>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Drives the oswrap calls and compares their status codes, ids, names and bit patterns with fixed
// expectations. The OswrapTest fixture starts the layer before a test and ends it afterwards, so
// objects do not carry over; the module test is a plain TEST because it makes those calls itself.
// Builder functions fill the creation records, which go either to a Cre call with an id chosen by
// the test or to an Acre call that picks one. Two tables drive parameterized suites, one for
// single calls and one for sequences on an event flag. Tasks are created with an entry that
// returns at once and are not started here, so a test that creates one also deletes it.
void idleEntry(void*) {}

// The record starts zeroed and keeps the name pointer, not a copy, so the text must outlive the
// record. The literals used here do.
T_OSWRAP_CSEM semaphoreRecord(const char* name)
{
    T_OSWRAP_CSEM create{};
    create.initialCount = 1;
    create.name = name;
    return create;
}

T_OSWRAP_CFLG flagRecord(u32 attribute, u32 pattern, const char* name = "FLAG")
{
    T_OSWRAP_CFLG create{};
    create.attribute = attribute;
    create.initialPattern = pattern;
    create.name = name;
    return create;
}

T_OSWRAP_CMBX mailboxRecord(const char* name = "MBX")
{
    T_OSWRAP_CMBX create{};
    create.name = name;
    return create;
}

// link has to stay the first member: the mailbox hands back a T_OSWRAP_MSG pointer, and the tests
// cast it to Message to reach value.
struct Message {
    T_OSWRAP_MSG link;
    int value;
};

} // namespace

TEST(OswrapModule, InitAndExitReportWrongState)
{
    // Exit before init, a second init and a second exit each give the state error. The second init
    // does not disturb the running layer, since the exit after it still succeeds.
    EXPECT_EQ(oswrap_exit(), OSWRAP_E_STATE);
    ASSERT_EQ(oswrap_init(), OSWRAP_E_OK);
    EXPECT_EQ(oswrap_init(), OSWRAP_E_STATE);
    EXPECT_EQ(oswrap_exit(), OSWRAP_E_OK);
    EXPECT_EQ(oswrap_exit(), OSWRAP_E_STATE);
    T_OSWRAP_CSEM sem = semaphoreRecord("S");
    // Id and record are valid, so the stopped layer is the one reason left for the error.
    EXPECT_EQ(oswrap_CreSem(1, &sem), OSWRAP_E_STATE);
    EXPECT_EQ(oswrap_WaiSem(1), OSWRAP_E_STATE);
}

TEST_F(OswrapTest, AutomaticIdsCountDownFromTheTop)
{
    T_OSWRAP_CSEM sem = semaphoreRecord("S");
    OSWRAP_ID id = 0;
    // Automatic ids are handed out from 100 downwards.
    for (OSWRAP_ID expected : {100, 99, 98}) {
        ASSERT_EQ(oswrap_AcreSem(&id, &sem), OSWRAP_E_OK);
        EXPECT_EQ(id, expected);
    }
    // 50 belongs to the automatic range, so a caller may not choose it; 49 is the highest id it
    // can choose. Creating 49 again gives the state error, because the id is in use.
    EXPECT_EQ(oswrap_CreSem(50, &sem), OSWRAP_E_ID);
    EXPECT_EQ(oswrap_CreSem(49, &sem), OSWRAP_E_OK);
    EXPECT_EQ(oswrap_CreSem(49, &sem), OSWRAP_E_STATE);

    // Flags and mailboxes count on their own: both start at 100 although three semaphores were
    // already taken from the top.
    T_OSWRAP_CFLG flag = flagRecord(0, 0);
    ASSERT_EQ(oswrap_AcreFlg(&id, &flag), OSWRAP_E_OK);
    EXPECT_EQ(id, 100);
    T_OSWRAP_CMBX mbx = mailboxRecord();
    ASSERT_EQ(oswrap_AcreMbx(&id, &mbx), OSWRAP_E_OK);
    EXPECT_EQ(id, 100);
}

TEST_F(OswrapTest, RunningOutOfSemaphoreIdsReportsTheDebugHook)
{
    T_OSWRAP_CSEM sem = semaphoreRecord("S");
    OSWRAP_ID id = 0;
    // Ids 100 down to 50 make 51 semaphores, which uses up the automatic range.
    for (int i = 0; i < 51; ++i) {
        ASSERT_EQ(oswrap_AcreSem(&id, &sem), OSWRAP_E_OK);
    }
    EXPECT_EQ(id, 50);
    // Created after the range is used up, so it records just the report of the failing call.
    testsupport::HookRecorder hooks;
    EXPECT_EQ(oswrap_AcreSem(&id, &sem), OSWRAP_E_NOID);
    // The failed call overwrites the id with 0, so the caller does not go on with the old value of
    // 50.
    EXPECT_EQ(id, 0);
    std::vector<std::string> reports = hooks.texts(KLIB_CFG_HOOK_DBGBRK);
    ASSERT_EQ(reports.size(), 1u);
    // The whole text is compared, including file and line, so these are fixed values of the report
    // and have to stay as they are when the code around it moves.
    EXPECT_EQ(reports[0], "[K_DEBUGBRK] file = OSWRAP/oswrap_api_base, line = 517");
}

TEST_F(OswrapTest, RunningOutOfTaskIdsReportsTheDebugHook)
{
    T_OSWRAP_CTSK create = taskRecord(idleEntry, "T");
    OSWRAP_ID id = 0;
    // Tasks have a smaller automatic range, 50 down to 25, which gives 26 ids. Callers choose
    // theirs below 25.
    for (OSWRAP_ID expected = 50; expected >= 25; --expected) {
        ASSERT_EQ(oswrap_AcreTsk(&id, &create), OSWRAP_E_OK);
        ASSERT_EQ(id, expected);
    }
    testsupport::HookRecorder hooks;
    EXPECT_EQ(oswrap_AcreTsk(&id, &create), OSWRAP_E_NOID);
    EXPECT_EQ(id, 0);
    std::vector<std::string> reports = hooks.texts(KLIB_CFG_HOOK_DBGBRK);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0], "[K_DEBUGBRK] file = OSWRAP/oswrap_api_base, line = 1808");
    // The tasks are dormant, and each one left over would cost the fixture's exit its long wait.
    for (OSWRAP_ID task = 25; task <= 50; ++task) {
        EXPECT_EQ(oswrap_DelTsk(task), OSWRAP_E_OK);
    }
}

TEST_F(OswrapTest, NamesAreKeptInTheirFirstNineCharacters)
{
    T_OSWRAP_CTSK create = taskRecord(idleEntry, "ABCDEFGHIJKL");
    ASSERT_EQ(oswrap_CreTsk(3, &create), OSWRAP_E_OK);
    OSWRAP_ID id = 0;
    // The twelve letters were cut to nine at creation, so the nine-letter name matches.
    EXPECT_EQ(oswrap_VinqTsk(&id, "ABCDEFGHI"), OSWRAP_E_OK);
    EXPECT_EQ(id, 3);
    // Reset so that the 3 from the first lookup cannot pass for the result of the second.
    id = 0;
    // The searched name is cut to nine characters too, so a different ending does not matter.
    EXPECT_EQ(oswrap_VinqTsk(&id, "ABCDEFGHIXYZ"), OSWRAP_E_OK);
    EXPECT_EQ(id, 3);
    // Eight letters are not enough: after the cut the names must be equal, a common beginning does
    // not count. A task name that is not found gives OSWRAP_E_NOEXS, while the other three kinds
    // of object below give OSWRAP_E_NONAME.
    EXPECT_EQ(oswrap_VinqTsk(&id, "ABCDEFGH"), OSWRAP_E_NOEXS);
    char name[16];
    // Filled with x so that the string comparison succeeds only if RefTsk writes the terminator as
    // well. The buffer belongs to the test and holds the nine characters and the NUL with room to
    // spare.
    std::fill(std::begin(name), std::end(name), 'x');
    T_OSWRAP_RTSK report{};
    report.name = name;
    ASSERT_EQ(oswrap_RefTsk(&report, 3), OSWRAP_E_OK);
    EXPECT_STREQ(name, "ABCDEFGHI");
    EXPECT_EQ(oswrap_DelTsk(3), OSWRAP_E_OK);

    T_OSWRAP_CSEM sem = semaphoreRecord("SEM_SOCK");
    T_OSWRAP_CFLG flag = flagRecord(0, 0, "FLAGNAME");
    T_OSWRAP_CMBX mbx = mailboxRecord("MAILBOX");
    ASSERT_EQ(oswrap_CreSem(7, &sem), OSWRAP_E_OK);
    ASSERT_EQ(oswrap_CreFlg(8, &flag), OSWRAP_E_OK);
    ASSERT_EQ(oswrap_CreMbx(9, &mbx), OSWRAP_E_OK);
    EXPECT_EQ(oswrap_VinqSem(&id, "SEM_SOCK"), OSWRAP_E_OK);
    EXPECT_EQ(id, 7);
    EXPECT_EQ(oswrap_VinqFlg(&id, "FLAGNAME"), OSWRAP_E_OK);
    EXPECT_EQ(id, 8);
    EXPECT_EQ(oswrap_VinqMbx(&id, "MAILBOX"), OSWRAP_E_OK);
    EXPECT_EQ(id, 9);
    EXPECT_EQ(oswrap_VinqSem(&id, "SEM_SMAP"), OSWRAP_E_NONAME);
    EXPECT_EQ(oswrap_VinqFlg(&id, "NONE"), OSWRAP_E_NONAME);
    EXPECT_EQ(oswrap_VinqMbx(&id, "NONE"), OSWRAP_E_NONAME);
    EXPECT_EQ(oswrap_DelSem(7), OSWRAP_E_OK);
    // Deleting a semaphore also releases its name.
    EXPECT_EQ(oswrap_VinqSem(&id, "SEM_SOCK"), OSWRAP_E_NONAME);
}

// One row per call whose result the layer's status table fixes.
struct StatusCase {
    const char* what;
    // Runs in the test body, after the fixture has started the layer, and not when the table is
    // built.
    std::function<OSWRAP_ER()> call;
    OSWRAP_ER expected;
};

void PrintTo(const StatusCase& row, std::ostream* out)
{
    *out << row.what;
}

class OswrapStatus : public OswrapTest, public ::testing::WithParamInterface<StatusCase> {};

TEST_P(OswrapStatus, CallGivesItsCode)
{
    EXPECT_EQ(GetParam().call(), GetParam().expected) << GetParam().what;
}

namespace {

// The lambdas in the table capture nothing, so the records and output variables they need live
// here. The rows share them, so a row must not rely on what another one left in them.
T_OSWRAP_CTSK gTask = taskRecord(idleEntry, "T");
T_OSWRAP_CSEM gSem = semaphoreRecord("S");
T_OSWRAP_CFLG gFlag = flagRecord(0, 0);
T_OSWRAP_CMBX gMbx = mailboxRecord();
Message gMessage{};
u32 gBits = 0;
OSWRAP_ID gId = 0;
T_OSWRAP_MSG* gReceived = nullptr;

// Calls `call` on a task created for the call and deleted after it.
OSWRAP_ER onCreatedTask(OSWRAP_ER (*call)(OSWRAP_ID))
{
    // Uses EXPECT because GoogleTest's ASSERT macros return without a value and so do not compile
    // in a function that returns a result. Other rows take id 5 as not created, but each test
    // starts a fresh layer.
    EXPECT_EQ(oswrap_CreTsk(5, &gTask), OSWRAP_E_OK);
    OSWRAP_ER result = call(5);
    EXPECT_EQ(oswrap_DelTsk(5), OSWRAP_E_OK);
    return result;
}

// The code for a missing object depends on its kind: semaphores and flags give OSWRAP_E_STATE,
// tasks and mailboxes OSWRAP_E_NOEXS. The ids 25 and 50 are the first that a caller may not
// choose, and 101 lies above the top. The rows from no task work because the test's own thread was
// not created by the layer. IsMsgBoxEmpty answers through its status: OSWRAP_E_OK means empty,
// which is also the answer for a mailbox that was not created, and OSWRAP_E_STATE means not empty
// or a bad id.
const StatusCase kStatusCases[] = {
    {"CreTsk id 0", [] { return oswrap_CreTsk(0, &gTask); }, OSWRAP_E_ID},
    {"CreTsk id 25", [] { return oswrap_CreTsk(25, &gTask); }, OSWRAP_E_ID},
    {"CreTsk no record", [] { return oswrap_CreTsk(1, nullptr); }, OSWRAP_E_ID},
    {"AcreTsk no id", [] { return oswrap_AcreTsk(nullptr, &gTask); }, OSWRAP_E_ID},
    {"StaTsk not created", [] { return oswrap_StaTsk(5, nullptr); }, OSWRAP_E_NOEXS},
    {"TerTsk not created", [] { return oswrap_TerTsk(5); }, OSWRAP_E_NOEXS},
    {"DelTsk not created", [] { return oswrap_DelTsk(5); }, OSWRAP_E_NOEXS},
    {"VsetTfl not created", [] { return oswrap_VsetTfl(5, 1); }, OSWRAP_E_NOEXS},
    {"VclrTfl not created", [] { return oswrap_VclrTfl(5, 1); }, OSWRAP_E_NOEXS},
    {"VtwaiTfl from no task", [] { return oswrap_VtwaiTfl(&gBits, 1, 0); }, OSWRAP_E_NOEXS},
    {"CheckReqTerminate from no task", [] { return oswrap_CheckReqTerminate(); }, OSWRAP_E_NOTTASK},
    {"ExtTsk from no task", [] { return oswrap_ExtTsk(); }, OSWRAP_E_NOEXS},
    {"GetTskId no output", [] { return oswrap_GetTskId(nullptr); }, OSWRAP_E_ID},
    {"SusTsk not created", [] { return oswrap_SusTsk(5); }, OSWRAP_E_NOEXS},
    {"SusTsk created", [] { return onCreatedTask(oswrap_SusTsk); }, OSWRAP_E_NOSPT},
    {"RsmTsk created", [] { return onCreatedTask(oswrap_RsmTsk); }, OSWRAP_E_NOSPT},
    {"RsmTskFromISR created", [] { return onCreatedTask(oswrap_RsmTskFromISR); }, OSWRAP_E_NOSPT},
    {"os_start", [] { return oswrap_os_start(); }, OSWRAP_E_NOSPT},
    {"VsysClk", [] { return oswrap_VsysClk(); }, OSWRAP_E_NOSPT},
    {"RefSys", [] { return oswrap_RefSys(); }, OSWRAP_E_NOSPT},
    {"RotRdq", [] { return oswrap_RotRdq(); }, OSWRAP_E_OK},
    {"yield", [] { return oswrap_yield(); }, OSWRAP_E_OK},
    {"CreSem id 50", [] { return oswrap_CreSem(50, &gSem); }, OSWRAP_E_ID},
    {"DelSem not created", [] { return oswrap_DelSem(3); }, OSWRAP_E_STATE},
    {"WaiSem id 0", [] { return oswrap_WaiSem(0); }, OSWRAP_E_ID},
    {"SigSem id 101", [] { return oswrap_SigSem(101); }, OSWRAP_E_ID},
    {"TwaiSem", [] { return oswrap_TwaiSem(3); }, OSWRAP_E_NOSPT},
    {"SigSemFromISR", [] { return oswrap_SigSemFromISR(3); }, OSWRAP_E_NOSPT},
    {"CreFlg id 50", [] { return oswrap_CreFlg(50, &gFlag); }, OSWRAP_E_ID},
    {"SetFlg not created", [] { return oswrap_SetFlg(3, 1); }, OSWRAP_E_STATE},
    {"ClrFlg not created", [] { return oswrap_ClrFlg(3, 1); }, OSWRAP_E_STATE},
    {"TwaiFlg not created", [] { return oswrap_TwaiFlg(&gBits, 3, 1, OSWRAP_WAIT_OR, 10); }, OSWRAP_E_STATE},
    {"PolFlg not created", [] { return oswrap_PolFlg(&gBits, 3, 1, OSWRAP_WAIT_OR); }, OSWRAP_E_STATE},
    {"DelFlg not created", [] { return oswrap_DelFlg(3); }, OSWRAP_E_STATE},
    {"TwaiFlg id 101", [] { return oswrap_TwaiFlg(&gBits, 101, 1, OSWRAP_WAIT_OR, -1); }, OSWRAP_E_ID},
    {"SetFlgFromISR", [] { return oswrap_SetFlgFromISR(3, 1); }, OSWRAP_E_NOSPT},
    {"ClrFlgFromISR id 0", [] { return oswrap_ClrFlgFromISR(0, 1); }, OSWRAP_E_ID},
    {"CreMbx id 50", [] { return oswrap_CreMbx(50, &gMbx); }, OSWRAP_E_ID},
    {"SndMsg id 0", [] { return oswrap_SndMsg(0, &gMessage.link); }, OSWRAP_E_MBXID},
    {"SndMsg not created", [] { return oswrap_SndMsg(3, &gMessage.link); }, OSWRAP_E_NOEXS},
    {"RcvMsg id 101", [] { return oswrap_RcvMsg(&gReceived, 101); }, OSWRAP_E_MBXID},
    {"TrcvMsg not created", [] { return oswrap_TrcvMsg(&gReceived, 3, 10); }, OSWRAP_E_NOEXS},
    {"DelMbx not created", [] { return oswrap_DelMbx(3); }, OSWRAP_E_NOEXS},
    {"SndMsgFromISR not created", [] { return oswrap_SndMsgFromISR(3); }, OSWRAP_E_NOEXS},
    {"IsMsgBoxEmpty id 0", [] { return oswrap_IsMsgBoxEmpty(0); }, OSWRAP_E_STATE},
    {"IsMsgBoxEmpty not created", [] { return oswrap_IsMsgBoxEmpty(3); }, OSWRAP_E_OK},
    {"VinqTsk no name", [] { return oswrap_VinqTsk(&gId, nullptr); }, OSWRAP_E_ID},
    {"VinqSem no id", [] { return oswrap_VinqSem(nullptr, "S"); }, OSWRAP_E_ID},
};

} // namespace

INSTANTIATE_TEST_SUITE_P(Table, OswrapStatus, ::testing::ValuesIn(kStatusCases),
                         [](const ::testing::TestParamInfo<StatusCase>& testInfo) {
                             // GoogleTest allows letters, digits and underscores in a test name,
                             // so "CreTsk id 0" becomes CreTsk_id_0. The texts must still differ
                             // after this change, because names have to be unique.
                             std::string name = testInfo.param.what;
                             for (char& c : name) {
                                 // The cast matters because isalnum is undefined for negative
                                 // values, which a plain char can hold.
                                 if (!std::isalnum(static_cast<unsigned char>(c))) {
                                     c = '_';
                                 }
                             }
                             return name;
                         });

// Event-flag scenarios: each step is one call on a fresh flag and the result and bits it gives.
enum class FlagCall { Set, Clear, Poll, Wait };

// Not every field counts for every call: Set and Clear ignore mode, timeoutMs and expectedBits,
// and Poll ignores timeoutMs. Their values in such rows are fillers.
struct FlagStep {
    FlagCall call;
    u32 argument; // bits, mask or wait pattern
    u32 mode;
    s32 timeoutMs;
    OSWRAP_ER expected;
    u32 expectedBits;
};

// The steps run in order on one flag, so each one sees the pattern left by those before it. Moving
// or inserting a step changes what the later ones must expect.
struct FlagScenario {
    const char* name;
    u32 attribute;
    u32 initialPattern;
    std::vector<FlagStep> steps;
};

void PrintTo(const FlagScenario& scenario, std::ostream* out)
{
    *out << scenario.name;
}

class OswrapFlagScenario : public OswrapTest, public ::testing::WithParamInterface<FlagScenario> {};

TEST_P(OswrapFlagScenario, StepsGiveTheirResults)
{
    T_OSWRAP_CFLG create = flagRecord(GetParam().attribute, GetParam().initialPattern);
    ASSERT_EQ(oswrap_CreFlg(1, &create), OSWRAP_E_OK);
    int index = 0;
    for (const FlagStep& step : GetParam().steps) {
        // Starts at a value that no step expects. A timeout row expects 0, so it passes only if
        // the call itself writes the 0.
        u32 bits = 99;
        OSWRAP_ER result = 0;
        switch (step.call) {
        case FlagCall::Set:
            result = oswrap_SetFlg(1, step.argument);
            break;
        case FlagCall::Clear:
            // The argument is a mask of the bits to keep, not of those to remove. In the second
            // scenario the pattern 0x6 cleared with 0x4 becomes 0x4, so the poll for both bits
            // fails and the poll for 0x4 succeeds.
            result = oswrap_ClrFlg(1, step.argument);
            break;
        case FlagCall::Poll:
            result = oswrap_PolFlg(&bits, 1, step.argument, step.mode);
            break;
        case FlagCall::Wait:
            result = oswrap_TwaiFlg(&bits, 1, step.argument, step.mode, step.timeoutMs);
            break;
        }
        EXPECT_EQ(result, step.expected) << "step " << index;
        // Set and Clear do not touch bits, which would still be 99 here.
        if (step.call == FlagCall::Poll || step.call == FlagCall::Wait) {
            EXPECT_EQ(bits, step.expectedBits) << "step " << index;
        }
        ++index;
    }
}

const u32 OR = OSWRAP_WAIT_OR;
const u32 AND = OSWRAP_WAIT_AND;
// In the first scenario the flag starts at 0x1, so the wait for 0x4 times out. Setting 0x4 gives
// 0x5; the next wait reports this whole pattern and the clear attribute then empties it. The last
// poll proves that all of it went, as a remaining 0x1 would satisfy an OR on 0x5. In the third
// scenario the terminate bit turns 0x1 into 0x10001: the OR wait for 0x2 ends although that bit is
// missing, while the AND wait goes on needing both bits of 0x3.
const FlagScenario kFlagScenarios[] = {
    {"OrWaitTimesOutThenIsSatisfiedAndClears",
     OSWRAP_FLAG_ATTR_CLEAR,
     0x1,
     {{FlagCall::Wait, 0x4, OR, 50, OSWRAP_E_TMOUT, 0},
      {FlagCall::Set, 0x4, 0, 0, OSWRAP_E_OK, 0},
      {FlagCall::Wait, 0x4, OR, 50, OSWRAP_E_OK, 0x5},
      {FlagCall::Poll, 0x5, OR, 0, OSWRAP_E_TMOUT, 0}}},
    {"WithoutClearAttributeThePatternStays",
     0,
     0x6,
     {{FlagCall::Wait, 0x2, OR, -1, OSWRAP_E_OK, 0x6},
      {FlagCall::Poll, 0x6, AND, 0, OSWRAP_E_OK, 0x6},
      {FlagCall::Clear, 0x4, 0, 0, OSWRAP_E_OK, 0},
      {FlagCall::Poll, 0x6, AND, 0, OSWRAP_E_TMOUT, 0},
      {FlagCall::Poll, 0x4, AND, 0, OSWRAP_E_OK, 0x4}}},
    // The terminate bit satisfies OR waits only; a poll tests exactly the given pattern.
    {"AndNeedsEveryBitOrTakesTheTerminateBit",
     0,
     0x1,
     {{FlagCall::Wait, 0x3, AND, 0, OSWRAP_E_TMOUT, 0},
      {FlagCall::Set, OSWRAP_TERMINATE_BIT, 0, 0, OSWRAP_E_OK, 0},
      {FlagCall::Wait, 0x3, AND, 0, OSWRAP_E_TMOUT, 0},
      {FlagCall::Poll, 0x2, OR, 0, OSWRAP_E_TMOUT, 0},
      {FlagCall::Wait, 0x2, OR, 0, OSWRAP_E_OK, 0x10001},
      {FlagCall::Set, 0x2, 0, 0, OSWRAP_E_OK, 0},
      {FlagCall::Wait, 0x3, AND, 0, OSWRAP_E_OK, 0x10003}}},
};

INSTANTIATE_TEST_SUITE_P(Table, OswrapFlagScenario, ::testing::ValuesIn(kFlagScenarios),
                         [](const ::testing::TestParamInfo<FlagScenario>& testInfo) {
                             return std::string(testInfo.param.name);
                         });

TEST_F(OswrapTest, FlagWaiterIsWokenByAnotherThread)
{
    T_OSWRAP_CFLG create = flagRecord(OSWRAP_FLAG_ATTR_CLEAR, 0);
    ASSERT_EQ(oswrap_CreFlg(3, &create), OSWRAP_E_OK);
    // The pauses give the main thread time to enter its wait before each set. If it comes late the
    // result is the same, because the bits stay until a wait succeeds.
    std::thread setter([] {
        oswrap_WaiTsk(20);
        EXPECT_EQ(oswrap_SetFlg(3, 0x8), OSWRAP_E_OK); // a bit the waiter does not want: it waits on
        oswrap_WaiTsk(20);
        EXPECT_EQ(oswrap_SetFlg(3, 0x1), OSWRAP_E_OK);
    });
    u32 bits = 0;
    EXPECT_EQ(oswrap_WaiFlg(&bits, 3, 0x1, OSWRAP_WAIT_OR), OSWRAP_E_OK);
    // 0x8 from the first set is still there next to 0x1. Waking up for an unwanted bit therefore
    // does not trigger the clear attribute; just a satisfied wait does.
    EXPECT_EQ(bits, 0x9u);
    // The thread must have ended before the fixture stops the layer, and destroying a thread that
    // was not joined would end the process.
    setter.join();
}

TEST_F(OswrapTest, MailboxDeliversInOrderAndTimesOutWhenEmpty)
{
    T_OSWRAP_CMBX create = mailboxRecord();
    ASSERT_EQ(oswrap_CreMbx(4, &create), OSWRAP_E_OK);
    EXPECT_EQ(oswrap_IsMsgBoxEmpty(4), OSWRAP_E_OK);
    Message first{{nullptr}, 1};
    // The link is preset to a meaningless address, so the null seen after the receive must have
    // been written by the mailbox. The caller need not prepare it.
    Message second{{reinterpret_cast<T_OSWRAP_MSG*>(0x1234)}, 2};
    ASSERT_EQ(oswrap_SndMsg(4, &first.link), OSWRAP_E_OK);
    ASSERT_EQ(oswrap_SndMsg(4, &second.link), OSWRAP_E_OK);
    // The state error here means that messages are waiting.
    EXPECT_EQ(oswrap_IsMsgBoxEmpty(4), OSWRAP_E_STATE);
    T_OSWRAP_MSG* got = nullptr;
    ASSERT_EQ(oswrap_TrcvMsg(&got, 4, 100), OSWRAP_E_OK);
    EXPECT_EQ(reinterpret_cast<Message*>(got)->value, 1);
    EXPECT_EQ(got->next, nullptr);
    ASSERT_EQ(oswrap_TrcvMsg(&got, 4, 100), OSWRAP_E_OK);
    EXPECT_EQ(reinterpret_cast<Message*>(got)->value, 2);
    EXPECT_EQ(got->next, nullptr);
    // Cleared so that the check after the timeout cannot see the pointer of the second message.
    got = nullptr;
    EXPECT_EQ(oswrap_TrcvMsg(&got, 4, 100), OSWRAP_E_TMOUT);
    EXPECT_EQ(got, nullptr);
    // A timeout of 0 only looks into the mailbox, and an empty one gives the same code as a wait
    // that ran out.
    EXPECT_EQ(oswrap_TrcvMsg(&got, 4, 0), OSWRAP_E_TMOUT);
    EXPECT_EQ(oswrap_IsMsgBoxEmpty(4), OSWRAP_E_OK);
    // One message is left inside, to show that a mailbox that is not empty can be deleted.
    ASSERT_EQ(oswrap_SndMsg(4, &first.link), OSWRAP_E_OK);
    EXPECT_EQ(oswrap_DelMbx(4), OSWRAP_E_OK);
}

TEST_F(OswrapTest, TimedReceiveAfterAPollStillWaitsForTheNextMessage)
{
    T_OSWRAP_CMBX create = mailboxRecord();
    ASSERT_EQ(oswrap_CreMbx(5, &create), OSWRAP_E_OK);
    Message first{{nullptr}, 1};
    Message later{{nullptr}, 2};
    ASSERT_EQ(oswrap_SndMsg(5, &first.link), OSWRAP_E_OK);
    T_OSWRAP_MSG* got = nullptr;
    // Takes the message without waiting. Whatever the first send left behind to wake a receiver
    // must not end the timed receive below while the mailbox is empty.
    ASSERT_EQ(oswrap_TrcvMsg(&got, 5, 0), OSWRAP_E_OK);
    std::thread sender([&later] {
        oswrap_WaiTsk(20);
        EXPECT_EQ(oswrap_SndMsg(5, &later.link), OSWRAP_E_OK);
    });
    EXPECT_EQ(oswrap_TrcvMsg(&got, 5, 10000), OSWRAP_E_OK);
    // The receiver gets the address of the sender's own object, not a copy. A message must
    // therefore stay alive until it has been received.
    EXPECT_EQ(got, &later.link);
    // The thread refers to later on this stack frame, so it has to end before the test returns.
    sender.join();
}

TEST_F(OswrapTest, SemaphoreIsALockThatStartsFree)
{
    T_OSWRAP_CSEM create = semaphoreRecord("LOCK");
    ASSERT_EQ(oswrap_CreSem(2, &create), OSWRAP_E_OK);
    // Succeeds at once, since a new semaphore is free. From here on the other thread has to wait.
    ASSERT_EQ(oswrap_WaiSem(2), OSWRAP_E_OK);
    std::atomic<bool> taken{false};
    std::thread other([&taken] {
        EXPECT_EQ(oswrap_WaiSem(2), OSWRAP_E_OK);
        taken = true;
        EXPECT_EQ(oswrap_SigSem(2), OSWRAP_E_OK);
    });
    oswrap_WaiTsk(20);
    // The pause gives the other thread time to reach its wait. A slow start cannot make this check
    // fail, because taken stays false as long as this thread holds the semaphore.
    EXPECT_FALSE(taken);
    ASSERT_EQ(oswrap_SigSem(2), OSWRAP_E_OK);
    // Joining first makes sure that the other thread has taken and released the semaphore before
    // taken is read.
    other.join();
    EXPECT_TRUE(taken);
    // Neither call checks creation: the lock of every id exists while the layer runs.
    EXPECT_EQ(oswrap_WaiSem(60), OSWRAP_E_OK);
    EXPECT_EQ(oswrap_SigSem(60), OSWRAP_E_OK);
}

// Creations that need a pipe fail with 0x80000013 when the process has no descriptor left.
TEST_F(OswrapTest, CreationWithoutDescriptorsFailsWithSystemError)
{
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit lowered = saved;
    // Lowers just the soft limit, which keeps the loop below short. The hard limit stays, so the
    // saved value can be set again afterwards.
    lowered.rlim_cur = 256;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &lowered), 0);
    std::vector<int> filler;
    // Duplicates descriptor 0 until dup fails, which leaves the process without a free descriptor.
    for (int fd = dup(0); fd >= 0; fd = dup(0)) {
        filler.push_back(fd);
    }
    T_OSWRAP_CFLG flag = flagRecord(0, 0);
    T_OSWRAP_CMBX mbx = mailboxRecord();
    T_OSWRAP_CTSK task = taskRecord(idleEntry, "T");
    // Any value other than 0 would do; it lets the check below see that the failed call wrote 0.
    OSWRAP_ID id = 77;
    // The results are stored and checked later. An assertion that ended the test at this point
    // would leave the process without descriptors for the tests that follow.
    OSWRAP_ER flagResult = oswrap_CreFlg(1, &flag);
    OSWRAP_ER mailboxResult = oswrap_AcreMbx(&id, &mbx);
    OSWRAP_ID mailboxId = id;
    OSWRAP_ER taskResult = oswrap_CreTsk(1, &task);
    for (int fd : filler) {
        close(fd);
    }
    setrlimit(RLIMIT_NOFILE, &saved);
    EXPECT_EQ(flagResult, OSWRAP_E_SYS);
    EXPECT_EQ(mailboxResult, OSWRAP_E_SYS);
    EXPECT_EQ(mailboxId, 0);
    EXPECT_EQ(taskResult, OSWRAP_E_SYS);
    // The failed creation left no half-made task behind under id 1.
    EXPECT_EQ(oswrap_DelTsk(1), OSWRAP_E_NOEXS);
    // The flag id is free again too, and the same call succeeds once descriptors are available.
    EXPECT_EQ(oswrap_CreFlg(1, &flag), OSWRAP_E_OK);
}
