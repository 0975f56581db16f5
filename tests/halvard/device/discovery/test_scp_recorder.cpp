// The registry: found and lost racks, the ten-tick grace period, and signals that leave the
// registry free for their receivers.
#include "DiscoveryTestHosts.h"

#include "DeviceTestLoop.h"

#include "device/discovery/ScpRecorder.h"

#include "KLIB/klib_status.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace discoverytest;

namespace {

// The two event codes that reportConnection() takes as its second argument.
const u8 kFound = 1;
const u8 kLost = 0;
// Registry key of the default HostSpec: the unit ID text, a dash, then the MAC address in
// lower-case hex.
const char kKey[] = "K01F-00:a0:de:01:02:03";

// Drives a ScpRecorder by hand: report() feeds host events, ticks() moves its clock, and two spies
// collect the keys it signals. The member order matters, because members are built in declaration
// order: the application first, then the recorder, then the spies that connect to it.
class Registry : public testing::Test {
protected:
    Registry() : found(&recorder, &ScpRecorder::foundDev), lost(&recorder, &ScpRecorder::lostDev)
    {
        recorder.setLocalInterface(kLocalMac, kLocalAddress, kLocalMask);
    }

    // The host record is a local that is gone when this returns, so whatever a test looks up
    // afterwards has to come from the recorder's own storage.
    void report(const HostSpec& spec, u8 event)
    {
        const _KSDP_HOST_INFO host = makeHost(spec);
        recorder.reportConnection(&host, event);
    }

    // One removeCheckTime() call is one tick, so the grace period is counted in calls and the
    // tests need not wait for real time.
    void ticks(int count)
    {
        for (int i = 0; i < count; ++i)
            recorder.removeCheckTime();
    }

    bool registered(const QString& key)
    {
        HServInfo info;
        return recorder.getServInfo(key, info) == 0;
    }

