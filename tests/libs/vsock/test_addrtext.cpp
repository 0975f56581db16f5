// Address text: tables of texts and the addresses (or statuses) they give, and the reverse.
#include "vsock/vsock_addrtext.h"
#include "KLIB/klib_status.h"

#include <arpa/inet.h>
#include <cstring>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

namespace {

// One row of the reading table. A status of 0 means the text must give exactly this family and
// these bytes; rows with a failing status leave bytes empty, as the test returns before using
// them.
struct PtonCase {
    const char* name;
    s32 family;
    const char* text;
    s32 status;
    std::vector<u8> bytes; // expected address bytes on success (padded with zeros to 16)
};

// GoogleTest finds this overload through the argument's type and prints the row's name instead of
// a dump of its bytes.
void PrintTo(const PtonCase& c, std::ostream* os)
{
    *os << c.name;
}

class VsockPtonTable : public ::testing::TestWithParam<PtonCase> {};

TEST_P(VsockPtonTable, GivesTheAddressOrTheStatus)
{
    const PtonCase& c = GetParam();
    netc_addr out;
    // The pattern makes stray writes visible: after a failure the output must still equal it, and
    // after a success none of it may remain, since the whole structure is compared.
    std::memset(&out, 0xA5, sizeof(out));
    const netc_addr untouched = out;
    ASSERT_EQ(c.status, vsock_pton(c.family, c.text, &out)) << c.text;
    if (c.status != 0) {
        EXPECT_EQ(0, std::memcmp(&out, &untouched, sizeof(out))) << "a failure leaves the output alone";
        return;
    }
    netc_addr expected{};
    expected.family = c.family;
    // Nothing limits the copy, so a row must not hold more bytes than addr does. For IPv4 only
    // four are copied and the rest of addr is expected to be zero.
    std::memcpy(expected.addr, c.bytes.data(), c.bytes.size());
    EXPECT_EQ(0, std::memcmp(&out, &expected, sizeof(out))) << c.text;
}

// Parentheses matter: this makes sixteen zero bytes, while braces would make a vector of the two
// values 16 and 0.
const std::vector<u8> kZero16(16, 0);

INSTANTIATE_TEST_SUITE_P(Ipv4, VsockPtonTable,
                         ::testing::Values(PtonCase{"plain", 4, "192.168.0.1", 0, {0xC0, 0xA8, 0x00, 0x01}},
                                           PtonCase{"zeros", 4, "0.0.0.0", 0, {0, 0, 0, 0}},
                                           PtonCase{"maximum", 4, "255.255.255.255", 0, {255, 255, 255, 255}},
                                           PtonCase{"loneZeroParts", 4, "10.0.0.1", 0, {10, 0, 0, 1}},
                                           PtonCase{"leadingZero", 4, "01.2.3.4", KLIB_E_FAIL_S32, {}},
                                           PtonCase{"threeParts", 4, "1.2.3", KLIB_E_FAIL_S32, {}},
                                           PtonCase{"partAbove255", 4, "256.1.1.1", KLIB_E_FAIL_S32, {}},
                                           PtonCase{"lastPartAbove255", 4, "1.1.1.256", KLIB_E_FAIL_S32, {}},
                                           PtonCase{"fiveParts", 4, "1.2.3.4.5", KLIB_E_FAIL_S32, {}},
                                           PtonCase{"trailingSpace", 4, "1.2.3.4 ", KLIB_E_FAIL_S32, {}},
                                           PtonCase{"trailingJunk", 4, "1.2.3.4x", KLIB_E_FAIL_S32, {}},
                                           PtonCase{"junkInsidePart", 4, "1.2x.3.4", KLIB_E_FAIL_S32, {}},
                                           PtonCase{"doubleZeroLast", 4, "1.2.3.00", static_cast<s32>(0xFACE0000u), {}},
                                           PtonCase{"zeroThenDigitsInside", 4, "1.00.3.4", KLIB_E_FAIL_S32, {}},
                                           PtonCase{"empty", 4, "", KLIB_E_FAIL_S32, {}},
                                           PtonCase{"emptyPart", 4, "1..3.4", KLIB_E_FAIL_S32, {}},
                                           PtonCase{"trailingDot", 4, "1.2.3.", KLIB_E_FAIL_S32, {}},
                                           PtonCase{
                                               "longDigitRun", 4, "1.2.3.99999999999999999999", KLIB_E_FAIL_S32, {}},
                                           PtonCase{"sign", 4, "-1.2.3.4", KLIB_E_FAIL_S32, {}}));

// Writes each group high byte first, as addresses are stored: 0x2001 becomes 0x20, 0x01, and eight
// groups make the sixteen bytes.
std::vector<u8> v6(std::initializer_list<u16> groups)
{
    std::vector<u8> bytes;
    for (u16 g : groups) {
        bytes.push_back(static_cast<u8>(g >> 8));
        bytes.push_back(static_cast<u8>(g));
    }
    return bytes;
}

// Groups are limited by value, not by digits: ::00000001 is read, ::10000 is not. A double colon
// may stand for no groups at all, as before eight full groups, but may not end the text after a
// group, so 1:: fails while :: alone is the zero address. A dotted tail fills the last two groups
// and is read after zeros or after FFFF; behind 1:: it is refused, and so is one that follows
// seven groups.
INSTANTIATE_TEST_SUITE_P(
    Ipv6, VsockPtonTable,
    ::testing::Values(
        PtonCase{"zeroAddress", 6, "::", 0, kZero16}, PtonCase{"loopback", 6, "::1", 0, v6({0, 0, 0, 0, 0, 0, 0, 1})},
        PtonCase{"mapped", 6, "::FFFF:192.168.0.1", 0, v6({0, 0, 0, 0, 0, 0xFFFF, 0xC0A8, 0x0001})},
        PtonCase{"mappedLowerCase", 6, "::ffff:10.0.0.1", 0, v6({0, 0, 0, 0, 0, 0xFFFF, 0x0A00, 0x0001})},
        PtonCase{"compatibleTail", 6, "::1.2.3.4", 0, v6({0, 0, 0, 0, 0, 0, 0x0102, 0x0304})},
        PtonCase{"fullForm", 6, "2001:db8:0:0:1:0:0:1", 0, v6({0x2001, 0xDB8, 0, 0, 1, 0, 0, 1})},
        PtonCase{"gapInside", 6, "2001:DB8::1", 0, v6({0x2001, 0xDB8, 0, 0, 0, 0, 0, 1})},
        PtonCase{"longGroupWithZeros", 6, "::00000001", 0, v6({0, 0, 0, 0, 0, 0, 0, 1})},
        PtonCase{"fullTail", 6, "0:0:0:0:0:FFFF:1.2.3.4", 0, v6({0, 0, 0, 0, 0, 0xFFFF, 0x0102, 0x0304})},
        PtonCase{"eightGroupsAfterGap", 6, "::1:2:3:4:5:6:7:8", 0, v6({1, 2, 3, 4, 5, 6, 7, 8})},
        PtonCase{"twoGaps", 6, "1::2::3", KLIB_E_FAIL_S32, {}}, PtonCase{"gapAtEnd", 6, "1::", KLIB_E_FAIL_S32, {}},
        PtonCase{"colonAtEnd", 6, "1:2:3:4:5:6:7:", KLIB_E_FAIL_S32, {}},
        PtonCase{"singleLeadingColon", 6, ":1::2", KLIB_E_FAIL_S32, {}},
        PtonCase{"tripleColon", 6, ":::1", KLIB_E_FAIL_S32, {}},
        PtonCase{"groupTooLarge", 6, "::10000", KLIB_E_FAIL_S32, {}},
        PtonCase{"tooFewGroups", 6, "1:2:3:4:5:6:7", KLIB_E_FAIL_S32, {}},
        PtonCase{"tooManyGroups", 6, "1:2:3:4:5:6:7:8:9", KLIB_E_FAIL_S32, {}},
        PtonCase{"tooManyWithGap", 6, "1:2:3:4::5:6:7:8:9", KLIB_E_FAIL_S32, {}},
        PtonCase{"badCharacter", 6, "::g", KLIB_E_FAIL_S32, {}},
        PtonCase{"tailAfterNonZero", 6, "1::1.2.3.4", KLIB_E_FAIL_S32, {}},
        PtonCase{"tailWithoutRoom", 6, "1:2:3:4:5:6:7:1.2.3.4", KLIB_E_FAIL_S32, {}},
        PtonCase{"tailBadQuad", 6, "::FFFF:1.2.3", KLIB_E_FAIL_S32, {}},
        PtonCase{"tailTrailingJunk", 6, "::FFFF:1.2.3.4x", KLIB_E_FAIL_S32, {}},
        PtonCase{"tailZeroZero", 6, "::FFFF:1.2.3.00", KLIB_E_FAIL_S32, {}},
        PtonCase{"empty", 6, "", KLIB_E_FAIL_S32, {}}, PtonCase{"zone", 6, "fe80::1%eth0", KLIB_E_FAIL_S32, {}}));

// Bad arguments have a status of their own, apart from that of unreadable text. Each call has one
// thing wrong, so the status can only come from that.
TEST(VsockPton, RefusesBadArguments)
{
    netc_addr out{};
    EXPECT_EQ(static_cast<s32>(0xFACE0001u), vsock_pton(4, nullptr, &out));
    EXPECT_EQ(static_cast<s32>(0xFACE0001u), vsock_pton(4, "1.2.3.4", nullptr));
    EXPECT_EQ(static_cast<s32>(0xFACE0001u), vsock_pton(0, "1.2.3.4", &out));
    EXPECT_EQ(static_cast<s32>(0xFACE0001u), vsock_pton(5, "1.2.3.4", &out));
}

// One row of the writing table: the bytes go into a zeroed address of the given family, and the
// text must match exactly, including upper-case digits and the place of the gap.
struct NtopCase {
    const char* name;
    s32 family;
    std::vector<u8> bytes;
    const char* text;
};

void PrintTo(const NtopCase& c, std::ostream* os)
{
    *os << c.name;
}

class VsockNtopTable : public ::testing::TestWithParam<NtopCase> {};

TEST_P(VsockNtopTable, WritesTheText)
{
    const NtopCase& c = GetParam();
    netc_addr address{};
    address.family = c.family;
    std::memcpy(address.addr, c.bytes.data(), c.bytes.size());
    // Ample room: eight groups of four digits with seven colons take 39 characters, 40 with the
    // terminator.
    char buffer[64];
    ASSERT_EQ(0, vsock_ntop(&address, buffer, sizeof(buffer)));
    EXPECT_STREQ(c.text, buffer);
}

// The longest run of zero groups becomes the double colon, and the first one wins a tie. In
// 2001:DB8:0:0:1:: the closing run of three beats the run of two before it; in 1::2:3:0:0:4 both
// runs have two groups, so the first is shortened. A single zero group is written as 0.
INSTANTIATE_TEST_SUITE_P(
    Addresses, VsockNtopTable,
    ::testing::Values(NtopCase{"ipv4", 4, {192, 168, 0, 1}, "192.168.0.1"},
                      NtopCase{"ipv4Zero", 4, {0, 0, 0, 0}, "0.0.0.0"},
                      NtopCase{"gapAtEnd", 6, v6({0x2001, 0xDB8, 0, 0, 1, 0, 0, 0}), "2001:DB8:0:0:1::"},
                      NtopCase{"firstOfLongestRuns", 6, v6({1, 0, 0, 0, 2, 3, 0, 0}), "1::2:3:0:0"},
                      NtopCase{"equalRunsTakeFirst", 6, v6({1, 0, 0, 2, 3, 0, 0, 4}), "1::2:3:0:0:4"},
                      NtopCase{"loneZeroKept", 6, v6({1, 2, 3, 4, 5, 6, 7, 0}), "1:2:3:4:5:6:7:0"},
                      NtopCase{"mapped", 6, v6({0, 0, 0, 0, 0, 0xFFFF, 0x0A00, 0x0001}), "::FFFF:10.0.0.1"},
                      NtopCase{"zero", 6, kZero16, "::"}, NtopCase{"loopback", 6, v6({0, 0, 0, 0, 0, 0, 0, 1}), "::1"},
                      NtopCase{"upperCaseHex", 6, v6({0xFE80, 0, 0, 0, 0xABCD, 0xEF, 0x1, 0x2}), "FE80::ABCD:EF:1:2"}));

TEST(VsockNtop, NeedsRoomForTheTerminator)
{
    netc_addr address{};
    address.family = 4;
    const u8 bytes[4] = {192, 168, 0, 1};
    std::memcpy(address.addr, bytes, 4);
    char buffer[12];
    std::memset(buffer, 'x', sizeof(buffer));
    // The text has 11 characters, so a size of 11 lacks only the byte for the terminator, and 12
    // is the smallest size that works.
    EXPECT_EQ(static_cast<s32>(0x80000000u), vsock_ntop(&address, buffer, 11));
    EXPECT_EQ('x', buffer[0]) << "nothing is written when the text does not fit";
    ASSERT_EQ(0, vsock_ntop(&address, buffer, 12));
    EXPECT_STREQ("192.168.0.1", buffer);
}

TEST(VsockNtop, RefusesBadArguments)
{
    netc_addr address{};
    char buffer[64];
    address.family = 4;
    EXPECT_EQ(static_cast<s32>(0xFACE0001u), vsock_ntop(nullptr, buffer, sizeof(buffer)));
    EXPECT_EQ(static_cast<s32>(0xFACE0001u), vsock_ntop(&address, nullptr, sizeof(buffer)));
    // A size of zero counts as a bad argument and gets that status, not the one for a text that
    // does not fit.
    EXPECT_EQ(static_cast<s32>(0xFACE0001u), vsock_ntop(&address, buffer, 0));
    // Changed last, because the calls above need a valid family for their own fault to be the only
    // one.
    address.family = 0;
    EXPECT_EQ(static_cast<s32>(0xFACE0001u), vsock_ntop(&address, buffer, sizeof(buffer)));
}

// Every address written as text reads back as the same address, and the text agrees with the
// C library's reading of it. A text that ends in a double colon is the one exception: the
// reader refuses a double colon at the end after a group.
TEST(VsockAddressText, RandomAddressesSurviveTheRoundTrip)
{
    // The fixed seed gives the same 5000 addresses on every run, so a failure can be repeated.
    std::mt19937 random(7);
    for (int i = 0; i < 5000; ++i) {
        netc_addr address{};
        address.family = i % 3 == 0 ? 4 : 6;
        // Only the family's own bytes are filled. For IPv4 the other bytes of addr stay zero,
        // which the comparison of whole structures below relies on.
        for (int b = 0; b < (address.family == 4 ? 4 : 16); ++b) {
            // Plenty of zero groups so that the gap rules get exercised.
            address.addr[b] = random() % 3 == 0 ? 0 : static_cast<u8>(random());
        }
        // Turns some IPv6 addresses into the mapped form, ten zero bytes and two of 0xFF, and
        // keeps the last four random, so texts with a dotted tail come up too. At i = 7 this
        // applies; at i = 21 the address is IPv4 and is left alone.
        if (i % 7 == 0 && address.family == 6) {
            std::memset(address.addr, 0, 10);
            address.addr[10] = address.addr[11] = 0xFF;
        }
        char text[64];
        ASSERT_EQ(0, vsock_ntop(&address, text, sizeof(text)));
        netc_addr back;
        const size_t length = std::strlen(text);
        // The length test keeps a bare double colon out of the exception, since the reader accepts
        // that as the zero address.
        if (length > 2 && text[length - 1] == ':' && text[length - 2] == ':') {
            EXPECT_EQ(KLIB_E_FAIL_S32, vsock_pton(address.family, text, &back)) << text;
            continue;
        }
        ASSERT_EQ(0, vsock_pton(address.family, text, &back)) << text;
        EXPECT_EQ(0, std::memcmp(&address, &back, sizeof(back))) << text;
        u8 system[16];
        // The system's reader is an independent check: a mistake made alike in vsock_ntop and
        // vsock_pton would cancel out in the round trip alone. inet_pton answers 1 on success and
        // 0 for text it cannot read.
        ASSERT_EQ(1, inet_pton(address.family == 4 ? AF_INET : AF_INET6, text, system)) << text;
        EXPECT_EQ(0, std::memcmp(system, address.addr, address.family == 4 ? 4 : 16)) << text;
    }
}

} // namespace
