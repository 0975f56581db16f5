// The simulated rack's own tables: models, filter frequencies, the parameter table's limits,
// rights and notifications, and the faults it can be told to answer.
#include "peers/simrack/SimDeviceController.h"
#include "peers/simrack/SimMeterTable.h"
#include "peers/simrack/SimParameterTable.h"
#include "peers/simrack/SimRackAnnouncer.h"
#include "peers/simrack/SimRackText.h"
#include "peers/simrack/SimReplyRules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using simrack::Family;

// The tables take and fill KString, so this wraps plain text for them. text("") serves as the
// buffer a call writes its answer into.
SCP::KString text(const std::string& ascii)
{
    SCP::KString out(256, 0, "UnicodeString");
    simrack::assignText(out, ascii);
    return out;
}

// A frequency in tenths of a hertz and the filter step it should be rounded to.
struct Nearest {
    u32 tenths;
    u32 step;
};

// Lets googletest name the case by its frequency instead of by the struct's bytes.
void PrintTo(const Nearest& row, std::ostream* out)
{
    *out << "tenths " << row.tenths;
}

class NearestFilterStep : public ::testing::TestWithParam<Nearest> {};

TEST_P(NearestFilterStep, RoundsToTheNearestFrequency)
{
    EXPECT_EQ(simrack::nearestHpfStep(GetParam().tenths), GetParam().step);
}

// Steps 72 and 73 are 10000 and 10600, so their middle is 10300: 10299 goes down and 10300 itself
// goes up. 102990 and 103000 test the same edge a decade higher. 50 lies below the first step and
// 300000 above the last, and both land on the end step.
INSTANTIATE_TEST_SUITE_P(Frequencies, NearestFilterStep,
                         ::testing::Values(Nearest{10000, 72}, Nearest{10299, 72}, Nearest{10300, 73}, Nearest{50, 0},
                                           Nearest{300000, 127}, Nearest{102990, 112}, Nearest{103000, 113},
                                           Nearest{800, 28}),
                         [](const ::testing::TestParamInfo<Nearest>& testInfo) {
                             // The frequency makes the test's name, so each row needs a different
                             // one.
                             return "Tenths" + std::to_string(testInfo.param.tenths);
                         });

TEST(FilterTable, StepsAndTexts)
{
    // Values are tenths of a hertz: step 0 is 16 Hz and step 127 is 23.6 kHz.
    EXPECT_EQ(simrack::hpfTenths(0), 160u);
    EXPECT_EQ(simrack::hpfTenths(28), 800u);
    EXPECT_EQ(simrack::hpfTenths(72), 10000u);
    EXPECT_EQ(simrack::hpfTenths(113), 106000u);
    EXPECT_EQ(simrack::hpfTenths(127), 236000u);
    // Strictly rising, so no two steps share a frequency and a frequency leads back to one step.
    for (u32 step = 1; step < simrack::kHpfSteps; ++step)
        EXPECT_LT(simrack::hpfTenths(step - 1), simrack::hpfTenths(step)) << step;
    // Three digits are shown at any size, with kHz from a thousand hertz on. Steps 33, 73 and 113
    // lie 40 apart, and each is ten times the one before.
    EXPECT_EQ(simrack::hpfText(5), "21.2Hz");
    EXPECT_EQ(simrack::hpfText(33), "106Hz");
    EXPECT_EQ(simrack::hpfText(73), "1.06kHz");
    EXPECT_EQ(simrack::hpfText(113), "10.6kHz");
}

TEST(Models, NamesAndFamilies)
{
    // Stops the test if the model is missing, as the next line follows the pointer.
    ASSERT_NE(simrack::findModel("Ilmar-A"), nullptr);
    EXPECT_EQ(simrack::findModel("Ilmar-A")->family, Family::Tarn);
    EXPECT_EQ(simrack::findModel("Strom-A")->type, 5);
    EXPECT_EQ(simrack::findModel("Kovar-A")->family, Family::Kovar);
    // Names match only in full and in their exact case; anything else gives a null pointer.
    EXPECT_EQ(simrack::findModel("tarn-a"), nullptr);
    EXPECT_EQ(simrack::findModel("Tarn"), nullptr);
}

