// TFTP message records: read requests parsed from outside bytes, requests and error datagrams
// built, the error map and the names; the test of names that would leave the root.
#include "tftp/zup_tftp_message.h"
#include "tftp/zup_tftp_server.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// The copy is not checked against the size of message.data, so the bytes given must fit in it.
// What follows them stays zero, and only length tells the parser where the datagram ends.
zup_tftp_message messageOf(const std::string& bytes)
{
    zup_tftp_message message{};
    std::memcpy(message.data, bytes.data(), bytes.size());
    message.length = static_cast<uint32_t>(bytes.size());
    return message;
}

// The mode is compared only in rows that expect success; the 0 in the failing rows is a filler.
struct ParseCase {
    const char* label;
    std::string bytes;
    zup_error_t status;
    int mode;
};

void PrintTo(const ParseCase& row, std::ostream* out)
{
    *out << row.label;
}

class ParseReadRequest : public testing::TestWithParam<ParseCase> {};

// The length is given because the constructor would otherwise stop at the first NUL and leave an
// empty string. The same holds for the explicit lengths in the rows below.
const std::string kRrq("\0\1", 2);

} // namespace

TEST_P(ParseReadRequest, StatusAndMode)
{
    const zup_tftp_message message = messageOf(GetParam().bytes);
    const char* name = nullptr;
    // No mode has the value -1, so a parser that reports success without setting the mode is
    // noticed.
    int mode = -1;
    EXPECT_EQ(zup_tftp_parse_read_request(&message, &name, &mode), GetParam().status);
    if (GetParam().status == ZUP_ERR_SUCCESS) {
        EXPECT_EQ(mode, GetParam().mode);
        EXPECT_STREQ(name, "fw.ovk");
    }
}

// Modes come back as 0 for netascii, 1 for octet and 2 for mail, whatever the case of the letters,
// but the whole word has to match. Bytes after the mode's NUL do not change the result. The
// options literal is split because "\0" followed directly by a digit would be read as one longer
// octal escape.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseReadRequest,
    testing::Values(ParseCase{"octet", kRrq + std::string("fw.ovk\0octet\0", 13), ZUP_ERR_SUCCESS, 1},
                    ParseCase{"upper_case", kRrq + std::string("fw.ovk\0OcTeT\0", 13), ZUP_ERR_SUCCESS, 1},
                    ParseCase{"netascii", kRrq + std::string("fw.ovk\0netascii\0", 16), ZUP_ERR_SUCCESS, 0},
                    ParseCase{"mail", kRrq + std::string("fw.ovk\0mail\0", 12), ZUP_ERR_SUCCESS, 2},
                    ParseCase{"options_after_mode",
                              kRrq + std::string("fw.ovk\0octet\0tsize\0"
                                                 "0\0blksize\0"
                                                 "1428\0",
                                                 33),
                              ZUP_ERR_SUCCESS, 1},
                    ParseCase{"unknown_mode", kRrq + std::string("fw.ovk\0binary\0", 14), ZUP_ERR_INVALIDDATA, 0},
                    ParseCase{"mode_not_ended", kRrq + std::string("fw.ovk\0octet", 12), ZUP_ERR_INVALIDDATA, 0},
                    ParseCase{"name_not_ended", kRrq + std::string("fw.ovk", 6), ZUP_ERR_INVALIDDATA, 0},
                    ParseCase{"below_six", kRrq + std::string("a\0b", 3), ZUP_ERR_INVALIDDATA, 0},
                    ParseCase{"prefix_of_octet", kRrq + std::string("fw.ovk\0oct\0", 11), ZUP_ERR_INVALIDDATA, 0}),
    [](const testing::TestParamInfo<ParseCase>& paramInfo) { return std::string(paramInfo.param.label); });

TEST(TftpMessage, ReadRequestIsBuiltInOctetMode)
{
    zup_tftp_message message{};
    // An empty name or an unknown mode is a wrong parameter, while a name that is too long counts
    // as invalid data.
    EXPECT_EQ(zup_tftp_init_read_request(&message, "", 1), ZUP_ERR_INVALIDPARAMETER);
    EXPECT_EQ(zup_tftp_init_read_request(&message, "a", 3), ZUP_ERR_INVALIDPARAMETER);
    EXPECT_EQ(zup_tftp_init_read_request(&message, std::string(1463, 'n').c_str(), 1), ZUP_ERR_INVALIDDATA);
    ASSERT_EQ(zup_tftp_init_read_request(&message, std::string(1462, 'n').c_str(), 0), ZUP_ERR_SUCCESS);
    // The 9 bytes around the name are the two of the opcode, the name's NUL, and "octet" with its
    // NUL. 1462 is the longest name accepted.
    EXPECT_EQ(message.length, 1462u + 9);
    // Mode 0 is written as octet here, although the parser reports 0 for netascii. The message
    // still held the long name, so this also shows that length is set anew: 2 + 7 + 6 = 15 bytes.
    ASSERT_EQ(zup_tftp_init_read_request(&message, "fw.ovk", 0), ZUP_ERR_SUCCESS);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(message.data), message.length),
              kRrq + std::string("fw.ovk\0octet\0", 13));
}

