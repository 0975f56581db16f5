// Replies and notifications of every command reaching the tables and reporters.
#include "ScpClientTestSupport.h"
#include "ScpTestHeap.h"

#include "scp/client/ScpClientCommandMeter.h"

#include <gtest/gtest.h>

#include <vector>

using namespace scpclienttest;

namespace {

// Feeds single protocol lines, raw or JSON, to the client's receiving side and checks two things:
// the result code and the text log of calls that reached the tables and reporters. Most cases are
// rows of data run through one parameterized test, each with fresh tables. The single tests below
// cover what a row can't express: several lines sharing one session, injected failures, a session
// number other than 0, and meter tokens handed straight to the command object. A second
// parameterized suite reads the session settings back instead of the log, because scpmode lines
// leave their effect there.
const u32 kWrongFormat = SCP::ScpError::WrongFormat;
const u32 kInvalidArgument = SCP::ScpError::InvalidArgument;
const u32 kReplyUnknownAddress = SCP::ScpError::UnknownAddress;

// One received line and its expected outcome. The name becomes part of the test name, so it must
// be unique within its array and hold only letters, digits and underscores. The calls text is the
// whole log in order, joined by "; ", and an empty text means that no table may be touched.
struct ReplyCase {
    const char* name;
    std::string line;
    u32 result;
    std::string calls;
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the same
// namespace as ReplyCase. Without it a failing case would be printed as a dump of the object's
// bytes.
void PrintTo(const ReplyCase& c, std::ostream* out)
{
    *out << c.name;
}

class ClientReplies : public ::testing::TestWithParam<ReplyCase> {};

TEST_P(ClientReplies, ReachTheTables)
{
    ClientTables tables;
    EXPECT_EQ(receiveLine(GetParam().line, tables), GetParam().result);
    // The log is compared for refused lines too, so a line that is rejected only after it has
    // stored something fails here.
    EXPECT_EQ(tables.log.joined(), GetParam().calls);
}

// Builds the log expected when a set reply for a whole row is read back: y stays fixed and x runs
// from 0 to count - 1. For example, rowReads(0, 2, 3) gives "getValue i0 x0 y2; getValue i0 x1 y2;
// getValue i0 x2 y2". A count of 0 gives an empty text.
std::string rowReads(u32 index, u32 y, u32 count)
{
    std::string out;
    for (u32 x = 0; x < count; ++x)
        out += (x ? "; " : "") + std::string("getValue i") + std::to_string(index) + " x" + std::to_string(x) + " y" +
               std::to_string(y);
    return out;
}

// Command words, result words and tags match in any case, and tags are reported in lower case.
// Devinfo data keeps its case ("1.0 Beta"), while devmode and event data are lowered. An ERROR
// reply to devmode still reports the mode, but a devmode notification is refused. A line with an
// unknown result word is dropped with result 0, so it doesn't count as an error.
const ReplyCase kDeviceCases[] = {
    {"DevinfoReplyLowersTheTag", "OK devinfo ProtocolVer \"1.0 Beta\"\n", 0, "devinfo s0 protocolver=1.0 Beta"},
    {"DevinfoNotificationLikeReply", "NOTIFY devinfo version \"V1.2\"\n", 0, "devinfo s0 version=V1.2"},
    {"ResultWordInLowerCase", "ok devinfo category \"IO\"\n", 0, "devinfo s0 category=IO"},
    {"OkmIsAReply", "okM devinfo category \"IO\"\n", 0, "devinfo s0 category=IO"},
    {"DevinfoWithoutData", "OK devinfo version\n", kWrongFormat, ""},
    {"DevstatusReply", "OK devstatus RunMode \"normal\"\n", 0, "devstatus s0 runmode=normal"},
    {"DevmodeReply", "OK devmode Normal\n", 0, "devmode s0 normal"},
    {"DevmodeErrorReplyLikeOk", "ERROR devmode Maintenance\n", 0, "devmode s0 maintenance"},
    {"DevmodeNotificationRefused", "NOTIFY devmode normal\n", kWrongFormat, ""},
    {"EventLowersIdAndData", "OK event Reset \"ALL Now\"\n", 0, "event s0 reset all now"},
    {"UnknownResultWordDropped", "BUSY devinfo version \"x\"\n", 0, ""},
    {"CommandWordInCapitals", "OK DEVINFO version \"x\"\n", 0, "devinfo s0 version=x"},
};

// A set reply makes the client read the value back, whereas a set notification stores the value it
// carries. "all" differs in the same way: in a reply it spans the row or column, in a notification
// it means position 0. Ratios are stored over the session resolution, 1000 here, and negative ones
// become 0. Unknown prminfo words fall back to 0 without refusing the line. In the unit case the
// two UTF-8 bytes C2 B5 are one character and so leave one blank; the escape ends before the "s"
// because that is no hex digit.
const ReplyCase kParameterCases[] = {
    {"GetStoresTheValue", "OK get InCh/Gain 3 1 -120\n", 0, "setValue s0 i0 x3 y1 int:-120"},
    {"GetStoresAText", "OK get Mix/Name 0 0 \"Vox\"\n", 0, "setValue s0 i2 x0 y0 str:Vox"},
    {"GetUnknownAddress", "OK get Nope 0 0 5\n", kReplyUnknownAddress, ""},
    {"GetNegativePosition", "OK get InCh/Gain -1 0 5\n", kInvalidArgument, ""},
    {"GetNotificationRefused", "NOTIFY get InCh/Gain 0 0 5\n", kWrongFormat, ""},
    {"GetShortLine", "OK get InCh/Gain 0 0\n", kWrongFormat, ""},
    {"GetPositionAllRefused", "OK get InCh/Gain all 0 5\n", kWrongFormat, ""},
    {"GetnStoresTheRatio", "OK getn InCh/Gain 1 2 750\n", 0, "setRatio s0 i0 x1 y2 750/1000"},
    {"GettStoresTheText", "OK gett InCh/Gain 0 0 \"-12 dB\"\n", 0, "setText s0 i0 x0 y0 -12 dB"},
    {"GettNotificationRefused", "NOTIFY gett InCh/Gain 0 0 \"x\"\n", kWrongFormat, ""},
    {"SetReplyReadsTheRowBack", "OK set InCh/Gain all 2 5 \"t\"\n", 0, rowReads(0, 2, 8)},
    {"SetReplyReadsTheColumnBack", "OK set InCh/Phantom 1 all 1 \"t\"\n", 0, "getValue i1 x1 y0; getValue i1 x1 y1"},
    {"SetReplyBothAllRefused", "OK set InCh/Gain all all 5 \"t\"\n", kInvalidArgument, ""},
    {"SetNotificationAllIsPositionZero", "NOTIFY set InCh/Gain all 2 7 \"t\"\n", 0, "setValue s0 i0 x0 y2 int:7"},
    {"SetNotification", "NOTIFY set InCh/Phantom 3 1 1 \"t\"\n", 0, "setValue s0 i1 x3 y1 int:1"},
    {"SetNotificationUnknownAddress", "NOTIFY set Other 0 0 1 \"t\"\n", kReplyUnknownAddress, ""},
    {"SetnReplyStoresEveryPosition", "OK setn InCh/Phantom all 1 500 \"t\"\n", 0,
     "setRatio s0 i1 x0 y1 500/1000; setRatio s0 i1 x1 y1 500/1000; setRatio s0 i1 x2 y1 500/1000; "
     "setRatio s0 i1 x3 y1 500/1000"},
    {"SetnNotificationNegativeRatioIsZero", "NOTIFY setn InCh/Gain 0 0 -5 \"t\"\n", 0, "setRatio s0 i0 x0 y0 0/1000"},
    {"SetrReplyReadsBack", "OK setr InCh/Gain 2 0 3\n", 0, "getValue i0 x2 y0"},
    {"SetrNotificationStoresTheInteger", "NOTIFY setr InCh/Gain 2 0 -3\n", 0, "setValue s0 i0 x2 y0 int:-3"},
    {"SettReply", "OK sett Mix/Name 0 0 \"Lead\"\n", 0, "setText s0 i2 x0 y0 Lead"},
    {"SettNotificationAllIsZero", "NOTIFY sett Mix/Name all 0 \"Lead\"\n", 0, "setText s0 i2 x0 y0 Lead"},
    {"PrminfoFillsTheAttributes", "OK prminfo 5 \"InCh/Gain\" 8 4 -600 100 0 \"dB\" integer fader r 10\n", 0,
     "setAttrib i5 InCh/Gain 8x4 [-600,100] default 0 unit 'dB' type 0 ui 1 access 1 scaling 10"},
    {"PrminfoUnknownWordsReadAsZero", "NOTIFY prminfo 1 \"A\" 1 1 0 1 0 \"Hz\" float dial rwx 1\n", 0,
     "setAttrib i1 A 1x1 [0,1] default 0 unit 'Hz' type 0 ui 0 access 0 scaling 1"},
    {"PrminfoNonAsciiUnitBecomesBlanks", "OK prminfo 1 \"A\" 1 1 0 1 0 \"\xC2\xB5s\" binary knob w 1\n", 0,
     "setAttrib i1 A 1x1 [0,1] default 0 unit ' s' type 2 ui 5 access 2 scaling 1"},
    {"PrminfoNegativeIndex", "OK prminfo -1 \"A\" 1 1 0 1 0 \"dB\" integer fader r 10\n", kInvalidArgument, ""},
    {"PrmnumReply", "OK prmnum 120\n", 0, "setAddressNum 120"},
};

// The status word of sscurrent is compared with its case, so "Modified" is refused although
// "modified" passes. Negative indexes are refused by ssinfo and ssrecall, but ssupdate passes them
// on as unsigned: -2 arrives as 2^32 - 2 = 4294967294.
const ReplyCase kSnapshotCases[] = {
    {"SscurrentModified", "OK sscurrent 3 modified\n", 0, "setCurrentSnapshot 3 modified"},
    {"SscurrentUnmodified", "NOTIFY sscurrent 2 unmodified\n", 0, "setCurrentSnapshot 2 unmodified"},
    {"SscurrentStatusKeepsCase", "OK sscurrent 3 Modified\n", kWrongFormat, ""},
    {"SsinfoFillsTheAttributes", "OK ssinfo 2 \"02\" \"Show\" \"Evening set\" user\n", 0,
     "setSnapshotAttrib i2 '02' 'Show' 'Evening set' attrib 1"},
    {"SsinfoNegativeIndex", "OK ssinfo -2 \"02\" \"Show\" \"x\" user\n", kInvalidArgument, ""},
    {"SsnumNotification", "NOTIFY ssnum 10\n", 0, "setSnapshotNum 10"},
    {"SsrecallReply", "OK ssrecall 4\n", 0, "recallSnapshot 4"},
    {"SsrecallNegativeIndex", "OK ssrecall -4\n", kInvalidArgument, ""},
    {"SsupdateTakesAnyIndex", "NOTIFY ssupdate -2\n", 0, "updateSnapshot 4294967294"},
};

// Meter values are read by digit position: a lone "5" is the high digit and gives 50, a character
// that is no hex digit counts as 0 so that "G1" gives 01, and only the first two characters count,
// so "abc" gives ab. A notification for an unknown meter is ignored with result 0, while an
// mtrstart reply for one is an error.
const ReplyCase kMeterCases[] = {
    {"MeterBytes", "NOTIFY mtr Mtr/In level 00 7f FF\n", 0, "meters s0 i0 n3 [00 7f ff]"},
    {"MeterDigitsRule", "NOTIFY mtr Mtr/In level 5 G1 abc\n", 0, "meters s0 i0 n3 [50 01 ab]"},
    {"MeterWithoutData", "NOTIFY mtr Mtr/In level\n", 0, "meters s0 i0 n0 []"},
    {"MeterUnknownAddressIsNoError", "NOTIFY mtr Other level 00\n", 0, ""},
    {"MeterWithoutTypeRefused", "NOTIFY mtr Mtr/In\n", kWrongFormat, ""},
    {"MtrinfoReply", "OK mtrinfo 0 \"Mtr/In\" 32 hold\n", 0, "mtrinfo s0 i0 Mtr/In num 32 type 1"},
    {"MtrinfoUnknownTypeIsLevel", "OK mtrinfo 0 \"Mtr/In\" 32 peak\n", 0, "mtrinfo s0 i0 Mtr/In num 32 type 0"},
    {"MtrinfoNegativeIndex", "OK mtrinfo -1 \"Mtr/In\" 32 hold\n", kInvalidArgument, ""},
    {"MtrnumReply", "OK mtrnum 4\n", 0, "mtrnum s0 4"},
    {"MtrstartNotificationRefused", "NOTIFY mtrstart Mtr/In 40\n", kWrongFormat, ""},
    {"MtrstopNotificationRefused", "NOTIFY mtrstop Mtr/In\n", kWrongFormat, ""},
    {"MtrstartUnknownMeter", "OK mtrstart Other 40\n", kReplyUnknownAddress, ""},
};

// In JSON the values are found by key, not by position, so the order of members is free. The key
// must match in full: "addressx" must not be taken for "address". The result word may stand under
// "report" or "result", and a one-element array counts as its element. A missing "y" refuses the
// line just as a missing token does in raw form.
const ReplyCase kJsonCases[] = {
    {"ReportKeyAndOneElementArray",
     "{\"report\":\"OK\",\"command\":\"get\",\"address\":\"InCh/Gain\",\"x\":1,\"y\":0,\"param\":[7]}", 0,
     "setValue s0 i0 x1 y0 int:7"},
    {"ResultKey",
     "{\"result\":\"NOTIFY\",\"command\":\"set\",\"address\":\"InCh/"
     "Phantom\",\"x\":0,\"y\":1,\"param\":1,\"text\":\"on\"}",
     0, "setValue s0 i1 x0 y1 int:1"},
    {"MembersInAnyOrder",
     "{\"param\":\"Vox\",\"y\":0,\"x\":0,\"address\":\"Mix/Name\",\"command\":\"get\",\"report\":\"OK\"}", 0,
     "setValue s0 i2 x0 y0 str:Vox"},
    {"KeysMatchExactly",
     "{\"report\":\"OK\",\"command\":\"get\",\"addressx\":\"InCh/Gain\",\"address\":\"InCh/Phantom\",\"x\":0,\"y\":0,"
     "\"param\":1}",
     0, "setValue s0 i1 x0 y0 int:1"},
    {"MissingKeyRefused", "{\"report\":\"OK\",\"command\":\"get\",\"address\":\"InCh/Gain\",\"x\":0,\"param\":1}",
     kWrongFormat, ""},
    {"QuotedAllInJson",
     "{\"report\":\"NOTIFY\",\"command\":\"set\",\"address\":\"InCh/"
     "Gain\",\"x\":\"all\",\"y\":3,\"param\":2,\"text\":\"2\"}",
     0, "setValue s0 i0 x0 y3 int:2"},
    {"MeterBytesUnderData",
     "{\"report\":\"NOTIFY\",\"command\":\"mtr\",\"address\":\"Mtr/"
     "In\",\"type\":\"level\",\"data\":[\"00\",\"7f\",\"a0\"]}",
     0, "meters s0 i0 n3 [00 7f a0]"},
    {"DevinfoWithEscapedQuote",
     "{\"report\":\"OK\",\"command\":\"devinfo\",\"tag\":\"DeviceName\",\"data\":\"Rack \\\"A\\\"\"}", 0,
     "devinfo s0 devicename=Rack \"A\""},
};

// The lambda puts the case name into the test name in place of a running number, giving for
// example Device/ClientReplies.ReachTheTables/DevstatusReply, which can be used as a filter.
INSTANTIATE_TEST_SUITE_P(Device, ClientReplies, ::testing::ValuesIn(kDeviceCases),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });
INSTANTIATE_TEST_SUITE_P(Parameter, ClientReplies, ::testing::ValuesIn(kParameterCases),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });
INSTANTIATE_TEST_SUITE_P(Snapshot, ClientReplies, ::testing::ValuesIn(kSnapshotCases),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });
INSTANTIATE_TEST_SUITE_P(Meter, ClientReplies, ::testing::ValuesIn(kMeterCases),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });
INSTANTIATE_TEST_SUITE_P(Json, ClientReplies, ::testing::ValuesIn(kJsonCases),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST(ClientReplyHandling, SessionNumberReachesTheTable)
{
    ClientTables tables;
    EXPECT_EQ(receiveLine("NOTIFY set InCh/Gain 1 1 9 \"t\"\n", tables, 7), 0u);
    EXPECT_EQ(tables.log.joined(), "setValue s7 i0 x1 y1 int:9");
}

// Devinfo and devstatus turn a reporter's failure into InvalidArgument, while devmode, event and
// get hand the failing code on unchanged. The code 0x80000009 differs from the others used here,
// so it can only have come from the table.
TEST(ClientReplyHandling, FailingReportersGiveTheirResults)
{
    ClientTables tables;
    tables.device.result = KLIB_E_FAIL;
    EXPECT_EQ(receiveLine("OK devinfo version \"1\"\n", tables), kInvalidArgument);
    EXPECT_EQ(receiveLine("OK devstatus error \"none\"\n", tables), kInvalidArgument);
    EXPECT_EQ(receiveLine("OK devmode normal\n", tables), KLIB_E_FAIL);
    EXPECT_EQ(receiveLine("OK event e \"d\"\n", tables), KLIB_E_FAIL);
    tables.parameters.failures["setValue"] = 0x80000009;
    EXPECT_EQ(receiveLine("OK get InCh/Gain 0 0 1\n", tables), 0x80000009u);
}

TEST(ClientReplyHandling, GetnUsesTheSessionResolution)
{
    ClientTables tables;
    // Both lines must go through the same tables object, since the resolution is kept in its
    // session. The stored ratio then has 10000 as its denominator instead of 1000.
    ASSERT_EQ(receiveLine("OK scpmode resolution 10000\n", tables), 0u);
    EXPECT_EQ(receiveLine("OK getn InCh/Gain 0 0 2500\n", tables), 0u);
    EXPECT_EQ(tables.log.joined(), "setRatio s0 i0 x0 y0 2500/10000");
}

// Position (1, 2, 0) is parameter 1, x 2, y 0. The row is four wide, yet the log ends at x2: the
// failed read ends the row, x3 is not asked for, and the failure becomes the result of the whole
// line.
TEST(ClientReplyHandling, SetReplyKeepsTheWorstReadAndGoesOnWithTheNextRow)
{
    ClientTables tables;
    tables.parameters.unreadable = {Position(1, 2, 0)};
    EXPECT_EQ(receiveLine("OK set InCh/Phantom all 0 1 \"t\"\n", tables), kReplyUnknownAddress);
    EXPECT_EQ(tables.log.joined(), "getValue i1 x0 y0; getValue i1 x1 y0; getValue i1 x2 y0");
}

// Rows go by y, so with x fixed at 1 each row holds a single position. The failure at y0 ends only
// that row, which is why the store at y1 is still tried and logged.
TEST(ClientReplyHandling, SetnReplyStopsARowAtAFailingStore)
{
    ClientTables tables;
    tables.parameters.failures["setRatio"] = 0x80000002;
    EXPECT_EQ(receiveLine("OK setn InCh/Phantom 1 all 10 \"t\"\n", tables), 0x80000002u);
    EXPECT_EQ(tables.log.joined(), "setRatio s0 i1 x1 y0 10/1000; setRatio s0 i1 x1 y1 10/1000");
}

TEST(ClientReplyHandling, MtrstartAndMtrstopMarkTheMeterInTheSession)
{
    ClientTables tables;
    ASSERT_EQ(receiveLine("OK mtrstart Mtr/In 40\n", tables), 0u);
    // The 99s are values the session would not give back here, so the zeros below prove that
    // popMeterStatus wrote both outputs. The interval is 0 although the reply said 40.
    u32 index = 99;
    u32 interval = 99;
    bool due = false;
    tables.session.resetMeterStatusIterator();
    ASSERT_EQ(tables.session.popMeterStatus(index, interval, due), 0u);
    EXPECT_EQ(index, 0u);
    EXPECT_EQ(interval, 0u);
    ASSERT_EQ(receiveLine("OK mtrstop Mtr/In\n", tables), 0u);
    // Reset again before the second pop. Otherwise the failure could come from an iterator that is
    // already past the only meter, and not from mtrstop having removed it.
    tables.session.resetMeterStatusIterator();
    EXPECT_EQ(tables.session.popMeterStatus(index, interval, due), KLIB_E_FAIL);
}

// The data table of a raw meter notification with the values given in turn, count of them.
void meterLine(SCP::ScpUnicodeStringTable& data, u32 count, const std::vector<const char*>& values)
{
    // The four extra places hold the leading tokens appended next. A failed ASSERT in a helper
    // returns from the helper only, so the calling test would run on.
    ASSERT_EQ(data.initialize(count + 4, 64), 0u);
    for (const char* token : {"NOTIFY", "mtr", "Mtr/In", "level"})
        data.append(text(token));
    // The values are repeated in turn until count is reached: {"7f", "0a"} with a count of 3 gives
    // 7f 0a 7f. The list must not be empty, because its size is the divisor.
    for (u32 i = 0; i < count; ++i)
        data.append(text(values[i % values.size()]));
}

// The decoder keeps 64 tokens; the meter array itself takes 150 and refuses the 151st.
TEST(ClientReplyHandling, MeterArrayTakesAtMost150Bytes)
{
    // Both sides of the limit are tried with fresh tables. The tokens go straight to the command,
    // since a decoded line could not carry this many.
    for (u32 count : {150u, 151u}) {
        ClientTables tables;
        SCP::ScpUnicodeStringTable keys;
        SCP::ScpUnicodeStringTable data;
        meterLine(data, count, {"0f"});
        SCP::ScpClientCommandMTR command;
        const u32 result = command.receive(0, keys, data, tables.reporter);
        if (count == 150) {
            EXPECT_EQ(result, 0u);
            EXPECT_EQ(tables.log.calls.size(), 1u);
            EXPECT_EQ(tables.log.joined().substr(0, 17), "meters s0 i0 n150");
        } else {
            EXPECT_EQ(result, kWrongFormat);
            // At 151 values nothing is reported at all; the array is not cut down to the first
            // 150.
            EXPECT_EQ(tables.log.joined(), "");
        }
    }
}

// Meter notifications come every few milliseconds: their values are read from the tokens as they
// stand, without a text made on the protocol heap for each value.
TEST(ClientReplyHandling, MeterValuesMakeNoTextEach)
{
    // Declared first so that it is in place before the tables are built and, as locals are
    // destroyed in reverse order, is still there when they are torn down.
    scptest::ScpHeapScope scope;
    ClientTables tables;
    SCP::ScpUnicodeStringTable keys;
    SCP::ScpUnicodeStringTable data;
    // Every other value is quoted, because stripping the quotes is where a temporary text would be
    // tempting.
    meterLine(data, 32, {"\"7f\"", "0a"});
    SCP::ScpClientCommandMTR command;
    // Adds up the counts of all tags, so an allocation under any of them changes the total.
    const auto allocations = [&scope] {
        int total = 0;
        for (const auto& tag : scope.heap.tags)
            total += tag.second;
        return total;
    };
    // Taken after the token tables are filled, so that only what receive itself allocates can make
    // a difference.
    const int before = allocations();
    EXPECT_EQ(command.receive(0, keys, data, tables.reporter), 0u);
    EXPECT_EQ(allocations(), before);
    EXPECT_EQ(tables.log.joined().substr(0, 27), "meters s0 i0 n32 [7f 0a 7f ");
}

// One scpmode line with the complete session settings expected after it, not just the one it
// names.
struct ModeCase {
    const char* name;
    std::string line;
    u32 result;
    SCP::ScpFormat format;
    SCP::ScpEncoding encoding;
    SCP::ScpValueType valueType;
    u32 resolution;
    u32 keepAlive;
};

void PrintTo(const ModeCase& c, std::ostream* out)
{
    *out << c.name;
}

class ScpmodeReplies : public ::testing::TestWithParam<ModeCase> {};

// All five settings are checked after each line. This shows that a valid line leaves the other
// four at their defaults and that a refused line leaves all of them: raw format, ASCII, raw
// values, resolution 1000 and keep-alive 0.
TEST_P(ScpmodeReplies, ChangeOneSetting)
{
    const ModeCase& c = GetParam();
    ClientTables tables;
    EXPECT_EQ(receiveLine(c.line, tables), c.result);
    EXPECT_EQ(tables.session.getScpFormat(), c.format);
    EXPECT_EQ(tables.session.getEncoding(), c.encoding);
    EXPECT_EQ(tables.session.getValueType(), c.valueType);
    EXPECT_EQ(tables.session.getResolution(), c.resolution);
    EXPECT_EQ(tables.session.getKeepAliveInterval(), c.keepAlive);
}

using namespace SCP;
// The limits are tried from both sides: resolution 99 is refused and 100 taken. Keep-alive has a
// middle range: 999 is refused, 1500 is answered with 0 but leaves the interval at 0, and 2000 is
// stored. Tags and words match in any case, and a quoted number is read like a bare one.
const ModeCase kModeCases[] = {
    {"FormatJsonInCapitals", "OK scpmode FORMAT JSON\n", 0, SCP_FORMAT_JSON, SCP_ENCODING_ASCII, SCP_VALUETYPE_RAW,
     1000, 0},
    {"FormatRaw", "OK scpmode format raw\n", 0, SCP_FORMAT_RAW, SCP_ENCODING_ASCII, SCP_VALUETYPE_RAW, 1000, 0},
    {"FormatUnknown", "OK scpmode format xml\n", kInvalidArgument, SCP_FORMAT_RAW, SCP_ENCODING_ASCII,
     SCP_VALUETYPE_RAW, 1000, 0},
    {"EncodingUtf8", "NOTIFY scpmode encoding utf8\n", 0, SCP_FORMAT_RAW, SCP_ENCODING_UTF8, SCP_VALUETYPE_RAW, 1000,
     0},
    {"ValueTypeNormalized", "OK scpmode valuetype Normalized\n", 0, SCP_FORMAT_RAW, SCP_ENCODING_ASCII,
     SCP_VALUETYPE_NORMALIZED, 1000, 0},
    {"Resolution99Refused", "OK scpmode resolution 99\n", kInvalidArgument, SCP_FORMAT_RAW, SCP_ENCODING_ASCII,
     SCP_VALUETYPE_RAW, 1000, 0},
    {"Resolution100", "OK scpmode resolution 100\n", 0, SCP_FORMAT_RAW, SCP_ENCODING_ASCII, SCP_VALUETYPE_RAW, 100, 0},
    {"KeepAlive999Refused", "OK scpmode keepalive 999\n", kInvalidArgument, SCP_FORMAT_RAW, SCP_ENCODING_ASCII,
     SCP_VALUETYPE_RAW, 1000, 0},
    {"KeepAlive1500PassesButChangesNothing", "OK scpmode keepalive 1500\n", 0, SCP_FORMAT_RAW, SCP_ENCODING_ASCII,
     SCP_VALUETYPE_RAW, 1000, 0},
    {"KeepAlive2000", "OK scpmode keepalive 2000\n", 0, SCP_FORMAT_RAW, SCP_ENCODING_ASCII, SCP_VALUETYPE_RAW, 1000,
     2000},
    {"KeepAliveQuoted", "OK scpmode keepalive \"10000\"\n", 0, SCP_FORMAT_RAW, SCP_ENCODING_ASCII, SCP_VALUETYPE_RAW,
     1000, 10000},
    {"KeepAliveNoNumber", "OK scpmode keepalive soon\n", kInvalidArgument, SCP_FORMAT_RAW, SCP_ENCODING_ASCII,
     SCP_VALUETYPE_RAW, 1000, 0},
    {"UnknownTag", "OK scpmode speed fast\n", kInvalidArgument, SCP_FORMAT_RAW, SCP_ENCODING_ASCII, SCP_VALUETYPE_RAW,
     1000, 0},
};

INSTANTIATE_TEST_SUITE_P(Settings, ScpmodeReplies, ::testing::ValuesIn(kModeCases),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

} // namespace
