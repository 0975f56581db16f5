// TFTP packets and the request buffer: requests as clients send them (with options, odd modes,
// broken ones), the names a server may serve, ACKs, ERROR packets.
#include "fwupdate/tftp/TFTPPacket.h"
#include "fwupdate/tftp/TFTPRequestQueue.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {
// Builds the datagram piece by piece, because a C string would end at the first zero byte.
// request(1, "a", "octet") gives 10 bytes: 0, 1, the name and its zero, the mode and its zero.
// Whatever is in tail follows unchanged.
std::string request(u8 opcode, const std::string& name, const std::string& mode, const std::string& tail = "")
{
    std::string d;
    d += '\0';
    d += static_cast<char>(opcode);
    d += name;
    d += '\0';
    d += mode;
    d += '\0';
    d += tail;
    return d;
}

// The length comes from the string's size, so zero bytes inside the datagram count and the parser
// has to find the terminators within that length.
s32 parse(const std::string& d, TFTP::Request* out)
{
    return TFTP::parseRequest(reinterpret_cast<const u8*>(d.data()), static_cast<u32>(d.size()), out);
}

// One row of the table. The kind, mode and name are compared only when the expected result is not
// negative; in the rows for malformed datagrams they are fillers.
struct RequestCase {
    const char* what;
    std::string datagram;
    s32 result;
    TFTP::OPE kind;
    TFTP::FILEMODE mode;
    std::string name;
};

// Shows the description of a failed case in place of its raw bytes.
void PrintTo(const RequestCase& c, std::ostream* os)
{
    *os << c.what;
}

class TftpRequests : public ::testing::TestWithParam<RequestCase> {};

// Two options as pairs of name and value, with a zero after each of the four strings; the numbers
// travel as decimal text. The zeros are added one at a time because a literal converted to
// std::string would stop at the first.
const std::string kOptions = std::string("blksize") + '\0' + "1468" + '\0' + "tsize" + '\0' + "0" + '\0';
} // namespace

TEST_P(TftpRequests, AreReadAsOneDatagramEach)
{
    const RequestCase& c = GetParam();
    TFTP::Request parsed;
    // This check is fatal, since the fields of a request with an unexpected result are not worth
    // comparing.
    ASSERT_EQ(parse(c.datagram, &parsed), c.result);
    if (c.result < 0)
        return;
    EXPECT_EQ(parsed.kind, c.kind);
    EXPECT_EQ(parsed.mode, c.mode);
    EXPECT_EQ(std::string(parsed.name), c.name);
}

// The datagrams written as literals give their length, which keeps the zeros inside and at the
// end. Some are split after \x01 because the following a is a hex digit and would be read as part
// of the escape. A mode that is cut has a result of its own, while a name that is cut still gives
// 0: 300 characters come back as 256, and a caller can tell this only from the name's length.
INSTANTIATE_TEST_SUITE_P(
    Table, TftpRequests,
    ::testing::Values(
        RequestCase{"read, octet", request(1, "fw.bin", "octet"), 0, TFTP::OPE_READ, TFTP::FILEMODE_OCTET, "fw.bin"},
        RequestCase{"write, netascii", request(2, "up.bin", "netascii"), 0, TFTP::OPE_WRITE, TFTP::FILEMODE_NETASCII,
                    "up.bin"},
        RequestCase{"options after the mode belong to the request", request(1, "a", "octet", kOptions), 0,
                    TFTP::OPE_READ, TFTP::FILEMODE_OCTET, "a"},
        RequestCase{"a prefix of a mode names it", request(1, "a", "oct"), 0, TFTP::OPE_READ, TFTP::FILEMODE_OCTET,
                    "a"},
        RequestCase{"modes compare case-sensitively", request(1, "a", "OCTET"), 0, TFTP::OPE_READ, TFTP::FILEMODE_OTHER,
                    "a"},
        RequestCase{"empty mode names none", request(1, "a", ""), 0, TFTP::OPE_READ, TFTP::FILEMODE_OTHER, "a"},
        RequestCase{"longer than a mode names none", request(1, "a", "octets"), 0, TFTP::OPE_READ, TFTP::FILEMODE_OTHER,
                    "a"},
        RequestCase{"mode cut at 32 characters", request(1, "a", std::string(40, 'o')), TFTP::REQUEST_MODE_CUT,
                    TFTP::OPE_READ, TFTP::FILEMODE_OTHER, "a"},
        RequestCase{"name cut at 256 characters", request(1, std::string(300, 'n'), "octet"), 0, TFTP::OPE_READ,
                    TFTP::FILEMODE_OCTET, std::string(256, 'n')},
        RequestCase{"other opcodes are read as kind 0", std::string("\0\x04\0\x01", 4), 0, TFTP::OPE_OTHER,
                    TFTP::FILEMODE_OTHER, ""},
        RequestCase{"first byte not zero",
                    std::string("\x01\x01"
                                "a\0octet\0",
                                10),
                    TFTP::REQUEST_E_MALFORMED, TFTP::OPE_OTHER, TFTP::FILEMODE_OTHER, ""},
        RequestCase{"mode missing",
                    std::string("\0\x01"
                                "a\0",
                                4),
                    TFTP::REQUEST_E_MALFORMED, TFTP::OPE_OTHER, TFTP::FILEMODE_OTHER, ""},
        RequestCase{"mode not terminated",
                    std::string("\0\x01"
                                "a\0oct",
                                7),
                    TFTP::REQUEST_E_MALFORMED, TFTP::OPE_OTHER, TFTP::FILEMODE_OTHER, ""},
        RequestCase{"name not terminated",
                    std::string("\0\x01"
                                "abc",
                                5),
                    TFTP::REQUEST_E_MALFORMED, TFTP::OPE_OTHER, TFTP::FILEMODE_OTHER, ""},
        RequestCase{"opcode only", std::string("\0\x01", 2), TFTP::REQUEST_E_MALFORMED, TFTP::OPE_OTHER,
                    TFTP::FILEMODE_OTHER, ""},
        RequestCase{"one byte", std::string("\0", 1), TFTP::REQUEST_E_MALFORMED, TFTP::OPE_OTHER, TFTP::FILEMODE_OTHER,
                    ""}));

