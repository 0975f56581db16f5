// The rack memory object: its door IHDev with the context rule, observers reached through the
// memory thread, meters with peak hold following the memory, device information and blocks.
#include "DeviceTestLoop.h"
#include "MemThreadOnce.h"
#include "RecordingObserver.h"

#include "device/memory/HMemObject.h"
#include "device/memory/MMSArchiver.h"
#include "device/memory/MemThread.h"
#include "device/notify/MemMeters.h"
#include "device/rack/DevObject.h"

#include "MMSFunc/mmsfunc_MBDFMMSFieldBlock.h"
#include "KLIB/klib_status.h"

#include <QSignalSpy>
#include <QStringList>
#include <atomic>
#include <gtest/gtest.h>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>

namespace {

// These contexts say who writes a parameter and whose observers are meant. checkDirty takes the
// same numbers as its subscriber.
constexpr u32 kUser = 1;
constexpr u32 kDevice = 2;
const QString kState = QStringLiteral("/DevState/devstate:0/ConnectionState:0");
const QString kPeakHold = QStringLiteral("/Backup/MeterSetup:0/PeakHold:0");
const QString kConnectReq = QStringLiteral("/DevState/devstate:0/ConnectReq:0");
const QString kGain3 = QStringLiteral("/Backup/InCh:3/HAGain:0");

KVariant text(const char* value)
{
    return KVariant(value, std::numeric_limits<u32>::max());
}

// Every test starts with a new rack whose memory holds its initial values, so the checks can rely
// on numbers such as a gain of -6 without setting them first.
class DevObjectTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The memory thread is started before the rack, since the rack's notifications travel
        // through it.
        devtest::ensureMemThread();
        rack = std::make_unique<Hlvd::DevObject>(4, 1);
        ASSERT_NE(rack->memoryObject(), nullptr);
    }

    void TearDown() override
    {
        // The rack goes first and the events are drained after it, so that whatever it left in the
        // queue is handled here and not in the middle of the next test.
        rack.reset();
        devtest::drainEvents();
    }

    // A failed read is reported but does not stop the test, so a wrong number after such a report
    // is only a consequence of it.
    int read(const QString& address)
    {
        KVariant value;
        EXPECT_GE(rack->getParam(address, value), 0) << address.toStdString();
        return value.toInt32();
    }

    std::unique_ptr<Hlvd::DevObject> rack;
};

TEST_F(DevObjectTest, WhileConnectingOnlyTheDeviceAndDevStateMayWrite)
{
    // Connection state 1 turns the write rule on. It is written in the device context, which stays
    // allowed throughout.
    ASSERT_GE(rack->setParam(kState, KVariant(1), kDevice), 0);
    EXPECT_EQ(rack->setParam(kPeakHold, KVariant(1), kUser), KLIB_E_FAIL_S32);
    EXPECT_EQ(rack->setParamDirect(kPeakHold, KVariant(1), kUser), KLIB_E_FAIL_S32);
    // Reading 0 back shows that both refused writes, normal and direct, left the memory as it was.
    EXPECT_EQ(read(kPeakHold), 0);
    EXPECT_GE(rack->setParam(kPeakHold, KVariant(1), kDevice), 0);
    EXPECT_EQ(read(kPeakHold), 1);
    // The user context gets through here because the address lies under /DevState.
    EXPECT_GE(rack->setParam(kConnectReq, KVariant(1), kUser), 0);
    EXPECT_EQ(read(kConnectReq), 1);

    Hlvd::DevObject other(5, 1);
    MMSFUNC::MBDFMMSFieldBlock block;
    // The block comes from a second rack that nobody has written to, so it carries that rack's
    // initial gain of -6.
    ASSERT_GE(other.exportData(0, QStringLiteral("Tarn"), block), 0);
    EXPECT_EQ(rack->importData(block), KLIB_E_FAIL_S32);

    // State 2 lifts the rule for user writes and for the import.
    ASSERT_GE(rack->setParam(kState, KVariant(2), kDevice), 0);
    // The gain is moved to 30 first, so that the -6 read after the import can only have come from
    // the block.
    EXPECT_GE(rack->setParam(kGain3, KVariant(30), kUser), 0);
    EXPECT_GE(rack->importData(block), 0);
    EXPECT_EQ(read(kGain3), -6) << "the block's values were loaded";
}

