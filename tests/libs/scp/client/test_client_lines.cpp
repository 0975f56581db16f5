// Every command's line as the client writes it, in the raw and the JSON form, and the notification
// lines.
#include "ScpClientFixture.h"

#include "scp/client/ScpClientCommandParameter.h"
#include "scp/client/ScpClientNotifications.h"

#include <functional>

using namespace scpclienttest;

namespace {

// Commands are checked from a table: a case holds a call on the client and the exact line expected
// in both forms, and CommandLines runs the whole table once per form through the in-memory socket.
// The CommandLineBuilding tests leave out client and socket and call makeCommand on a buffer,
// where capacity, encoding and missing arguments can be controlled. NotificationLines does the
// same for notifications, which are first filled from the parameter and meter tables by set and
// then turned into a line. Filling and building are separate steps, so a failure in either one is
// checked on its own.
struct LineCase {
    const char* name;
    std::function<u32(SCP::ScpBaseClient&)> send;
    std::string raw;
    std::string json;
};

// googletest finds this overload through the argument's namespace and prints the case by name,
// instead of dumping the bytes of the struct.
void PrintTo(const LineCase& c, std::ostream* out)
{
    *out << c.name;
}

class CommandLines : public BaseClientTest, public ::testing::WithParamInterface<LineCase> {
protected:
    // The base SetUp has to be called explicitly and comes first, because overriding it replaces
    // it. The values stored afterwards serve the Current cases, which take no value from the
    // caller: they must send the 7, "Vox" and snapshot 3 found in the table.
    void SetUp() override
    {
        BaseClientTest::SetUp();
        parameters.values[Position(0, 1, 1)] = 7;
        parameters.texts[Position(2, 0, 0)] = "Vox";
        parameters.currentSnapshot = 3;
    }
};

// No mode line is delivered here, so this also fixes raw as the form a session starts with.
TEST_P(CommandLines, RawForm)
{
    EXPECT_EQ(GetParam().send(client), 0u);
    EXPECT_EQ(socket.sent(), GetParam().raw);
}

TEST_P(CommandLines, JsonForm)
{
    ASSERT_EQ(deliver("OK scpmode format json\n"), 0u);
    // Stopping here when the switch did not work keeps every case from failing with a confusing
    // difference between raw and JSON text.
    ASSERT_EQ(client.sessionData().getScpFormat(), SCP::SCP_FORMAT_JSON);
    EXPECT_EQ(GetParam().send(client), 0u);
    EXPECT_EQ(socket.sent(), GetParam().json);
}

// Indexes 0, 1 and 2 stand for InCh/Gain, InCh/Phantom and Mix/Name, and meter index 0 for Mtr/In.
// The JSON key of the value depends on the command: "param" for set and setr, "nparam" for setn,
// "text" for sett. JSON lines end with a line end too. In SETTCannotForgeALine the text contains a
// real line end, which must go out as a backslash and an n; sent as it is, it would split the text
// into two lines and the second would read as a command of its own.
const LineCase kLines[] = {
    {"DEVSTATUS", [](SCP::ScpBaseClient& c) { return c.sendDEVSTATUS("runmode"); }, "devstatus runmode\n",
     "{\"command\":\"devstatus\",\"tag\":\"runmode\"}\n"},
    {"DEVMODE", [](SCP::ScpBaseClient& c) { return c.sendDEVMODE("normal"); }, "devmode normal\n",
     "{\"command\":\"devmode\",\"mode\":\"normal\"}\n"},
    {"SCPMODE", [](SCP::ScpBaseClient& c) { return c.sendSCPMODE("keepalive", "10000"); }, "scpmode keepalive 10000\n",
     "{\"command\":\"scpmode\",\"tag\":\"keepalive\",\"data\":\"10000\"}\n"},
    {"GET", [](SCP::ScpBaseClient& c) { return c.sendGET(0, 3, 1); }, "get InCh/Gain 3 1\n",
     "{\"command\":\"get\",\"address\":\"InCh/Gain\",\"x\":3,\"y\":1}\n"},
    {"GETN", [](SCP::ScpBaseClient& c) { return c.sendGETN(1, 0, 0); }, "getn InCh/Phantom 0 0\n",
     "{\"command\":\"getn\",\"address\":\"InCh/Phantom\",\"x\":0,\"y\":0}\n"},
    {"GETT", [](SCP::ScpBaseClient& c) { return c.sendGETT(2, 0, 0); }, "gett Mix/Name 0 0\n",
     "{\"command\":\"gett\",\"address\":\"Mix/Name\",\"x\":0,\"y\":0}\n"},
    {"SET", [](SCP::ScpBaseClient& c) { return c.sendSET(0, 1, 2, -60); }, "set InCh/Gain 1 2 -60\n",
     "{\"command\":\"set\",\"address\":\"InCh/Gain\",\"x\":1,\"y\":2,\"param\":-60}\n"},
    {"SETN", [](SCP::ScpBaseClient& c) { return c.sendSETN(0, 1, 2, 500); }, "setn InCh/Gain 1 2 500\n",
     "{\"command\":\"setn\",\"address\":\"InCh/Gain\",\"x\":1,\"y\":2,\"nparam\":500}\n"},
    {"SETT", [](SCP::ScpBaseClient& c) { return c.sendSETT(2, 0, 0, text("Lead Vox")); },
     "sett Mix/Name 0 0 \"Lead Vox\"\n",
     "{\"command\":\"sett\",\"address\":\"Mix/Name\",\"x\":0,\"y\":0,\"text\":\"Lead Vox\"}\n"},
    {"SETTCannotForgeALine", [](SCP::ScpBaseClient& c) { return c.sendSETT(2, 0, 0, text("a\nset X 0 0 1")); },
     "sett Mix/Name 0 0 \"a\\nset X 0 0 1\"\n",
     "{\"command\":\"sett\",\"address\":\"Mix/Name\",\"x\":0,\"y\":0,\"text\":\"a\\nset X 0 0 1\"}\n"},
    {"SETR", [](SCP::ScpBaseClient& c) { return c.sendSETR(0, 0, 0, -3); }, "setr InCh/Gain 0 0 -3\n",
     "{\"command\":\"setr\",\"address\":\"InCh/Gain\",\"x\":0,\"y\":0,\"param\":-3}\n"},
    {"MTRSTART", [](SCP::ScpBaseClient& c) { return c.sendMTRSTART(0, 40); }, "mtrstart Mtr/In 40\n",
     "{\"command\":\"mtrstart\",\"address\":\"Mtr/In\",\"interval\":40}\n"},
    {"MTRSTOP", [](SCP::ScpBaseClient& c) { return c.sendMTRSTOP(0); }, "mtrstop Mtr/In\n",
     "{\"command\":\"mtrstop\",\"address\":\"Mtr/In\"}\n"},
    {"SSCURRENT", [](SCP::ScpBaseClient& c) { return c.sendSSCURRENT(); }, "sscurrent\n",
     "{\"command\":\"sscurrent\"}\n"},
    {"SSRECALL", [](SCP::ScpBaseClient& c) { return c.sendSSRECALL(4); }, "ssrecall 4\n",
     "{\"command\":\"ssrecall\",\"index\":4}\n"},
    {"DEVINFO", [](SCP::ScpBaseClient& c) { return c.sendDEVINFO("protocolver"); }, "devinfo protocolver\n",
     "{\"command\":\"devinfo\",\"tag\":\"protocolver\"}\n"},
    {"PRMNUM", [](SCP::ScpBaseClient& c) { return c.sendPRMNUM(); }, "prmnum\n", "{\"command\":\"prmnum\"}\n"},
    {"PRMINFO", [](SCP::ScpBaseClient& c) { return c.sendPRMINFO(5); }, "prminfo 5\n",
     "{\"command\":\"prminfo\",\"index\":5}\n"},
    {"MTRNUM", [](SCP::ScpBaseClient& c) { return c.sendMTRNUM(); }, "mtrnum\n", "{\"command\":\"mtrnum\"}\n"},
    {"MTRINFO", [](SCP::ScpBaseClient& c) { return c.sendMTRINFO(0); }, "mtrinfo 0\n",
     "{\"command\":\"mtrinfo\",\"index\":0}\n"},
    {"SSNUM", [](SCP::ScpBaseClient& c) { return c.sendSSNUM(); }, "ssnum\n", "{\"command\":\"ssnum\"}\n"},
    {"SSINFO", [](SCP::ScpBaseClient& c) { return c.sendSSINFO(2); }, "ssinfo 2\n",
     "{\"command\":\"ssinfo\",\"index\":2}\n"},
    {"SSUPDATE", [](SCP::ScpBaseClient& c) { return c.sendSSUPDATE(); }, "ssupdate\n", "{\"command\":\"ssupdate\"}\n"},
    {"EVENT", [](SCP::ScpBaseClient& c) { return c.sendEVENT(text("reset"), text("all now")); },
     "event reset \"all now\"\n", "{\"command\":\"event\",\"eventid\":\"reset\",\"data\":\"all now\"}\n"},
    {"CurrentSET", [](SCP::ScpBaseClient& c) { return c.sendCurrentSET(0, 1, 1); }, "set InCh/Gain 1 1 7\n",
     "{\"command\":\"set\",\"address\":\"InCh/Gain\",\"x\":1,\"y\":1,\"param\":7}\n"},
    {"CurrentSETN", [](SCP::ScpBaseClient& c) { return c.sendCurrentSETN(0, 1, 1); }, "setn InCh/Gain 1 1 7\n",
     "{\"command\":\"setn\",\"address\":\"InCh/Gain\",\"x\":1,\"y\":1,\"nparam\":7}\n"},
    {"CurrentSETT", [](SCP::ScpBaseClient& c) { return c.sendCurrentSETT(2, 0, 0); }, "sett Mix/Name 0 0 \"Vox\"\n",
     "{\"command\":\"sett\",\"address\":\"Mix/Name\",\"x\":0,\"y\":0,\"text\":\"Vox\"}\n"},
    {"CurrentSSRECALL", [](SCP::ScpBaseClient& c) { return c.sendCurrentSSRECALL(); }, "ssrecall 3\n",
     "{\"command\":\"ssrecall\",\"index\":3}\n"},
};

// The case name becomes the end of the test name, as in Senders/CommandLines.RawForm/GET. Names
// therefore have to be unique and consist of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Senders, CommandLines, ::testing::ValuesIn(kLines),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST(CommandLineBuilding, UnsetElementLeavesTheBufferAsItWas)
{
    KLIB::KDataStream<unsigned char> buffer(64, 0);
    // The three bytes are a marker: a build that cleared the buffer or wrote part of a line before
    // noticing the missing arguments would change the size.
    ASSERT_EQ(KLIB::CharStatus::Ok, buffer.write(reinterpret_cast<const unsigned char*>("old"), 3));
    SCP::ScpClientCommandGET command;
    EXPECT_EQ(command.makeCommand(SCP::SCP_FORMAT_RAW, SCP::SCP_ENCODING_ASCII, buffer), SCP::ScpError::WrongFormat);
    EXPECT_EQ(buffer.size(), 3u);
}

TEST(CommandLineBuilding, LineThatDoesNotFitIsNotBuilt)
{
    SCP::ScpClientCommandGET command;
    command.set(text("InCh/Gain"), 10, 20);
    // "get InCh/Gain 10 20" is 19 characters, and its line end makes 20. A capacity of 5 ends
    // inside the address, while 19 lacks only the line end, without which the receiver could not
    // tell that the line is complete.
    for (u32 capacity : {5u, 19u}) {
        KLIB::KDataStream<unsigned char> buffer(capacity, 0);
        EXPECT_EQ(command.makeCommand(SCP::SCP_FORMAT_RAW, SCP::SCP_ENCODING_ASCII, buffer),
                  SCP::ScpClientCommand::kLineNotBuilt)
            << capacity;
    }
    // Exactly 20 bytes are enough, so no spare byte is needed for a terminator.
    KLIB::KDataStream<unsigned char> exact(20, 0);
    EXPECT_EQ(command.makeCommand(SCP::SCP_FORMAT_RAW, SCP::SCP_ENCODING_ASCII, exact), 0u);
}

TEST(CommandLineBuilding, TextsFollowTheSessionEncoding)
{
    SCP::ScpClientCommandSETT command;
    command.set(text("Mix/Name"), 0, 0, text("Caf\xC3\xA9"));
    KLIB::KDataStream<unsigned char> buffer(64, 0);
    ASSERT_EQ(command.makeCommand(SCP::SCP_FORMAT_RAW, SCP::SCP_ENCODING_ASCII, buffer), 0u);
    // The accented letter is two bytes in UTF-8 but one character, so ASCII gives one question
    // mark and not two.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer.data()), buffer.size()), "sett Mix/Name 0 0 \"Caf?\"\n");
    // The same command and buffer are used again. The result holds only the second line, so
    // building replaces earlier content instead of appending to it, and a command can be built
    // more than once.
    ASSERT_EQ(command.makeCommand(SCP::SCP_FORMAT_RAW, SCP::SCP_ENCODING_UTF8, buffer), 0u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer.data()), buffer.size()),
              "sett Mix/Name 0 0 \"Caf\xC3\xA9\"\n");
}