struct NameCase {
    const char* name;
    bool servable;
};

// The quotes make the empty name visible in the test output.
void PrintTo(const NameCase& c, std::ostream* os)
{
    *os << '"' << c.name << '"';
}

class TftpNames : public ::testing::TestWithParam<NameCase> {};

TEST_P(TftpNames, StayInsideTheServedFolder)
{
    EXPECT_EQ(TFTP::isServableName(GetParam().name), GetParam().servable);
    char path[64];
    // The path builder must judge a name just as isServableName does, so a caller that uses
    // servedPath alone gets the same refusals. The buffer has room for the longest name of the
    // table, so length plays no part here.
    ASSERT_EQ(TFTP::servedPath("/srv/fw/", GetParam().name, path, sizeof path), GetParam().servable);
    if (GetParam().servable) {
        // The name is put behind the folder as it stands, with no separator added and nothing
        // resolved: ./fw.bin becomes /srv/fw/./fw.bin. The folder therefore has to end in a slash.
        EXPECT_EQ(std::string(path), std::string("/srv/fw/") + GetParam().name);
    }
}

TEST(TftpPath, LongerThanItsRoomServesNothing)
{
    // The terminating zero needs room too: /srv/ and abcdef are 11 characters and fill the 12
    // bytes exactly, one more letter is too many. A null folder is refused in the same way.
    char path[12];
    EXPECT_TRUE(TFTP::servedPath("/srv/", "abcdef", path, sizeof path));
    EXPECT_STREQ(path, "/srv/abcdef");
    EXPECT_FALSE(TFTP::servedPath("/srv/", "abcdefg", path, sizeof path));
    EXPECT_FALSE(TFTP::servedPath(nullptr, "a", path, sizeof path));
}

// Two dots are refused as a whole path component, not as part of a name, so ..fw and a/..b/c pass.
// The name a/.. is refused although it would stay inside. Backslashes and control characters, 0x7F
// among them, are refused wherever they stand. The bytes 0xC3 0xA9 pass, so a check for control
// characters must not take bytes from 0x80 up as negative numbers.
INSTANTIATE_TEST_SUITE_P(Table, TftpNames,
                         ::testing::Values(NameCase{"fw.bin", true}, NameCase{"sub/fw.bin", true},
                                           NameCase{"..fw", true}, NameCase{"fw..", true}, NameCase{"a/..b/c", true},
                                           NameCase{"./fw.bin", true}, NameCase{"caf\xc3\xa9.bin", true},
                                           NameCase{"", false}, NameCase{"/etc/passwd", false}, NameCase{"..", false},
                                           NameCase{"../secret", false}, NameCase{"a/../../b", false},
                                           NameCase{"a/..", false}, NameCase{"a\\b", false},
                                           NameCase{"..\\secret", false}, NameCase{"a\nb", false},
                                           NameCase{"a\x7f", false}, NameCase{"\x01", false}));

TEST(TftpPacket, AckIsExactlyFourBytes)
{
    // The fifth byte is there so that the call with length 5 reads within the array. The block is
    // big-endian: 0xFF 0xFE is 0xFFFE.
    const u8 ack[] = {0, 4, 0xFF, 0xFE, 0};
    u16 block = 0;
    EXPECT_TRUE(TFTP::parseAck(ack, 4, &block));
    EXPECT_EQ(block, 0xFFFE);
    EXPECT_FALSE(TFTP::parseAck(ack, 5, &block));
    EXPECT_FALSE(TFTP::parseAck(ack, 3, &block));
    // Four bytes are not enough to make an ACK: this has the right length but the opcode of DATA.
    const u8 data[] = {0, 3, 0, 1};
    EXPECT_FALSE(TFTP::parseAck(data, 4, &block));
}

