// Meter channels and the meter store: level and over kept apart between read-outs, peak hold,
// feeding more or fewer bytes than channels, observers per channel.
#include "DeviceTestLoop.h"
#include "RecordingObserver.h"

#include "device/notify/MemMeterData.h"
#include "device/notify/MemMeters.h"
#include "KLIB/klib_status.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

const char kMeter[] = "Dev/InputLevel";

// Each inner vector of ticks holds the bytes fed before one read-out; an empty one means a
// read-out with nothing new.
struct MeterCase {
    const char* name;
    bool peakHold;
    std::vector<std::vector<u8>> ticks; // the bytes fed before each read-out
    u8 current;                         // after the last read-out
    u8 peak;
};

void PrintTo(const MeterCase& c, std::ostream* out)
{
    *out << c.name;
}

class MeterChannelTable : public ::testing::TestWithParam<MeterCase> {};

// Feeds the bytes tick by tick, reading out after each. The observer records pairs with the peak
// first and the current value second.
TEST_P(MeterChannelTable, ReadOut)
{
    devtest::ensureApplication();
    const MeterCase& c = GetParam();
    MemMeterData channel;
    channel.setPeakhold(c.peakHold);
    RecordingObserver observer;
    ASSERT_EQ(channel.registerObserver(&observer, &RecordingObserver::onMeter), 0);
    for (const auto& tick : c.ticks) {
        for (u8 value : tick)
            channel.setData(value);
        channel.notify();
    }
    // One delivery is due per read-out, even when no byte arrived since the last one.
    ASSERT_EQ(observer.meters.size(), c.ticks.size());
    EXPECT_EQ(observer.meters.back().second, c.current);
    EXPECT_EQ(observer.meters.back().first, c.peak);
}

// The top bit, 0x80, is the over mark and the low seven bits are the level; each is held
// separately. 0x85 and 0x10 in one tick join the over mark of the first with the higher level of
// the second, giving 0x90. With peak hold, 0x81 and then 0x30 leave a peak of 0x80 plus 0x30,
// which is 0xB0, while the current value is just 0x30.
INSTANTIATE_TEST_SUITE_P(
    Meters, MeterChannelTable,
    ::testing::Values(MeterCase{"OverAndLevelJoinedFromTwoValues", false, {{0x85, 0x10}}, 0x90, 0x00},
                      MeterCase{"NewValueAfterReadOutStartsAfresh", false, {{0x85}, {0x10}}, 0x10, 0x00},
                      MeterCase{"NothingNewRepeatsTheLastValue", false, {{0x40}, {}}, 0x40, 0x00},
                      MeterCase{"PeakHoldKeepsTheHighest", true, {{100}, {20}, {20}}, 20, 100},
                      MeterCase{"PeakHoldKeepsOverApart", true, {{0x81}, {0x30}}, 0x30, 0xB0},
                      MeterCase{"WithoutPeakHoldNoPeak", false, {{100}, {20}}, 20, 0}),
    [](const ::testing::TestParamInfo<MeterCase>& testInfo) { return std::string(testInfo.param.name); });

TEST(MeterChannel, SwitchingPeakHoldClearsThePeakOnlyOnAChange)
{
    MemMeterData channel;
    channel.setPeakhold(true);
    channel.setData(100);
    // Switching on what is already on must keep the peak of 100.
    channel.setPeakhold(true);
    EXPECT_EQ(channel.getPeakData(), 100);
    channel.setPeakhold(false);
    EXPECT_EQ(channel.getPeakData(), 0);
    // With peak hold off, new data must not build up a peak behind the scenes.
    channel.setData(90);
    channel.setPeakhold(false);
    EXPECT_EQ(channel.getPeakData(), 0);
    // No read-out has happened, so 100 and 90 belong to the same period and the higher level
    // stays.
    EXPECT_EQ(channel.getData(), 100);
}

TEST(MeterChannel, ResetsClearWhatTheySay)
{
    MemMeterData channel;
    channel.setPeakhold(true);
    channel.setData(0x85);
    channel.resetCurrent();
    EXPECT_EQ(channel.getData(), 0);
    // Clearing the current value leaves the held peak alone, over mark included.
    EXPECT_EQ(channel.getPeakData(), 0x85);
    channel.resetPeak();
    EXPECT_EQ(channel.getPeakData(), 0);
    channel.setData(0x22);
    // Peak hold is still on, so 0x22 has set both values, and reset has to clear both.
    channel.reset();
    EXPECT_EQ(channel.getData(), 0);
    EXPECT_EQ(channel.getPeakData(), 0);
}

// Every test starts with a store of its own holding one meter of 32 channels. The ASSERT in SetUp
// keeps the test body from running if the meter could not be created.
class MeterStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        devtest::ensureApplication();
        ASSERT_EQ(meters.create(kMeter, 32), 0);
    }

    // Registers one observer per channel, triggers a single read-out and returns the current
    // values in channel order. This read-out counts as a tick for the meter, so data fed before it
    // is used up.
    std::vector<u8> readOut()
    {
        // The vector gets its full size at once, because the registered addresses must not move.
        // The connections end when the observers are destroyed on return.
        std::vector<RecordingObserver> observers(32);
        for (u32 i = 0; i < 32; ++i)
            EXPECT_GE(meters.registerObserver(kMeter, i, &observers[i], &RecordingObserver::onMeter), 0);
        meters.notify();
        std::vector<u8> values;
        // 0xFF marks a channel that delivered nothing, so a missing delivery does not look like a
        // level of 0.
        for (const auto& observer : observers)
            values.push_back(observer.meters.empty() ? 0xFF : observer.meters.back().second);
        return values;
    }

    MemMeters meters;
};