// Records what a table tells its server.
class RecordingCallback : public SCP::IScpParameterCallback {
public:
    // Each call is kept as session:index:x, so "2:4:0" is session 2, row 4, cell 0. y is left out.
    u32 onParameterChanged(u8 session, u32 index, u32 x, u32) override
    {
        changed.push_back(std::to_string(session) + ":" + std::to_string(index) + ":" + std::to_string(x));
        return 0;
    }
    u32 onFoundDirty(u8 session, u32 index, u32 x, u32) override
    {
        dirty.push_back(std::to_string(session) + ":" + std::to_string(index) + ":" + std::to_string(x));
        return 0;
    }
    u32 onFoundDirtyWithTarget(u8, u32, u32, u32) override { return 0; }
    u32 onSnapshotChanged(u32, SSChangeReason) override { return 0; }
    std::vector<std::string> changed;
    std::vector<std::string> dirty;
};

// Each test gets a fresh table of the Tarn family, so what one test writes does not show in
// another.
class TarnTable : public ::testing::Test {
protected:
    void SetUp() override { table.initialize(&callback); }
    // For addresses that are in the table only: the result of find is cast without a check.
    u32 row(const char* address) { return static_cast<u32>(table.find(address)); }
    // Gives back the status of setValue: 0 when the value was stored as asked, 1 when it was
    // stored after being adjusted, and a code from 0x80000000 up when it was refused.
    u32 write(const char* address, u32 x, s32 value, u8 session = 0)
    {
        KVariant variant;
        variant.setInt32(value);
        return table.setValue(session, row(address), x, 0, variant);
    }
    s32 read(const char* address, u32 x)
    {
        s32 value = 0;
        // A failed read is recorded but does not stop the test.
        EXPECT_TRUE(table.number(row(address), x, value));
        return value;
    }

    simrack::SimParameterTable table{Family::Tarn};
    RecordingCallback callback;
};

TEST_F(TarnTable, AddressesAreFoundInAnyCaseAndAnsweredInTheirOwn)
{
    // Starts at a value that is no row of this table, so an index that was not written would show
    // in getAddress.
    u32 index = 99;
    ASSERT_EQ(table.getIndexFromAddress(index, text("io:current/inch/hagain")), 0u);
    SCP::KString address = text("");
    ASSERT_EQ(table.getAddress(address, index), 0u);
    // Asked for in lower case, answered in the table's own spelling.
    EXPECT_EQ(simrack::asciiText(address), "IO:Current/InCh/HAGain");
    EXPECT_EQ(table.getIndexFromAddress(index, text("IO:Current/InCh/Gain")), 0x80000005u);
    EXPECT_EQ(table.getAddressNum(), 24u);
}

// Values are tenths of a hertz. 1000 is a filter step and is kept; 1029 is rounded to 1000; 10 is
// raised to the lower limit of 200, although the filter steps themselves begin at 160; 99999 is
// lowered to 6000. Each adjusted write answers 1.
TEST_F(TarnTable, FilterWritesLandOnFilterFrequenciesInsideTheRange)
{
    EXPECT_EQ(write("IO:Current/InCh/HPFFreq", 3, 1000), 0u);
    EXPECT_EQ(write("IO:Current/InCh/HPFFreq", 4, 1029), 1u);
    EXPECT_EQ(read("IO:Current/InCh/HPFFreq", 4), 1000);
    EXPECT_EQ(write("IO:Current/InCh/HPFFreq", 5, 10), 1u);
    EXPECT_EQ(read("IO:Current/InCh/HPFFreq", 5), 200);
    EXPECT_EQ(write("IO:Current/InCh/HPFFreq", 6, 99999), 1u);
    EXPECT_EQ(read("IO:Current/InCh/HPFFreq", 6), 6000);
    SCP::KString shown = text("");
    ASSERT_EQ(table.getText(shown, row("IO:Current/InCh/HPFFreq"), 3, 0), 0u);
    EXPECT_EQ(simrack::asciiText(shown), "100Hz");
}

