// The bases of the server's commands and notifications: severity of results, the reply, error
// and notification line formats, and the argument forms of run.
#include "ServerTestSupport.h"

#include "scp/server/ScpServerCommandDevice.h"
#include "scp/server/ScpServerCommandMeter.h"
#include "scp/server/ScpServerCommandParameter.h"
#include "scp/server/ScpServerCommandSCPMODE.h"
#include "scp/server/ScpServerError.h"

namespace servertest {
namespace {

// The stream's bytes are taken with their size, without relying on a terminating zero.
std::string written(const SCP::ScpOutputStream& stream)
{
    return std::string(reinterpret_cast<const char*>(stream.data()), stream.size());
}

// One row of the rule for merging two results: the one held so far, the new one, and the one that
// must remain.
struct Severity {
    u32 current;
    u32 candidate;
    u32 expected;
};

// GoogleTest finds this by argument lookup and uses it in failure messages; without it a row would
// appear as raw bytes.
void PrintTo(const Severity& row, std::ostream* out)
{
    *out << std::hex << row.current << " then " << row.candidate;
}

class OverrideError : public ::testing::TestWithParam<Severity> {};

TEST_P(OverrideError, KeepsTheMoreSevere)
{
    EXPECT_EQ(SCP::ScpServerCommand::overrideError(GetParam().current, GetParam().candidate), GetParam().expected);
}

// The rows cover both directions. A new result replaces the old one only when it is more severe:
// WrongFormat displaces UnknownAddress, but NoPermission does not displace WrongFormat. Plain
// status codes such as 2 give way to errors and are not reset by a later 0.
INSTANTIATE_TEST_SUITE_P(
    Results, OverrideError,
    ::testing::Values(Severity{0, SCP::ScpError::UnknownAddress, SCP::ScpError::UnknownAddress},
                      Severity{SCP::ScpError::UnknownAddress, 2, SCP::ScpError::UnknownAddress},
                      Severity{SCP::ScpError::UnknownAddress, SCP::ScpError::WrongFormat, SCP::ScpError::WrongFormat},
                      Severity{SCP::ScpError::WrongFormat, SCP::ScpError::NoPermission, SCP::ScpError::WrongFormat},
                      Severity{1, 2, 2}, Severity{2, 0, 2}),
    [](const ::testing::TestParamInfo<Severity>& testInfo) { return "Case" + std::to_string(testInfo.index); });

// Commands and notifications run here directly on the tables and one session, with no server or
// socket, so replies are read from the stream.
class Lines : public ::testing::Test {
protected:
    SCP::ScpOutputStream stream{2048, 0};
    TestParameterTable parameter;
    TestMeterTable meter;
    TestDeviceController device;
    SCP::ScpSessionData session;
    // Members are constructed in the order of their declaration, so the accessor has to stay below
    // the four objects it is built from.
    SCP::ScpInfoAccessor accessor{device, parameter, meter, session};

