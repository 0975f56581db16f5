// Requests and names as each server reads them, and the packets each one writes.
#include "fwupdate/tftpengine/TftpWire.h"

#include <gtest/gtest.h>

namespace {

using namespace TftpEngine;

// The explicit length keeps the zero bytes inside a datagram; built from the pointer alone, the
// string would end at the first zero, which is already byte 0 here. For the first case it counts 2
// opcode bytes + 6 for fw.bin + 1 + 5 for octet + 1 = 15.
std::string text(const char* bytes, size_t length)
{
    return std::string(bytes, length);
}

// One datagram and what one server must make of it; kovar picks the rule set. The fields after
// status are not compared when status is Malformed, so those rows just fill them.
struct RequestCase {
    const char* name;
    bool kovar;
    std::string datagram;
    RequestStatus status;
    u16 opcode;
    std::string requested;
    Mode mode;
};

// googletest finds this through the argument's namespace and shows the case name instead of a byte
// dump of the struct.
void PrintTo(const RequestCase& request, std::ostream* out)
{
    *out << request.name;
}

class RequestParsing : public ::testing::TestWithParam<RequestCase> {};

TEST_P(RequestParsing, ReadsNameModeAndStatus)
{
    const RequestCase& c = GetParam();
    Request request;
    const RequestStatus status =
        parseRequest(reinterpret_cast<const u8*>(c.datagram.data()), static_cast<u32>(c.datagram.size()),
                     c.kovar ? kovarRequestRules() : moduleRequestRules(), request);
    EXPECT_EQ(status, c.status);
    // Only Malformed ends the check here. EmptyName, UnknownMode and ModeCut must still report the
    // opcode, and whatever name and mode the row expects.
    if (status == RequestStatus::Malformed)
        return;
    EXPECT_EQ(request.opcode, c.opcode);
    EXPECT_EQ(request.name, c.requested);
    EXPECT_EQ(request.mode, c.mode);
}

const std::string kLongName(300, 'n');

// The module rules compare the mode by prefix and by case: "net" is Netascii but "OCTET" is Other.
// The Kovar rules ignore case but want the whole word, so "Octet" passes and "oct" is UnknownMode.
// Only the module rules insist on the zero after the mode. Module names are cut at 256 characters
// and stay Ok, while a 40-character mode gives ModeCut. In "\0001024" the escape takes three octal
// digits, leaving a zero byte and then the text 1024.
INSTANTIATE_TEST_SUITE_P(
    Both, RequestParsing,
    ::testing::Values(
        RequestCase{"ModuleRead", false, text("\0\1fw.bin\0octet\0", 15), RequestStatus::Ok, 1, "fw.bin", Mode::Octet},
        RequestCase{"ModuleModePrefix", false, text("\0\1a\0net\0", 8), RequestStatus::Ok, 1, "a", Mode::Netascii},
        RequestCase{"ModuleModeCase", false, text("\0\1a\0OCTET\0", 10), RequestStatus::Ok, 1, "a", Mode::Other},
        RequestCase{"ModuleOptionsAfterMode", false, text("\0\1a\0octet\0blksize\0001024\0", 24), RequestStatus::Ok, 1,
                    "a", Mode::Octet},
        RequestCase{"ModuleNoModeTerminator", false, text("\0\1a\0octet", 9), RequestStatus::Malformed, 0, "",
                    Mode::Other},
        RequestCase{"ModuleFirstByteNotZero", false, text("\1\1a\0octet\0", 10), RequestStatus::Malformed, 0, "",
                    Mode::Other},
        RequestCase{"ModuleOneByte", false, text("\0", 1), RequestStatus::Malformed, 0, "", Mode::Other},
        RequestCase{"ModuleAckIsNoRequest", false, text("\0\4\0\1", 4), RequestStatus::Ok, 4, "", Mode::Other},
        RequestCase{"ModuleLongNameCut", false, text("\0\1", 2) + kLongName + text("\0octet\0", 7), RequestStatus::Ok,
                    1, std::string(256, 'n'), Mode::Octet},
        RequestCase{"ModuleLongModeCut", false, text("\0\1a\0", 4) + std::string(40, 'o') + text("\0", 1),
                    RequestStatus::ModeCut, 1, "a", Mode::Other},
        RequestCase{"KovarRead", true, text("\0\1FW.BIN\0Octet\0", 15), RequestStatus::Ok, 1, "FW.BIN", Mode::Octet},
        RequestCase{"KovarMail", true, text("\0\2up.txt\0MAIL\0", 14), RequestStatus::Ok, 2, "up.txt", Mode::Mail},
        RequestCase{"KovarWithoutTerminators", true, text("\0\1a\0octet", 9), RequestStatus::Ok, 1, "a", Mode::Octet},
        RequestCase{"KovarNameOnly", true, text("\0\1abc", 5), RequestStatus::UnknownMode, 1, "abc", Mode::Other},
        RequestCase{"KovarEmptyName", true, text("\0\1\0octet\0", 9), RequestStatus::EmptyName, 1, "", Mode::Other},
        RequestCase{"KovarModePrefixIsUnknown", true, text("\0\1a\0oct\0", 8), RequestStatus::UnknownMode, 1, "a",
                    Mode::Other},
        RequestCase{"KovarOneByte", true, text("\0", 1), RequestStatus::Malformed, 0, "", Mode::Other}),
    [](const ::testing::TestParamInfo<RequestCase>& testInfo) { return std::string(testInfo.param.name); });

// Each name carries two verdicts, because both rule sets are asked about it in the same test.
struct NameCase {
    const char* name;
    std::string requested;
    bool module;
    bool kovar;
};

void PrintTo(const NameCase& name, std::ostream* out)
{
    *out << name.name;
}

class NameConfinement : public ::testing::TestWithParam<NameCase> {};

TEST_P(NameConfinement, StaysInsideTheFolder)
{
    EXPECT_EQ(isConfinedName(GetParam().requested, moduleRequestRules()), GetParam().module);
    EXPECT_EQ(isConfinedName(GetParam().requested, kovarRequestRules()), GetParam().kovar);
}

// The two rule sets part only over a control byte, which the module refuses, and the wildcards *
// and ?, which Kovar refuses. Two dots count only as a whole path part: "a..b" passes, "a/.." does
// not.
INSTANTIATE_TEST_SUITE_P(
    Both, NameConfinement,
    ::testing::Values(NameCase{"Plain", "fw.bin", true, true}, NameCase{"SubFolder", "dsp/fw.bin", true, true},
                      NameCase{"DotsInAName", "a..b", true, true}, NameCase{"Empty", "", false, false},
                      NameCase{"Absolute", "/etc/passwd", false, false}, NameCase{"Parent", "../x", false, false},
                      NameCase{"InnerParent", "a/../../x", false, false},
                      NameCase{"TrailingParent", "a/..", false, false}, NameCase{"Backslash", "a\\b", false, false},
                      NameCase{"ControlByte", "a\tb", false, true}, NameCase{"Wildcard", "*.bin", true, false},
                      NameCase{"Question", "fw?.bin", true, false}),
    [](const ::testing::TestParamInfo<NameCase>& testInfo) { return std::string(testInfo.param.name); });

TEST(Packets, EachServerItsOwnForm)
{
    // The block number goes out high byte first, 0x1234 as 0x12 0x34. Kovar's ACK has one more
    // zero byte, making 5 bytes in place of 4.
    EXPECT_EQ(ackPacket(0x1234, moduleWireForm()), (std::vector<u8>{0, 4, 0x12, 0x34}));
    EXPECT_EQ(ackPacket(0x1234, kovarWireForm()), (std::vector<u8>{0, 4, 0x12, 0x34, 0}));
    // The module's ERROR stops after the code, with no message or terminator; Kovar's adds two
    // zero bytes.
    EXPECT_EQ(errorPacket(2, moduleWireForm()), (std::vector<u8>{0, 5, 0, 2}));
    EXPECT_EQ(errorPacket(2, kovarWireForm()), (std::vector<u8>{0, 5, 0, 2, 0, 0}));
    EXPECT_EQ(timeoutErrorPacket().size(), 13u);
    const u8 payload[] = {9, 8};
    // 65535 is the largest block number 16 bits hold, so both header bytes must come out as 0xFF,
    // with the payload directly behind them.
    EXPECT_EQ(dataPacket(65535, payload, 2), (std::vector<u8>{0, 3, 0xFF, 0xFF, 9, 8}));
}

TEST(Acks, ExactOrAtLeastTheBlock)
{
    // The third argument of parseAck asks for exactly 4 bytes. With false a longer packet such as
    // Kovar's 5-byte form passes too, but 3 bytes never do, since the block number would be
    // incomplete.
    const u8 four[] = {0, 4, 1, 2};
    const u8 five[] = {0, 4, 1, 2, 0};
    const u8 three[] = {0, 4, 1};
    u16 block = 0;
    EXPECT_TRUE(parseAck(four, 4, true, block));
    EXPECT_EQ(block, 0x0102);
    EXPECT_FALSE(parseAck(five, 5, true, block));
    EXPECT_TRUE(parseAck(five, 5, false, block));
    EXPECT_FALSE(parseAck(three, 3, false, block));
}

} // namespace