TEST_F(DevObjectTest, FamilyRulesApplyBehindTheDoor)
{
    EXPECT_EQ(rack->setParam(QStringLiteral("/Current/Dev:0/MuteOn:0"), KVariant(1), kUser), KLIB_E_FAIL_S32);
    EXPECT_GE(rack->setParam(kGain3, KVariant(20), kUser), 0);
    // Switching the compensation on with a normal write copies the gain: HAGain 20 gives CompGain
    // 20. Switching it off with setParamDirect skips such side effects, so HAGain still reads 20.
    ASSERT_GE(rack->setParam(QStringLiteral("/Backup/InCh:3/GainCompOn:0"), KVariant(1), kUser), 0);
    EXPECT_EQ(read(QStringLiteral("/Backup/InCh:3/CompGain:0")), 20);
    ASSERT_GE(rack->setParamDirect(QStringLiteral("/Backup/InCh:3/GainCompOn:0"), KVariant(0), kUser), 0);
    EXPECT_EQ(read(kGain3), 20) << "the direct write leaves the gains alone";

    KVariant value;
    ASSERT_GE(rack->getParamMin(kGain3, value), 0);
    EXPECT_EQ(value.toInt32(), -6);
    ASSERT_GE(rack->getParamMax(QStringLiteral("/Backup/InCh:0/HAGain:0"), value), 0);
    EXPECT_EQ(value.toInt32(), 66);
    // The last argument chooses between two defaults kept for one parameter: false gives -6 for
    // this gain and true gives 0.
    ASSERT_GE(rack->getParamDefault(kGain3, value, false), 0);
    EXPECT_EQ(value.toInt32(), -6);
    ASSERT_GE(rack->getParamDefault(kGain3, value, true), 0);
    EXPECT_EQ(value.toInt32(), 0);
}

TEST_F(DevObjectTest, DeviceInformationBeforeTheAddressIsKnown)
{
    HDevInfo info;
    // The marker text tells a field that getDevInfo left alone from one it overwrote with an empty
    // string.
    info.runmode = info.deviceid = info.ipAddress = info.port = QStringLiteral("kept");
    ASSERT_GE(rack->setParam(QStringLiteral("/DevInfo/devinfo:0/productname:0"), text("Live"), kDevice), 0);
    EXPECT_EQ(rack->getDevInfo(info), 0);
    // The product name written above, "Live", is not used yet. Until setDevInfo has supplied an
    // address, the answer is the model's own name and the other fields stay untouched.
    EXPECT_EQ(info.productname, QStringLiteral("Tarn-A"));
    EXPECT_EQ(info.runmode, QStringLiteral("kept"));
    EXPECT_EQ(info.deviceid, QStringLiteral("kept"));
    EXPECT_EQ(info.ipAddress, QStringLiteral("kept"));
}

TEST_F(DevObjectTest, DeviceInformationFromTheMemory)
{
    // Once the address is set, getDevInfo fills in the remaining fields as well. The port goes in
    // as a number and comes out as text, 49280 as "49280".
    EXPECT_GE(rack->setDevInfo(QStringLiteral("192.168.0.20"), 49280), 0);
    HDevInfo empty;
    EXPECT_EQ(rack->getDevInfo(empty), 0);
    EXPECT_EQ(empty.productname, QStringLiteral("Tarn-A")) << "no product name in memory yet";
    EXPECT_EQ(empty.ipAddress, QStringLiteral("192.168.0.20"));
    EXPECT_EQ(empty.port, QStringLiteral("49280"));

    ASSERT_GE(rack->setParam(QStringLiteral("/DevInfo/devinfo:0/deviceid:0"), text("12"), kDevice), 0);
    ASSERT_GE(rack->setParam(QStringLiteral("/DevInfo/devinfo:0/productname:0"), text("Tarn Live"), kDevice), 0);
    ASSERT_GE(rack->setParam(QStringLiteral("/DevInfo/devstatus:0/runmode:0"), text("normal"), kDevice), 0);
    HDevInfo info;
    EXPECT_EQ(rack->getDevInfo(info), 0);
    EXPECT_EQ(info.deviceid, QStringLiteral("12"));
    EXPECT_EQ(info.productname, QStringLiteral("Tarn Live"));
    EXPECT_EQ(info.runmode, QStringLiteral("normal"));
    EXPECT_EQ(info.devicename, QString());
}

