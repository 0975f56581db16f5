// One rack slot: the fixed answers of an empty slot, one model at a time, a fresh memory after
// every unmount, and a memory that cannot be made.
#include "DeviceTestLoop.h"
#include "FailingAllocation.h"
#include "MemThreadOnce.h"
#include "RecordingObserver.h"

#include "app/RackObject.h"
#include "device/rack/DevObject.h"

#include "MMSFunc/mmsfunc_MBDFMMSFieldBlock.h"
#include "KLIB/klib_status.h"

#include <QObject>
#include <functional>
#include <gtest/gtest.h>
#include <ostream>

namespace {

using Hlvd::RackObject;

constexpr u32 kUser = 1;
constexpr u32 kDevice = 2;
const QString kGain = QStringLiteral("/Backup/InCh:3/HAGain:0");
const QString kSlotState = QStringLiteral("/DevState/devstate:0/SlotState:0");
// Hand-written parsed form of kGain: the indices 3 and 0 follow the order of InCh:3 and HAGain:0
// in the text. Both must name the same parameter, since the Parsed rows expect the answers of
// their text twins.
const MemAddrInfo kGainRecord{"Backup", "InCh/HAGain", {3, 0}};

int readInt(const IHDev& rack, const QString& address)
{
    // A negative status becomes -1000, a marker that must stay apart from the values the tests
    // write or expect (-6 to 40). Any status of 0 or more counts as a successful read.
    KVariant value;
    if (rack.getParam(address, value) < 0)
        return -1000;
    return value.toInt32();
}

// What one forwarded operation answers; pointers count as 0 (null) or 1.
struct Forwarded {
    const char* name;
    std::function<long long(IHDev&)> call;
    long long whenEmpty;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Forwarded. Without it a failing case would be printed as the raw bytes of the struct.
void PrintTo(const Forwarded& item, std::ostream* out)
{
    *out << item.name;
}

// Shared by all the registration rows. deleteLater serves as their slot because every QObject has
// it, and no row both registers and writes a parameter.
QObject g_observer;

// One row per forwarded call, run by both EmptySlot tests. A status call on an empty slot answers
// KLIB_E_FAIL_S32, while a count or pointer answers 0. For resolveAddress the 0 means success
// instead. A new row needs a unique name of letters, digits or underscores, because the name
// becomes part of the test name.
const Forwarded kForwarded[] = {
    {"setParam", [](IHDev& r) { return r.setParam(kGain, KVariant(3), kUser); }, KLIB_E_FAIL_S32},
    {"setParamDirect", [](IHDev& r) { return r.setParamDirect(kGain, KVariant(3), kUser); }, KLIB_E_FAIL_S32},
    {"getParam",
     [](IHDev& r) {
         KVariant v;
         return r.getParam(kGain, v);
     },
     KLIB_E_FAIL_S32},
    {"getParamMin",
     [](IHDev& r) {
         KVariant v;
         return r.getParamMin(kGain, v);
     },
     KLIB_E_FAIL_S32},
    {"getParamMax",
     [](IHDev& r) {
         KVariant v;
         return r.getParamMax(kGain, v);
     },
     KLIB_E_FAIL_S32},
    {"getParamDefault",
     [](IHDev& r) {
         KVariant v;
         return r.getParamDefault(kGain, v, true);
     },
     KLIB_E_FAIL_S32},
    {"importData",
     [](IHDev& r) {
         MMSFUNC::MBDFMMSFieldBlock block;
         return r.importData(block);
     },
     KLIB_E_FAIL_S32},
    {"exportData",
     [](IHDev& r) {
         MMSFUNC::MBDFMMSFieldBlock block;
         return r.exportData(0, QStringLiteral("Tarn"), block);
     },
     KLIB_E_FAIL_S32},
    {"getNumExportDataBlock", [](IHDev& r) { return static_cast<long long>(r.getNumExportDataBlock()); }, 0},
    {"registerObserver", [](IHDev& r) { return r.registerObserver(kGain, g_observer, kUser, SLOT(deleteLater())); },
     KLIB_E_FAIL_S32},
    {"unregisterObserver", [](IHDev& r) { return r.unregisterObserver(kGain, g_observer, kUser, SLOT(deleteLater())); },
     KLIB_E_FAIL_S32},
    {"registerMeterObserver",
     [](IHDev& r) {
         // The slot is given as a SLOT string here; the Typed rows pass a member function pointer
         // and so reach a different overload.
         return r.registerMeterObserver(QStringLiteral("Dev/InputLevel"), 0, g_observer, SLOT(deleteLater()));
     },
     KLIB_E_FAIL_S32},
    {"unregisterMeterObserver",
     [](IHDev& r) {
         return r.unregisterMeterObserver(QStringLiteral("Dev/InputLevel"), 0, g_observer, SLOT(deleteLater()));
     },
     KLIB_E_FAIL_S32},
    {"registerObserverTyped",
     [](IHDev& r) { return r.registerObserver(kGain, g_observer, kUser, &QObject::deleteLater); }, KLIB_E_FAIL_S32},
    {"unregisterObserverTyped",
     [](IHDev& r) { return r.unregisterObserver(kGain, g_observer, kUser, &QObject::deleteLater); }, KLIB_E_FAIL_S32},
    {"registerMeterObserverTyped",
     [](IHDev& r) {
         return r.registerMeterObserver(QStringLiteral("Dev/InputLevel"), 0, g_observer, &QObject::deleteLater);
     },
     KLIB_E_FAIL_S32},
    {"unregisterMeterObserverTyped",
     [](IHDev& r) {
         return r.unregisterMeterObserver(QStringLiteral("Dev/InputLevel"), 0, g_observer, &QObject::deleteLater);
     },
     KLIB_E_FAIL_S32},
    {"getDevInfo",
     [](IHDev& r) {
         HDevInfo info;
         return r.getDevInfo(info);
     },
     KLIB_E_FAIL_S32},
    {"setDevInfo", [](IHDev& r) { return r.setDevInfo(QStringLiteral("10.77.0.2"), 49280); }, KLIB_E_FAIL_S32},
    {"getMeters", [](IHDev& r) { return r.getMeters() != nullptr ? 1LL : 0LL; }, 0},
    {"checkDirty",
     [](IHDev& r) {
         // Only the returned status is compared, so what the call leaves in dirty is not checked.
         u8 dirty = 0;
         return r.checkDirty(kGain, &dirty, kUser);
     },
     KLIB_E_FAIL_S32},
    {"getAddrInfo", [](IHDev& r) { return r.getAddrInfo(kGain) != nullptr ? 1LL : 0LL; }, 0},
    // Resolving is parsing only: it needs no memory.
    {"resolveAddress",
     [](IHDev& r) {
         MemAddrInfo info;
         return r.resolveAddress(kGain, info);
     },
     0},
    {"setParamParsed", [](IHDev& r) { return r.setParam(kGainRecord, KVariant(3), kUser); }, KLIB_E_FAIL_S32},
    {"setParamDirectParsed", [](IHDev& r) { return r.setParamDirect(kGainRecord, KVariant(3), kUser); },
     KLIB_E_FAIL_S32},
    {"getParamParsed",
     [](IHDev& r) {
         KVariant v;
         return r.getParam(kGainRecord, v);
     },
     KLIB_E_FAIL_S32},
    {"getParamMinParsed",
     [](IHDev& r) {
         KVariant v;
         return r.getParamMin(kGainRecord, v);
     },
     KLIB_E_FAIL_S32},
    {"getParamMaxParsed",
     [](IHDev& r) {
         KVariant v;
         return r.getParamMax(kGainRecord, v);
     },
     KLIB_E_FAIL_S32},
    {"getParamDefaultParsed",
     [](IHDev& r) {
         KVariant v;
         // The flag is false here and true in the text row, so an empty slot is asked with both
         // values, each through its own overload.
         return r.getParamDefault(kGainRecord, v, false);
     },
     KLIB_E_FAIL_S32},
    {"registerObserverParsed",
     [](IHDev& r) { return r.registerObserver(kGainRecord, g_observer, kUser, &QObject::deleteLater); },
     KLIB_E_FAIL_S32},
    {"unregisterObserverParsed",
     [](IHDev& r) { return r.unregisterObserver(kGainRecord, g_observer, kUser, &QObject::deleteLater); },
     KLIB_E_FAIL_S32},
};

// SetUp asks for the memory thread before a test body builds its slot, so it comes ahead of every
// mount.
class EmptySlot : public testing::TestWithParam<Forwarded> {
protected:
    void SetUp() override { devtest::ensureMemThread(); }
};

TEST_P(EmptySlot, AnswersItsFixedValue)
{
    RackObject slot(3);
    EXPECT_EQ(GetParam().call(slot), GetParam().whenEmpty);
    // The model type is read after the call to show that the operation did not mount anything by
    // itself.
    EXPECT_EQ(slot.getModelType(), 0);
}

// Runs the same operation empty, mounted and empty again. The row getNumExportDataBlock, for
// example, gives 1 while model 1 is mounted and has to give 0 once it is gone. A registration made
// in between must not change the final answer either.
TEST_P(EmptySlot, AnswersItsFixedValueAgainAfterAnUnmount)
{
    RackObject slot(3);
    ASSERT_EQ(slot.mount(1), 0);
    // A mounted memory answers for itself: the table's values are those of an empty slot only.
    (void)GetParam().call(slot);
    // Model type 0 is the unmount request; there is no separate call for it.
    ASSERT_EQ(slot.mount(0), 0);
    EXPECT_EQ(GetParam().call(slot), GetParam().whenEmpty);
}

INSTANTIATE_TEST_SUITE_P(Operations, EmptySlot, testing::ValuesIn(kForwarded),
                         [](const testing::TestParamInfo<Forwarded>& testInfo) {
                             // Gives names such as
                             // Operations/EmptySlot.AnswersItsFixedValue/setParam, so one
                             // operation can be filtered by name instead of by its index in the
                             // table.
                             return std::string(testInfo.param.name);
                         });

// GoogleTest builds a new fixture, and so a new empty slot, for each test. The slot is constructed
// before SetUp runs, but mounts happen only in the bodies, after the memory thread was asked for.
// TearDown drains events while the slot still exists, as members are destroyed after it.
class RackSlot : public testing::Test {
protected:
    void SetUp() override { devtest::ensureMemThread(); }
    void TearDown() override { devtest::drainEvents(); }