TEST_F(TarnTable, GainsAreClampedAndChangesReported)
{
    EXPECT_EQ(write("IO:Current/InCh/HAGain", 0, 80, 2), 1u);
    EXPECT_EQ(read("IO:Current/InCh/HAGain", 0), 66);
    // The cell already holds 66 after the clamped write, so this one changes nothing and reports
    // nothing: one entry in each list, not two.
    EXPECT_EQ(write("IO:Current/InCh/HAGain", 0, 66, 2), 0u);
    EXPECT_EQ(callback.changed, std::vector<std::string>{"2:4:0"});
    EXPECT_EQ(callback.dirty, std::vector<std::string>{"2:4:0"});
}

// A write by the rack itself has no session to credit, so onParameterChanged is not called; the
// change is only marked dirty, under session number 255.
TEST_F(TarnTable, RackChangesReachEverySessionButNoOwner)
{
    write("IO:Current/Dev/MuteOn", 0, 1, simrack::kRackSession);
    EXPECT_TRUE(callback.changed.empty());
    EXPECT_EQ(callback.dirty, std::vector<std::string>{"255:7:0"});
}

TEST_F(TarnTable, RightsFollowTheRows)
{
    SCP::ScpAddressAttrib attrib;
    ASSERT_EQ(table.getAttrib(attrib, row("IO:Current/Dev/MuteOn")), 0u);
    EXPECT_EQ(attrib.access, SCP::ScpAddressAttrib::ACCESS_RW);
    ASSERT_EQ(table.getAttrib(attrib, row("IO:Current/Dev/48VMasterOn")), 0u);
    EXPECT_EQ(attrib.access, SCP::ScpAddressAttrib::ACCESS_R);
    ASSERT_EQ(table.getAttrib(attrib, row("IO:NextBoot/Dev/IPAddress")), 0u);
    EXPECT_EQ(attrib.access, SCP::ScpAddressAttrib::ACCESS_RW);
    // xnum is the number of cells: the four bytes of an IP address here, the 32 channels below.
    EXPECT_EQ(attrib.xnum, 4u);
    ASSERT_EQ(table.getAttrib(attrib, row("IO:Current/InCh/HPFFreq")), 0u);
    EXPECT_EQ(attrib.type, SCP::ScpAddressAttrib::TYPE_FREQ);
    EXPECT_EQ(attrib.xnum, 32u);
}

TEST_F(TarnTable, CellsOutsideTheAddressAreRefused)
{
    KVariant value;
    // One step past the end each time: x runs from 0 to 31, y is 0 only, and the last row is
    // getAddressNum() - 1. All three give the same code.
    EXPECT_EQ(table.getValue(value, row("IO:Current/InCh/HAGain"), 32, 0), 0x80000004u);
    EXPECT_EQ(table.getValue(value, row("IO:Current/InCh/HAGain"), 0, 1), 0x80000004u);
    EXPECT_EQ(table.getValue(value, table.getAddressNum(), 0, 0), 0x80000004u);
}

TEST_F(TarnTable, AddressErrorIsAnsweredUntilCleared)
{
    // The error belongs to the whole row and answers reads and writes alike; setting it to 0 takes
    // it off again.
    table.setAddressError(row("IO:Current/InCh/48VOn"), 0x8000000A);
    KVariant value;
    EXPECT_EQ(table.getValue(value, row("IO:Current/InCh/48VOn"), 0, 0), 0x8000000Au);
    EXPECT_EQ(write("IO:Current/InCh/48VOn", 0, 1), 0x8000000Au);
    table.setAddressError(row("IO:Current/InCh/48VOn"), 0);
    EXPECT_EQ(write("IO:Current/InCh/48VOn", 0, 1), 0u);
}