TEST_F(DevObjectTest, AddressesAreCachedOnceParsed)
{
    const QString address = QStringLiteral("/Backup/InCh:7/HPFOn:0");
    // getAddrInfo only looks into the cache and never parses, so it returns null until another
    // call has used the address.
    EXPECT_EQ(rack->getAddrInfo(address), nullptr);
    KVariant value;
    ASSERT_GE(rack->getParam(address, value), 0);
    const MemAddrInfo* cached = rack->getAddrInfo(address);
    ASSERT_NE(cached, nullptr);
    // The cached path drops the leading /Backup and the indices, which are kept apart in order of
    // appearance: InCh:7 and HPFOn:0 give {7, 0}.
    EXPECT_EQ(cached->path, "InCh/HPFOn");
    EXPECT_EQ(cached->indices, std::vector<u32>({7, 0}));

    const QString bad = QStringLiteral("/Backup/InCh:x/HPFOn:0");
    EXPECT_EQ(rack->getParam(bad, value), KLIB_E_FAIL_S32);
    EXPECT_EQ(rack->setParam(bad, KVariant(1), kUser), KLIB_E_FAIL_S32);
    // 7 is neither of the two answers checkDirty gives, so finding it unchanged proves that a
    // failing call does not write to the output.
    u8 dirty = 7;
    EXPECT_EQ(rack->checkDirty(bad, &dirty, kDevice), KLIB_E_FAIL_S32);
    EXPECT_EQ(dirty, 7);
    // A text that fails to parse leaves no cache entry.
    EXPECT_EQ(rack->getAddrInfo(bad), nullptr);
}

TEST_F(DevObjectTest, CheckDirtyIsPerSubscriber)
{
    // The user's write marks the gain dirty for the device. Asking also clears the mark, so the
    // first check gives 1 and the second gives 0.
    ASSERT_GE(rack->setParam(kGain3, KVariant(9), kUser), 0);
    u8 dirty = 0;
    ASSERT_GE(rack->checkDirty(kGain3, &dirty, kDevice), 0);
    EXPECT_EQ(dirty, 1);
    ASSERT_GE(rack->checkDirty(kGain3, &dirty, kDevice), 0);
    EXPECT_EQ(dirty, 0);
}

TEST_F(DevObjectTest, ThreeWritesBeforeAWakeGiveOneNotificationPerObserverPerAddress)
{
    RecordingObserver first;
    RecordingObserver second;
    RecordingObserver other;
    ASSERT_EQ(rack->registerObserver(kGain3, first, kUser, &RecordingObserver::onParamChanged), 0);
    ASSERT_EQ(rack->registerObserver(kGain3, second, kUser, &RecordingObserver::onParamChanged), 0);
    ASSERT_EQ(rack->registerObserver(QStringLiteral("/Backup/InCh:4/HAGain:0"), other, kUser,
                                     &RecordingObserver::onParamChanged),
              0);
    RecordingObserver changes;
    QSignalSpy memChanged(&changes, &RecordingObserver::memChanged);
    QSignalSpy updates(rack->archive(), &MMSArchiver::update);
    // This registration is made on the global memory thread and not on the rack, so the test
    // undoes it itself at the end.
    ASSERT_EQ(MemGlobalThread::registerObserver(&changes), 0);

    for (int gain : {1, 2, 3})
        ASSERT_GE(rack->setParam(kGain3, KVariant(gain), kUser), 0);
    // The archive signals each write at once, before any event has run. The three writes are only
    // merged afterwards, on their way to the observers.
    EXPECT_EQ(updates.count(), 3);

    ASSERT_TRUE(devtest::spinUntil([&] { return !first.addresses.isEmpty(); }));
    // Waiting on after the first delivery gives a surplus notification time to arrive. Without it,
    // the one-entry comparisons below could pass too early.
    devtest::spinFor(100);
    EXPECT_GE(memChanged.count(), 1);
    EXPECT_EQ(first.addresses, QStringList{kGain3});
    EXPECT_EQ(second.addresses, QStringList{kGain3});
    EXPECT_TRUE(other.addresses.isEmpty());
    EXPECT_GE(MemGlobalThread::unregisterObserver(&changes), 0);
}

