// The facade's locks: which of the owner's locks each kind of call takes, in which order, and
// the order across two memories in a copy.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "FieldTestSupport.h"

using namespace fieldtest;

namespace {

// Records lock calls as texts ("c+", "p+", "p-", "c-"), with a prefix naming the memory.
class LoggingLocks : public MMS::IMutex {
public:
    // The log is borrowed and may be shared: two instances writing to one vector, told apart by
    // their names, show the order of calls across two memories.
    LoggingLocks(std::vector<std::string>* log, std::string name) : m_log(log), m_name(std::move(name)) {}
    u32 prmLock() override { return note("p+"); }
    u32 prmUnlock() override { return note("p-"); }
    u32 prmTryLock() override { return note("p?"); }
    u32 ctrlLock() override { return note("c+"); }
    u32 ctrlUnlock() override { return note("c-"); }
    u32 ctrlTryLock() override { return note("c?"); }

private:
    // Appends the name and the event as one text, so "S" and "c+" become "Sc+". Every call answers
    // 0, the try calls included, and nothing really blocks, so this double suits single-threaded
    // tests.
    u32 note(const char* what)
    {
        m_log->push_back(m_name + what);
        return 0;
    }
    std::vector<std::string>* m_log;
    std::string m_name;
};

// A memory built from the backup definition on logging locks. The locks and the trigger are
// declared before the field because it is given their addresses: members are built in order of
// declaration and destroyed in reverse, so both outlast it.
struct LockedMemory {
    explicit LockedMemory(std::vector<std::string>* log, const char* name = "")
        : locks(log, name), field(new MMS::Field(&trigger, &locks, nullptr, nullptr, nullptr))
    {
        const std::string text = backupDefinition();
        result = MMS::XmlParser::Parse(field.get(), nullptr, 0, "Backup", 7, text.c_str(),
                                       static_cast<u32>(text.size()), MMS::BUILD_FINISH);
    }
    LoggingLocks locks;
    RecordingTrigger trigger;
    FieldPtr field;
    // Starts at a value other than 0, so a test that asserts 0 knows the parser really returned
    // it.
    s32 result = -1;
};

// One row of the table: the operation to run and the exact lock log it must leave. The name also
// ends the test's name, so it must be unique and made of letters, digits or underscores.
struct LockCase {
    const char* name;
    std::function<void(MMS::IField&)> call;
    std::vector<std::string> expected;
};

// Found by GoogleTest through argument-dependent lookup; without it a failing case would be
// printed as the raw bytes of the struct.
void PrintTo(const LockCase& c, std::ostream* os)
{
    *os << c.name;
}

const std::vector<std::string> kNone{};
const std::vector<std::string> kControl{"c+", "c-"};
const std::vector<std::string> kParameter{"p+", "p-"};
// When both locks are taken, control is the outer one and parameter the inner one, released in
// reverse. Two calls taking them in opposite orders could deadlock.
const std::vector<std::string> kBoth{"c+", "p+", "p-", "c-"};

const u32 kChannels[2] = {1, 0};

// Each case runs an operation for the locks it takes; its status is beside the point (StartBuild
// on a built memory fails, and takes its locks all the same).
std::vector<LockCase> lockCases()
{
    // The rows go from no lock through one lock to both. A new row needs the complete log, as the
    // comparison is exact and an extra lock and unlock pair fails it too.
    return {
        {"GetStatus",
         [](MMS::IField& f) {
             u8 s;
             (void)f.getStatus(&s);
         },
         kNone},
        {"GetMutex", [](MMS::IField& f) { f.getMutex(); }, kNone},
        {"SetPrm",
         [](MMS::IField& f) {
             (void)f.setPrm(KVariant(3), "Backup", "InCh/HAGain", 11, kChannels, 2, 1, 0, 0, 1, nullptr);
         },
         kParameter},
        {"GetPrm",
         [](MMS::IField& f) {
             KVariant v;
             (void)f.getPrm(&v, nullptr, "Backup", "InCh/HAGain", 11, kChannels, 2, 0, 1);
         },
         kParameter},
        {"ExportData",
         [](MMS::IField& f) {
             std::vector<u8> b(4096);
             u32 w = 0;
             (void)f.exportData(b.data(), &w, 4096, "Backup", nullptr, 0, nullptr, 0, 1, 1, 1, 0, 1, nullptr);
         },
         kParameter},
        {"GetDumpSize",
         [](MMS::IField& f) {
             u32 s;
             (void)f.getDumpSizeFast(&s);
         },
         kParameter},
        {"GetPrmMin",
         [](MMS::IField& f) {
             KVariant v;
             (void)f.getPrmMin(&v, "Backup", "InCh/HAGain", 11);
         },
         kControl},
        {"CnvStrToFastAddr",
         [](MMS::IField& f) {
             u32 a[5], n;
             (void)f.cnvStrToFastAddr(a, &n, 5, "Backup", "InCh/HAGain", 11);
         },
         kControl},
        {"GetExportDataSize",
         [](MMS::IField& f) {
             u32 s;
             (void)f.getExportDataSize(&s, nullptr, nullptr, 0, 1);
         },
         kControl},
        {"ExchangeDirtyArea", [](MMS::IField& f) { (void)f.exchangeGettingDirtyArea(1); }, kControl},
        {"GetDescName",
         [](MMS::IField& f) {
             char n[24];
             (void)f.getDescName(n, "Backup");
         },
         kControl},
        {"Subscribe", [](MMS::IField& f) { (void)f.subscribe(0, 9, 1, false); }, kBoth},
        {"StartBuild", [](MMS::IField& f) { (void)f.startBuild(); }, kBoth},
        {"CopyWithinMemory", [](MMS::IField& f) { (void)f.copyPrm("Backup", "Backup", 1, 1); }, kBoth},
    };
}

class FacadeLocks : public ::testing::TestWithParam<LockCase> {};

// Building and subscribing take locks themselves (the Subscribe row expects both), so the log is
// emptied just before the call under test.
TEST_P(FacadeLocks, EachCallTakesItsLocksInOrder)
{
    std::vector<std::string> log;
    LockedMemory memory(&log);
    ASSERT_EQ(memory.result, 0);
    ASSERT_EQ(memory.field->subscribe(0, 1, 1, false), 0u);
    log.clear();
    GetParam().call(*memory.field);
    EXPECT_EQ(log, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Field, FacadeLocks, ::testing::ValuesIn(lockCases()),
                         [](const ::testing::TestParamInfo<LockCase>& testInfo) {
                             // Gives readable names such as
                             // Field/FacadeLocks.EachCallTakesItsLocksInOrder/SetPrm in place of a
                             // running number.
                             return std::string(testInfo.param.name);
                         });

TEST(FacadeLocksAcross, ACopyHoldsTheSourceLocksThenTheDestinations)
{
    // One log for both memories; separate logs could not show how the source's calls interleave
    // with the destination's.
    std::vector<std::string> log;
    LockedMemory source(&log, "S");
    LockedMemory destination(&log, "D");
    ASSERT_EQ(source.result, 0);
    ASSERT_EQ(destination.result, 0);
    log.clear();
    EXPECT_EQ(source.field->copyPrm("Backup", destination.field.get(), "Backup", 1, 0), 0u);
    // The source is locked completely before the destination and released after it, so its values
    // stay locked for the whole copy. Within each memory control still comes before parameter.
    EXPECT_EQ(log, (std::vector<std::string>{"Sc+", "Sp+", "Dc+", "Dp+", "Dp-", "Dc-", "Sp-", "Sc-"}));
    EXPECT_EQ(source.field->copyPrm("Backup", nullptr, "Backup", 1, 0), MMS::MMS_ERR_ARGUMENT);
}

// With false as its second argument the test memory gets no mutex, yet the fixture keeps its
// counting locks; their zero counters show that nothing reached them.
TEST(FacadeWithoutLocks, WorksAndTakesNone)
{
    TestField t(twoRoots(), false);
    ASSERT_TRUE(t.built());
    EXPECT_EQ(t.field->getMutex(), nullptr);
    EXPECT_EQ(setText(*t.field, "Backup", "InCh/HAGain", {1, 0}, KVariant(8)), 0x100u);
    EXPECT_EQ(getText(*t.field, "Backup", "InCh/HAGain", {1, 0}).toInt32(), 8);
    EXPECT_EQ(t.locks.prmLocks.load(), 0);
    EXPECT_EQ(t.locks.ctrlLocks.load(), 0);
}

// Returning true refuses the write. The decision rests on the origin stored with the present
// value; the second argument is ignored.
class RefuseOrigin : public MMS::ISetChecker {
public:
    explicit RefuseOrigin(u8 stored) : m_stored(stored) {}
    bool check(u8 storedOrigin, u8) const override { return storedOrigin == m_stored; }

private:
    u8 m_stored;
};

TEST(FacadeChecker, ARefusedWriteChangesAndMarksNothing)
{
    TestField t(twoRoots());
    ASSERT_TRUE(t.built());
    ASSERT_EQ(t.field->subscribe(0, 1, 1, false), 0u);
    ASSERT_EQ(t.field->subscribe(0, 2, 1, false), 0u);
    const u32 ch[2] = {1, 0};
    // Stores 5 with origin 7, the origin that the checker below refuses to overwrite.
    ASSERT_EQ(t.field->setPrm(KVariant(5), "Backup", "InCh/HAGain", 11, ch, 2, 7, 0, 0, 1, nullptr), 0x100u);
    u8 changed = 0;
    // The first write marked the parameter for subscriber 2. Passing 1 before the subscriber
    // number takes that mark off; otherwise the later query, which passes 0 there, would still
    // find it and report 1.
    EXPECT_FALSE(klib_failed(t.field->isChanged(&changed, "Backup", "InCh/HAGain", 11, ch, 2, 1, 2)));
    t.trigger.clear();
    RefuseOrigin checker(7);
    const u32 r = t.field->setPrm(KVariant(6), "Backup", "InCh/HAGain", 11, ch, 2, 8, 0, 0, 1, &checker);
    // Just these two bits are tested, so the status may carry others that tell of the refusal.
    EXPECT_EQ(r & (KLIB_E_FAIL | MMS::MMS_CHANGED), 0u); // neither failed nor changed
    EXPECT_EQ(getText(*t.field, "Backup", "InCh/HAGain", {1, 0}).toInt32(), 5);
    EXPECT_EQ(t.field->isChanged(&changed, "Backup", "InCh/HAGain", 11, ch, 2, 0, 2), 0u);
    EXPECT_EQ(changed, 0);
    EXPECT_EQ(t.trigger.count(), 0u);
}

} // namespace
