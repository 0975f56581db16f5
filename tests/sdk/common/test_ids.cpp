// Identifiers and their texts, versions, status names and descriptor sets.
#include "common/orvik_id.h"
#include "common/orvik_sockets.h"
#include "common/orvik_status.h"
#include "common/orvik_version.h"
#include "platform/zup_profile.h"
#include "RowNames.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Checks the text forms of 8-byte identifiers, then version numbers, status names and sets of
// socket descriptors. idOf pads a short byte list with zeros and bytesOf returns all eight bytes,
// so a test can compare whole identifiers after a trip through text. The parsing tests run over
// tables of rows, each with an input, the expected result and, on success, the expected value. For
// descriptor sets, listed asks for the count first and then for the entries, and the tests follow
// how the limit moves as descriptors come and go.
orvik_id64 idOf(std::vector<uint8_t> bytes)
{
    orvik_id64 id{};
    for (size_t i = 0; i < bytes.size() && i < 8; ++i)
        id.data[i] = bytes[i];
    return id;
}

std::vector<uint8_t> bytesOf(const orvik_id64& id)
{
    return std::vector<uint8_t>(id.data, id.data + 8);
}

TEST(OrvikId, DeviceAndInstanceTexts)
{
    // The device part is sixteen lower-case hex digits, two for each byte; the instance text adds
    // a colon and the number in decimal.
    const orvik_instance_id instance{idOf({0x00, 0x1D, 0xC1, 0xFF, 0xFE, 0x0A, 0x0B, 0x0C}), 7};
    char device[ORVIK_DEVICE_ID_STRING_SIZE];
    EXPECT_STREQ(orvik_device_id_to_string(&instance.device_id, device), "001dc1fffe0a0b0c");
    char text[ORVIK_INSTANCE_ID_STRING_SIZE];
    EXPECT_STREQ(orvik_instance_id_to_string(&instance, text), "001dc1fffe0a0b0c:7");
    // The longest possible text: 16 digits, a colon and 5 digits make 22 characters, so the buffer
    // needs 23 bytes with the terminator.
    const orvik_instance_id widest{idOf({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}), 65535};
    EXPECT_STREQ(orvik_instance_id_to_string(&widest, text), "ffffffffffffffff:65535");
}

// text is the form chosen for the bytes, and hex is the form with an underscore and hex pairs,
// which every identifier has.
struct DnssdCase {
    std::vector<uint8_t> bytes;
    const char* text;
    const char* hex;
};

void PrintTo(const DnssdCase& row, std::ostream* out)
{
    *out << testsupport::rowText(row.text);
}

class DnssdText : public testing::TestWithParam<DnssdCase> {};

TEST_P(DnssdText, FormAndWayBack)
{
    const orvik_id64 id = idOf(GetParam().bytes);
    char text[ORVIK_ID64_DNSSD_TEXT_SIZE];
    EXPECT_STREQ(orvik_id64_to_dnssd_text(&id, text), GetParam().text);
    orvik_id64 back{};
    ASSERT_EQ(orvik_id64_from_dnssd_text(&back, text), 1);
    EXPECT_EQ(bytesOf(back), bytesOf(id));
    // Writes over the same buffer, so the plain form has to be parsed back before this call.
    EXPECT_STREQ(orvik_id64_to_dnssd_hex(&id, text), GetParam().hex);
    ASSERT_EQ(orvik_id64_from_dnssd_text(&back, text), 1);
    EXPECT_EQ(bytesOf(back), bytesOf(id));
}

