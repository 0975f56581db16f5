// The parameter tables: device values into memory, memory values out, the dirty scan, pending
// changes, the reset of connection values, the filter frequency and the Tarn mute-off step.
#include "FakeRackMemory.h"
#include "ScpTestText.h"

#include "rackmodel/ParamTableForHpfFreq.h"
#include "device/scpfamily/ScpFamilyParameters.h"

#include <gtest/gtest.h>

#include <cmath>

using scptest::text;

namespace {

// Row numbers of the Tarn table, which has 22 rows, 0 to 21. Other families number their rows
// differently, so these are used with ScpParameter_Tarn only.
const u32 kHaGainRow = 4;
const u32 kMuteRow = 7;
const u32 kCurrIpRow = 9;
const u32 kNextIpRow = 13;
// The fields are session, row index, x and y, in that order.
typedef RecordingParameterCallback::Call Call;

// Fixture for one family's table, bound to an empty memory and a recording callback. The table is
// declared last, so it is destroyed before the two objects it was given.
template <class Table>
class ParameterTable : public testing::Test {
protected:
    ParameterTable()
    {
        // The context has to be 2: writes are checked for it, and the fake's checkDirty answers
        // subscriber 2 only.
        table.setup(&memory, 2);
        table.initialize(&callback);
    }
    FakeRackMemory memory;
    RecordingParameterCallback callback;
    Table table;
};

class TarnParameters : public ParameterTable<ScpParameter_Tarn> {};

// x selects the channel, so x 5 lands in InCh:5. y has no place in this address, but it is handed
// to the callback unchanged, together with the session. The address the device calls Current is
// kept under Backup in memory.
TEST_F(TarnParameters, DeviceValueLandsInItsCellWithTheDeviceContext)
{
    EXPECT_EQ(table.setValue(3, kHaGainRow, 5, 9, KVariant(42)), 0u);
    ASSERT_EQ(memory.writes.size(), 1u);
    EXPECT_EQ(memory.writes[0].address, "/Backup/InCh:5/HAGain:0");
    EXPECT_EQ(memory.writes[0].value.toInt32(), 42);
    EXPECT_EQ(memory.writes[0].context, 2u);
    ASSERT_EQ(callback.changed.size(), 1u);
    EXPECT_EQ(callback.changed[0], (Call{3, kHaGainRow, 5, 9}));
}

// Dev exists once, so x cannot select a device; it selects the octet instead. x 2 gives
// Dev:0/CurrIPAddress:2, and the y of 7 leaves no trace in the address.
TEST_F(TarnParameters, OctetRowsTakeXAsTheirSecondIndex)
{
    EXPECT_EQ(table.setValue(0, kCurrIpRow, 2, 7, KVariant(168)), 0u);
    ASSERT_EQ(memory.writes.size(), 1u);
    EXPECT_EQ(memory.writes[0].address, "/Current/Dev:0/CurrIPAddress:2");
}

// The callback may only hear of values that reached the memory, so a refused write has to end
// before it.
TEST_F(TarnParameters, FailedWriteReportsNoChange)
{
    memory.failingWrites.insert("/Backup/InCh:0/HAGain:0");
    EXPECT_EQ(table.setValue(0, kHaGainRow, 0, 0, KVariant(1)), KLIB_E_FAIL);
    EXPECT_TRUE(callback.changed.empty());
}

// 22 is the first index past the last row. It has to be turned away before anything is written, in
// both directions.
TEST_F(TarnParameters, UnknownIndexIsUnknownAddress)
{
    KVariant value;
    EXPECT_EQ(table.setValue(0, 22, 0, 0, KVariant(1)), SCP::ScpError::UnknownAddress);
    EXPECT_EQ(table.getValue(value, 22, 0, 0), SCP::ScpError::UnknownAddress);
    EXPECT_TRUE(memory.writes.empty());
}

// The index starts at 99 so that a look-up that wrote nothing would show. getAddress goes the
// other way and gives the spelling of the table.
TEST_F(TarnParameters, AddressLookUpIgnoresCase)
{
    u32 index = 99;
    EXPECT_EQ(table.getIndexFromAddress(index, text("io:current/inch/hagain")), 0u);
    EXPECT_EQ(index, kHaGainRow);
    EXPECT_EQ(table.getIndexFromAddress(index, text("IO:Current/InCh/Nothing")), SCP::ScpError::UnknownAddress);
    SCP::KString address = text("");
    EXPECT_EQ(table.getAddress(address, kNextIpRow), 0u);
    EXPECT_EQ(scptest::ascii(address), "IO:NextBoot/Dev/IPAddress");
    EXPECT_EQ(table.getAddress(address, 22), SCP::ScpError::UnknownAddress);
}

// This look-up takes the address in two parts and compares case, so "current" finds nothing
// although the device address look-up would accept it. A null part fails as well.
TEST_F(TarnParameters, StrAddressLookUpIsExact)
{
    u32 index = 0;
    EXPECT_EQ(table.getIndexFromStrAddr(index, "Current", "Dev/MuteOn"), 0);
    EXPECT_EQ(index, kMuteRow);
    EXPECT_EQ(table.getIndexFromStrAddr(index, "current", "Dev/MuteOn"), KLIB_E_FAIL_S32);
    EXPECT_EQ(table.getIndexFromStrAddr(index, nullptr, "Dev/MuteOn"), KLIB_E_FAIL_S32);
}

// A cell of another type is sent as 0 with a success result: neither 2.5 nor the text "12" is
// converted. Only a cell that cannot be read, such as channel 4 here, makes getValue fail.
TEST_F(TarnParameters, ValuesOutAreThirtyTwoBitIntegersOnly)
{
    memory.values["/Backup/InCh:1/HAGain:0"] = KVariant(-6);
    memory.values["/Backup/InCh:2/HAGain:0"] = KVariant(2.5f);
    memory.values["/Backup/InCh:3/HAGain:0"] = KVariant("12", 63);
    KVariant value;
    EXPECT_EQ(table.getValue(value, kHaGainRow, 1, 0), 0u);
    EXPECT_EQ(value.toInt32(), -6);
    EXPECT_EQ(table.getValue(value, kHaGainRow, 2, 0), 0u);
    EXPECT_EQ(value.toInt32(), 0);
    EXPECT_EQ(table.getValue(value, kHaGainRow, 3, 0), 0u);
    EXPECT_EQ(value.toInt32(), 0);
    EXPECT_EQ(table.getValue(value, kHaGainRow, 4, 0), KLIB_E_FAIL);
}

// The device counts in tenths of a hertz, while the memory holds an index into
// ParamTableForHpfFreq. Coming in, 1000 means 100.0 Hz and is stored as the index for that
// frequency; going out, index 0 means 16.0 Hz and is sent as 160.
TEST_F(TarnParameters, FilterFrequencyTravelsInTenthsOfAHertz)
{
    EXPECT_EQ(table.setValue(0, 3, 0, 0, KVariant(1000)), 0u);
    EXPECT_EQ(memory.writes.back().value.toInt32(), ParamTableForHpfFreq::valToParam(100.0));
    for (int index = 0; index < ParamTableForHpfFreq::kCount; ++index) {
        memory.values["/Backup/InCh:0/HPFFreq:0"] = KVariant(index);
        KVariant value;
        ASSERT_EQ(table.getValue(value, 3, 0, 0), 0u);
        // Rounding matters here: a product that falls just under a whole number would lose one
        // tenth if it were cut off.
        EXPECT_EQ(value.toInt32(), static_cast<int>(std::lround(ParamTableForHpfFreq::paramToVal(index) * 10)))
            << index;
    }
    memory.values["/Backup/InCh:0/HPFFreq:0"] = KVariant(0);
    KVariant value;
    ASSERT_EQ(table.getValue(value, 3, 0, 0), 0u);
    EXPECT_EQ(value.toInt32(), 160);
}

// Four cells are marked, but only three are sent, in row order: 4, 13 and 21. x is taken from the
// index that varies, as in OutCh:23 or NextIPAddress:3. The status row SystemStatus comes from the
// device and is not sent back.
TEST_F(TarnParameters, DirtyCellsAreSentAndStatusRowsNever)
{
    memory.dirty = {"/Backup/InCh:7/HAGain:0", "/Current/Dev:0/NextIPAddress:3", "/Current/Dev:0/SystemStatus:0",
                    "/Event/OutCh:23/Identify:0"};
    EXPECT_EQ(table.checkDirty(), 0);
    const std::vector<Call> expected = {{0, kHaGainRow, 7, 0}, {0, kNextIpRow, 3, 0}, {0, 21, 23, 0}};
    EXPECT_EQ(callback.dirty, expected);
    // The fake drops a mark when it is read, so an empty set shows that the status row was polled
    // too, although it was not sent.
    EXPECT_TRUE(memory.dirty.empty());
    // The notification path refuses a status row in the same way as the scan leaves it out.
    EXPECT_EQ(table.mmsNotifyChanged("Current", "Dev/SystemStatus", std::vector<u32>(4, 0).data(), 4, 2),
              KLIB_E_FAIL_S32);
}

// The address Dev:0/NextIPAddress:3 has two positions, so two indices are needed. With a count of
// 1 the octet would be unknown and the call fails; with 2, the indices 0 and 3 give x 3.
TEST_F(TarnParameters, NotifiedIndicesMustCoverTheRowsPositions)
{
    const u32 indices[4] = {0, 3, 0, 0};
    EXPECT_EQ(table.mmsNotifyChanged("Current", "Dev/NextIPAddress", indices, 1, 2), KLIB_E_FAIL_S32);
    EXPECT_EQ(table.mmsNotifyChanged("Current", "Dev/NextIPAddress", indices, 2, 2), 0);
    EXPECT_EQ(callback.dirty.back(), (Call{0, kNextIpRow, 3, 0}));
    EXPECT_EQ(table.mmsNotifyChanged("Current", "Dev/Unknown", indices, 2, 2), KLIB_E_FAIL_S32);
    EXPECT_EQ(table.mmsNotifyChanged(nullptr, "Dev/NextIPAddress", indices, 2, 2), KLIB_E_FAIL_S32);
}

// Reading a dirty mark clears it, so after a failed send the pending list is all that remembers
// the change. The first scan leaves channel 1 pending; the second finds channels 1 and 2 and adds
// only channel 2, which makes two entries. They stay through a failed retry and go out in the
// order they were added.
TEST_F(TarnParameters, FailedSendStaysPendingOncePerCellUntilItGoesOut)
{
    callback.dirtyResult = KLIB_E_FAIL;
    memory.dirty = {"/Backup/InCh:1/HAGain:0"};
    // A send that fails does not make the scan itself fail.
    EXPECT_GE(table.checkDirty(), 0);
    memory.dirty = {"/Backup/InCh:1/HAGain:0", "/Backup/InCh:2/HAGain:0"};
    EXPECT_GE(table.checkDirty(), 0);
    EXPECT_EQ(table.pendingCount(), 2u);
    table.retryPending();
    EXPECT_EQ(table.pendingCount(), 2u);
    callback.dirtyResult = 0;
    callback.dirty.clear();
    table.retryPending();
    EXPECT_EQ(table.pendingCount(), 0u);
    const std::vector<Call> expected = {{0, kHaGainRow, 1, 0}, {0, kHaGainRow, 2, 0}};
    EXPECT_EQ(callback.dirty, expected);
    // What went out has left the list, so a further retry has nothing to send.
    callback.dirty.clear();
    table.retryPending();
    EXPECT_TRUE(callback.dirty.empty());
}

// The scan has already used up the dirty mark, so once the list is cleared neither a retry nor the
// memory brings this change back.
TEST_F(TarnParameters, ClearedPendingChangesAreNeverSent)
{
    callback.dirtyResult = 0x80000008u;
    memory.dirty = {"/Backup/InCh:1/HAGain:0"};
    EXPECT_GE(table.checkDirty(), 0);
    table.clearPending();
    callback.dirtyResult = 0;
    callback.dirty.clear();
    table.retryPending();
    EXPECT_TRUE(callback.dirty.empty());
}

// A later scan that sends the same cell also removes its older pending entry. Otherwise a retry
// would send the cell a second time.
TEST_F(TarnParameters, ChangeThatLaterGoesOutIsNoLongerPending)
{
    callback.dirtyResult = KLIB_E_FAIL;
    memory.dirty = {"/Backup/InCh:1/HAGain:0"};
    EXPECT_GE(table.checkDirty(), 0);
    callback.dirtyResult = 0;
    memory.dirty = {"/Backup/InCh:1/HAGain:0"};
    EXPECT_GE(table.checkDirty(), 0);
    EXPECT_EQ(table.pendingCount(), 0u);
}

// The default is given for octet 0 alone, yet all four octets are written: the default of the
// first cell serves the whole row. Rows without a default are skipped without failing the reset.
// MuteOn comes first because row 7 is before row 9.
TEST_F(TarnParameters, ResetPutsDefaultsIntoEveryOctetOfTheStatusRows)
{
    memory.defaults["/Current/Dev:0/CurrIPAddress:0"] = KVariant(0);
    memory.defaults["/Current/Dev:0/MuteOn:0"] = KVariant(1);
    EXPECT_EQ(table.resetConnectionParams(), 0);
    EXPECT_EQ(
        memory.writtenAddresses(),
        QStringList({"/Current/Dev:0/MuteOn:0", "/Current/Dev:0/CurrIPAddress:0", "/Current/Dev:0/CurrIPAddress:1",
                     "/Current/Dev:0/CurrIPAddress:2", "/Current/Dev:0/CurrIPAddress:3"}));
}

class StromParameters : public ParameterTable<ScpParameter_Strom> {};

// The default of the first cell serves the other cells here too, both for the four octets and for
// the four slots.
TEST_F(StromParameters, ResetCoversEveryCell)
{
    memory.defaults["/Current/Dev:0/CurrIPAddress:0"] = KVariant(0);
    memory.defaults["/Current/Slot:0/SRCOn:0"] = KVariant(0);
    EXPECT_GE(table.resetConnectionParams(), 0);
    EXPECT_EQ(
        memory.writtenAddresses(),
        QStringList({"/Current/Dev:0/CurrIPAddress:0", "/Current/Dev:0/CurrIPAddress:1",
                     "/Current/Dev:0/CurrIPAddress:2", "/Current/Dev:0/CurrIPAddress:3", "/Current/Slot:0/SRCOn:0",
                     "/Current/Slot:1/SRCOn:0", "/Current/Slot:2/SRCOn:0", "/Current/Slot:3/SRCOn:0"}));
}

// Strom's row 5 takes x as the patch number, so x 100 lands in Patch:100. The value is stored as
// it came. This family has no mute-off step: it is not asked for, and calling it fails.
TEST_F(StromParameters, ValuesAreCopied)
{
    EXPECT_EQ(table.setValue(0, 5, 100, 0, KVariant(17)), 0u);
    EXPECT_EQ(memory.writes.back().address, "/Backup/Patch:100/UserPatchSrc:0");
    EXPECT_EQ(memory.writes.back().value.toInt32(), 17);
    EXPECT_FALSE(table.needsSetMuteOff());
    EXPECT_EQ(table.setMuteOff(), KLIB_E_FAIL_S32);
}

class KovarParameters : public ParameterTable<ScpParameter_Kovar> {};

// The octets start with other numbers, so the zeros have to come from the reset. The Identify row
// has a default as well, which shows that it is left out for being an event and not for lack of a
// value.
TEST_F(KovarParameters, ResetCoversEveryOctetAndSkipsTheEventRow)
{
    memory.values["/Current/Dev:0/CurrIPAddress:0"] = KVariant(192);
    memory.values["/Current/Dev:0/CurrIPAddress:1"] = KVariant(168);
    memory.values["/Current/Dev:0/CurrIPAddress:2"] = KVariant(1);
    memory.values["/Current/Dev:0/CurrIPAddress:3"] = KVariant(20);
    memory.defaults["/Current/Dev:0/CurrIPAddress:0"] = KVariant(0);
    memory.defaults["/Event/Dev:0/Identify:0"] = KVariant(0);
    memory.defaults["/Current/Dev:0/ExtCtrl:0/On:0"] = KVariant(0);
    EXPECT_GE(table.resetConnectionParams(), 0);
    for (int octet = 0; octet < 4; ++octet)
        EXPECT_EQ(memory.values[QString("/Current/Dev:0/CurrIPAddress:%1").arg(octet)].toInt32(), 0) << octet;
    EXPECT_FALSE(memory.writtenAddresses().contains("/Event/Dev:0/Identify:0"));
    EXPECT_TRUE(memory.writtenAddresses().contains("/Current/Dev:0/ExtCtrl:0/On:0"));
}

// Without a memory, setValue and getValue still answer 0, but no change is reported. The scan and
// the reset fail instead.
TEST(ParameterTableUnbound, WithoutMemory)
{
    ScpParameter_Tarn table;
    RecordingParameterCallback callback;
    table.initialize(&callback);
    KVariant value;
    EXPECT_EQ(table.setValue(0, kHaGainRow, 0, 0, KVariant(1)), 0u);
    EXPECT_EQ(table.getValue(value, kHaGainRow, 0, 0), 0u);
    EXPECT_EQ(table.checkDirty(), KLIB_E_FAIL_S32);
    EXPECT_EQ(table.resetConnectionParams(), KLIB_E_FAIL_S32);
    EXPECT_TRUE(callback.changed.empty());
}

// The base class has no rows, so even index 0 is invalid. Its value conversion passes 5 through
// unchanged, also for row 3, which Tarn converts as a filter frequency.
TEST(ParameterTableBase, AnswersAsAnEmptyTable)
{
    ScpParameter_Hlvd table;
    u32 index = 0;
    SCP::KString address = text("");
    EXPECT_EQ(table.getAddressNum(), 0u);
    EXPECT_EQ(table.getIndexFromAddress(index, text("IO:Current/InCh/HAGain")), SCP::ScpError::UnknownAddress);
    EXPECT_EQ(table.getAddress(address, 0), SCP::ScpError::UnknownAddress);
    EXPECT_FALSE(table.isValidAddressIndex(0));
    EXPECT_EQ(table.getAddrInfo(0), nullptr);
    EXPECT_EQ(table.memValToScpVal(3, KVariant(5)).toInt32(), 5);
}

// Contents of the two cells that decide on the mute-off step. -1 leaves the cell out of the
// memory, so that reading it fails.
struct MuteCase {
    const char* name;
    int execMode; // -1: not readable
    int muteOn;   // -1: not readable
    bool needed;
};

void PrintTo(const MuteCase& c, std::ostream* os)
{
    *os << c.name;
}

class MuteOff : public testing::TestWithParam<MuteCase> {};

// The step is needed when ExecMode reads as 1 and MuteOn does not read as 0. An unreadable MuteOn
// therefore counts as muted, while an unreadable ExecMode means the step is not needed.
TEST_P(MuteOff, IsNeededInExecutionModeOneUnlessUnmuted)
{
    FakeRackMemory memory;
    ScpParameter_Tarn table;
    table.setup(&memory, 2);
    if (GetParam().execMode >= 0)
        memory.values["/Current/Dev:0/ExecMode:0"] = KVariant(GetParam().execMode);
    if (GetParam().muteOn >= 0)
        memory.values["/Current/Dev:0/MuteOn:0"] = KVariant(GetParam().muteOn);
    EXPECT_EQ(table.needsSetMuteOff(), GetParam().needed);
}

INSTANTIATE_TEST_SUITE_P(Cases, MuteOff,
                         testing::Values(MuteCase{"Muted", 1, 1, true}, MuteCase{"Unmuted", 1, 0, false},
                                         MuteCase{"MuteUnreadable", 1, -1, true},
                                         MuteCase{"OtherExecMode", 0, 1, false},
                                         MuteCase{"ExecModeUnreadable", -1, 1, false}),
                         [](const testing::TestParamInfo<MuteCase>& testInfo) {
                             return std::string(testInfo.param.name);
                         });

// setMuteOff hands the change to the callback itself, for session 0. No dirty mark is set and no
// scan runs in this test.
TEST_F(TarnParameters, MuteOffWritesZeroAndSendsIt)
{
    memory.values["/Current/Dev:0/MuteOn:0"] = KVariant(1);
    EXPECT_EQ(table.setMuteOff(), 0);
    EXPECT_EQ(memory.values["/Current/Dev:0/MuteOn:0"].toInt32(), 0);
    EXPECT_EQ(memory.writes.back().context, 2u);
    ASSERT_EQ(callback.dirty.size(), 1u);
    EXPECT_EQ(callback.dirty[0], (Call{0, kMuteRow, 0, 0}));
}

} // namespace