    RackObject slot{4};
};

TEST_F(RackSlot, MountedModelAnswersThroughTheSlot)
{
    ASSERT_EQ(slot.mount(1), 0);
    EXPECT_EQ(slot.getModelType(), 1);
    EXPECT_GE(slot.setParam(kGain, KVariant(20), kUser), 0);
    EXPECT_EQ(readInt(slot, kGain), 20);
    EXPECT_EQ(slot.getNumExportDataBlock(), 1u);
    EXPECT_NE(slot.getMeters(), nullptr);
    EXPECT_NE(slot.getAddrInfo(kGain), nullptr);
    EXPECT_EQ(slot.setDevInfo(QStringLiteral("10.77.0.2"), 49280), 0);
    HDevInfo info;
    EXPECT_EQ(slot.getDevInfo(info), 0);
    EXPECT_EQ(info.ipAddress, "10.77.0.2");
    // Nothing in the test sets this name: it has to come with model type 1, unlike the address,
    // which setDevInfo stored just before.
    EXPECT_EQ(info.productname, "Tarn-A");
}

// A mounted slot refuses every further model, even the one it already holds, so mount(3) twice is
// an error and not a no-op. The refusals must leave the mounted memory alone, which the value 30
// shows. After mount(0) the same mount(5) succeeds.
TEST_F(RackSlot, SecondModelIsRefusedWithoutAnUnmount)
{
    ASSERT_EQ(slot.mount(3), 0);
    ASSERT_GE(slot.setParam(kGain, KVariant(30), kUser), 0);
    EXPECT_EQ(slot.mount(5), KLIB_E_FAIL_S32);
    EXPECT_EQ(slot.mount(3), KLIB_E_FAIL_S32);
    EXPECT_EQ(slot.getModelType(), 3);
    EXPECT_EQ(readInt(slot, kGain), 30);
    ASSERT_EQ(slot.mount(0), 0);
    EXPECT_EQ(slot.mount(5), 0);
    EXPECT_EQ(slot.getModelType(), 5);
}

TEST_F(RackSlot, UnmountOfAnEmptySlotSucceeds)
{
    EXPECT_EQ(slot.mount(0), 0);
    EXPECT_EQ(slot.mount(0), 0);
    EXPECT_EQ(slot.getModelType(), 0);
}

// The written 40 must differ from the default -6, or a memory kept across the unmount would pass
// unnoticed.
TEST_F(RackSlot, MountingAgainGivesDefaultValues)
{
    ASSERT_EQ(slot.mount(1), 0);
    ASSERT_GE(slot.setParam(kGain, KVariant(40), kUser), 0);
    ASSERT_EQ(slot.mount(0), 0);
    ASSERT_EQ(slot.mount(1), 0);
    EXPECT_EQ(readInt(slot, kGain), -6);
}

TEST_F(RackSlot, ObserverDoesNotSurviveAnUnmount)
{
    RecordingObserver observer;
    ASSERT_EQ(slot.mount(1), 0);
    ASSERT_EQ(slot.registerObserver(kGain, observer, kUser, &RecordingObserver::onParamChanged), 0);
    ASSERT_GE(slot.setParam(kGain, KVariant(10), kDevice), 0);
    // Waiting for the first delivery before the unmount keeps a late one from being counted
    // against the second memory.
    ASSERT_TRUE(devtest::spinUntil([&] { return observer.countOf(kGain) == 1; }));

    ASSERT_EQ(slot.mount(0), 0);
    ASSERT_EQ(slot.mount(1), 0);
    ASSERT_GE(slot.setParam(kGain, KVariant(11), kDevice), 0);
    // An absent notification cannot be waited for, so the loop runs for a fixed time and the count
    // must still be 1.
    devtest::spinFor(300);
    EXPECT_EQ(observer.countOf(kGain), 1);

    // Registering again proves that the new memory does notify: writing 12 takes the count from 1
    // to 2. The earlier silence therefore came from the lost registration.
    ASSERT_EQ(slot.registerObserver(kGain, observer, kUser, &RecordingObserver::onParamChanged), 0);
    ASSERT_GE(slot.setParam(kGain, KVariant(12), kDevice), 0);
    EXPECT_TRUE(devtest::spinUntil([&] { return observer.countOf(kGain) == 2; }));
}

// A record resolved once (as a bound control keeps it) reaches whatever memory the slot holds
// when it is used, and is observed under the text the memory reports.
TEST_F(RackSlot, AParsedAddressServesEveryMemoryTheSlotMounts)
{
    MemAddrInfo gain;
    ASSERT_EQ(slot.resolveAddress(kGain, gain), 0);
    EXPECT_EQ(gain.indices, (std::vector<u32>{3, 0}));
    KVariant value;
    // The record was resolved while the slot was empty. Reading through it fails for want of a
    // memory, yet the same record works after the mounts below.
    EXPECT_EQ(slot.getParam(gain, value), KLIB_E_FAIL_S32);

    ASSERT_EQ(slot.mount(1), 0);
    ASSERT_GE(slot.setParam(gain, KVariant(20), kUser), 0);
    EXPECT_EQ(readInt(slot, kGain), 20);

    ASSERT_EQ(slot.mount(0), 0);
    ASSERT_EQ(slot.mount(1), 0);
    ASSERT_GE(slot.getParam(gain, value), 0);
    EXPECT_EQ(value.toInt32(), -6);
    RecordingObserver observer;
    ASSERT_EQ(slot.registerObserver(gain, observer, kUser, &RecordingObserver::onParamChanged), 0);
    // Written by text but observed by record: both forms must lead to the same parameter, and the
    // count is kept under the text kGain.
    ASSERT_GE(slot.setParam(kGain, KVariant(11), kDevice), 0);
    EXPECT_TRUE(devtest::spinUntil([&] { return observer.countOf(kGain) == 1; }));
    ASSERT_EQ(slot.unregisterObserver(gain, observer, kUser, &RecordingObserver::onParamChanged), 0);
    RecordingObserver after; // delivered the same change, so the first one's silence is seen
    ASSERT_EQ(slot.registerObserver(kGain, after, kUser, &RecordingObserver::onParamChanged), 0);
    // Now the forms are swapped, with the write by record and the observer by text.
    ASSERT_GE(slot.setParam(gain, KVariant(12), kUser), 0);
    ASSERT_TRUE(devtest::spinUntil([&] { return after.countOf(kGain) == 1; }));
    EXPECT_EQ(observer.countOf(kGain), 1);
    EXPECT_EQ(readInt(slot, kGain), 12);
}

// A memory that cannot be allocated leaves the slot empty, and mount says so.
TEST_F(RackSlot, MountFailsWhenTheMemoryCannotBeMade)
{
    // The failing allocation is picked by its size, so this works only while mount creates the
    // DevObject with a nothrow new of exactly that size.
    testsupport::failNextNothrowAllocationOf(sizeof(Hlvd::DevObject));
    EXPECT_EQ(slot.mount(2), KLIB_E_FAIL_S32);
    EXPECT_EQ(slot.getModelType(), 0);
    EXPECT_EQ(slot.getNumExportDataBlock(), 0u);
    EXPECT_EQ(readInt(slot, kSlotState), -1000);
    // The injected failure is used up by the first attempt, so the same mount now succeeds and
    // shows that the failed one left nothing behind that blocks it.
    EXPECT_EQ(slot.mount(2), 0);
    EXPECT_EQ(slot.getModelType(), 2);
}

} // namespace
