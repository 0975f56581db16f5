// The memory object base: routing by function, the change scan turned into address texts for
// the notifier, and the base's answers for what families override.
#include "DeviceTestLoop.h"
#include "MemoryFixture.h"
#include "RecordingObserver.h"

#include "device/notify/MemNotifier.h"

#include <gtest/gtest.h>

using namespace memtest;

namespace {

// Everything here runs through a TestMemObject with a real MemNotifier, so the tests see address
// texts and not the raw path and indices.
class HMemObjectTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        devtest::ensureApplication();
        archive = makeArchive();
        memory = std::make_unique<TestMemObject>(archive.get());
        memory->setMemNotifier(&notifier);
    }

    // Members are destroyed in reverse order, which takes the memory down before the archive it is
    // bound to.
    std::unique_ptr<MMSArchiver> archive;
    std::unique_ptr<TestMemObject> memory;
    MemNotifier notifier;
};

// Both roots share one definition, so the same path and indices exist twice. Writing 12 to Event
// must leave Backup at its default of -6, and Current, which was never bound, fails for writes and
// reads and has no accessor.
TEST_F(HMemObjectTest, ValuesGoToTheAccessorOfTheFunction)
{
    ASSERT_GE(memory->setParam(address("Event", "Ch/Gain", {3, 0}), KVariant(12), 1), 0);
    KVariant value;
    ASSERT_GE(memory->getParam(address("Event", "Ch/Gain", {3, 0}), value), 0);
    EXPECT_EQ(value.toInt32(), 12);
    ASSERT_GE(memory->getParam(address("Backup", "Ch/Gain", {3, 0}), value), 0);
    EXPECT_EQ(value.toInt32(), -6);
    EXPECT_EQ(memory->setParam(address("Current", "Ch/Gain", {3, 0}), KVariant(1), 1), KLIB_E_FAIL_S32);
    EXPECT_EQ(memory->getParam(address("Current", "Ch/Gain", {3, 0}), value), KLIB_E_FAIL_S32);
    EXPECT_EQ(memory->getMMS("Current"), nullptr);
}

TEST_F(HMemObjectTest, LimitsAndDefaults)
{
    KVariant value;
    // Limits belong to the parameter and not to one element: indices {9, 9}, far beyond the four
    // Ch elements, and an empty index list both give the answer.
    ASSERT_GE(memory->getParamMin(address("Backup", "Ch/Gain", {9, 9}), value), 0);
    EXPECT_EQ(value.toInt32(), -6);
    ASSERT_GE(memory->getParamMax(address("Backup", "Ch/Gain", {}), value), 0);
    EXPECT_EQ(value.toInt32(), 66);
    ASSERT_GE(memory->getParamDefault(address("Backup", "Ch/Gain", {0, 0}), value, false), 0);
    EXPECT_EQ(value.toInt32(), -6);
    // With the last argument true the base has no answer and fails, while false takes the default
    // from the definition.
    EXPECT_EQ(memory->getParamDefault(address("Backup", "Ch/Gain", {0, 0}), value, true), KLIB_E_FAIL_S32);
}

TEST_F(HMemObjectTest, BaseAnswersForFamilyOperations)
{
    EXPECT_EQ(memory->getNumExportDataBlock(), 0u);
}

// Observers are matched by the exact text and by context. Ch:02 would parse to the same index as
// Ch:2, but the scan builds Ch:2, so the observer under the other spelling hears nothing, and
// neither does the one registered for context 2.
TEST_F(HMemObjectTest, ScanNotifiesTheBuiltAddressTextForContextOne)
{
    RecordingObserver exact;
    RecordingObserver leadingZero;
    RecordingObserver device;
    EXPECT_GE(notifier.registerObserver(QStringLiteral("/Backup/Ch:2/Gain:0"), &exact, 1,
                                        &RecordingObserver::onParamChanged, Qt::QueuedConnection),
              0);
    EXPECT_GE(notifier.registerObserver(QStringLiteral("/Backup/Ch:02/Gain:0"), &leadingZero, 1,
                                        &RecordingObserver::onParamChanged, Qt::QueuedConnection),
              0);
    EXPECT_GE(notifier.registerObserver(QStringLiteral("/Backup/Ch:2/Gain:0"), &device, 2,
                                        &RecordingObserver::onParamChanged, Qt::QueuedConnection),
              0);

    // Context 2 writes here because on Backup it marks subscriber 1 but not itself, leaving one
    // mark for the scan to find.
    ASSERT_GE(memory->setParam(address("Backup", "Ch/Gain", {2, 0}), KVariant(40), 2), 0);
    memory->slotMemChanged();
    // The connections are queued, so nothing arrives until the events are drained.
    devtest::drainEvents();
    EXPECT_EQ(exact.addresses, QStringList{QStringLiteral("/Backup/Ch:2/Gain:0")});
    EXPECT_TRUE(leadingZero.addresses.isEmpty());
    EXPECT_TRUE(device.addresses.isEmpty());

    // The first scan cleared the mark, so a second one has nothing to report and the count stays
    // at 1.
    memory->slotMemChanged();
    devtest::drainEvents();
    EXPECT_EQ(exact.addresses.size(), 1);
}

TEST_F(HMemObjectTest, PathNotMatchingItsIndicesNotifiesNobody)
{
    RecordingObserver observer;
    EXPECT_GE(
        notifier.registerObserver(QString(), &observer, 1, &RecordingObserver::onParamChanged, Qt::QueuedConnection),
        0);
    // One index for a path of two nodes, so no address text can be built from it; the call still
    // returns 0.
    const u32 indices[] = {1};
    EXPECT_EQ(memory->mmsNotifyChanged("Backup", "Ch/Gain", indices, 1, 1), 0);
    devtest::drainEvents();
    EXPECT_EQ(observer.addresses, QStringList{QString()}) << "only the empty text, which no panel observes";

    TestMemObject withoutNotifier(nullptr);
    EXPECT_EQ(withoutNotifier.mmsNotifyChanged("Backup", "Ch/Gain", indices, 1, 1), KLIB_E_FAIL_S32);
}

TEST_F(HMemObjectTest, CheckDirtyOfTheDeviceSubscriber)
{
    // A write by context 1 marks subscriber 2. The first check returns 1 and clears that mark, so
    // the same question asked again returns 0.
    ASSERT_GE(memory->setParam(address("Backup", "Ch/On", {1, 0}), KVariant(1), 1), 0);
    u8 dirty = 0;
    ASSERT_GE(memory->checkDirty(address("Backup", "Ch/On", {1, 0}), &dirty, 2), 0);
    EXPECT_EQ(dirty, 1);
    ASSERT_GE(memory->checkDirty(address("Backup", "Ch/On", {1, 0}), &dirty, 2), 0);
    EXPECT_EQ(dirty, 0);
    EXPECT_EQ(memory->checkDirty(address("Nowhere", "Ch/On", {1, 0}), &dirty, 2), KLIB_E_FAIL_S32);
}

} // namespace
