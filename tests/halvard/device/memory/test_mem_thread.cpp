// The memory thread: coalesced wakes, one notification per observer per changed address, the
// registrations, and how it ends.
#include "DeviceTestLoop.h"
#include "MemThreadOnce.h"
#include "MemoryFixture.h"
#include "RecordingObserver.h"

#include "device/memory/MemThread.h"
#include "device/notify/MemNotifier.h"

#include <QSignalSpy>
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>

using namespace memtest;

namespace {

// Written the way the memory spells its reports, since observers are found by comparing texts.
const QString kGain1 = QStringLiteral("/Backup/Ch:1/Gain:0");
const QString kOn2 = QStringLiteral("/Backup/Ch:2/On:0");
const QString kIdentify = QStringLiteral("/Event/Ch:0/On:0");

// The thread is global and shared between tests, while the archive, memory and notifier are new
// for each one. Each test makes the registrations it needs itself, so a test can leave one out on
// purpose.
class MemThreadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        devtest::ensureMemThread();
        ASSERT_NE(MemGlobalThread::m_memThread, nullptr);
        archive = makeArchive();
        memory = std::make_unique<TestMemObject>(archive.get());
        memory->setMemNotifier(&notifier);
        // Earlier wakes of other tests must not count here.
        devtest::spinFor(20);
    }

    // Order matters: the registrations are taken back while both objects still exist, then the
    // memory goes before the archive it is bound to, and draining last clears events that are
    // still queued.
    void TearDown() override
    {
        // Some tests end without the thread or the registrations: nothing to undo then.
        (void)MemGlobalThread::unregisterObserver(memory.get());
        (void)MemGlobalThread::unregisterMem(archive.get());
        memory.reset();
        archive.reset();
        devtest::drainEvents();
    }

    // Registers for context 1 with a queued connection, so the observer is called only while the
    // event loop runs. The assertion ends just this helper and not the calling test.
    void observe(RecordingObserver& observer, const QString& address)
    {
        ASSERT_EQ(
            notifier.registerObserver(address, &observer, 1, &RecordingObserver::onParamChanged, Qt::QueuedConnection),
            0);
    }

    // Writes as context 1, the user side. On Backup this marks subscriber 1 as well, on Event it
    // doesn't.
    s32 userWrite(const char* function, const char* path, std::vector<u32> indices, int value)
    {
        return memory->setParamDirectMMS(address(function, path, std::move(indices)), KVariant(value), 1);
    }

    std::unique_ptr<MMSArchiver> archive;
    std::unique_ptr<TestMemObject> memory;
    MemNotifier notifier;
};

// Follows the whole chain: a write raises the archive's update signal, that wakes the thread, the
// thread announces a change, the memory scans its roots and the notifier calls the observers. Four
// writes touch three addresses, and the one written twice must still be reported once to each of
// its two observers.
TEST_F(MemThreadTest, ThreeWritesBeforeAWakeGiveOneNotificationPerObserverPerAddress)
{
    RecordingObserver gainA;
    RecordingObserver gainB;
    RecordingObserver on;
    RecordingObserver identify;
    observe(gainA, kGain1);
    observe(gainB, kGain1);
    observe(on, kOn2);
    observe(identify, kIdentify);
    RecordingObserver changes;
    QSignalSpy memChanged(&changes, &RecordingObserver::memChanged);
    QSignalSpy updates(archive.get(), &MMSArchiver::update);
    ASSERT_EQ(MemGlobalThread::registerObserver(&changes), 0);
    ASSERT_EQ(MemGlobalThread::registerMem(archive.get()), 0);
    ASSERT_EQ(MemGlobalThread::registerObserver(memory.get()), 0);

    ASSERT_GE(userWrite("Backup", "Ch/Gain", {1, 0}, 10), 0);
    ASSERT_GE(userWrite("Backup", "Ch/Gain", {1, 0}, 11), 0);
    ASSERT_GE(userWrite("Backup", "Ch/On", {2, 0}, 1), 0);
    ASSERT_GE(userWrite("Event", "Ch/On", {0, 0}, 1), 0);
    // The archive signals each write separately; the merging happens later, in the thread and the
    // scan.
    EXPECT_EQ(updates.count(), 4);
    EXPECT_EQ(memChanged.count(), 0) << "no wake before the event loop runs";

    ASSERT_TRUE(devtest::spinUntil([&] { return gainA.addresses.size() >= 1 && on.addresses.size() >= 1; }));
    // Waiting on after the first arrivals gives a surplus notification time to appear, and gainB,
    // which the wait above doesn't check, time to be served.
    devtest::spinFor(100);
    // The number of wakes depends on timing, so only a lower bound holds. The counts for each
    // observer are exact because a scan clears the marks it reports.
    EXPECT_GE(memChanged.count(), 1);
    EXPECT_EQ(gainA.addresses, QStringList{kGain1});
    EXPECT_EQ(gainB.addresses, QStringList{kGain1});
    EXPECT_EQ(on.addresses, QStringList{kOn2});
    EXPECT_TRUE(identify.addresses.isEmpty()) << "a user identify press is for the device only";
    EXPECT_GE(MemGlobalThread::unregisterObserver(&changes), 0);
}