// Trailing zero bytes are left out, so 00 1D C1 gives three pairs; an identifier of zeros still
// gives one pair, _00. Plain text is used only if the remaining bytes are all allowed characters
// and the first is not an underscore, since a leading underscore marks hex. A zero between
// letters, as in k 0 v, therefore forces hex: _6b0076.
INSTANTIATE_TEST_SUITE_P(
    Ids, DnssdText,
    testing::Values(DnssdCase{{'a', 'b', 'c', '1', '2'}, "abc12", "_6162633132"},
                    DnssdCase{{0x00, 0x1D, 0xC1}, "_001dc1", "_001dc1"}, DnssdCase{{}, "_00", "_00"},
                    DnssdCase{{'_', 'x'}, "_5f78", "_5f78"}, DnssdCase{{'a', '.', 'b'}, "_612e62", "_612e62"},
                    DnssdCase{{'k', 0, 'v'}, "_6b0076", "_6b0076"},
                    DnssdCase{
                        {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, "_ffffffffffffffff", "_ffffffffffffffff"},
                    DnssdCase{{'A', '-', 'z', '_', '0', '9', 'Q', 'r'}, "A-z_09Qr", "_412d7a5f30395172"}));

// bytes counts only in rows with result 1; rows that are refused leave it empty.
struct ParseCase {
    const char* text;
    int result;
    std::vector<uint8_t> bytes;
};

void PrintTo(const ParseCase& row, std::ostream* out)
{
    *out << testsupport::rowText(row.text);
}

class DnssdParse : public testing::TestWithParam<ParseCase> {};

TEST_P(DnssdParse, Text)
{
    orvik_id64 id{};
    EXPECT_EQ(orvik_id64_from_dnssd_text(&id, GetParam().text), GetParam().result) << GetParam().text;
    // After a refusal only the result is checked, so nothing here depends on what the identifier
    // then holds.
    if (GetParam().result) {
        EXPECT_EQ(bytesOf(id), bytesOf(idOf(GetParam().bytes)));
    }
}

// Hex digits are read in either case. Half a pair, no pair at all, a character that is not hex,
// and a ninth byte are refused, and so is plain text of nine characters or none.
INSTANTIATE_TEST_SUITE_P(Texts, DnssdParse,
                         testing::Values(ParseCase{"_001dc1", 1, {0x00, 0x1D, 0xC1}},
                                         ParseCase{"_001DC1", 1, {0x00, 0x1D, 0xC1}}, ParseCase{"_1", 0, {}},
                                         ParseCase{"_", 0, {}}, ParseCase{"_0g", 0, {}},
                                         ParseCase{"_000102030405060708", 0, {}},
                                         ParseCase{"abcdefgh", 1, {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'}},
                                         ParseCase{"abcdefghi", 0, {}}, ParseCase{"", 0, {}}));

TEST(OrvikId, ParseRefusesNulls)
{
    orvik_id64 id{};
    EXPECT_EQ(orvik_id64_from_dnssd_text(nullptr, "_00"), 0);
    EXPECT_EQ(orvik_id64_from_dnssd_text(&id, nullptr), 0);
    EXPECT_EQ(orvik_id64_from_dnssd_text_prefix(&id, nullptr, 0, 0), 0);
}

// maximum is how many characters may be read. Flag 1 accepts a text that ends before the maximum,
// and flag 2 accepts more than eight bytes by keeping the first eight.
struct PrefixCase {
    const char* text;
    size_t maximum;
    unsigned flags;
    int result;
    std::vector<uint8_t> bytes;
};

void PrintTo(const PrefixCase& row, std::ostream* out)
{
    *out << testsupport::rowText(row.text) << " maximum " << row.maximum << " flags " << row.flags;
}

class DnssdPrefix : public testing::TestWithParam<PrefixCase> {};

TEST_P(DnssdPrefix, Text)
{
    const PrefixCase& c = GetParam();
    orvik_id64 id{};
    EXPECT_EQ(orvik_id64_from_dnssd_text_prefix(&id, c.text, c.maximum, c.flags), c.result) << c.text;
    if (c.result) {
        EXPECT_EQ(bytesOf(id), bytesOf(idOf(c.bytes)));
    }
}

// With maximum 7 the first row reads the underscore and three pairs and never reaches the dot.
// With 18 characters the underscore leaves 17 digits, an odd number, so even flag 2 does not help.
// With 21 all ten pairs are whole, and flag 2 keeps bytes 0 to 7.
INSTANTIATE_TEST_SUITE_P(Texts, DnssdPrefix,
                         testing::Values(PrefixCase{"_001dc1.rest", 7, 0, 1, {0x00, 0x1D, 0xC1}}, // exactly the maximum
                                         PrefixCase{"_001dc1", 9, 0, 0, {}}, // ends early without flag 1
                                         PrefixCase{"_001dc1", 9, 1, 1, {0x00, 0x1D, 0xC1}},
                                         PrefixCase{"_001dc1", 0, 0, 1, {0x00, 0x1D, 0xC1}}, // 0: 18 and flag 1
                                         PrefixCase{"_001dc1ff", 6, 0, 0, {}},              // a pair cut by the maximum
                                         PrefixCase{"_00010203040506070809", 0, 2, 0, {}},  // 18 characters cut a pair
                                         PrefixCase{"_00010203040506070809", 21, 0, 0, {}}, // 9 bytes
                                         PrefixCase{"_00010203040506070809", 21, 2, 1, {0, 1, 2, 3, 4, 5, 6, 7}},
                                         PrefixCase{"abcdefghijk", 11, 2, 1, {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'}},
                                         PrefixCase{"abcdefghijk", 11, 0, 0, {}},
                                         PrefixCase{"abc", 3, 0, 1, {'a', 'b', 'c'}}));

struct VersionCase {
    const char* text;
    int result;
    orvik_version version;
};

void PrintTo(const VersionCase& row, std::ostream* out)
{
    *out << testsupport::rowText(row.text);
}

class VersionParse : public testing::TestWithParam<VersionCase> {};

TEST_P(VersionParse, Checked)
{
    // Starts from 9.9.9, so a failed parse that writes even one part is noticed.
    orvik_version version{9, 9, 9};
    EXPECT_EQ(orvik_version_parse_checked(GetParam().text, &version), GetParam().result) << GetParam().text;
    const orvik_version expected = GetParam().result ? GetParam().version : orvik_version{9, 9, 9};
    EXPECT_EQ(version.major, expected.major);
    EXPECT_EQ(version.minor, expected.minor);
    EXPECT_EQ(version.bugfix, expected.bugfix);
}

INSTANTIATE_TEST_SUITE_P(Texts, VersionParse,
                         testing::Values(VersionCase{"4.2.65535", 1, {4, 2, 65535}}, VersionCase{"256.0.0", 0, {}},
                                         VersionCase{"0.0.0", 1, {0, 0, 0}}, VersionCase{"1.256.0", 0, {}},
                                         VersionCase{"1.2.65536", 0, {}}, VersionCase{"1.2", 0, {}},
                                         VersionCase{"1.2.3.4", 0, {}}, VersionCase{"-1.2.3", 0, {}},
                                         VersionCase{"1..3", 0, {}}, VersionCase{"", 0, {}},
                                         VersionCase{"99999999999.1.1", 0, {}}));

TEST(OrvikVersion, Packing)
{
    // Packs as 4 shifted by 24 bits, 2 shifted by 16, and 0x1234 in the low 16 bits, which gives
    // 0x04021234.
    const orvik_version version{4, 2, 0x1234};
    EXPECT_EQ(orvik_version_to_uint32_8_8_16(&version), 0x04021234u);
    orvik_version back{};
    orvik_version_from_uint32_8_8_16(&back, 0x04021234u);
    EXPECT_EQ(back.major, 4);
    EXPECT_EQ(back.minor, 2);
    EXPECT_EQ(back.bugfix, 0x1234);
    // A null destination is accepted and ignored; the test only has to get past this call.
    orvik_version_from_uint32_8_8_16(nullptr, 1);
    // In this layout each part has one byte, and the lowest byte, 4 here, does not reach any of
    // the three fields.
    orvik_version_from_uint32_8888(&back, 0x01020304u);
    EXPECT_EQ(back.major, 1);
    EXPECT_EQ(back.minor, 2);
    EXPECT_EQ(back.bugfix, 3);
    EXPECT_EQ(orvik_version_parse_checked(nullptr, &back), 0);
}

TEST(OrvikStatus, ReceiveStatusNamesByTheLowByte)
{
    // Only the low byte picks the name: 0x102 leaves 2. Values without a name give a question
    // mark, not null, so the result can be printed directly.
    EXPECT_STREQ(orvik_rxstatus_to_string(0x102), "RESOLVED");
    EXPECT_STREQ(orvik_rxstatus_to_string(5), "?");
    EXPECT_STREQ(orvik_rxstatus_to_string(0), "NONE");
    EXPECT_STREQ(orvik_rxstatus_to_string(34), "SUBSCRIBE_SELF_POLICY");
    EXPECT_STREQ(orvik_rxstatus_to_string(68), "TEMPLATE_FULL");
    EXPECT_STREQ(orvik_rxstatus_to_string(255), "SYSTEM_FAIL");
    // These two names exist only in one kind of build, so the expected text follows the build
    // setting.
    EXPECT_STREQ(orvik_rxstatus_to_string(96), ZUP_REFLASHER_BUILD ? "TX_ACCESS_CONTROL_DENIED" : "?");
    EXPECT_STREQ(orvik_rxstatus_to_string(97), ZUP_REFLASHER_BUILD ? "TX_ACCESS_CONTROL_PENDING" : "?");
}

TEST(OrvikStatus, ClientStateNames)
{
    EXPECT_STREQ(orvik_client_state_to_string(0), "NONE");
    EXPECT_STREQ(orvik_client_state_to_string(4), "CONNECTED");
    EXPECT_STREQ(orvik_client_state_to_string(6), "ERROR");
    // The known states end at 6; values beyond either end must not index outside the names.
    EXPECT_STREQ(orvik_client_state_to_string(7), "?");
    EXPECT_STREQ(orvik_client_state_to_string(-1), "?");
}

TEST(OrvikIdHelpers, DnssdCharactersAndNibbles)
{
    EXPECT_TRUE(is_dnssd_text('a') && is_dnssd_text('Z') && is_dnssd_text('5') && is_dnssd_text('-') &&
                is_dnssd_text('_'));
    // 0xC3 begins a two-byte UTF-8 character, so bytes above ASCII are refused.
    EXPECT_FALSE(is_dnssd_text('.') || is_dnssd_text(' ') || is_dnssd_text(0xC3));
    EXPECT_EQ(zup_nibble_to_hex(0), '0');
    EXPECT_EQ(zup_nibble_to_hex(11), 'b');
    EXPECT_TRUE(orvik_id64_is_zero(&k_orvik_id64_zero));
}

// Returns the descriptors of one kind in rising order. The first call has no array and only gives
// the count that sizes the second.
std::vector<int> listed(const orvik_sockets& sockets, int kind)
{
    size_t count = 0;
    orvik_sockets_list_sockets(&sockets, kind, &count, nullptr);
    std::vector<int> all(count);
    orvik_sockets_list_sockets(&sockets, kind, &count, all.data());
    return all;
}

TEST(OrvikSockets, LimitFollowsTheHighestReadDescriptor)
{
    orvik_sockets sockets;
    // The structure starts uninitialised, so it must be cleared before any descriptor is added.
    orvik_sockets_clear(&sockets);
    EXPECT_EQ(sockets.limit, 0);
    orvik_sockets_add_read(&sockets, 5);
    orvik_sockets_add_read(&sockets, 9);
    orvik_sockets_add_read(&sockets, 3);
    // The limit is the highest read descriptor plus one, the form select expects: 9 gives 10,
    // whatever the order of adding.
    EXPECT_EQ(sockets.limit, 10);
    EXPECT_EQ(listed(sockets, ORVIK_SOCKETS_READ), (std::vector<int>{3, 5, 9}));
    // Taking out the highest searches down to the next one left, 5, so the limit becomes 6. Taking
    // out 3 then changes nothing, as 5 is still the highest.
    orvik_sockets_remove_read(&sockets, 9);
    EXPECT_EQ(sockets.limit, 6);
    orvik_sockets_remove_read(&sockets, 3);
    EXPECT_EQ(sockets.limit, 6);
    orvik_sockets_remove_read(&sockets, 5);
    EXPECT_EQ(sockets.limit, 0);
    EXPECT_TRUE(listed(sockets, ORVIK_SOCKETS_READ).empty());
}

TEST(OrvikSockets, DescriptorsOutsideTheSetAreLeftOut)
{
    orvik_sockets sockets;
    orvik_sockets_clear(&sockets);
    // An fd_set has places for 0 to 1023 here. Using FD_SET outside that range is undefined, so
    // 1024 and -1 must be dropped before they reach it.
    orvik_sockets_add_read(&sockets, 1024);
    orvik_sockets_add_read(&sockets, -1);
    EXPECT_EQ(sockets.limit, 0);
    orvik_sockets_add_read(&sockets, 1023);
    EXPECT_EQ(sockets.limit, 1024);
    // Removing a descriptor outside the range must leave the set and its limit as they were.
    orvik_sockets_remove_read(&sockets, 4096);
    EXPECT_EQ(sockets.limit, 1024);
}

TEST(OrvikSockets, ListingCountsBeyondTheRoomAndKnowsTwoKinds)
{
    orvik_sockets sockets;
    orvik_sockets_clear(&sockets);
    for (int fd : {4, 7, 8})
        orvik_sockets_add_read(&sockets, fd);
    // Set directly in the write set; 6 lies below the limit of 9 that read descriptor 8 has
    // already given.
    FD_SET(6, &sockets.write);
    int first[2] = {};
    // There is room for two of the three: both the result and count give the full number, while
    // the array gets the first two.
    size_t count = 2;
    EXPECT_EQ(orvik_sockets_list_sockets(&sockets, ORVIK_SOCKETS_READ, &count, first), 3u);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(first[0], 4);
    EXPECT_EQ(first[1], 7);
    EXPECT_EQ(listed(sockets, ORVIK_SOCKETS_WRITE), (std::vector<int>{6}));
    count = 5;
    // 2 is neither of the known kinds, so nothing is listed and the old count is overwritten with
    // 0.
    EXPECT_EQ(orvik_sockets_list_sockets(&sockets, 2, &count, first), 0u);
    EXPECT_EQ(count, 0u);
    // Without a count the room is unknown, so the call returns 0.
    EXPECT_EQ(orvik_sockets_list_sockets(&sockets, ORVIK_SOCKETS_READ, nullptr, first), 0u);
}

} // namespace
