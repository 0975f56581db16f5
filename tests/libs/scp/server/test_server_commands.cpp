// Every command of the server, one raw request line and the one line it is answered with.
#include "ServerTestSupport.h"

#include <algorithm>

namespace servertest {
namespace {

struct Exchange {
    const char* name;
    const char* request;
    const char* reply;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Exchange. Without it a failing case would be printed as raw bytes.
void PrintTo(const Exchange& exchange, std::ostream* out)
{
    *out << exchange.name;
}

// Serves both TEST_P and TEST_F; GetParam may be used only in the former, as the plain tests have
// no parameter.
class CommandReplies : public ServerFixture, public ::testing::WithParamInterface<Exchange> {
protected:
    void SetUp() override
    {
        // The base must run first, because connect needs an initialized server.
        ServerFixture::SetUp();
        connect(1);
        // setStored bypasses clamping, callbacks and the change log, so the presets cause no
        // notifications and changes starts empty.
        parameter.setStored(0, 1, 0, -20);
        parameter.setStored(0, 3, 1, 7);
        parameter.setStored(3, 0, 1, 4);
        parameter.setStored(3, 1, 1, 5);
        // Fills all 300 columns with a four-digit number, giving rows long enough for the two
        // tests of long replies.
        for (u32 x = 0; x < 300; ++x)
            parameter.setStored(5, x, 0, 1000);
    }
};

TEST_P(CommandReplies, AnswerTheRequest)
{
    EXPECT_EQ(ask(GetParam().request), GetParam().reply);
}

// In GetnCells an untouched cell holds 0 and reads (0 + 60) * 1000 / 70 = 857, and the preset 7
// reads 957. SetnNegativeWritesZero answers "OKm" although the table stores ratio 0 as -60 without
// clamping, so that mark comes from the server replacing -5. Set replies give the stored value and
// then its text; the sett reply gives the text first. GetFailingCellSkipsRow expects the error
// alone, even though the cells before the failing one are readable.
const Exchange kParameterCommands[] = {
    {"GetRow", "get Test:Gain all 0", "OK get Test:Gain all 0 0 -20 0 0 0 0 0 0"},
    {"GetColumnInCapitalsWithOwnAddressForm", "GET test:gain 3 all", "OK get Test:Gain 3 all 0 7"},
    {"GetCell", "get Test:Gain 1 0", "OK get Test:Gain 1 0 -20"},
    {"GetText", "get Test:Name 0 0", "OK get Test:Name 0 0 \"Rack A\""},
    {"GetBothAll", "get Test:Gain all all", "ERROR InvalidArgument"},
    {"GetNegativeX", "get Test:Gain -1 0", "ERROR InvalidArgument"},
    {"GetNoColumns", "get Test:Empty all 0", "ERROR WrongFormat"},
    {"GetFailingCellSkipsRow", "get Test:Failing all 1", "ERROR NoPermission"},
    {"GetUnknownAddress", "get Test:Nothing 0 0", "ERROR UnknownAddress"},
    {"GetMissingY", "get Test:Gain 0", "ERROR WrongFormat"},
    {"GetWordAsX", "get Test:Gain first 0", "ERROR WrongFormat"},
    {"GetCellOutsideTable", "get Test:Gain 8 0", "ERROR UnknownEventID"},
    {"GetnCells", "getn Test:Gain all 1", "OK getn Test:Gain all 1 857 857 857 957 857 857 857 857"},
    {"GettCell", "gett Test:Gain 1 0", "OK gett Test:Gain 1 0 \"-20dB\""},
    {"WordThatOnlyBeginsWithGet", "getx Test:Gain 0 0", "ERROR UnknownCommand"},
    {"SetCell", "set Test:Gain 2 1 5", "OK set Test:Gain 2 1 5 \"5dB\""},
    {"SetInCapitals", "SET test:GAIN 2 1 -5", "OK set Test:Gain 2 1 -5 \"-5dB\""},
    {"SetClampedRepliesStored", "set Test:Gain 1 0 50", "OKm set Test:Gain 1 0 10 \"10dB\""},
    {"SetReadOnly", "set Test:Status 0 0 1", "ERROR ReadOnly"},
    {"SetAllAsX", "set Test:Gain all 0 1", "ERROR WrongFormat"},
    {"SetNegativeY", "set Test:Gain 0 -1 1", "ERROR InvalidArgument"},
    {"SetRefusedByTable", "set Test:Gain 9 0 1", "ERROR InvalidArgument"},
    {"SetUnknownAddress", "set Test:Nothing 0 0 1", "ERROR UnknownAddress"},
    {"SetWordAsValue", "set Test:Gain 0 0 loud", "ERROR WrongFormat"},
    {"SetText", "set Test:Name 0 0 \"Stage left\"", "OK set Test:Name 0 0 \"Stage left\" \"Stage left\""},
    {"SetnRatio", "setn Test:Gain 0 0 500", "OK setn Test:Gain 0 0 500 \"-25dB\""},
    {"SetnNegativeWritesZero", "setn Test:Gain 0 0 -5", "OKm setn Test:Gain 0 0 0 \"-60dB\""},
    {"SetnWordAsRatio", "setn Test:Gain 0 0 half", "ERROR WrongFormat"},
    {"SetrStep", "setr Test:Gain 1 0 3", "OK setr Test:Gain 1 0 -17 \"-17dB\""},
    {"SetrReadOnly", "setr Test:Status 0 0 1", "ERROR ReadOnly"},
    {"SettText", "sett Test:Gain 0 0 \"7\"", "OK sett Test:Gain 0 0 \"7dB\" 7"},
    {"PrmInfo", "prminfo 0", "OK prminfo 0 \"Test:Gain\" 8 2 -60 10 0 \"dB\" integer fader rw 1"},
    {"PrmInfoWithoutUnit", "prminfo 1", "OK prminfo 1 \"Test:Name\" 1 1 0 0 0 \"\" integer fader rw 1"},
    {"PrmInfoReadOnly", "prminfo 2", "OK prminfo 2 \"Test:Status\" 1 1 0 3 0 \"dB\" integer fader r 1"},
    {"PrmInfoNegative", "prminfo -1", "ERROR InvalidArgument"},
    {"PrmInfoBeyondTable", "prminfo 6", "ERROR UnknownAddress"},
    {"PrmNum", "prmnum", "OK prmnum 6"},
    {"PrmNumIgnoresExtraTokens", "prmnum 1 2 3", "OK prmnum 6"},
};
// The name field becomes part of the test name, so within one table it must be unique and consist
// of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Parameter, CommandReplies, ::testing::ValuesIn(kParameterCommands),
                         [](const ::testing::TestParamInfo<Exchange>& testInfo) { return testInfo.param.name; });

// Each row runs on a fresh fixture, so a mode, resolution or subscription set by one does not
// reach the next. Resolution is tried on both sides of its lower limit: 99 is refused and 0100 is
// accepted and echoed as 100. DevInfoRefused expects InvalidArgument although the controller
// returns UnknownAddress, whereas the controller's UnknownEventID does reach the client in
// EventErrorOfTheController.
const Exchange kOtherCommands[] = {
    {"MtrStart", "mtrstart test:level 100", "OK mtrstart Test:Level"},
    {"MtrStartIntervalZero", "mtrstart Test:Level 0", "OK mtrstart Test:Level"},
    {"MtrStartNegative", "mtrstart Test:Level -1", "ERROR InvalidArgument"},
    {"MtrStartUnknown", "mtrstart Test:Gain 100", "ERROR UnknownAddress"},
    {"MtrStopWithoutSubscription", "mtrstop TEST:PEAK", "OK mtrstop Test:Peak"},
    {"MtrStopUnknown", "mtrstop Test:Nothing", "ERROR UnknownAddress"},
    {"MtrInfo", "mtrinfo 1", "OK mtrinfo 1 \"Test:Peak\" 200 hold"},
    {"MtrInfoNegative", "mtrinfo -2", "ERROR InvalidArgument"},
    {"MtrInfoBeyondTable", "mtrinfo 3", "ERROR InvalidArgument"},
    {"MtrNum", "mtrnum", "OK mtrnum 3"},
    {"MtrIsNoCommand", "mtr Test:Level", "ERROR UnknownCommand"},
    {"SsNum", "ssnum", "OK ssnum 3"},
    {"SsInfo", "ssinfo 0", "OK ssinfo 0 \"1\" \"Scene\" \"first take\" preinst"},
    {"SsInfoNegative", "ssinfo -1", "ERROR InvalidArgument"},
    {"SsInfoRefused", "ssinfo 3", "ERROR InvalidArgument"},
    {"SsCurrent", "sscurrent", "OK sscurrent 1 unmodified"},
    {"SsRecallNegative", "ssrecall -1", "ERROR InvalidArgument"},
    {"SsUpdate", "ssupdate", "OK ssupdate 1"},
    {"DevInfoLowerCasesTheTag", "devinfo PRODUCTNAME", "OK devinfo productname \"Tarn-A\""},
    {"DevInfoRefused", "devinfo serial", "ERROR InvalidArgument"},
    {"DevStatus", "devstatus runmode", "OK devstatus runmode \"normal\""},
    {"DevMode", "devmode TEST", "OK devmode test"},
    {"DevModeRefused", "devmode broken", "ERROR InvalidArgument"},
    {"EventLowerCasesItsData", "event Identify \"On Now\"", "OK event identify \"on now\""},
    {"EventErrorOfTheController", "event reboot \"\"", "ERROR UnknownEventID"},
    {"EventWithoutData", "event identify", "ERROR WrongFormat"},
    {"KeepAlive", "scpmode keepalive 10000", "OK scpmode keepalive 10000"},
    {"KeepAliveTooShort", "scpmode keepalive 999", "ERROR InvalidArgument"},
    {"ResolutionLeadingZero", "scpmode resolution 0100", "OK scpmode resolution 100"},
    {"ResolutionTooSmall", "scpmode resolution 99", "ERROR InvalidArgument"},
    {"ResolutionNegative", "scpmode resolution -500", "ERROR InvalidArgument"},
    {"ResolutionWithoutDigits", "scpmode resolution many", "ERROR InvalidArgument"},
    {"FormatUnknown", "scpmode format xml", "ERROR InvalidArgument"},
    {"ValueTypeInCapitals", "scpmode VALUETYPE NORMALIZED", "OK scpmode valuetype normalized"},
    {"EncodingUtf8", "scpmode encoding utf8", "OK scpmode encoding utf8"},
    {"UnknownKey", "scpmode colour red", "ERROR InvalidArgument"},
};
// The separate prefix keeps these cases apart from the Parameter ones, so both tables can share
// one TEST_P body.
INSTANTIATE_TEST_SUITE_P(Other, CommandReplies, ::testing::ValuesIn(kOtherCommands),
                         [](const ::testing::TestParamInfo<Exchange>& testInfo) { return testInfo.param.name; });

TEST_F(CommandReplies, LongReplyIsClipped)
{
    EXPECT_EQ(ask("get Test:Wide all 0").substr(0, 24), "OK get Test:Wide all 0 1");
    // Each cell's text is "1000dB on the wide test row", 27 characters before any quotes and
    // separators, against four for the plain number. The whole reply is replaced by the error, not
    // cut short.
    EXPECT_EQ(ask("gett Test:Wide all 0"), "ERROR Clipped");
}

TEST_F(CommandReplies, BlockOfMoreThan200CellsRepliesTheFirst200)
{
    const std::string reply = ask("get Test:Wide all 0");
    // "OK get Test:Wide all 0" holds 4 spaces and each value adds one in front of it, so 204
    // spaces mean 200 values out of the 300 stored.
    EXPECT_EQ(std::count(reply.begin(), reply.end(), ' '), 4 + 200);
}

TEST_F(CommandReplies, WritesReachTheTableWithTheSessionAndTheOwner)
{
    connect(2);
    ask("set Test:Gain 4 1 -3", 2);
    // Throws away whatever the write caused to be sent to child 1; only the table and the owner
    // log matter here.
    take(1);
    EXPECT_EQ(parameter.value(0, 4, 1), -3);
    // Reads as session 1, index 0, x 4, y 1: children count from 1 but sessions from 0, so child 2
    // is session 1. The single entry also shows that one write makes one owner call.
    EXPECT_EQ(ownerCalls, std::vector<std::string>{"1 0 4 1"});
}

TEST_F(CommandReplies, RefusedWriteChangesNothing)
{
    EXPECT_EQ(ask("set Test:Status 0 0 2"), "ERROR ReadOnly");
    // The table's store does not look at the access attribute and 2 lies within 0..3, so it would
    // have accepted the write. An empty log shows that the server refused it beforehand.
    EXPECT_TRUE(parameter.changes.empty());
}

TEST_F(CommandReplies, EventHandsTheControllerLowerCase)
{
    ask("event IDENTIFY \"Front Panel\"");
    // Both the id and the quoted data arrive in lower case and without quotes, joined by the space
    // that runEvent adds.
    EXPECT_EQ(device.events, std::vector<std::string>{"identify front panel"});
}

TEST_F(CommandReplies, RecallTellsEverySessionTheNewSnapshot)
{
    connect(2);
    // Uses feed and take instead of ask, because child 1 receives two lines and ask expects
    // exactly one.
    feed(1, "ssrecall 2\n");
    // The notification precedes the reply because the table invokes its callback from within
    // recallSnapshot, before the server has the result to answer with.
    EXPECT_EQ(take(1), (std::vector<std::string>{"NOTIFY sscurrent 2", "OK ssrecall 2"}));
    EXPECT_EQ(take(2), std::vector<std::string>{"NOTIFY sscurrent 2"});
}

} // namespace
} // namespace servertest