TEST_F(DevObjectTest, NotificationTextIsTheBuiltOne)
{
    RecordingObserver exact;
    RecordingObserver leadingZero;
    RecordingObserver deviceContext;
    // "03" and "3" parse to the same index, so a write through one form changes the value the
    // other reads. Observers are matched by text, and the notification carries the form without
    // the leading zero.
    const QString zeroForm = QStringLiteral("/Backup/InCh:03/HAGain:0");
    EXPECT_GE(rack->registerObserver(kGain3, exact, kUser, &RecordingObserver::onParamChanged), 0);
    EXPECT_GE(rack->registerObserver(zeroForm, leadingZero, kUser, &RecordingObserver::onParamChanged), 0);
    EXPECT_GE(rack->registerObserver(kGain3, deviceContext, kDevice, &RecordingObserver::onParamChanged), 0);
    ASSERT_GE(rack->setParam(zeroForm, KVariant(44), kDevice), 0);
    KVariant value;
    ASSERT_GE(rack->getParam(zeroForm, value), 0);
    EXPECT_EQ(value.toInt32(), 44);

    ASSERT_TRUE(devtest::spinUntil([&] { return !exact.addresses.isEmpty(); }));
    devtest::spinFor(50);
    EXPECT_TRUE(leadingZero.addresses.isEmpty());
    // The write was made in the device context, yet the observer registered for the user context
    // is the one that hears it. The context of the notification does not follow the writer.
    EXPECT_TRUE(deviceContext.addresses.isEmpty());
    EXPECT_EQ(rack->unregisterObserver(kGain3, exact, kUser, &RecordingObserver::onParamChanged), 0);
    EXPECT_EQ(rack->unregisterObserver(kGain3, exact, kUser, &RecordingObserver::onParamChanged), KLIB_E_FAIL_S32);
}

TEST_F(DevObjectTest, PeakHoldFollowsTheMemory)
{
    MemMeters* meters = rack->getMeters();
    ASSERT_NE(meters, nullptr);
    RecordingObserver channel;
    ASSERT_EQ(rack->registerMeterObserver(QStringLiteral("Dev/InputLevel"), 0, channel, &RecordingObserver::onMeter),
              0);
    // Feeds one byte to channel 0 and reads the meters out. The slot runs inside notify, so the
    // last recorded pair, peak first and level second, belongs to this tick.
    auto tick = [&](u8 level) {
        EXPECT_GE(meters->setData("Dev/InputLevel", &level, 1), 0);
        meters->notify();
        return channel.meters.back();
    };

    ASSERT_GE(rack->setParam(kPeakHold, KVariant(1), kUser), 0);
    // The peak is held once the memory thread and the queued observer have run.
    ASSERT_TRUE(devtest::spinUntil([&] {
        // Feeding 100 and then 20 in each round tells the two modes apart: with hold on the peak
        // stays at 100, without it the second tick does not report 100. The loop repeats because
        // the parameter reaches the meters with a delay.
        tick(100);
        return tick(20).first == 100;
    }));
    // A level of 30 is below the held 100, so only the second value moves.
    EXPECT_EQ(tick(30), std::make_pair(uint8_t(100), uint8_t(30)));

    ASSERT_GE(rack->setParam(kPeakHold, KVariant(0), kUser), 0);
    // The held 100 has to vanish as soon as the change arrives, and from then on the peak reads 0
    // even for a loud level such as 110.
    ASSERT_TRUE(devtest::spinUntil([&] { return tick(20).first == 0; }));
    EXPECT_EQ(tick(110).first, 0) << "no peak without peak hold";
}

TEST_F(DevObjectTest, MeterChannelsOfTheInputLevelMeter)
{
    RecordingObserver observer;
    // The slot as a pointer to member and as SLOT() text.
    const auto check = [&](auto slot) {
        // The meter has 32 channels, so 31 is the last valid index and 32 is refused.
        EXPECT_EQ(rack->registerMeterObserver(QStringLiteral("Dev/InputLevel"), 32, observer, slot), KLIB_E_FAIL_S32);
        EXPECT_EQ(rack->registerMeterObserver(QStringLiteral("Dev/InputLevel"), 31, observer, slot), 0);
        EXPECT_EQ(rack->registerMeterObserver(QStringLiteral("Dev/Other"), 0, observer, slot), KLIB_E_FAIL_S32);
        EXPECT_EQ(rack->unregisterMeterObserver(QStringLiteral("Dev/InputLevel"), 31, observer, slot), 0);
        // The connection is already gone, so a repeated unregister reports failure.
        EXPECT_EQ(rack->unregisterMeterObserver(QStringLiteral("Dev/InputLevel"), 31, observer, slot), KLIB_E_FAIL_S32);
    };
    check(&RecordingObserver::onMeter);
    check(SLOT(onMeter(uint8_t, uint8_t)));
    EXPECT_EQ(rack->getMeters()->getNumData("Dev/InputLevel"), 32u);
}

