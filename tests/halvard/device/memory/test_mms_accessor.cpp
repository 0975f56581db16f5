// Accessors: which subscriber a write marks per context and root, the change scan, reads that
// keep or clear marks, and whole-root images.
#include "DeviceTestLoop.h"
#include "MemoryFixture.h"

#include <gtest/gtest.h>
#include <ostream>
#include <vector>

using namespace memtest;

namespace {

// Goes below the memory object's address texts and works on each root's accessor, with a notifier
// that simply records. No event loop is involved: update() reports directly, so the results can be
// checked on the next line.
class AccessorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        devtest::ensureApplication();
        archive = makeArchive();
        ASSERT_NE(archive->getMMS(QStringLiteral("Backup")), nullptr);
        ASSERT_NE(archive->getMMS(QStringLiteral("Event")), nullptr);
        memory = std::make_unique<TestMemObject>(archive.get());
        // Each accessor gets the recorder itself, so reports arrive as root, path and indices and
        // not as a built text.
        for (const char* root : {"Backup", "Event"})
            memory->getMMS(root)->setMemNotifier(&notifier);
    }

    MMSAccessor* accessor(const char* root) { return memory->getMMS(root); }

    std::unique_ptr<MMSArchiver> archive;
    std::unique_ptr<TestMemObject> memory;
    RecordingNotifier notifier;
};

// The context is the one that writes. The two flags are the outcome for subscriber 1, seen through
// a report, and for subscriber 2, seen through its mark.
struct MarkCase {
    const char* name;
    const char* root;
    u32 context;
    bool reportedToUser;
    bool dirtyForDevice;
};

void PrintTo(const MarkCase& c, std::ostream* out)
{
    *out << c.name;
}

// Joins the fixture with WithParamInterface, because TestWithParam would bring in a second Test
// base.
class MarkTable : public AccessorTest, public ::testing::WithParamInterface<MarkCase> {};

TEST_P(MarkTable, WriteMarksTheRightSubscribers)
{
    const MarkCase& c = GetParam();
    MMSAccessor* target = accessor(c.root);
    const u32 indices[] = {2, 0};
    // The number after the path is its length, 5 for "Ch/On" and 7 for "Ch/Gain"; it must change
    // with the path.
    ASSERT_GE(target->setPrm(KVariant(1), "Ch/On", 5, indices, 2, 0, c.context), 0);

    MMS::IField* field = target->field();
    EXPECT_EQ(isDirty(field, c.root, "Ch/On", {2, 0}, 2), c.dirtyForDevice);
    // The scan reports for subscriber 1 only, so a write marked just for the device leaves the
    // list empty.
    target->update();
    EXPECT_EQ(notifier.changes.size(), c.reportedToUser ? 1u : 0u);
}

// A device write is never marked for the device itself. A user write on Backup comes back to the
// user, so other views of the same value follow it, while on Event context 1 is switched off for
// itself and the press goes to the device only.
INSTANTIATE_TEST_SUITE_P(Contexts, MarkTable,
                         ::testing::Values(MarkCase{"UserWriteBackup", "Backup", 1, true, true},
                                           MarkCase{"DeviceWriteBackup", "Backup", 2, true, false},
                                           MarkCase{"UserWriteEvent", "Event", 1, false, true},
                                           MarkCase{"DeviceWriteEvent", "Event", 2, true, false}),
                         [](const ::testing::TestParamInfo<MarkCase>& testInfo) {
                             return std::string(testInfo.param.name);
                         });

// A mark records that an element changed, not how often, so the values 10, 11 and 12 leave one
// mark. The report names the element and carries no value; a receiver reads the current one.
TEST_F(AccessorTest, ThreeWritesToOneParameterGiveOneReport)
{
    const u32 indices[] = {3, 0};
    for (int gain : {10, 11, 12})
        ASSERT_GE(accessor("Backup")->setPrm(KVariant(gain), "Ch/Gain", 7, indices, 2, 0, 1), 0);
    accessor("Backup")->update();
    ASSERT_EQ(notifier.changes.size(), 1u);
    EXPECT_EQ(notifier.changes[0].root, "Backup");
    EXPECT_EQ(notifier.changes[0].path, "Ch/Gain");
    EXPECT_EQ(notifier.changes[0].indices, std::vector<u32>({3, 0}));
    EXPECT_EQ(notifier.changes[0].subscriber, 1u);

    accessor("Backup")->update();
    EXPECT_EQ(notifier.changes.size(), 1u) << "marks are cleared as they are reported";
}