TEST(TftpPacket, DataHeaderCarriesTheBlockBigEndian)
{
    u8 packet[4];
    TFTP::writeDataHeader(packet, 0x1234);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(packet), 4), std::string("\0\x03\x12\x34", 4));
}

TEST(TftpPacket, ErrorPacketsCarryTheirCodes)
{
    // Five of the errors are sent as four bytes, opcode 5 and the code, with no text. The time-out
    // has code 0 and needs its text: 4 bytes, the 8 of timeout! and a zero make 13. The last three
    // have no packet, and the length 0 tells the caller that there is nothing to send.
    struct {
        TFTP::ERR error;
        std::string packet;
    } const cases[] = {
        {TFTP::ERR_FILE_NOT_FOUND, std::string("\0\x05\0\x01", 4)},
        {TFTP::ERR_FILE_ACCESS, std::string("\0\x05\0\x02", 4)},
        {TFTP::ERR_DISK_FULL, std::string("\0\x05\0\x03", 4)},
        {TFTP::ERR_UNKNOWN_COMMAND, std::string("\0\x05\0\x04", 4)},
        {TFTP::ERR_FILE_ALREADY_EXIST, std::string("\0\x05\0\x06", 4)},
        {TFTP::ERR_TIMEOUT, std::string("\0\x05\0\0timeout!\0", 13)},
        {TFTP::ERR_SOCKET, std::string()},
        {TFTP::ERR_BAD_ARGUMENT, std::string()},
        {TFTP::ERR_WRONG_STATE, std::string()},
    };
    for (const auto& c : cases) {
        u8 packet[TFTP::ERROR_PACKET_MAX];
        const u32 length = TFTP::buildErrorPacket(c.error, packet);
        // For a length of 0 nothing is read from the buffer, which may then be left unset.
        EXPECT_EQ(std::string(reinterpret_cast<char*>(packet), length), c.packet) << "error " << c.error;
    }
}

TEST(TftpRequestQueue, KeepsDatagramsWholeWithTheirSources)
{
    TFTPRequestQueue queue;
    netc_addr first;
    std::memset(&first, 0, sizeof first);
    first.family = NETC_AF_INET;
    first.addr[3] = 1;
    // The two sources differ in the last address byte and the port, so an entry paired with the
    // wrong sender is noticed.
    netc_addr second = first;
    second.addr[3] = 2;
    // This datagram has zeros in its options, so a queue that measured it as a C string would hand
    // it back cut short.
    const std::string a = request(1, "a", "octet", kOptions);
    const std::string b = request(1, "b", "octet");
    ASSERT_TRUE(queue.append(first, 1001, reinterpret_cast<const u8*>(a.data()), static_cast<u32>(a.size())));
    ASSERT_TRUE(queue.append(second, 1002, reinterpret_cast<const u8*>(b.data()), static_cast<u32>(b.size())));

    TFTPRequestQueue::Entry entry;
    // Reading the front leaves the entry in place; the next one comes up only after removeFront.
    // Entries come out in the order they went in.
    ASSERT_TRUE(queue.front(&entry));
    EXPECT_EQ(entry.source.addr[3], 1);
    EXPECT_EQ(entry.sourcePort, 1001);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(entry.data), entry.length), a);
    queue.removeFront();
    ASSERT_TRUE(queue.front(&entry));
    EXPECT_EQ(entry.source.addr[3], 2);
    EXPECT_EQ(entry.sourcePort, 1002);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(entry.data), entry.length), b);
    queue.removeFront();
    EXPECT_TRUE(queue.empty());
    // An empty queue answers false and is no error.
    EXPECT_FALSE(queue.front(&entry));
}

TEST(TftpRequestQueue, RefusesWhatDoesNotFitAndKeepsTheRest)
{
    TFTPRequestQueue queue;
    netc_addr source;
    std::memset(&source, 0, sizeof source);
    // Two datagrams of this size fit and a third does not. The source port serves as a label for
    // telling the entries apart.
    const std::string big(4000, 'x');
    const u8* data = reinterpret_cast<const u8*>(big.data());
    EXPECT_TRUE(queue.append(source, 1, data, 4000));
    EXPECT_TRUE(queue.append(source, 2, data, 4000));
    const u32 fill = queue.fill();
    EXPECT_FALSE(queue.append(source, 3, data, 4000));
    // A refused datagram must leave no trace, not even a part of it, or later entries would be
    // read from the wrong place.
    EXPECT_EQ(queue.fill(), fill);
    // A refusal does not close the queue: a datagram that fits the remaining room is still taken.
    EXPECT_TRUE(queue.append(source, 4, data, TFTPRequestQueue::CAPACITY - fill - 32));
    queue.removeFront();
    TFTPRequestQueue::Entry entry;
    ASSERT_TRUE(queue.front(&entry));
    // The second entry is next, so neither the refused append nor the one after it disturbed what
    // was already queued.
    EXPECT_EQ(entry.sourcePort, 2);
}