TEST_F(TarnTable, RatiosSpanTheRange)
{
    const u32 hagain = row("IO:Current/InCh/HAGain");
    // The gain runs from -6 to 66, a span of 72. 500 of 1000 is half of it: -6 + 36 = 30, and
    // getRatio turns 30 back into 500.
    ASSERT_EQ(table.setRatio(0, hagain, 1, 0, 500, 1000), 0u);
    EXPECT_EQ(read("IO:Current/InCh/HAGain", 1), 30);
    u32 ratio = 0;
    ASSERT_EQ(table.getRatio(ratio, 1000, hagain, 1, 0), 0u);
    EXPECT_EQ(ratio, 500u);
    // Moves the value by whole units: 30 - 4 = 26.
    ASSERT_EQ(table.incDec(0, hagain, 1, 0, -4, 0, 0), 0u);
    EXPECT_EQ(read("IO:Current/InCh/HAGain", 1), 26);
}

TEST(StromTable, CardNamesAreTexts)
{
    simrack::SimParameterTable table(Family::Strom);
    const u32 row = static_cast<u32>(table.find("IO:Current/Dev/CardName"));
    KVariant value;
    ASSERT_EQ(table.getValue(value, row, 3, 0), 0u);
    // Checked first, as the text is only read from a variant that holds a string.
    ASSERT_EQ(value.getType(), KVARIANT_TYPE_STRING);
    EXPECT_STREQ(value.toString(), "Empty");
    EXPECT_EQ(table.getAddressNum(), 27u);
}

TEST(MeterTables, EveryFamilyHasAnInputMeter)
{
    for (Family family : {Family::Tarn, Family::Strom, Family::Kovar}) {
        simrack::SimMeterTable meter(family);
        ASSERT_EQ(meter.getAddressNum(), 1u);
        SCP::ScpMeterAttrib attrib;
        ASSERT_EQ(meter.getAttrib(attrib, 0), 0u);
        const u8* bytes = nullptr;
        u32 count = 0;
        ASSERT_EQ(meter.getMeters(bytes, count, 0), 0u);
        // The number of level bytes must agree with the count the attributes announce, whatever
        // the family.
        EXPECT_EQ(count, attrib.num);
    }
    simrack::SimMeterTable tarn(Family::Tarn);
    u32 index = 9;
    ASSERT_EQ(tarn.getIndexFromAddress(index, text("io:current/dev/inputlevel")), 0u);
    EXPECT_EQ(index, 0u);
    // Sets the first two channels only; the meter still gives all 32.
    ASSERT_TRUE(tarn.setLevels(0, {200, 100}));
    const u8* bytes = nullptr;
    u32 count = 0;
    tarn.getMeters(bytes, count, 0);
    EXPECT_EQ(count, 32u);
    EXPECT_EQ(bytes[1], 100);
}

TEST(DeviceItems, NegotiationItemsAreAnswered)
{
    simrack::SimDeviceController device(*simrack::findModel("Tarn-B"), 0x1f);
    SCP::KString value = text("");
    // Only the status is checked for each tag, and a failure names the tag; the texts of a few
    // items are compared below.
    for (const char* tag : {"protocolver", "paramsetver", "version", "productname", "manufacturer", "category",
                            "deviceid", "devicename", "inputport", "outputport"})
        EXPECT_EQ(device.getDeviceInfo(value, text(tag)), 0u) << tag;
    device.getDeviceInfo(value, text("productname"));
    EXPECT_EQ(simrack::asciiText(value), "Tarn-B");
    ASSERT_EQ(device.getDeviceStatus(value, text("error")), 0u);
    EXPECT_EQ(simrack::asciiText(value), "nothing");
    ASSERT_EQ(device.getDeviceStatus(value, text("runmode")), 0u);
    EXPECT_EQ(simrack::asciiText(value), "normal");
    // An item that is not known as a status gets the same code as an unknown address in the
    // parameter table.
    EXPECT_EQ(device.getDeviceStatus(value, text("keepalive")), 0x80000005u);
    EXPECT_EQ(device.runEvent(text("identify"), text("on")), 0u);
    // An event that is refused has a code of its own, different from that of an unknown item.
    EXPECT_EQ(device.runEvent(text("reboot"), text("")), 0x80000006u);
}

