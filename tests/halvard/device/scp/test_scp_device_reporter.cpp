// Device information and status into memory, readiness after negotiation, and the reset of the
// device information when a connection ends.
#include "FakeRackMemory.h"
#include "ScpTestText.h"

#include "device/scpfamily/ScpFamilyDeviceReporters.h"

#include <gtest/gtest.h>

using scptest::text;

namespace {

// FakeRackMemory keys its tables by the full address text, so these constants have to match
// character for character what the reporter builds, with the lower-case names and the index 0 at
// both levels.
const char kProductName[] = "/DevInfo/devinfo:0/productname:0";
const char kRunMode[] = "/DevInfo/devstatus:0/runmode:0";
const char kError[] = "/DevInfo/devstatus:0/error:0";

// Each test gets its own empty memory and a Tarn reporter bound to it with context 2. The memory
// is declared first, so it is built before the reporter and outlives it.
class DeviceReporter : public testing::Test {
protected:
    DeviceReporter() { reporter.setup(&memory, 2); }
    FakeRackMemory memory;
    ScpDeviceReporter_Tarn reporter;
};

// The item name is matched without regard to case, but the address written is the fixed lower-case
// one: PRODUCTNAME ends in productname:0. Exactly one write is expected, and it carries the
// context given to setup.
TEST_F(DeviceReporter, ItemNameMatchesInAnyCase)
{
    EXPECT_EQ(reporter.reportDeviceInfo(0, text("Tarn-A"), text("PRODUCTNAME")), 0u);
    ASSERT_EQ(memory.writes.size(), 1u);
    EXPECT_EQ(memory.writes[0].address, kProductName);
    EXPECT_EQ(memory.writes[0].context, 2u);
    EXPECT_EQ(memory.text(kProductName), "Tarn-A");
    EXPECT_EQ(reporter.reportDeviceStatus(0, text("normal"), text("RunMode")), 0u);
    EXPECT_EQ(memory.text(kRunMode), "normal");
}

// Unlike the item names in reports, the name given to getDeviceStatus has to match in case as
// well. The cell is filled beforehand, so the failure for "Runmode" comes from the name and not
// from a missing value.
TEST_F(DeviceReporter, StatusLookUpIsExact)
{
    memory.values[kRunMode] = KVariant("normal", 63);
    KVariant value;
    EXPECT_EQ(reporter.getDeviceStatus("runmode", value), 0);
    EXPECT_EQ(reporter.getDeviceStatus("Runmode", value), KLIB_E_FAIL_S32);
    EXPECT_EQ(reporter.getDeviceStatus(nullptr, value), KLIB_E_FAIL_S32);
}

// Text is limited to 63 characters, so 80 letters arrive as the first 63. Characters that fit
// Latin-1 survive the trip, such as 0xE9, while 0x3042 turns into a space.
TEST_F(DeviceReporter, TextIsCutTo63AndWideCharactersBecomeSpaces)
{
    const std::string longText(80, 'a');
    EXPECT_EQ(reporter.reportDeviceInfo(0, text(longText.c_str()), text("devicename")), 0u);
    EXPECT_EQ(memory.text("/DevInfo/devinfo:0/devicename:0"), QString(63, 'a'));
    // The literal is split after the escape because a hex escape takes in every hex digit that
    // follows, and the "c" of "ck" is one.
    EXPECT_EQ(reporter.reportDeviceInfo(0,
                                        scptest::wideText(L"R\x00e9"
                                                          L"ck \x3042!"),
                                        text("devicename")),
              0u);
    // Two spaces are expected before the exclamation mark: the one already in the text and the one
    // that replaces 0x3042.
    EXPECT_EQ(memory.text("/DevInfo/devinfo:0/devicename:0"), QString::fromLatin1("R\xe9"
                                                                                  "ck  !"));
}

// A report fails both when no row has the item name and when the memory refuses the write. The
// last call shows that runEvent answers 0 even so.
TEST_F(DeviceReporter, UnknownItemsAndFailedWritesFail)
{
    EXPECT_EQ(reporter.reportDeviceInfo(0, text("x"), text("serial")), KLIB_E_FAIL);
    EXPECT_EQ(reporter.changeDeviceMode(0, text("x")), KLIB_E_FAIL);
    memory.failingWrites.insert(kProductName);
    EXPECT_EQ(reporter.reportDeviceInfo(0, text("x"), text("productname")), KLIB_E_FAIL);
    EXPECT_EQ(reporter.runEvent(0, text("a"), text("b")), 0u);
}

// No setup call is made here, so look-ups that would otherwise succeed, such as productname and
// error, have to fail instead of reaching for a memory.
TEST(DeviceReporterUnbound, WithoutMemoryEverythingFails)
{
    ScpDeviceReporter_Strom reporter;
    KVariant value;
    EXPECT_EQ(reporter.reportDeviceInfo(0, text("x"), text("productname")), KLIB_E_FAIL);
    EXPECT_EQ(reporter.getDeviceStatus("error", value), KLIB_E_FAIL_S32);
    EXPECT_EQ(reporter.resetDevInfo(), KLIB_E_FAIL_S32);
    EXPECT_FALSE(reporter.isServerReady());
}

// A memory is bound here, so the failures come from the base class having no rows of its own.
TEST(DeviceReporterBase, AnswersAsAnEmptyTable)
{
    ScpDeviceReporter_Hlvd reporter;
    FakeRackMemory memory;
    reporter.setup(&memory, 2);
    EXPECT_EQ(reporter.getNumAddr(), 0u);
    EXPECT_EQ(reporter.getCommAddrInfo(0), nullptr);
    EXPECT_EQ(reporter.resetDevInfo(), KLIB_E_FAIL_S32);
    EXPECT_FALSE(reporter.isServerReady());
    KVariant value;
    EXPECT_EQ(reporter.getDeviceStatus("error", value), KLIB_E_FAIL_S32);
}

// One pair of texts in memory and the readiness expected from it. Kovar has no column because it
// is checked against stromReady.
struct ReadyCase {
    const char* name;
    const char* error;   // null: not readable
    const char* runMode; // null: not readable
    bool tarnReady;
    bool stromReady;
};

// GoogleTest finds this by argument-dependent look-up, so it has to stay in the namespace of
// ReadyCase. It makes failures show the case name.
void PrintTo(const ReadyCase& c, std::ostream* os)
{
    *os << c.name;
}

class Readiness : public testing::TestWithParam<ReadyCase> {};

TEST_P(Readiness, FollowsTheFamilysRule)
{
    FakeRackMemory memory;
    // A null text leaves the address out of the table, which makes the fake's getParam fail; an
    // empty text would be a readable value instead.
    if (GetParam().error != nullptr)
        memory.values[kError] = KVariant(GetParam().error, 63);
    if (GetParam().runMode != nullptr)
        memory.values[kRunMode] = KVariant(GetParam().runMode, 63);
    ScpDeviceReporter_Tarn tarn;
    ScpDeviceReporter_Strom strom;
    ScpDeviceReporter_Kovar kovar;
    tarn.setup(&memory, 2);
    strom.setup(&memory, 2);
    kovar.setup(&memory, 2);
    EXPECT_EQ(tarn.isServerReady(), GetParam().tarnReady);
    EXPECT_EQ(strom.isServerReady(), GetParam().stromReady);
    EXPECT_EQ(kovar.isServerReady(), GetParam().stromReady);
}

// In these cases each family needs an error text that is "nothing" as a whole, in any case. Tarn
// also needs a run mode that begins with "normal" or is exactly "emergency": "Normal operation"
// passes, "norm" and "emergency mode" do not. Strom and Kovar are ready even when the run mode
// cannot be read.
INSTANTIATE_TEST_SUITE_P(Cases, Readiness,
                         testing::Values(ReadyCase{"NormalAndNothing", "nothing", "normal", true, true},
                                         ReadyCase{"CapitalsAndMoreWords", "NOTHING", "Normal operation", true, true},
                                         ReadyCase{"Emergency", "nothing", "EMERGENCY", true, true},
                                         ReadyCase{"EmergencyWithMore", "nothing", "emergency mode", false, true},
                                         ReadyCase{"Booting", "nothing", "booting", false, true},
                                         ReadyCase{"ShortRunMode", "nothing", "norm", false, true},
                                         ReadyCase{"Error", "fan", "normal", false, false},
                                         ReadyCase{"NothingMore", "nothing at all", "normal", false, false},
                                         ReadyCase{"ErrorUnreadable", nullptr, "normal", false, false},
                                         ReadyCase{"RunModeUnreadable", "nothing", nullptr, false, true}),
                         [](const testing::TestParamInfo<ReadyCase>& testInfo) {
                             return std::string(testInfo.param.name);
                         });

// The three answers of getParamDefault lead to three outcomes: a default is written, kNoValue
// writes an empty text, and another failure leaves the cell as it was. The skipped cell does not
// make the reset fail.
TEST(DeviceInfoReset, DefaultsBackAndEmptyTextWithoutDefault)
{
    FakeRackMemory memory;
    ScpDeviceReporter_Kovar reporter;
    reporter.setup(&memory, 2);
    memory.defaults[kRunMode] = KVariant("booting", 63);
    memory.noDefault.insert(kProductName);
    memory.values[kProductName] = KVariant("Kovar-A", 63);
    memory.values[kError] = KVariant("fan", 63); // no default and no "no default": skipped
    EXPECT_EQ(reporter.resetDevInfo(), 0);
    // The list of writes is what proves the empty product name, since text() also gives an empty
    // string for a cell that is absent.
    EXPECT_EQ(memory.writtenAddresses(), QStringList({kRunMode, kProductName}));
    EXPECT_EQ(memory.text(kRunMode), "booting");
    EXPECT_EQ(memory.text(kProductName), "");
    EXPECT_EQ(memory.text(kError), "fan");
    for (const FakeRackMemory::Write& write : memory.writes)
        EXPECT_EQ(write.context, 2u);
}

} // namespace