// The parameter is the model number. The values used, 0, 10 and -1, lie just outside the range 1
// to 9 that MountedModels covers.
class UnknownModels : public ::testing::TestWithParam<int> {};

TEST_P(UnknownModels, AnswerWithoutMemory)
{
    devtest::ensureMemThread();
    Hlvd::DevObject rack(0, GetParam());
    KVariant value;
    EXPECT_EQ(rack.memoryObject(), nullptr);
    EXPECT_EQ(rack.setParam(kGain3, KVariant(1), kDevice), KLIB_E_FAIL_S32);
    EXPECT_EQ(rack.getParam(kState, value), KLIB_E_FAIL_S32);
    EXPECT_EQ(rack.getParamMin(kGain3, value), KLIB_E_FAIL_S32);
    EXPECT_EQ(rack.getParamDefault(kGain3, value, true), KLIB_E_FAIL_S32);
    u8 dirty = 0;
    EXPECT_EQ(rack.checkDirty(kGain3, &dirty, kDevice), KLIB_E_FAIL_S32);
    EXPECT_EQ(rack.getNumExportDataBlock(), 0u);
    MMSFUNC::MBDFMMSFieldBlock block;
    EXPECT_EQ(rack.exportData(0, QStringLiteral("Tarn"), block), KLIB_E_FAIL_S32);
    EXPECT_EQ(rack.importData(block), KLIB_E_FAIL_S32);
    // The meters do not depend on the memory object, so callers get them even for an unknown
    // model.
    EXPECT_NE(rack.getMeters(), nullptr);
    HDevInfo info;
    // Device information still succeeds without memory, but with an empty product name.
    EXPECT_EQ(rack.getDevInfo(info), 0);
    EXPECT_EQ(info.productname, QString());
}

INSTANTIATE_TEST_SUITE_P(Types, UnknownModels, ::testing::Values(0, 10, -1));

class MountedModels : public ::testing::TestWithParam<int> {};

TEST_P(MountedModels, EveryModelHasItsFamilyMemory)
{
    devtest::ensureMemThread();
    Hlvd::DevObject rack(1, GetParam());
    ASSERT_NE(rack.memoryObject(), nullptr);
    KVariant value;
    EXPECT_GE(rack.getParam(kState, value), 0);
    EXPECT_GE(rack.getParam(QStringLiteral("/DevInfo/scpmode:0/keepalive:0"), value), 0);
    EXPECT_EQ(value.toUInt32(), 10000u);
    EXPECT_EQ(rack.getNumExportDataBlock(), 1u);
    // Comparing the two conditions checks both directions at once: models 5 and 6 must refuse the
    // peak hold address and all the others must have it.
    EXPECT_EQ(rack.getParam(kPeakHold, value) >= 0, GetParam() != 5 && GetParam() != 6);
}

// The end of Range is exclusive, so this runs models 1 to 9.
INSTANTIATE_TEST_SUITE_P(Types, MountedModels, ::testing::Range(1, 10));

TEST_F(DevObjectTest, DeviceThreadAndGuiThreadShareTheRack)
{
    RecordingObserver observer;
    EXPECT_GE(rack->registerObserver(QStringLiteral("/Backup/InCh:0/HAGain:0"), observer, kUser,
                                     &RecordingObserver::onParamChanged),
              0);
    // The loop on this thread runs until the device thread has finished, and for at least 50
    // rounds, so that the two overlap even if one is quick.
    std::atomic<bool> done{false};
    std::thread device([&] {
        for (int i = 0; i < 300; ++i) {
            // The index cycles through channels 0 to 31 and the gain through 0 to 59. Channel 0,
            // the observed one, is written every 32 rounds.
            EXPECT_GE(rack->setParam(QStringLiteral("/Backup/InCh:%1/HAGain:0").arg(i % 32), KVariant(i % 60), kDevice),
                      0);
            u8 dirty = 0;
            EXPECT_GE(rack->checkDirty(QStringLiteral("/Backup/InCh:%1/HPFOn:0").arg(i % 32), &dirty, kDevice), 0);
        }
        done = true;
    });
    for (int i = 0; !done || i < 50; ++i) {
        EXPECT_GE(rack->setParam(QStringLiteral("/Backup/InCh:%1/HPFOn:0").arg(i % 32), KVariant(i % 2), kUser), 0);
        KVariant value;
        EXPECT_GE(rack->getParam(QStringLiteral("/Backup/InCh:%1/HAGain:0").arg(i % 32), value), 0);
        devtest::drainEvents();
    }
    // The thread uses the rack and locals by reference, so it has to end before they go out of
    // scope.
    device.join();
    // The last notifications may still be on their way after the join, so the check waits for
    // them.
    EXPECT_TRUE(devtest::spinUntil([&] { return !observer.addresses.isEmpty(); }));
}