// The order of reports follows the layout and not the order of writing. Gain of Ch 3 is written
// first, yet On of Ch 1 is reported before it, and Setup comes last because it stands after Ch in
// the definition.
TEST_F(AccessorTest, ScanReportsEveryChangedElementInMemoryOrder)
{
    MMSAccessor* backup = accessor("Backup");
    const u32 ch1[] = {1, 0};
    const u32 ch3[] = {3, 0};
    const u32 setup[] = {0, 0};
    EXPECT_GE(backup->setPrm(KVariant(5), "Ch/Gain", 7, ch3, 2, 0, 2), 0);
    EXPECT_GE(backup->setPrm(KVariant(1), "Ch/On", 5, ch1, 2, 0, 2), 0);
    KVariant name;
    ASSERT_EQ(KVARIANT_SUCCESS, name.setString("Stage left", 64));
    // All three writes use context 2, which on Backup marks subscriber 1, the one the scan serves.
    EXPECT_GE(backup->setPrm(name, "Setup/Name", 10, setup, 2, 0, 2), 0);
    backup->update();
    ASSERT_EQ(notifier.changes.size(), 3u);
    EXPECT_EQ(notifier.changes[0].path, "Ch/On");
    EXPECT_EQ(notifier.changes[0].indices, std::vector<u32>({1, 0}));
    EXPECT_EQ(notifier.changes[1].path, "Ch/Gain");
    EXPECT_EQ(notifier.changes[1].indices, std::vector<u32>({3, 0}));
    EXPECT_EQ(notifier.changes[2].path, "Setup/Name");
}

// The two ways of reading differ in their effect on marks: a read by text leaves subscriber 1's
// mark for the scan, while a read by fast address takes it away, so a later scan won't report that
// change.
TEST_F(AccessorTest, ReadByTextKeepsTheMarkReadByFastAddressClearsIt)
{
    MMSAccessor* backup = accessor("Backup");
    const u32 indices[] = {0, 0};
    EXPECT_GE(backup->setPrm(KVariant(30), "Ch/Gain", 7, indices, 2, 0, 2), 0);
    KVariant value;
    // Starts at 0xFF so that the 0 checked below must have been written by the call.
    u8 context = 0xFF;
    ASSERT_GE(backup->getPrm(&value, &context, "Ch/Gain", 7, indices, 2), 0);
    EXPECT_EQ(value.toInt32(), 30);
    EXPECT_EQ(context, 0);
    EXPECT_TRUE(isDirty(backup->field(), "Backup", "Ch/Gain", {0, 0}, 1));

    u32 fast[5] = {};
    u32 depth = 0;
    ASSERT_GE(backup->cnvStrToFastAddr(fast, &depth, 5, "Backup", "Ch/Gain", 7), 0);
    // Depth is the number of nodes, two for "Ch/Gain", and is passed on as the index count, so it
    // has to match the array before the fast read uses it.
    ASSERT_EQ(depth, 2u);
    ASSERT_GE(backup->getPrmFast(&value, nullptr, fast, indices, depth), 0);
    EXPECT_EQ(value.toInt32(), 30);
    EXPECT_FALSE(isDirty(backup->field(), "Backup", "Ch/Gain", {0, 0}, 1));
}

// A user write on Backup marks both subscribers. Checking for subscriber 2 clears its own mark and
// leaves the other, so each side consumes changes at its own pace.
TEST_F(AccessorTest, CheckDirtyReportsAndClearsForTheGivenSubscriber)
{
    MMSAccessor* backup = accessor("Backup");
    const u32 indices[] = {1, 0};
    EXPECT_GE(backup->setPrm(KVariant(7), "Ch/Gain", 7, indices, 2, 0, 1), 0);
    u8 dirty = 0;
    ASSERT_GE(backup->checkDirty(&dirty, "Ch/Gain", 7, indices, 2, 2), 0);
    EXPECT_EQ(dirty, 1);
    ASSERT_GE(backup->checkDirty(&dirty, "Ch/Gain", 7, indices, 2, 2), 0);
    EXPECT_EQ(dirty, 0);
    EXPECT_TRUE(isDirty(backup->field(), "Backup", "Ch/Gain", {1, 0}, 1)) << "the other subscriber's mark stays";
}