    // Wraps the call in a constructor so that it runs as the first member initialisation, ahead of
    // the recorder and the spies.
    struct Application {
        Application() { devtest::ensureApplication(); }
    } application;
    ScpRecorder recorder;
    QSignalSpy found;
    QSignalSpy lost;
};

TEST_F(Registry, FoundRackIsRegisteredOnce)
{
    report(HostSpec(), kFound);
    report(HostSpec(), kFound);
    report(HostSpec(), kFound);
    ASSERT_EQ(found.count(), 1);
    EXPECT_EQ(found.at(0).at(0).toString(), kKey);
    HServInfo info;
    ASSERT_EQ(recorder.getServInfo(kKey, info), 0);
    EXPECT_EQ(info.key, kKey);
    EXPECT_EQ(info.unitIdText, "K01F");
    EXPECT_EQ(info.ipv4, "10.77.0.2");
    EXPECT_EQ(info.port, 49280);
    EXPECT_EQ(info.modelName, "Tarn-A");
    // The digits after the K are read as hexadecimal: 01F is 1 * 16 + 15 = 31.
    EXPECT_EQ(info.unitId, 31);
}

// The maker is compared without regard to case, unlike the model name in the next test.
TEST_F(Registry, MakerInCapitalsIsAccepted)
{
    HostSpec spec;
    spec.maker = "VELKOR";
    report(spec, kFound);
    EXPECT_EQ(found.count(), 1);
}

TEST_F(Registry, OtherMakerOrModelCaseIsIgnoredBothWays)
{
    HostSpec otherMaker;
    otherMaker.maker = "Other";
    HostSpec otherCase;
    otherCase.model = "tarn-a";
    // A unit of its own gives this host a different key from the first, so the two cases cannot
    // mask each other.
    otherCase.unit = "K2";
    for (const HostSpec& spec : {otherMaker, otherCase}) {
        report(spec, kFound);
        report(spec, kLost);
    }
    // Two ticks more than the grace period, so a lost event that had been taken up would have been
    // signalled by now.
    ticks(12);
    EXPECT_EQ(found.count(), 0);
    EXPECT_EQ(lost.count(), 0);
    QMap<QString, HServInfo> all;
    recorder.getServInfoMap(all);
    EXPECT_TRUE(all.isEmpty());
}

TEST_F(Registry, SpoofedSourceIsIgnored)
{
    HostSpec spoofed;
    spoofed.sender = "10.77.0.3";
    report(spoofed, kFound);
    EXPECT_EQ(found.count(), 0);
}

// X12 does not start with the K of the accepted units. The lookup uses the key that plain joining
// of the unit and MAC would have given.
TEST_F(Registry, UnparsableUnitIdStoresNothing)
{
    HostSpec spec;
    spec.unit = "X12";
    report(spec, kFound);
    EXPECT_EQ(found.count(), 0);
    EXPECT_FALSE(registered("X12-00:a0:de:01:02:03"));
}

// Pins both sides of the limit: after nine ticks the rack is still there, the tenth removes it and
// signals once, and later ticks find nothing more to report.
TEST_F(Registry, LostRackIsDroppedOnTheTenthTick)
{
    report(HostSpec(), kFound);
    report(HostSpec(), kLost);
    ticks(9);
    EXPECT_EQ(lost.count(), 0);
    EXPECT_TRUE(registered(kKey));
    ticks(1);
    ASSERT_EQ(lost.count(), 1);
    EXPECT_EQ(lost.at(0).at(0).toString(), kKey);
    EXPECT_FALSE(registered(kKey));
    ticks(12);
    EXPECT_EQ(lost.count(), 1);
}

// The count runs from the first lost event: 5 + 5 = 10 ticks. Had the second event restarted it,
// only five would have passed and nothing would be signalled.
TEST_F(Registry, SecondLostEventDoesNotRestartTheCount)
{
    report(HostSpec(), kFound);
    report(HostSpec(), kLost);
    ticks(5);
    report(HostSpec(), kLost);
    ticks(5);
    EXPECT_EQ(lost.count(), 1);
}

// A found event after eight ticks cancels the countdown, so even twenty more ticks remove nothing.
// The record never left, hence no second found signal either.
TEST_F(Registry, FoundWithinTheGracePeriodKeepsTheRackSilently)
{
    report(HostSpec(), kFound);
    report(HostSpec(), kLost);
    ticks(8);
    report(HostSpec(), kFound);
    ticks(20);
    EXPECT_EQ(found.count(), 1);
    EXPECT_EQ(lost.count(), 0);
    EXPECT_TRUE(registered(kKey));
}

// The key stays the same but the address differs, so the move is signalled at once, without a
// tick, as one loss and one new find.
TEST_F(Registry, NewAddressReplacesTheRecord)
{
    report(HostSpec(), kFound);
    HostSpec moved;
    moved.address = "10.77.0.7";
    report(moved, kFound);
    ASSERT_EQ(lost.count(), 1);
    ASSERT_EQ(found.count(), 2);
    HServInfo info;
    ASSERT_EQ(recorder.getServInfo(kKey, info), 0);
    EXPECT_EQ(info.ipv4, "10.77.0.7");
}

// The library keeps one host per address: after a move it reports the old address lost.
TEST_F(Registry, LossOfTheOldAddressLeavesAMovedRack)
{
    report(HostSpec(), kFound);
    HostSpec moved;
    moved.address = "10.77.0.7";
    report(moved, kFound);
    report(HostSpec(), kLost);
    ticks(12);
    EXPECT_EQ(lost.count(), 1); // the move's
    HServInfo info;
    ASSERT_EQ(recorder.getServInfo(kKey, info), 0);
    EXPECT_EQ(info.ipv4, "10.77.0.7");
    // Its own loss still counts.
    report(moved, kLost);
    ticks(10);
    EXPECT_EQ(lost.count(), 2);
    EXPECT_FALSE(registered(kKey));
}

// Address and MAC stay while the unit ID changes, which makes a new key. The old record has to go
// in the same step, or one rack would be listed twice.
TEST_F(Registry, NewUnitIdFromTheSameAddressReplacesTheOldKey)
{
    report(HostSpec(), kFound);
    HostSpec renamed;
    renamed.unit = "K020";
    report(renamed, kFound);
    const QString renamedKey = "K020-00:a0:de:01:02:03";
    ASSERT_EQ(lost.count(), 1);
    EXPECT_EQ(lost.at(0).at(0).toString(), kKey);
    ASSERT_EQ(found.count(), 2);
    EXPECT_EQ(found.at(1).at(0).toString(), renamedKey);
    EXPECT_FALSE(registered(kKey));
    EXPECT_TRUE(registered(renamedKey));
    // A lost event for the old key later changes nothing.
    report(HostSpec(), kLost);
    ticks(10);
    EXPECT_EQ(lost.count(), 1);
    EXPECT_TRUE(registered(renamedKey));
}

// Each new ID pushes out the one before it, so 50 finds leave 49 losses and a single record,
// however often a host changes its ID.
TEST_F(Registry, HostChangingIdsKeepsOneRecord)
{
    for (int id = 1; id <= 50; ++id) {
        HostSpec spec;
        spec.unit = "K" + std::to_string(id);
        report(spec, kFound);
    }
    QMap<QString, HServInfo> records;
    ASSERT_EQ(recorder.getServInfoMap(records), 0);
    EXPECT_EQ(records.keys(), QStringList{"K50-00:a0:de:01:02:03"});
    EXPECT_EQ(found.count(), 50);
    EXPECT_EQ(lost.count(), 49);
}

// Both hosts have the same unit ID; a different address and MAC are enough to keep them as
// separate records.
TEST_F(Registry, OtherHostsKeepTheirRecords)
{
    report(HostSpec(), kFound);
    HostSpec other;
    other.address = "10.77.0.3";
    other.mac = {0x00, 0xa0, 0xde, 0x01, 0x02, 0x04};
    report(other, kFound);
    EXPECT_EQ(found.count(), 2);
    EXPECT_EQ(lost.count(), 0);
}

// A blank inside, a line break inside and a blank at the end: each has to be refused before it
// becomes part of a key.
TEST_F(Registry, UnitIdWithBlanksIsRefused)
{
    for (const char* unit : {"K 01", "K\n1", "K1F "}) {
        HostSpec spec;
        spec.unit = unit;
        report(spec, kFound);
    }
    QMap<QString, HServInfo> records;
    ASSERT_EQ(recorder.getServInfoMap(records), 0);
    EXPECT_TRUE(records.isEmpty());
}

// Clearing also discards a countdown already running, so the twelve ticks afterwards signal
// nothing.
TEST_F(Registry, ClearEmptiesWithoutSignals)
{
    report(HostSpec(), kFound);
    report(HostSpec(), kLost);
    recorder.clear();
    ticks(12);
    EXPECT_EQ(lost.count(), 0);
    EXPECT_FALSE(registered(kKey));
    // Filled beforehand to show that a failed lookup leaves the caller's record as it was.
    HServInfo untouched;
    untouched.modelName = "kept";
    EXPECT_EQ(recorder.getServInfo(kKey, untouched), KLIB_E_FAIL_S32);
    EXPECT_EQ(untouched.modelName, "kept");
}

// The two calls have to alternate: a second prepare(), or an unprepare() with nothing prepared,
// fails and changes nothing for the next call.
TEST_F(Registry, PrepareAndUnprepareOnce)
{
    EXPECT_EQ(recorder.unprepare(), KLIB_E_FAIL_S32);
    EXPECT_EQ(recorder.prepare(), 0);
    EXPECT_EQ(recorder.prepare(), KLIB_E_FAIL_S32);
    EXPECT_EQ(recorder.unprepare(), 0);
    EXPECT_EQ(recorder.unprepare(), KLIB_E_FAIL_S32);
}

// No ticks() here: after prepare() the recorder has to age the lost rack by itself while the event
// loop is spun.
TEST_F(Registry, AgeTimerDropsALostRack)
{
    report(HostSpec(), kFound);
    report(HostSpec(), kLost);
    ASSERT_EQ(recorder.prepare(), 0);
    EXPECT_TRUE(devtest::spinUntil([&] { return lost.count() == 1; }, 15000));
    EXPECT_GE(recorder.unprepare(), 0);
}

// Direct connections run the receivers inside report() and ticks(), on the same thread. A registry
// that held a non-recursive lock while signalling would hang here. The total of 2 is one
// successful lookup on found, which needs the record stored before the signal, and one call on
// lost.
TEST_F(Registry, ReceiversMayCallBackIntoTheRegistry)
{
    int looked = 0;
    QObject::connect(
        &recorder, &ScpRecorder::foundDev, &recorder,
        [&](QString key) {
            HServInfo info;
            looked += recorder.getServInfo(key, info) == 0 ? 1 : 0;
        },
        Qt::DirectConnection);
    QObject::connect(
        &recorder, &ScpRecorder::lostDev, &recorder,
        [&](QString) {
            QMap<QString, HServInfo> all;
            recorder.getServInfoMap(all);
            ++looked;
        },
        Qt::DirectConnection);
    report(HostSpec(), kFound);
    report(HostSpec(), kLost);
    ticks(10);
    EXPECT_EQ(looked, 2);
}

// Host events from the library's threads while the GUI thread ticks and reads: every rack is
// reported found exactly once, in the order of its own events.
TEST_F(Registry, EventsFromOtherThreadsArriveOnceEach)
{
    const int kThreads = 4;
    const int kRacksPerThread = 25;
    // Delivered queued on this thread, as to the discovery object of the application.
    QObject receiver;
    QStringList keys;
    // The receiver belongs to this thread, so signals emitted by the workers are queued to it and
    // the key list is touched by this thread alone, without a lock.
    QObject::connect(&recorder, &ScpRecorder::foundDev, &receiver, [&](QString key) { keys.append(key); });
    std::vector<std::thread> threads;
    std::atomic<int> done(0);
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int r = 0; r < kRacksPerThread; ++r) {
                // Racks of their own, each at its own address.
                HostSpec spec;
                // Units and addresses do not overlap between threads: the last rack of thread 3 is
                // K324 at 2 + 75 + 24 = 101, the first of thread 0 is K0 at 2.
                spec.unit = "K" + std::to_string(t * 100 + r);
                spec.address = "10.77.0." + std::to_string(2 + t * kRacksPerThread + r);
                for (int again = 0; again < 3; ++again) {
                    const _KSDP_HOST_INFO host = makeHost(spec);
                    recorder.reportConnection(&host, kFound);
                }
            }
            ++done;
        });
    }
    // Ticking while racks arrive removes none, since no lost event is ever reported. Spinning the
    // loop delivers the queued signals meanwhile.
    while (done.load() < kThreads) {
        recorder.removeCheckTime();
        QMap<QString, HServInfo> all;
        recorder.getServInfoMap(all);
        devtest::spinFor(1);
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_TRUE(devtest::spinUntil([&] { return keys.size() == kThreads * kRacksPerThread; }, 5000));
    // Leaves time for surplus signals to arrive, which the wait above would have missed by
    // stopping at exactly 100.
    devtest::spinFor(50);
    EXPECT_EQ(keys.size(), kThreads * kRacksPerThread);
    // An unchanged size after this shows that the 100 keys are all different, not some repeated
    // and others absent.
    keys.removeDuplicates();
    EXPECT_EQ(keys.size(), kThreads * kRacksPerThread);
}

} // namespace