// What Qt warns about while it lives (a connection to a deleted object, an event for one), from
// any thread.
class QtWarnings {
public:
    // The texts are static and outlive each instance, so those of an earlier one are cleared
    // before the handler is installed. The lock is released first because record takes the same
    // mutex.
    QtWarnings()
    {
        {
            std::lock_guard<std::mutex> hold(lock());
            texts().clear();
        }
        m_previous = qInstallMessageHandler(&QtWarnings::record);
    }
    // Puts back the handler found at construction, so overlapping instances have to be destroyed
    // in reverse order.
    ~QtWarnings() { qInstallMessageHandler(m_previous); }
    // A copy would restore the previous handler a second time, while the first instance is still
    // meant to be recording.
    QtWarnings(const QtWarnings&) = delete;
    QtWarnings& operator=(const QtWarnings&) = delete;
    QStringList recorded() const
    {
        // The list is copied under the lock, since another thread may be adding to it.
        std::lock_guard<std::mutex> hold(lock());
        return texts();
    }

private:
    // Qt takes the handler as a plain function pointer with no object attached, so the mutex and
    // the texts have to be reachable from a static function.
    static std::mutex& lock()
    {
        static std::mutex guard;
        return guard;
    }
    static QStringList& texts()
    {
        static QStringList kept;
        return kept;
    }
    // Runs on whichever thread issued the message. Debug and info messages are dropped, the rest
    // is kept, and nothing is passed to the previous handler, so no message is printed meanwhile.
    static void record(QtMsgType type, const QMessageLogContext&, const QString& text)
    {
        std::lock_guard<std::mutex> hold(lock());
        if (type != QtDebugMsg && type != QtInfoMsg)
            texts().append(text);
    }
    QtMessageHandler m_previous = nullptr;
};

// A rack deleted while its change is still on the way to the memory thread goes quietly: the wake
// that follows reaches the racks still there, nothing more reaches the deleted rack's observers,
// and Qt has nothing to warn about.
TEST_F(DevObjectTest, DeletedWithChangesPendingIsQuiet)
{
    RecordingObserver observer;
    ASSERT_GE(rack->registerObserver(kGain3, observer, kUser, &RecordingObserver::onParamChanged), 0);
    // This rack stays alive and gets the same change, which gives the test a sign that the memory
    // thread's wake has happened.
    Hlvd::DevObject other(5, 1);
    RecordingObserver otherObserver;
    ASSERT_GE(other.registerObserver(kGain3, otherObserver, kUser, &RecordingObserver::onParamChanged), 0);
    // Created after the registrations, so only messages from the writes and the deletion onwards
    // count.
    const QtWarnings warnings;

    EXPECT_GE(rack->setParam(kGain3, KVariant(5), kUser), 0);
    EXPECT_GE(other.setParam(kGain3, KVariant(5), kUser), 0);
    // The deleted rack's write is the older of the two and nothing has run the event loop since,
    // so its change is still pending here.
    rack.reset();
    // Once the surviving rack's observer has heard its change, silence from the first observer
    // means something. Checked earlier, its list could be empty merely because nothing had been
    // delivered yet.
    EXPECT_TRUE(devtest::spinUntil([&] { return otherObserver.countOf(kGain3) == 1; }));
    devtest::drainEvents();
    EXPECT_TRUE(observer.addresses.isEmpty()) << observer.addresses.join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(warnings.recorded().isEmpty()) << warnings.recorded().join(QLatin1Char('\n')).toStdString();
}

} // namespace
