// Parsing of requests and building of the server's packets.
#include "fwupdate/tftpkovar/TftpKovarPacket.h"

#include <gtest/gtest.h>
#include <ostream>
#include <string>

using namespace TftpKovarPacket;

namespace {

// The body is the request without its opcode. Name and mode are compared only when error is 0, so
// failing rows leave them blank.
struct RequestCase {
    std::string body;
    qint32 error;
    const char* name;
    int mode;
};

// PrintToString() quotes the body and escapes its zero bytes, which written raw would be invisible
// in the test output.
void PrintTo(const RequestCase& c, std::ostream* os)
{
    *os << ::testing::PrintToString(c.body);
}

class RequestParseTest : public ::testing::TestWithParam<RequestCase> {};

TEST_P(RequestParseTest, Parses)
{
    const RequestCase& c = GetParam();
    const Request request = parseRequest(QByteArray(c.body.data(), static_cast<int>(c.body.size())));
    EXPECT_EQ(request.error, c.error);
    if (c.error == 0) {
        EXPECT_EQ(request.name.toStdString(), c.name);
        EXPECT_EQ(request.mode, c.mode);
    }
}

using namespace std::string_literals;

// The s suffix keeps the zero bytes in each body. Modes match in any case but only as whole words,
// so "octets" fails; the last zero may be absent, and options after the mode are ignored. The name
// is checked before the mode: an empty body gives kErrorNameOrRead, while "a" alone gets as far as
// kErrorMode. Name bytes are read as Latin-1, so 0xE9 comes back as C3 A9 in UTF-8.
INSTANTIATE_TEST_SUITE_P(
    Cases, RequestParseTest,
    ::testing::Values(RequestCase{"main.bin\0octet\0"s, 0, "main.bin", kModeOctet},
                      RequestCase{"main.bin\0OCTET\0"s, 0, "main.bin", kModeOctet},
                      RequestCase{"a\0NetAscii\0"s, 0, "a", kModeNetascii},
                      RequestCase{"a\0mail\0"s, 0, "a", kModeMail}, RequestCase{"a\0octet"s, 0, "a", kModeOctet},
                      RequestCase{"a\0octet\0blksize\0001428\0"s, 0, "a", kModeOctet},
                      RequestCase{"\xE9t\xE9\0octet\0"s, 0, "\xC3\xA9t\xC3\xA9", kModeOctet},
                      RequestCase{"a\0bin\0"s, kErrorMode, "", 0}, RequestCase{"a\0octets\0"s, kErrorMode, "", 0},
                      RequestCase{"a\0\0"s, kErrorMode, "", 0}, RequestCase{"a"s, kErrorMode, "", 0},
                      RequestCase{"\0octet\0"s, kErrorNameOrRead, "", 0}, RequestCase{""s, kErrorNameOrRead, "", 0}));

struct NameCase {
    const char* name;
    bool servable;
};

// The quotes make the empty name visible in the output.
void PrintTo(const NameCase& c, std::ostream* os)
{
    *os << "\"" << c.name << "\"";
}

class ServableNameTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(ServableNameTest, StaysInTheFolder)
{
    EXPECT_EQ(isServableName(QString::fromLatin1(GetParam().name)), GetParam().servable);
}

// Parent steps are refused with either slash and wherever they stand, as in "fw/../../x", but dots
// inside a name such as "a..b" are fine. A backslash or wildcard alone is enough to refuse a name.
INSTANTIATE_TEST_SUITE_P(Cases, ServableNameTest,
                         ::testing::Values(NameCase{"main.bin", true}, NameCase{"fw/Kovar.bin", true},
                                           NameCase{"a..b", true}, NameCase{"", false}, NameCase{"/etc/passwd", false},
                                           NameCase{"../x", false}, NameCase{"fw/../../x", false},
                                           NameCase{"..", false}, NameCase{"fw\\x", false}, NameCase{"..\\x", false},
                                           NameCase{"*.bin", false}, NameCase{"main.?in", false}));

TEST(TftpKovarPacketTest, ServerPackets)
{
    // Lengths are spelled out because the expected bytes contain zeros, at which a QByteArray made
    // from the bare literal would stop. An ACK is 5 bytes, the last one zero.
    EXPECT_EQ(ack(0), QByteArray("\x00\x04\x00\x00\x00", 5));
    EXPECT_EQ(ack(0x1234), QByteArray("\x00\x04\x12\x34\x00", 5));
    EXPECT_EQ(error(kErrorMode), QByteArray("\x00\x05\x00\x05\x00\x00", 6));
    EXPECT_EQ(error(kErrorNameOrRead), QByteArray("\x00\x05\x00\x01\x00\x00", 6));
    // Only the 4 header bytes come from here, without any file data; 0xFFFF checks the largest
    // block number.
    EXPECT_EQ(dataHeader(0xFFFF), QByteArray("\x00\x03\xFF\xFF", 4));
}

} // namespace
