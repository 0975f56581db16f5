// The notifier and the meter store used from two threads at once, as a rack uses them: the
// connection thread feeds meters and registers observers while the GUI thread reads meters out
// and reports changes.
#include "DeviceTestLoop.h"
#include "RecordingObserver.h"

#include "device/notify/MemMeters.h"
#include "device/notify/MemNotifier.h"

#include <atomic>
#include <gtest/gtest.h>
#include <memory>
#include <thread>
#include <vector>

namespace {

constexpr char kMeter[] = "Dev/InputLevel";
constexpr u32 kChannels = 32;

// Every feed gives all channels the same byte, so a read-out that saw only part of a feed would
// show channels of one tick with different values.
TEST(MeterStoreThreads, ReadOutNeverSeesHalfAFeed)
{
    devtest::ensureApplication();
    MemMeters meters;
    ASSERT_EQ(meters.create(kMeter, kChannels), 0);
    RecordingObserver observer;
    for (u32 channel = 0; channel < kChannels; ++channel)
        ASSERT_EQ(meters.registerObserver(QString::fromLatin1(kMeter), channel, &observer, &RecordingObserver::onMeter),
                  0);

    std::atomic<bool> fed{false};
    std::thread connection([&] {
        std::vector<u8> bytes(kChannels);
        for (int feed = 0; feed < 3000; ++feed) {
            // Levels rise and fall, with and without the over bit.
            const u8 level = static_cast<u8>(feed % 128);
            std::fill(bytes.begin(), bytes.end(), static_cast<u8>((feed / 128) % 2 ? level | 0x80 : level));
            EXPECT_GE(meters.setData(kMeter, bytes.data(), kChannels), 0);
            if (feed % 500 == 0)
                meters.setPeakhold(feed % 1000 == 0);
        }
        fed = true;
    });
    int ticks = 0;
    while (!fed || ticks < 20) {
        meters.notify();
        ++ticks;
    }
    connection.join();

    ASSERT_EQ(observer.meters.size(), static_cast<size_t>(ticks) * kChannels);
    for (int tick = 0; tick < ticks; ++tick) {
        const auto first = observer.meters[static_cast<size_t>(tick) * kChannels];
        for (u32 channel = 1; channel < kChannels; ++channel)
            ASSERT_EQ(observer.meters[static_cast<size_t>(tick) * kChannels + channel], first)
                << "tick " << tick << " channel " << channel;
    }
}

// Registrations (and the proxies they make) on the connection thread while the GUI thread
// reports changes of the same addresses; afterwards every observer hears each change once.
TEST(NotifierThreads, RegistrationsOnAnotherThreadWhileChangesAreReported)
{
    devtest::ensureApplication();
    auto notifier = std::make_unique<MemNotifier>();
    constexpr size_t kAddresses = 40;
    std::vector<QString> addresses;
    std::vector<std::unique_ptr<RecordingObserver>> observers;
    for (size_t i = 0; i < kAddresses; ++i) {
        addresses.push_back(QStringLiteral("/Backup/InCh:%1/HAGain:0").arg(i));
        observers.push_back(std::make_unique<RecordingObserver>());
    }

    std::atomic<size_t> registered{0};
    std::thread connection([&] {
        for (size_t i = 0; i < kAddresses; ++i) {
            RecordingObserver* observer = observers[i].get();
            EXPECT_EQ(notifier->registerObserver(addresses[i], observer, 1, &RecordingObserver::onParamChanged,
                                                 Qt::QueuedConnection),
                      0);
            // A second slot of the same observer, dropped again at once.
            EXPECT_GE(notifier->registerObserver(addresses[i], observer, 1, &RecordingObserver::slotMemChanged,
                                                 Qt::QueuedConnection),
                      0);
            EXPECT_EQ(notifier->unregisterObserver(addresses[i], observer, 1, &RecordingObserver::slotMemChanged), 0);
            ++registered;
        }
    });
    while (registered < kAddresses) {
        for (const QString& address : addresses)
            notifier->notify(address, 1);
        devtest::drainEvents();
    }
    connection.join();
    devtest::drainEvents();

    std::vector<int> before;
    std::vector<int> droppedBefore;
    for (const auto& observer : observers) {
        before.push_back(observer->addresses.size());
        droppedBefore.push_back(observer->memChanges);
    }
    for (const QString& address : addresses)
        EXPECT_EQ(notifier->notify(address, 1), 0);
    devtest::drainEvents();
    for (size_t i = 0; i < kAddresses; ++i) {
        const RecordingObserver& observer = *observers[i];
        EXPECT_EQ(observer.addresses.size(), before[i] + 1) << i;
        EXPECT_EQ(observer.addresses.count(addresses[i]), observer.addresses.size()) << i;
        // A change reported while the slot was briefly connected may still arrive; none after.
        EXPECT_EQ(observer.memChanges, droppedBefore[i]) << "the dropped slot is no longer called";
    }
    // The proxies made on the finished thread go with the notifier.
    notifier.reset();
    devtest::drainEvents();
}

} // namespace