TEST_F(AccessorTest, LimitsAndOutOfRangeWritesAreClamped)
{
    MMSAccessor* backup = accessor("Backup");
    KVariant value;
    ASSERT_GE(backup->getPrmMin(&value, "Ch/Gain", 7), 0);
    EXPECT_EQ(value.toInt32(), -6);
    ASSERT_GE(backup->getPrmMax(&value, "Ch/Gain", 7), 0);
    EXPECT_EQ(value.toInt32(), 66);
    ASSERT_GE(backup->getPrmDef(&value, "Ch/Gain", 7), 0);
    EXPECT_EQ(value.toInt32(), -6);
    const u32 indices[] = {0, 0};
    // A value beyond the range is not refused: 200 is stored as the maximum of 66 and the call
    // still succeeds, so a caller that needs the stored value has to read it back.
    ASSERT_GE(backup->setPrm(KVariant(200), "Ch/Gain", 7, indices, 2, 0, 1), 0);
    EXPECT_GE(backup->getPrm(&value, nullptr, "Ch/Gain", 7, indices, 2), 0);
    EXPECT_EQ(value.toInt32(), 66);
}

// Exports one root and imports it into a second archive built from the same definition. The size
// is asked for first and the buffer allocated from it, and the export must fill it exactly.
TEST_F(AccessorTest, WholeRootImageCarriesValuesIntoAnotherArchive)
{
    MMSAccessor* backup = accessor("Backup");
    const u32 indices[] = {2, 0};
    EXPECT_GE(backup->setPrm(KVariant(44), "Ch/Gain", 7, indices, 2, 0, 1), 0);
    u32 size = 0;
    ASSERT_GE(backup->getExportDataSize(&size), 0);
    std::vector<u8> image(size);
    u32 used = 0;
    ASSERT_GE(backup->exportData(image.data(), &used, size), 0);
    ASSERT_EQ(used, size);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(image.data()), 3), "MMS");
    EXPECT_EQ(std::string(reinterpret_cast<char*>(image.data()) + 4, 3), "LIT");
    EXPECT_TRUE(isDirty(backup->field(), "Backup", "Ch/Gain", {2, 0}, 2)) << "export clears nobody's marks";

    // The archive is declared before the object bound to it, so the object is destroyed first.
    auto other = makeArchive();
    TestMemObject target(other.get());
    // A copy is kept because the import gets a pointer into the caller's own buffer.
    const std::vector<u8> before = image;
    ASSERT_GE(target.getMMS("Backup")->importData(image.data(), size, 0), 0);
    EXPECT_EQ(image, before) << "the caller's image stays as it was";
    KVariant value;
    EXPECT_GE(target.getMMS("Backup")->getPrm(&value, nullptr, "Ch/Gain", 7, indices, 2), 0);
    EXPECT_EQ(value.toInt32(), 44);
    // An import marks the value for both subscribers, so the device receives it and the user's
    // observers hear of it too.
    EXPECT_TRUE(isDirty(target.getMMS("Backup")->field(), "Backup", "Ch/Gain", {2, 0}, 2));
    EXPECT_TRUE(isDirty(target.getMMS("Backup")->field(), "Backup", "Ch/Gain", {2, 0}, 1));
}

// An accessor without a field fails each value, limit, image and mark call made here with the same
// code, without touching the missing field.
TEST(EmptyAccessor, EveryOperationFails)
{
    MMSAccessor empty(nullptr);
    KVariant value;
    u8 dirty = 0;
    u32 size = 0;
    const u32 indices[] = {0, 0};
    EXPECT_EQ(empty.setPrm(KVariant(1), "Ch/On", 5, indices, 2, 0, 1), KLIB_E_FAIL_S32);
    EXPECT_EQ(empty.getPrm(&value, nullptr, "Ch/On", 5, indices, 2), KLIB_E_FAIL_S32);
    EXPECT_EQ(empty.getPrmMin(&value, "Ch/On", 5), KLIB_E_FAIL_S32);
    EXPECT_EQ(empty.getExportDataSize(&size), KLIB_E_FAIL_S32);
    // The index array only serves as eight readable bytes, two values of 32 bits, so pointer and
    // size agree.
    EXPECT_EQ(empty.importData(indices, 8, 0), KLIB_E_FAIL_S32);
    EXPECT_EQ(empty.checkDirty(&dirty, "Ch/On", 5, indices, 2, 1), KLIB_E_FAIL_S32);
    // Scanning is the exception: with no field there is nothing to report, and that counts as
    // success.
    EXPECT_EQ(empty.update(), 0);
    EXPECT_EQ(empty.notifyChanged("Backup", "Ch/On", indices, 2, 1), KLIB_E_FAIL_S32);
}

} // namespace