TEST(TftpMessage, ErrorDatagramCarriesTheMappedCodeAndText)
{
    zup_tftp_message message{};
    ASSERT_EQ(zup_tftp_init_error_message(&message, ZUP_ERR_NOTFOUND, "missing"), ZUP_ERR_SUCCESS);
    // Two bytes of opcode 5, two of the error code, the text and its NUL: 4 + 7 + 1 = 12.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(message.data), message.length), std::string("\0\5\0\1missing\0", 12));
    // Without a text the datagram ends after the code, with not even a NUL behind it.
    ASSERT_EQ(zup_tftp_init_error_message(&message, ZUP_ERR_ACCES, nullptr), ZUP_ERR_SUCCESS);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(message.data), message.length), std::string("\0\5\0\2", 4));
    // Unlike an overlong name, an overlong text is cut and not refused: 1467 of the 3000
    // characters are kept, and the NUL still follows them.
    ASSERT_EQ(zup_tftp_init_error_message(&message, ZUP_ERR_INVALIDDATA, std::string(3000, 't').c_str()),
              ZUP_ERR_SUCCESS);
    EXPECT_EQ(message.length, 4u + 1467 + 1);
    EXPECT_EQ(message.data[ZUP_TFTP_MESSAGE_SIZE - 1], 0);
}

TEST(TftpMessage, ErrorMapAndNames)
{
    // The position in this array is the TFTP error code, so the loop checks both directions of the
    // map with one table.
    const zup_error_t sdk[] = {ZUP_ERR_SYSTEM,       ZUP_ERR_NOTFOUND,    ZUP_ERR_ACCES,   ZUP_ERR_NOBUFS,
                               ZUP_ERR_NOTSUPPORTED, ZUP_ERR_INVALIDDATA, ZUP_ERR_ALREADY, ZUP_ERR_POLICY};
    for (int code = 0; code < 8; ++code) {
        EXPECT_EQ(zup_error_to_tftp_error(sdk[code]), code);
        EXPECT_EQ(zup_error_from_tftp_error(code), sdk[code]);
    }
    // An SDK error without a code of its own becomes 0, which maps back to ZUP_ERR_SYSTEM, so such
    // an error does not survive the round trip.
    EXPECT_EQ(zup_error_to_tftp_error(ZUP_ERR_TIMEDOUT), 0);
    EXPECT_EQ(zup_error_from_tftp_error(8), ZUP_ERR_SYSTEM);
    EXPECT_STREQ(zup_tftp_mode_to_string(1), "octet");
    EXPECT_STREQ(zup_tftp_mode_to_string(3), "???");
    EXPECT_STREQ(zup_tftp_request_state_to_string(3), "ERROR");
    EXPECT_STREQ(zup_tftp_request_state_to_string(-1), "???");
}

TEST(TftpNames, OnlyNamesInsideTheRootAreServed)
{
    char path[64];
    // Two dots matter only as a whole path component, so "..fw", "a..b/c" and "fw.." pass. The
    // name is joined to the root unchanged; even "./" stays in the path.
    for (const char* name : {"fw.ovk", "sub/fw.ovk", "..fw", "a..b/c", "fw..", "./fw.ovk"}) {
        EXPECT_TRUE(zup_tftp_name_stays_inside(name)) << name;
        ASSERT_EQ(zup_tftp_path_of("/srv", name, path, sizeof path), ZUP_ERR_SUCCESS) << name;
        EXPECT_EQ(std::string(path), std::string("/srv/") + name);
    }
    // "sub/.." is refused although it would resolve to the root itself. The literal with \x01 is
    // split because the hex escape would otherwise take in the "b".
    for (const char* name : {"", "/etc/passwd", "//etc/passwd", "../x", "sub/../../x", "..", "sub/..", "a\\b",
                             "a\x01"
                             "b",
                             "a\x7f", "x/\n"}) {
        EXPECT_FALSE(zup_tftp_name_stays_inside(name)) << name;
        // zup_tftp_path_of refuses these names itself, so a caller gets no path even if it did not
        // ask zup_tftp_name_stays_inside first.
        EXPECT_EQ(zup_tftp_path_of("/srv", name, path, sizeof path), ZUP_ERR_ACCES) << name;
    }
    // "/srv/abcdef" is 11 characters and fills the 12 bytes with its NUL; one more letter is an
    // error, not a shortened path.
    char small[12];
    EXPECT_EQ(zup_tftp_path_of("/srv", "abcdef", small, sizeof small), ZUP_ERR_SUCCESS);
    EXPECT_EQ(zup_tftp_path_of("/srv", "abcdefg", small, sizeof small), ZUP_ERR_INVALIDDATA);
}