    void SetUp() override { ASSERT_EQ(session.initialize(3), 0u); }
};

TEST_F(Lines, ErrorLinesInBothForms)
{
    using SCP::ScpServerError;
    ASSERT_EQ(ScpServerError::makeError(SCP::SCP_FORMAT_RAW, SCP::SCP_ENCODING_ASCII, stream, SCP::ScpError::Clipped),
              0u);
    EXPECT_EQ(written(stream), "ERROR Clipped\n");
    ASSERT_EQ(ScpServerError::makeError(SCP::SCP_FORMAT_JSON, SCP::SCP_ENCODING_UTF8, stream, SCP::ScpError::ReadOnly),
              0u);
    EXPECT_EQ(written(stream), "{\"report\":\"ERROR\",\"erroid\":\"ReadOnly\"}\n");
    // A status without a name of its own is written as InternalError, so the client still gets a
    // well-formed line.
    ASSERT_EQ(ScpServerError::makeError(SCP::SCP_FORMAT_RAW, SCP::SCP_ENCODING_ASCII, stream, 0x8000000E), 0u);
    EXPECT_EQ(written(stream), "ERROR InternalError\n");
    // 1 is not an error status, so no line is made from it.
    EXPECT_EQ(ScpServerError::makeError(SCP::SCP_FORMAT_RAW, SCP::SCP_ENCODING_ASCII, stream, 1), KLIB_E_FAIL);
    // The line would need 21 bytes including the line feed, and the stream holds 8.
    SCP::ScpOutputStream tiny(8, 0);
    EXPECT_EQ(
        ScpServerError::makeError(SCP::SCP_FORMAT_RAW, SCP::SCP_ENCODING_ASCII, tiny, SCP::ScpError::UnknownCommand),
        KLIB_E_FAIL);
}

TEST_F(Lines, ReplyNeedsEveryReplyElementAndAKnownAdditionalInfo)
{
    SCP::ScpServerCommandGET get;
    // run() fills in the elements of the reply. Before it has succeeded there is nothing complete
    // to write, and makeReply() refuses instead of sending a partial line.
    EXPECT_EQ(
        get.makeReply(SCP::SCP_FORMAT_RAW, SCP::SCP_ENCODING_ASCII, stream, SCP::ScpServerCommand::ADDITIONAL_NONE),
        SCP::ScpError::WrongFormat);
    ASSERT_EQ(get.run(0, accessor, "Test:Gain", 0, 1), 0);
    // The cast forces a value outside the known kinds. It is refused even though the reply itself
    // is complete.
    EXPECT_EQ(get.makeReply(SCP::SCP_FORMAT_RAW, SCP::SCP_ENCODING_ASCII, stream,
                            static_cast<SCP::ScpServerCommand::AdditionalInfo>(3)),
              SCP::ScpError::WrongFormat);
    ASSERT_EQ(get.makeReply(SCP::SCP_FORMAT_RAW, SCP::SCP_ENCODING_ASCII, stream,
                            SCP::ScpServerCommand::ADDITIONAL_MODIFIED_2),
              0u);
    EXPECT_EQ(written(stream), "OKm get Test:Gain 0 1 0\n");
    SCP::ScpOutputStream tiny(12, 0);
    // Lack of room has its own status here, so it can be told from an incomplete reply.
    EXPECT_EQ(
        get.makeReply(SCP::SCP_FORMAT_JSON, SCP::SCP_ENCODING_ASCII, tiny, SCP::ScpServerCommand::ADDITIONAL_NONE),
        SCP::ScpServerStatus::LineDoesNotFit);
}

TEST_F(Lines, ArgumentFormsCheckTheRequestFirst)
{
    SCP::ScpServerCommandSET set;
    // 55 is above the upper limit, so 10 is stored and the result is 1: the request worked with a
    // changed value.
    EXPECT_EQ(set.run(0, accessor, "Test:Gain", 2, 0, 55), 1);
    EXPECT_EQ(parameter.value(0, 2, 0), 10);
    // The length is checked before the address is looked up, otherwise these 65 letters would give
    // UnknownAddress.
    const std::string tooLong(65, 'a');
    EXPECT_EQ(set.run(0, accessor, tooLong.c_str(), 2, 0, 5), SCP::kScpWrongFormat);

    SCP::ScpServerCommandSCPMODE scpmode;
    EXPECT_EQ(scpmode.run(0, accessor, "keepalive", "10000"), 0);
    // The session stores twice the requested interval, the limit at which a silent client is
    // dropped. The refused 999 below leaves the 20000 in place.
    EXPECT_EQ(session.getKeepAliveInterval(), 20000u);
    EXPECT_EQ(scpmode.run(0, accessor, "keepalive", "999"), SCP::scpStatus(SCP::ScpError::InvalidArgument));
    EXPECT_EQ(session.getKeepAliveInterval(), 20000u);

    SCP::ScpServerCommandMTRSTART start;
    EXPECT_EQ(start.run(0, accessor, "test:peak", 50), 0);
    ASSERT_EQ(
        start.makeReply(SCP::SCP_FORMAT_RAW, SCP::SCP_ENCODING_ASCII, stream, SCP::ScpServerCommand::ADDITIONAL_NONE),
        0u);
    // The reply names the meter as the table spells it, not as the request did, and leaves out the
    // interval.
    EXPECT_EQ(written(stream), "OK mtrstart Test:Peak\n");
}

TEST_F(Lines, ControllerThatLeavesTheTextEmptyIsAnsweredWithAnEmptyText)
{
    SCP::ScpDeviceController empty;
    SCP::ScpInfoAccessor plain(empty, parameter, meter, session);
    SCP::ScpServerCommandDEVINFO devinfo;
    // The second argument has no effect on the reply, and the item name is written in lower case.
    // An empty text still appears as a pair of quotes, so the number of fields stays the same.
    ASSERT_EQ(devinfo.run(0, plain, "VERSION", "ignored"), 0);
    ASSERT_EQ(
        devinfo.makeReply(SCP::SCP_FORMAT_RAW, SCP::SCP_ENCODING_ASCII, stream, SCP::ScpServerCommand::ADDITIONAL_NONE),
        0u);
    EXPECT_EQ(written(stream), "OK devinfo version \"\"\n");
}

TEST_F(Lines, NotificationIsWrittenOnlyWhenFilled)
{
    SCP::ScpServerNotificationMTR mtr;
    // The marker shows that a refused notification leaves the stream untouched, while the
    // successful one further down replaces the content instead of appending to it.
    ASSERT_EQ(KLIB::CharStatus::Ok, stream.write(reinterpret_cast<const unsigned char*>("keep"), 4));
    EXPECT_EQ(mtr.makeNotification(SCP::SCP_FORMAT_RAW, SCP::SCP_ENCODING_ASCII, stream), SCP::ScpError::WrongFormat);
    EXPECT_EQ(written(stream), "keep");
    EXPECT_EQ(mtr.set(meter, 7), SCP::ScpError::UnknownAddress);
    ASSERT_EQ(mtr.set(meter, 0), 0u);
    ASSERT_EQ(mtr.makeNotification(SCP::SCP_FORMAT_JSON, SCP::SCP_ENCODING_ASCII, stream), 0u);
    EXPECT_EQ(written(stream),
              "{\"report\":\"NOTIFY\",\"command\":\"mtr\",\"address\":\"Test:Level\",\"type\":\"level\","
              "\"meter\":[\"01\",\"02\",\"0a\",\"ff\"]}\n");
}

TEST_F(Lines, SetNotificationKeepsItsElementsWhenAReadFails)
{
    SCP::ScpServerNotificationSET set;
    parameter.setStored(0, 0, 0, -9);
    ASSERT_EQ(set.set(parameter, 0, 0, 0), 0u);
    // Parameter 3 fails when read. The notification keeps the elements of the earlier call
    // complete, so the line below still describes the first change. A caller must therefore check
    // this result before sending, or it repeats the old values.
    EXPECT_EQ(set.set(parameter, 3, 2, 1), kFailingReadStatus);
    ASSERT_EQ(set.makeNotification(SCP::SCP_FORMAT_RAW, SCP::SCP_ENCODING_ASCII, stream), 0u);
    EXPECT_EQ(written(stream), "NOTIFY set Test:Gain 0 0 -9 \"-9dB\"\n");
}

} // namespace
} // namespace servertest