TEST(Announcement, PayloadNamesMakerModelAndUnit)
{
    const std::vector<u8> payload = simrack::announcementPayload(*simrack::findModel("Kovar-A"), 0x2b);
    // Each text follows a byte with its length: 6, 7 and 5. The unit 0x2b is written as four
    // capital hex digits after a K, giving K002B.
    const std::string expected = std::string("\x06Velkor\x07Kovar-A\x05K002B");
    EXPECT_EQ(std::string(payload.begin(), payload.end()), expected);
}

// A request line and whether the rule should act on it; name becomes the test's name.
struct RuleCase {
    const char* name;
    const char* request;
    bool acts;
};

// Shows the case's name in failures in place of its pointers.
void PrintTo(const RuleCase& row, std::ostream* out)
{
    *out << row.name;
}

class ReplyRuleMatching : public ::testing::TestWithParam<RuleCase> {};

TEST_P(ReplyRuleMatching, MatchesCommandAndAddressInEitherForm)
{
    // Built anew for each case, since takeRule counts in the rules it is given. The address is in
    // small letters, so the other spellings match only if case is ignored.
    std::vector<simrack::ReplyRule> rules{simrack::ReplyRule{"get", "io:current/dev/muteon"}};
    simrack::ReplyRule acting;
    EXPECT_EQ(simrack::takeRule(rules, GetParam().request, acting), GetParam().acts);
}

// The JSON case has a space after one colon and none after the other, and both must be read. The
// last two cases differ from the rule in one part each, so the command and the address both have
// to match.
INSTANTIATE_TEST_SUITE_P(
    Requests, ReplyRuleMatching,
    ::testing::Values(RuleCase{"Raw", "get IO:Current/Dev/MuteOn 0 0", true},
                      RuleCase{"RawInCapitals", "GET io:current/dev/MUTEON 0 0", true},
                      RuleCase{"Json", "{\"command\":\"get\", \"address\": \"IO:Current/Dev/MuteOn\",\"x\":0}", true},
                      RuleCase{"OtherAddress", "get IO:Current/Dev/ExecMode 0 0", false},
                      RuleCase{"OtherCommand", "set IO:Current/Dev/MuteOn 0 0 1", false}),
    [](const ::testing::TestParamInfo<RuleCase>& testInfo) { return testInfo.param.name; });

TEST(ReplyRules, SkipThenActAFewTimes)
{
    // An empty address matches any. The 2 and 1 at the end mean: let two matching requests pass,
    // then act on one. So A and B pass, C is acted on, and D passes because the rule is used up.
    std::vector<simrack::ReplyRule> rules{simrack::ReplyRule{"get", "", simrack::ReplyAction::Close, 0, "", 2, 1}};
    simrack::ReplyRule acting;
    EXPECT_FALSE(simrack::takeRule(rules, "get A 0 0", acting));
    EXPECT_FALSE(simrack::takeRule(rules, "get B 0 0", acting));
    EXPECT_TRUE(simrack::takeRule(rules, "get C 0 0", acting));
    EXPECT_EQ(acting.action, simrack::ReplyAction::Close);
    EXPECT_FALSE(simrack::takeRule(rules, "get D 0 0", acting));
}

TEST(ReplyRules, ErrorAndCorruptionKeepTheReplysForm)
{
    // The form is taken from the reply being replaced: a plain line becomes a plain error, a JSON
    // object a JSON error. The LF stays, so the client still gets a whole line.
    EXPECT_EQ(simrack::errorReply("OK get A 0 0 1\n", "AccessDenied"), "ERROR AccessDenied\n");
    EXPECT_EQ(simrack::errorReply("{\"report\":\"OK\"}\n", "Overload"),
              "{\"report\":\"ERROR\",\"erroid\":\"Overload\"}\n");
    // The two bytes go in before the LF. Neither can occur in valid UTF-8, yet the line still ends
    // where a reader expects it.
    EXPECT_EQ(simrack::corruptedReply("OK ssnum 0\n"), "OK ssnum 0\xFE\xFF\n");
    // The leading word decides; the rest of both lines is the same.
    EXPECT_TRUE(simrack::isNotification("NOTIFY set A 0 0 1 \"1\""));
    EXPECT_FALSE(simrack::isNotification("OK set A 0 0 1 \"1\""));
}

} // namespace
