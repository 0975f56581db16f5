// Observers of parameter addresses: one proxy per address and context, queued delivery of the
// address text, and nothing for other contexts or unknown keys.
#include "DeviceTestLoop.h"
#include "RecordingObserver.h"

#include "device/notify/MemNotifier.h"
#include "KLIB/klib_status.h"

#include <gtest/gtest.h>

namespace {

const QString kPeakHold = QStringLiteral("/Backup/MeterSetup:0/PeakHold:0");

// Each test gets its own notifier, so keys and proxies from one test cannot reach the next. The
// application object has to exist first, because queued delivery runs through the Qt event loop.
class MemNotifierTest : public ::testing::Test {
protected:
    void SetUp() override { devtest::ensureApplication(); }

    // Registers by pointer to member with a queued connection and hands back the notifier's
    // result, 0 on success. Tests therefore have to drain events before they look at what the
    // observer received.
    s32 observe(RecordingObserver& observer, const QString& address, u32 context)
    {
        return notifier.registerObserver(address, &observer, context, &RecordingObserver::onParamChanged,
                                         Qt::QueuedConnection);
    }

    MemNotifier notifier;
};

TEST_F(MemNotifierTest, KeyIsAddressSlashContext)
{
    EXPECT_EQ(MemNotifier::keyOf(kPeakHold, 1), kPeakHold + "/1");
}

TEST_F(MemNotifierTest, TwoObserversOfOneKeyBothReceiveTheAddressQueued)
{
    RecordingObserver first;
    RecordingObserver second;
    ASSERT_EQ(observe(first, kPeakHold, 1), 0);
    ASSERT_EQ(observe(second, kPeakHold, 1), 0);

    EXPECT_EQ(notifier.notify(kPeakHold, 1), 0);
    // At this point the change is only posted. A direct call would already have filled the list.
    EXPECT_TRUE(first.addresses.isEmpty()) << "delivered inside the notifier";

    devtest::drainEvents();
    // Comparing with a one-entry list checks the text and the count together: two registrations
    // under one key must not make either observer hear the change twice.
    EXPECT_EQ(first.addresses, QStringList{kPeakHold});
    EXPECT_EQ(second.addresses, QStringList{kPeakHold});
}

TEST_F(MemNotifierTest, ObserverOfAnotherContextHearsNothing)
{
    RecordingObserver user;
    RecordingObserver device;
    ASSERT_EQ(observe(user, kPeakHold, 1), 0);
    ASSERT_EQ(observe(device, kPeakHold, 2), 0);

    // Both observers name the same address, so only the context part of the key, 1 against 2,
    // keeps the second one silent.
    notifier.notify(kPeakHold, 1);
    devtest::drainEvents();
    EXPECT_EQ(user.addresses.size(), 1);
    EXPECT_TRUE(device.addresses.isEmpty());
}

TEST_F(MemNotifierTest, UnknownKeyIsIgnoredAndCannotBeUnregistered)
{
    // Reporting a change nobody observes is a normal case and returns 0, while unregistering from
    // an unknown key is an error.
    EXPECT_EQ(notifier.notify(QStringLiteral("/Backup/Nothing:0"), 1), 0);
    RecordingObserver observer;
    EXPECT_EQ(notifier.unregisterObserver(kPeakHold, &observer, 1, &RecordingObserver::onParamChanged),
              KLIB_E_FAIL_S32);
}

TEST_F(MemNotifierTest, UnregisteredObserverHearsNothingAndASecondUnregisterFails)
{
    RecordingObserver observer;
    ASSERT_EQ(observe(observer, kPeakHold, 1), 0);
    EXPECT_EQ(notifier.unregisterObserver(kPeakHold, &observer, 1, &RecordingObserver::onParamChanged), 0);
    EXPECT_EQ(notifier.unregisterObserver(kPeakHold, &observer, 1, &RecordingObserver::onParamChanged),
              KLIB_E_FAIL_S32);

    notifier.notify(kPeakHold, 1);
    devtest::drainEvents();
    EXPECT_TRUE(observer.addresses.isEmpty());
}

TEST_F(MemNotifierTest, DeletedObserverIsDroppedAndTheKeyStays)
{
    auto* observer = new RecordingObserver();
    ASSERT_EQ(observe(*observer, kPeakHold, 1), 0);
    // Qt drops the connections of a destroyed QObject, so the observer needs no unregister call.
    // The notify below runs on a key that has no receiver left.
    delete observer;
    EXPECT_EQ(notifier.notify(kPeakHold, 1), 0);
    devtest::drainEvents();

    RecordingObserver again;
    ASSERT_EQ(observe(again, kPeakHold, 1), 0);
    notifier.notify(kPeakHold, 1);
    devtest::drainEvents();
    // Exactly one delivery shows that the key can be used again and that the first registration
    // left no second connection behind.
    EXPECT_EQ(again.addresses.size(), 1);
}

TEST_F(MemNotifierTest, BadSlotFailsToRegister)
{
    RecordingObserver observer;
    // SLOT() text is matched against the receiver's methods at run time, so a wrong name compiles
    // and has to come back as an error code.
    EXPECT_EQ(notifier.registerObserver(kPeakHold, &observer, 1, SLOT(noSuchSlot(QString)), Qt::QueuedConnection),
              KLIB_E_FAIL_S32);
    EXPECT_EQ(notifier.registerObserver(kPeakHold, nullptr, 1, SLOT(onParamChanged(QString)), Qt::QueuedConnection),
              KLIB_E_FAIL_S32);
    // A bare nullptr gives no observer class to go with the member pointer, so the null is held in
    // a typed variable.
    RecordingObserver* none = nullptr;
    EXPECT_EQ(notifier.registerObserver(kPeakHold, none, 1, &RecordingObserver::onParamChanged, Qt::QueuedConnection),
              KLIB_E_FAIL_S32);
    // The observer is valid here, which leaves the null member pointer as the only reason for the
    // failure.
    void (RecordingObserver::*noSlot)(QString) = nullptr;
    EXPECT_EQ(notifier.registerObserver(kPeakHold, &observer, 1, noSlot, Qt::QueuedConnection), KLIB_E_FAIL_S32);
}

// The text form, for callers outside the project.
TEST_F(MemNotifierTest, SlotTextDeliversQueuedUntilUnregistered)
{
    RecordingObserver observer;
    const char* slot = SLOT(onParamChanged(QString));
    ASSERT_EQ(notifier.registerObserver(kPeakHold, &observer, 1, slot, Qt::QueuedConnection), 0);
    notifier.notify(kPeakHold, 1);
    EXPECT_TRUE(observer.addresses.isEmpty()) << "delivered inside the notifier";
    devtest::drainEvents();
    EXPECT_EQ(observer.addresses, QStringList{kPeakHold});

    EXPECT_EQ(notifier.unregisterObserver(kPeakHold, &observer, 1, slot), 0);
    EXPECT_EQ(notifier.unregisterObserver(kPeakHold, &observer, 1, slot), KLIB_E_FAIL_S32);
    notifier.notify(kPeakHold, 1);
    devtest::drainEvents();
    // The count stays at the 1 from the first notify, so the second notify reached nobody.
    EXPECT_EQ(observer.addresses.size(), 1);
}

} // namespace
