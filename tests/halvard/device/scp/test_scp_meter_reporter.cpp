// Meter values of the rack into its meter store; only the Tarn family has a meter address.
#include "RecordingObserver.h"
#include "ScpTestText.h"

#include "device/notify/MemMeters.h"
#include "device/scpfamily/ScpFamilyMeterReporters.h"

#include <gtest/gtest.h>

using scptest::text;

namespace {

// The full address is "IO:Current/" followed by the path of the row. The look-up ignores case,
// while getAddress gives back the spelling of the table. The index starts at 7 so that the 0 has
// to come from the look-up.
TEST(TarnMeterReporter, OneAddressFoundInAnyCase)
{
    ScpMeterReporter_Tarn reporter;
    u32 index = 7;
    EXPECT_EQ(reporter.getAddressNum(), 1u);
    EXPECT_EQ(reporter.getIndexFromAddress(index, text("io:current/dev/inputlevel")), 0u);
    EXPECT_EQ(index, 0u);
    EXPECT_EQ(reporter.getIndexFromAddress(index, text("IO:Current/Dev/OutputLevel")), SCP::ScpError::UnknownAddress);
    SCP::KString address = text("");
    EXPECT_EQ(reporter.getAddress(address, 0), 0u);
    EXPECT_EQ(scptest::ascii(address), "IO:Current/Dev/InputLevel");
    EXPECT_EQ(reporter.getAddress(address, 1), SCP::ScpError::UnknownAddress);
    ASSERT_NE(reporter.getAddrInfoFromIndex(0), nullptr);
    EXPECT_STREQ(reporter.getAddrInfoFromIndex(0)->path, "Dev/InputLevel");
}

// Byte n of a report belongs to channel n, so the observer on channel 1 gets 0x85, as an unsigned
// value. Observers hear of new values when notify is called, hence the call after the report and
// again after the reset.
TEST(TarnMeterReporter, FeedsTheMeterStore)
{
    MemMeters meters;
    ASSERT_EQ(meters.create("Dev/InputLevel", 32), 0);
    RecordingObserver observer;
    ASSERT_EQ(meters.registerObserver("Dev/InputLevel", 1, &observer, &RecordingObserver::onMeter), 0);
    ScpMeterReporter_Tarn reporter;
    const u8 bytes[] = {0x10, 0x85, 0x20};
    EXPECT_EQ(reporter.reportMeters(0, bytes, 3, 0), KLIB_E_FAIL); // no store yet
    EXPECT_GE(reporter.setup(&meters), 0);
    EXPECT_EQ(reporter.reportMeters(0, bytes, 3, 0), 0u);
    // The last argument is the address index; with a single address, 1 is the first one outside
    // the table.
    EXPECT_EQ(reporter.reportMeters(0, bytes, 3, 1), SCP::ScpError::UnknownAddress);
    meters.notify();
    ASSERT_EQ(observer.meters.size(), 1u);
    EXPECT_EQ(observer.meters[0].second, 0x85);
    EXPECT_EQ(reporter.resetMeters(), 0);
    meters.notify();
    EXPECT_EQ(observer.meters.back().second, 0);
    // Setting up with null succeeds and unbinds the store, after which a reset fails as it would
    // before the first setup.
    EXPECT_GE(reporter.setup(nullptr), 0);
    EXPECT_EQ(reporter.resetMeters(), KLIB_E_FAIL_S32);
}

// No store is bound here either, yet reportMeters answers UnknownAddress and not KLIB_E_FAIL: with
// no addresses, index 0 is already outside the table. The calls go through the base pointer to
// reach each family's own table.
TEST(StromAndKovarMeterReporters, HaveNoMeterAddress)
{
    ScpMeterReporter_Strom strom;
    ScpMeterReporter_Kovar kovar;
    SCP::KString address = text("");
    u32 index = 0;
    const u8 bytes[] = {1};
    for (ScpMeterReporter_Hlvd* reporter :
         {static_cast<ScpMeterReporter_Hlvd*>(&strom), static_cast<ScpMeterReporter_Hlvd*>(&kovar)}) {
        EXPECT_EQ(reporter->getAddressNum(), 0u);
        EXPECT_EQ(reporter->getAddress(address, 0), SCP::ScpError::UnknownAddress);
        EXPECT_EQ(reporter->getIndexFromAddress(index, text("IO:Current/Dev/InputLevel")),
                  SCP::ScpError::UnknownAddress);
        EXPECT_EQ(reporter->reportMeters(0, bytes, 1, 0), SCP::ScpError::UnknownAddress);
    }
}

} // namespace