// Context 2 writes from a thread of its own, as a device connection would, while the observers
// belong to the test's thread.
TEST_F(MemThreadTest, DeviceWritesReachTheObserversToo)
{
    RecordingObserver gain;
    observe(gain, kGain1);
    ASSERT_EQ(MemGlobalThread::registerMem(archive.get()), 0);
    ASSERT_EQ(MemGlobalThread::registerObserver(memory.get()), 0);
    std::thread device([&] {
        for (int value = 0; value < 20; ++value)
            EXPECT_GE(memory->setParamDirectMMS(address("Backup", "Ch/Gain", {1, 0}), KVariant(value), 2), 0);
    });
    // Joining before the wait means that all 20 writes are done, so the last value read must be
    // 19.
    device.join();
    ASSERT_TRUE(devtest::spinUntil([&] { return !gain.addresses.isEmpty(); }));
    devtest::spinFor(50);
    // Only bounds are checked: several writes may merge into one report, but 20 writes can't cause
    // more than 20.
    EXPECT_GE(gain.addresses.size(), 1);
    EXPECT_LE(gain.addresses.size(), 20);
    KVariant value;
    EXPECT_GE(memory->getParam(address("Backup", "Ch/Gain", {1, 0}), value), 0);
    EXPECT_EQ(value.toInt32(), 19);
}

// The observer stays registered with the thread, so a wake would be counted. Unregistering the
// archive twice fails the second time, since the connection is already gone.
TEST_F(MemThreadTest, UnregisteredArchiveDoesNotWakeTheThread)
{
    RecordingObserver changes;
    ASSERT_EQ(MemGlobalThread::registerObserver(&changes), 0);
    ASSERT_EQ(MemGlobalThread::registerMem(archive.get()), 0);
    ASSERT_EQ(MemGlobalThread::unregisterMem(archive.get()), 0);
    EXPECT_EQ(MemGlobalThread::unregisterMem(archive.get()), KLIB_E_FAIL_S32);
    ASSERT_GE(userWrite("Backup", "Ch/Gain", {0, 0}, 33), 0);
    // The absence of a wake can only be shown by waiting for a while.
    devtest::spinFor(100);
    EXPECT_EQ(changes.memChanges, 0);
    EXPECT_GE(MemGlobalThread::unregisterObserver(&changes), 0);
}

// The entries for any QObject, which name the slots as text: the same connections.
TEST_F(MemThreadTest, UntypedEntriesConnectTheSameSlots)
{
    RecordingObserver changes;
    // The static type QObject* picks the untyped overloads; passing the objects directly would
    // pick the typed ones.
    QObject* observer = &changes;
    QObject* untypedArchive = archive.get();
    ASSERT_EQ(MemGlobalThread::registerObserver(observer), 0);
    ASSERT_EQ(MemGlobalThread::registerMem(untypedArchive), 0);
    ASSERT_GE(userWrite("Backup", "Ch/Gain", {0, 0}, 34), 0);
    EXPECT_TRUE(devtest::spinUntil([&] { return changes.memChanges >= 1; }));
    EXPECT_EQ(MemGlobalThread::unregisterMem(untypedArchive), 0);
    // A second removal finds nothing to disconnect and fails, just as with the typed entries.
    EXPECT_EQ(MemGlobalThread::unregisterMem(untypedArchive), KLIB_E_FAIL_S32);
    EXPECT_EQ(MemGlobalThread::unregisterObserver(observer), 0);
    EXPECT_EQ(MemGlobalThread::unregisterObserver(observer), KLIB_E_FAIL_S32);
}

// The thread is created once. A repeated call must leave the existing pointer in place, because
// registrations made earlier hang on that object.
TEST_F(MemThreadTest, SecondPrepareFailsAndKeepsTheThread)
{
    MemThread* first = MemGlobalThread::m_memThread;
    EXPECT_EQ(MemGlobalThread::prepareMemGlobalThread(), KLIB_E_FAIL_S32);
    EXPECT_EQ(MemGlobalThread::m_memThread, first);
}

TEST_F(MemThreadTest, RegistrationsFailWithoutAThread)
{
    MemThread* thread = MemGlobalThread::m_memThread;
    // The thread itself keeps running; only the global pointer is hidden. The checks below use
    // EXPECT and not ASSERT so that a failure can't skip the line that puts the pointer back for
    // TearDown and later tests.
    MemGlobalThread::m_memThread = nullptr;
    RecordingObserver observer;
    EXPECT_EQ(MemGlobalThread::registerObserver(&observer), KLIB_E_FAIL_S32);
    EXPECT_EQ(MemGlobalThread::registerMem(archive.get()), KLIB_E_FAIL_S32);
    EXPECT_EQ(MemGlobalThread::unregisterMem(archive.get()), KLIB_E_FAIL_S32);
    MemGlobalThread::m_memThread = thread;
}

// Waits until the thread runs, so the destructor meets a started thread and not one still
// starting. With no wake pending it has to end the wait itself; otherwise the test would hang.
TEST(MemThreadLife, DeletedWhileWaitingEndsAtOnce)
{
    devtest::ensureApplication();
    auto* thread = new MemThread();
    ASSERT_TRUE(devtest::spinUntil([&] { return thread->isRunning(); }));
    delete thread;
    SUCCEED();
}

// Deletes the thread while it is inside its own signal. The destructor has to wait for the slot to
// return, which the finished flag proves: it is set only after the 100 ms sleep.
TEST(MemThreadLife, DeletedWhileEmittingEndsAfterTheEmission)
{
    devtest::ensureApplication();
    auto* thread = new MemThread();
    std::atomic<bool> started{false};
    std::atomic<bool> finished{false};
    // The direct connection runs the lambda in the emitting thread, which keeps that thread busy.
    // The lambda uses local flags by reference, so it must not outlast this test.
    QObject::connect(
        thread, &MemThread::signalMemChanged, thread,
        [&] {
            started = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            finished = true;
        },
        Qt::DirectConnection);
    thread->wakeup();
    // Deleting before the slot has started would test the waiting case again.
    while (!started)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    delete thread;
    EXPECT_TRUE(finished);
}

} // namespace