class NotificationLines : public ::testing::Test, public SocketTables {
protected:
    // Gives the built line, or "error" with the decimal result code, so one text comparison covers
    // both outcomes and a failed build shows its code in the message.
    std::string line(SCP::ScpClientNotification& notification, SCP::ScpFormat format = SCP::SCP_FORMAT_RAW)
    {
        KLIB::KDataStream<unsigned char> buffer(2048, 0);
        const u32 result = notification.makeNotification(format, SCP::SCP_ENCODING_UTF8, buffer);
        if (result != 0)
            return "error " + std::to_string(result);
        return std::string(reinterpret_cast<const char*>(buffer.data()), buffer.size());
    }
};

TEST_F(NotificationLines, EveryWord)
{
    parameters.values[Position(0, 3, 0)] = -12;
    SCP::ScpSessionData session;
    ASSERT_EQ(session.initialize(1), 0u);
    // This differs from the 1000 that the client's sendCurrentSETN uses, so the logged read shows
    // that the notification takes its resolution from the session passed to set.
    ASSERT_EQ(session.setResolution(10000), 0u);

    SCP::ScpClientNotificationSET set;
    ASSERT_EQ(set.set(parameters, 0, 3, 0), 0u);
    EXPECT_EQ(line(set), "set InCh/Gain 3 0 -12\n");
    // The same filled object is built in a second format without another set; filling does not
    // depend on the form of the line.
    EXPECT_EQ(line(set, SCP::SCP_FORMAT_JSON),
              "{\"command\":\"set\",\"address\":\"InCh/Gain\",\"x\":3,\"y\":0,\"param\":-12}\n");

    SCP::ScpClientNotificationSETN setn;
    ASSERT_EQ(setn.set(parameters, session, 0, 3, 0), 0u);
    EXPECT_EQ(line(setn), "setn InCh/Gain 3 0 -12\n");
    EXPECT_EQ(log.calls.back(), "getRatio i0 x3 y0 at 10000");

    SCP::ScpClientNotificationSSRECALL ssrecall;
    // Building before set has been called fails; the number is 0x80000003 in decimal.
    EXPECT_EQ(line(ssrecall), "error 2147483651");
    ASSERT_EQ(ssrecall.set(5), 0u);
    EXPECT_EQ(line(ssrecall), "ssrecall 5\n");

    SCP::ScpClientNotificationDEVSTATUS devstatus;
    ASSERT_EQ(devstatus.set(L"runmode", L"normal"), 0u);
    // Both texts are quoted here, whereas the command of the same word sends its tag without
    // quotes.
    EXPECT_EQ(line(devstatus), "devstatus \"runmode\" \"normal\"\n");

    SCP::ScpClientNotificationMTRSTART mtrstart;
    ASSERT_EQ(mtrstart.set(meters, 0), 0u);
    EXPECT_EQ(line(mtrstart), "mtrstart Mtr/In 3\n");

    SCP::ScpClientNotificationMTRSTOP mtrstop;
    // An unknown meter index fails in set, before any line is built, and the same object can still
    // be filled afterwards.
    EXPECT_EQ(mtrstop.set(meters, 4), SCP::ScpError::UnknownAddress);
    ASSERT_EQ(mtrstop.set(meters, 0), 0u);
    EXPECT_EQ(line(mtrstop, SCP::SCP_FORMAT_JSON), "{\"command\":\"mtrstop\",\"address\":\"Mtr/In\"}\n");
}

// A fill has to read everything it needs before it changes the notification. Otherwise a failure
// would leave a mix of the new address and the old value, and the next build would send it.
TEST_F(NotificationLines, FailingFillKeepsThePreviousLine)
{
    parameters.values[Position(1, 0, 0)] = 1;
    SCP::ScpClientNotificationSET set;
    ASSERT_EQ(set.set(parameters, 1, 0, 0), 0u);
    parameters.unreadable = {Position(0, 2, 2)};
    EXPECT_EQ(set.set(parameters, 0, 2, 2), SCP::ScpError::UnknownAddress);
    EXPECT_EQ(line(set), "set InCh/Phantom 0 0 1\n");
    parameters.unreadable.clear();
    // The value at this position can be read again, so the fill gets further and fails at the
    // text, although the raw line does not show the text. Had the value been stored at once, the
    // line would now be "set InCh/Gain 2 2 0".
    parameters.failures["getText"] = 0x80000007;
    EXPECT_EQ(set.set(parameters, 0, 2, 2), 0x80000007u);
    EXPECT_EQ(line(set), "set InCh/Phantom 0 0 1\n");
}

} // namespace