TEST_F(MeterStoreTest, SecondCreateOfANameFails)
{
    // The refused call asks for 8 channels; the count checked next must still be 32.
    EXPECT_EQ(meters.create(kMeter, 8), KLIB_E_FAIL_S32);
    EXPECT_EQ(meters.getNumData(kMeter), 32u);
    EXPECT_EQ(meters.getNumData("Dev/Other"), 0u);
}

TEST_F(MeterStoreTest, FortyBytesFeedThirtyTwoChannels)
{
    std::vector<u8> bytes(40);
    // The bytes run from 1 to 40, all different, so a shifted channel would show. Bytes 33 to 40
    // have no channel and are ignored without making the call fail.
    for (u32 i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<u8>(i + 1);
    ASSERT_EQ(meters.setData(kMeter, bytes.data(), 40), 0);
    const std::vector<u8> values = readOut();
    for (u32 i = 0; i < 32; ++i)
        EXPECT_EQ(values[i], i + 1) << "channel " << i;
}

TEST_F(MeterStoreTest, TenBytesFeedTheFirstTenChannels)
{
    std::vector<u8> all(32, 7);
    EXPECT_GE(meters.setData(kMeter, all.data(), 32), 0);
    // This read-out uses up the 7s. Channels 10 to 31 then get nothing new and must repeat 7 in
    // the next one, not fall to 0.
    readOut();
    std::vector<u8> ten(10, 50);
    ASSERT_EQ(meters.setData(kMeter, ten.data(), 10), 0);
    const std::vector<u8> values = readOut();
    for (u32 i = 0; i < 32; ++i)
        EXPECT_EQ(values[i], i < 10 ? 50 : 7) << "channel " << i;
}

TEST_F(MeterStoreTest, UnknownNamesAndMissingBytesFail)
{
    u8 byte = 1;
    RecordingObserver observer;
    EXPECT_EQ(meters.setData("Dev/Other", &byte, 1), KLIB_E_FAIL_S32);
    // The meter name is valid here, so the missing buffer alone causes the failure.
    EXPECT_EQ(meters.setData(kMeter, nullptr, 1), KLIB_E_FAIL_S32);
    EXPECT_EQ(meters.registerObserver("Dev/Other", 0, &observer, &RecordingObserver::onMeter), KLIB_E_FAIL_S32);
    EXPECT_EQ(meters.registerObserver("Dev/Other", 0, &observer, SLOT(onMeter(uint8_t, uint8_t))), KLIB_E_FAIL_S32);
}

TEST_F(MeterStoreTest, ChannelBeyondTheCountFails)
{
    RecordingObserver observer;
    // The slot as a pointer to member and as SLOT() text.
    const auto check = [&](auto slot) {
        // Channels count from 0, so with 32 of them 31 is the last valid index and 32 the first
        // invalid one.
        EXPECT_EQ(meters.registerObserver(kMeter, 32, &observer, slot), KLIB_E_FAIL_S32);
        EXPECT_EQ(meters.registerObserver(kMeter, 31, &observer, slot), 0);
        EXPECT_EQ(meters.unregisterObserver(kMeter, 32, &observer, slot), KLIB_E_FAIL_S32);
    };
    check(&RecordingObserver::onMeter);
    check(SLOT(onMeter(uint8_t, uint8_t)));
}

TEST_F(MeterStoreTest, RegisterUnregisterRegisterGivesOneDeliveryPerTick)
{
    // The slot as a pointer to member and as SLOT() text.
    const auto check = [&](auto slot) {
        // The observer lives inside the lambda, so the second slot form starts with an empty
        // record and without the first form's connection.
        RecordingObserver observer;
        ASSERT_EQ(meters.registerObserver(kMeter, 3, &observer, slot), 0);
        ASSERT_EQ(meters.unregisterObserver(kMeter, 3, &observer, slot), 0);
        meters.notify();
        EXPECT_TRUE(observer.meters.empty());
        ASSERT_EQ(meters.registerObserver(kMeter, 3, &observer, slot), 0);
        meters.notify();
        meters.notify();
        // Two read-outs must give two deliveries; a doubled connection would give four.
        EXPECT_EQ(observer.meters.size(), 2u);
    };
    check(&RecordingObserver::onMeter);
    check(SLOT(onMeter(uint8_t, uint8_t)));
}

TEST_F(MeterStoreTest, PeakHoldAndResetReachEveryChannel)
{
    // Channel 5 stands in for the rest, since the calls under test address the whole store and
    // name no channel.
    RecordingObserver observer;
    EXPECT_GE(meters.registerObserver(kMeter, 5, &observer, &RecordingObserver::onMeter), 0);
    meters.setPeakhold(true);
    std::vector<u8> bytes(32, 90);
    EXPECT_GE(meters.setData(kMeter, bytes.data(), 32), 0);
    meters.notify();
    // 90 is below 0x80, so no over mark is involved, and the first value fed becomes both current
    // value and peak.
    EXPECT_EQ(observer.meters.back(), std::make_pair(uint8_t(90), uint8_t(90)));
    meters.reset();
    meters.notify();
    // The read-out after reset still delivers, and the zero in first place shows that the held
    // peak was cleared too.
    EXPECT_EQ(observer.meters.back(), std::make_pair(uint8_t(0), uint8_t(0)));
}

} // namespace
