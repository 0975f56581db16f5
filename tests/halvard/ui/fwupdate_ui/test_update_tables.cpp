// The update-time control tables: the negotiation every rack connection runs, the device values
// handed to the link's store, readiness, and the two update parameters turned into signals.
#include "ScpTestText.h"

#include "ui/fwupdate_ui/ScpDeviceReporter_fwUpdate.h"
#include "ui/fwupdate_ui/ScpParameter_fwUpdate.h"
#include "ui/fwupdate_ui/ScpUpdateSequences.h"
#include "RowNames.h"

#include <QSignalSpy>
#include <gtest/gtest.h>
#include <map>
#include <string>

using scptest::text;
using scptest::wideText;

namespace {

// Unsigned, as most table calls return u32. getDeviceStatus returns s32, hence the casts where its
// failures are compared.
const u32 kFail = KLIB_E_FAIL;
const u32 kNoSuchAddress = SCP::ScpError::UnknownAddress;

// Takes the row's place as the store behind the reporter. It keeps values under the exact key it
// is given, so the tests can see which spelling the reporter passes on.
class InfoStore : public IScpDeviceInfo {
public:
    s32 setDeviceInfo(const QString& key, const QString& value) override
    {
        values[key] = value;
        // Counts overwrites too, so a count of 0 proves that the store was not called.
        ++writes;
        return 0;
    }
    // Returns the preset result whether or not the key exists, and leaves value alone when it does
    // not. A missing key therefore looks like a success with an unchanged value.
    s32 getDeviceInfo(const QString& key, QString& value) override
    {
        const auto found = values.find(key);
        if (found != values.end())
            value = found->second;
        return result;
    }
    std::map<QString, QString> values;
    int writes = 0;
    s32 result = 0;
};

struct NegotiationItem {
    u32 type;
    std::string text;
    std::string value;
};

TEST(UpdateNegotiation, ThirteenItemsInOrder)
{
    const NegotiationItem expected[] = {
        {0, "runmode", ""},        {0, "error", ""},       {7, "protocolver", ""},  {7, "paramsetver", ""},
        {7, "version", ""},        {7, "productname", ""}, {7, "manufacturer", ""}, {7, "category", ""},
        {7, "deviceid", ""},       {7, "devicename", ""},  {7, "inputport", ""},    {7, "outputport", ""},
        {2, "keepalive", "10000"},
    };
    ScpNegoSeq_fwUpdate sequence;
    ASSERT_EQ(sequence.getCommandNum(), 13u);
    for (u32 i = 0; i < 13; ++i) {
        SCP::ScpSequenceItem item;
        ASSERT_EQ(sequence.getCommand(item, i), 0u) << i;
        EXPECT_EQ(item.type, expected[i].type) << i;
        EXPECT_EQ(item.firstText, expected[i].text) << i;
        // A std::string must not be built from a null pointer, so an item without a second text is
        // compared as an empty one.
        EXPECT_EQ(std::string(item.secondText != nullptr ? item.secondText : ""), expected[i].value) << i;
    }
}

TEST(UpdateNegotiation, ItemPastTheEndLeavesTheItem)
{
    ScpNegoSeq_fwUpdate sequence;
    SCP::ScpSequenceItem item;
    // Filled with a recognisable type first, so a write by the failing call would show. Index 13
    // is the first one past the thirteen items.
    item.setNumbers(9, 1, 2, 3);
    EXPECT_EQ(sequence.getCommand(item, 13), kFail);
    EXPECT_EQ(item.type, 9u);
    EXPECT_EQ(item.firstText, nullptr);
}

TEST(UpdateAssociation, HasNoItems)
{
    ScpAssoSeq_fwUpdate sequence;
    SCP::ScpSequenceItem item;
    EXPECT_EQ(sequence.getCommandNum(), 0u);
    EXPECT_EQ(sequence.getCommand(item, 0), kFail);
}

class UpdateReporter : public testing::Test {
protected:
    // The reporter is given only a pointer. The store is declared first and so outlives the
    // reporter.
    UpdateReporter() { reporter.setIDevInfo(&store); }
    InfoStore store;
    ScpDeviceReporter_fwUpdate reporter;
};

TEST_F(UpdateReporter, KeyInCapitalsIsStoredUnderTheRowKey)
{
    // The value comes before the key. The call returns kFail even though the value is stored, so
    // the result says nothing about storing.
    EXPECT_EQ(reporter.reportDeviceInfo(0, text("Stage Left"), text("DeviceName")), kFail);
    // Uses count because operator[] would insert the key it is looking for.
    EXPECT_EQ(store.values.count("DeviceName"), 0u);
    EXPECT_EQ(store.values["devicename"], "Stage Left");
    EXPECT_EQ(reporter.reportDeviceInfo(0, text("Stage Right"), text("devicename")), kFail);
    EXPECT_EQ(store.values["devicename"], "Stage Right");
}

TEST_F(UpdateReporter, LongNameIsCutTo63AndWideCharactersBecomeBlanks)
{
    // Of 70 characters 63 remain. U+3042 does not fit in one byte and becomes a blank, while
    // U+00E9 does and is kept; each replacement is one for one, so later characters keep their
    // positions.
    std::wstring name(70, L'n');
    name[10] = L'\x3042';
    name[11] = L'\x00e9';
    EXPECT_EQ(reporter.reportDeviceStatus(0, wideText(name.c_str()), text("devicename")), kFail);
    QString expected(63, 'n');
    expected[10] = ' ';
    expected[11] = QChar(0xe9);
    EXPECT_EQ(store.values["devicename"], expected);
}

TEST_F(UpdateReporter, UnknownKeysAreNotStored)
{
    EXPECT_EQ(reporter.reportDeviceInfo(0, text("x"), text("serial")), kFail);
    EXPECT_EQ(reporter.changeDeviceMode(0, text("normal")), kFail);
    EXPECT_EQ(reporter.runEvent(0, text("identify"), text("")), 0u);
    EXPECT_EQ(store.writes, 0);
}

TEST_F(UpdateReporter, StatusLookUpIsExactAndPassesTheStoreResult)
{
    // Written straight into the store, so the look-up is tested without the key folding done when
    // reporting.
    store.values["runmode"] = "update";
    KVariant value;
    EXPECT_EQ(reporter.getDeviceStatus("runmode", value), 0);
    EXPECT_STREQ(value.toString(), "update");
    // Unlike reporting, the look-up does not fold case, so callers must use the row's own
    // spelling.
    EXPECT_EQ(reporter.getDeviceStatus("RunMode", value), static_cast<s32>(kFail));
    EXPECT_EQ(reporter.getDeviceStatus(nullptr, value), static_cast<s32>(kFail));
    // The key is found this time, yet the store's own code comes back unchanged instead of kFail.
    store.result = -5;
    EXPECT_EQ(reporter.getDeviceStatus("runmode", value), -5);
}

TEST(UpdateReporterWithoutStore, ReportsGoNowhereAndLookUpsFail)
{
    // No setIDevInfo call here: each path has to cope with an absent store.
    ScpDeviceReporter_fwUpdate reporter;
    EXPECT_EQ(reporter.reportDeviceInfo(0, text("a"), text("devicename")), kFail);
    KVariant value;
    EXPECT_EQ(reporter.getDeviceStatus("devicename", value), static_cast<s32>(kFail));
    EXPECT_FALSE(reporter.isServerReady());
}

struct Readiness {
    const char* error; // nullptr: never reported
    bool ready;
};

// GoogleTest finds this by argument type and uses it to print the parameter, so it has to stay in
// the same namespace as Readiness.
void PrintTo(const Readiness& row, std::ostream* out)
{
    *out << testsupport::rowText(row.error);
}

class UpdateReadiness : public testing::TestWithParam<Readiness> {};

TEST_P(UpdateReadiness, OnlyNothingInAnyCase)
{
    InfoStore store;
    ScpDeviceReporter_fwUpdate reporter;
    reporter.setIDevInfo(&store);
    // Without a report the store answers 0 and leaves the value untouched, and that must still
    // count as not ready.
    if (GetParam().error != nullptr) {
        EXPECT_EQ(reporter.reportDeviceStatus(0, text(GetParam().error), text("error")), kFail);
    }
    EXPECT_EQ(reporter.isServerReady(), GetParam().ready);
}

// The whole text has to match apart from case: a trailing blank or an empty text means not ready.
INSTANTIATE_TEST_SUITE_P(Errors, UpdateReadiness,
                         testing::Values(Readiness{"nothing", true}, Readiness{"NOTHING", true},
                                         Readiness{"Nothing", true}, Readiness{"nothing ", false},
                                         Readiness{"fault", false}, Readiness{"", false}, Readiness{nullptr, false}));

// The keys are those of the negotiation but the order is not: keepalive is row 2 here and the last
// item there, so an index from one table must not be used in the other.
TEST(UpdateReporterRows, ThirteenRowsKeyedLikeTheNegotiation)
{
    ScpDeviceReporter_fwUpdate reporter;
    ASSERT_EQ(reporter.getNumAddr(), 13u);
    EXPECT_STREQ(reporter.getCommAddrInfo(0)->item, "runmode");
    EXPECT_STREQ(reporter.getCommAddrInfo(2)->item, "keepalive");
    EXPECT_STREQ(reporter.getCommAddrInfo(12)->item, "outputport");
    EXPECT_EQ(reporter.getCommAddrInfo(13), nullptr);
}

TEST(UpdateParameters, AddressesInAnyCase)
{
    ScpParameter_fwUpdate table;
    // Starts at a value that is no valid index, so the 0 below must have been written by the
    // look-up.
    u32 index = 7;
    EXPECT_EQ(table.getIndexFromAddress(index, text("io:current/dev/halvardfwupdatemode")), 0u);
    EXPECT_EQ(index, 0u);
    EXPECT_EQ(table.getIndexFromAddress(index, text("IO:Current/Dev/HalvardFWUpdateProgress")), 0u);
    EXPECT_EQ(index, 1u);
    EXPECT_EQ(table.getIndexFromAddress(index, text("IO:Current/Dev/MuteOn")), kNoSuchAddress);
    SCP::KString address = text("");
    EXPECT_EQ(table.getAddress(address, 0), 0u);
    EXPECT_EQ(scptest::ascii(address), "IO:Current/Dev/HalvardFWUpdateMode");
    EXPECT_EQ(table.getAddress(address, 2), kNoSuchAddress);
    EXPECT_EQ(table.getAddressNum(), 2u);
    EXPECT_TRUE(table.isValidAddressIndex(1));
    EXPECT_FALSE(table.isValidAddressIndex(2));
    EXPECT_EQ(table.getAddrInfo(2), nullptr);
    // Index 0 is valid, but neither address is a string parameter, so this look-up finds nothing.
    EXPECT_EQ(table.getStrAddrInfo(0), nullptr);
}

TEST(UpdateParameters, ValuesBecomeSignalsWhateverTheCell)
{
    ScpParameter_fwUpdate table;
    QSignalSpy modes(&table, &ScpParameter_fwUpdate::receiveFWUpdateMode);
    QSignalSpy progress(&table, &ScpParameter_fwUpdate::receiveFWUpdateProgress);
    // The second argument is the address index, 1 for progress. The other three numbers vary here
    // and do not affect the signal.
    EXPECT_EQ(table.setValue(2, 1, 5, 9, KVariant(37)), 0u);
    EXPECT_EQ(table.setValue(0, 0, 0, 0, KVariant(1)), 0u);
    // A text value still raises the signal, but with 0, even though the text reads "1".
    EXPECT_EQ(table.setValue(0, 0, 0, 0, KVariant("1", 1)), 0u);
    // An unknown index raises no signal, which is why the spies below hold one and two entries.
    EXPECT_EQ(table.setValue(0, 2, 0, 0, KVariant(1)), kNoSuchAddress);
    ASSERT_EQ(progress.size(), 1);
    EXPECT_EQ(progress[0][0].toUInt(), 37u);
    ASSERT_EQ(modes.size(), 2);
    EXPECT_EQ(modes[0][0].toUInt(), 1u);
    EXPECT_EQ(modes[1][0].toUInt(), 0u); // a text is no number
    KVariant value;
    // The table passes values on as signals and cannot be read back. A known index gives kFail, an
    // unknown one the address error.
    EXPECT_EQ(table.getValue(value, 0, 0, 0), kFail);
    EXPECT_EQ(table.getValue(value, 2, 0, 0), kNoSuchAddress);
}

} // namespace
