// What every routing-control message shares: head, labels, ranges, query ranges, channel formats,
// socket addresses and the label table.
#include "PacketBuffer.h"
#include "routing/libs/lib_crcp/crcp_channel_format.h"
#include "routing/libs/lib_crcp/crcp_common.h"
#include "routing/libs/lib_crcp/crcp_query_range.h"
#include "routing/libs/lib_crcp/crcp_socket_address.h"
#include "routing/libs/lib_crcp/crcp_util.h"

#include <gtest/gtest.h>

#include <string>

// Initialising writes the ten bytes of the head anew, including a size of 10. The second call
// therefore replaces the sequence number 5 with 0 and drops whatever length the packet had before.
// Numbers are stored high byte first.
TEST(CrcpHead, CurrentVersionAndExplicitVersion)
{
    PacketBuffer buffer;
    crcp_msg_head_init(buffer.packet(), 5, CRCP_OPCODE_TX_CHANNELS);
    EXPECT_EQ(toHex(buffer.contents()), "271e000a000520000000");
    crcp_msg_head_init_vers(buffer.packet(), 0x2600, 0, CRCP_OPCODE_ROUTER_QUERY);
    EXPECT_EQ(toHex(buffer.contents()), "2600000a000010000000");
}

// A std::string cannot be null, so isNull asks for a null pointer and the text is then ignored.
struct LabelCase {
    const char* name;
    std::string text;
    bool isNull;
    int valid;
};

void PrintTo(const LabelCase& row, std::ostream* out)
{
    *out << row.name;
}

class CrcpLabel : public ::testing::TestWithParam<LabelCase> {};

TEST_P(CrcpLabel, Validity)
{
    const LabelCase& c = GetParam();
    EXPECT_EQ(crcp_is_valid_label(c.isNull ? nullptr : c.text.c_str()), c.valid);
}

// The limit is 32 characters without the terminator. A dot, an equals sign or an at sign makes a
// label invalid wherever it stands. A lone "." is refused too, although a subscription accepts it
// as a device name.
INSTANTIATE_TEST_SUITE_P(Labels, CrcpLabel,
                         ::testing::Values(LabelCase{"thirtyTwo", std::string(32, 'a'), false, 1},
                                           LabelCase{"thirtyThree", std::string(33, 'a'), false, 0},
                                           LabelCase{"dot", "ch.1", false, 0}, LabelCase{"onlyDot", ".", false, 0},
                                           LabelCase{"equals", "a=b", false, 0}, LabelCase{"at", "left@", false, 0},
                                           LabelCase{"empty", "", false, 0}, LabelCase{"null", "", true, 0},
                                           LabelCase{"plain", "Left 1", false, 1}),
                         [](const ::testing::TestParamInfo<LabelCase>& caseInfo) {
                             return std::string(caseInfo.param.name);
                         });

// A range already stored, a range to add to it and the outcome. Start 0 with an end means the
// single number in end, end 0 with a start means open upwards, and both 0 means empty. The wanted
// range is read only when merged is 1.
struct MergeCase {
    const char* name;
    uint16_t storedStart, storedEnd, start, end;
    int merged;
    uint16_t wantStart, wantEnd;
};

void PrintTo(const MergeCase& row, std::ostream* out)
{
    *out << row.name;
}

class CrcpRangeMerge : public ::testing::TestWithParam<MergeCase> {};

// A refused merge is checked by its return value alone; the test does not look at the stored range
// afterwards.
TEST_P(CrcpRangeMerge, JoinsOrRefuses)
{
    const MergeCase& c = GetParam();
    crcp_range range;
    crcp_range_set(&range, c.storedStart, c.storedEnd);
    EXPECT_EQ(crcp_range_merge(&range, c.start, c.end), c.merged);
    if (c.merged) {
        EXPECT_EQ(crcp_range_start(&range), c.wantStart);
        EXPECT_EQ(crcp_range_end(&range), c.wantEnd);
    }
}

// Ranges join when they overlap or touch: 5 to 8 with the single 4 gives 4 to 8, but 10 to 12 is
// refused because 9 is missing. An open range swallows what lies above its start, so 5 upwards
// with 20 to 30 stays as it is. Adding an empty range counts as merged and changes nothing, and an
// empty stored range takes over the new one. A stored single 4 becomes a real start when 5 to 7
// joins it, giving 4 to 7.
INSTANTIATE_TEST_SUITE_P(
    Ranges, CrcpRangeMerge,
    ::testing::Values(MergeCase{"singleBelow", 5, 8, 0, 4, 1, 4, 8}, MergeCase{"gapAbove", 5, 8, 10, 12, 0, 0, 0},
                      MergeCase{"openAbove", 5, 8, 9, 0, 1, 5, 0}, MergeCase{"emptyNew", 5, 8, 0, 0, 1, 5, 8},
                      MergeCase{"emptyStored", 0, 0, 3, 6, 1, 3, 6}, MergeCase{"storedSingle", 0, 4, 5, 7, 1, 4, 7},
                      MergeCase{"gapBelow", 5, 8, 1, 3, 0, 0, 0}, MergeCase{"coveredByOpen", 5, 0, 20, 30, 1, 5, 0},
                      MergeCase{"belowOpenEnd", 5, 8, 2, 0, 1, 2, 0}, MergeCase{"inside", 5, 8, 6, 7, 1, 5, 8}),
    [](const ::testing::TestParamInfo<MergeCase>& caseInfo) { return std::string(caseInfo.param.name); });

// A range in its stored form, the highest valid number, and the count, first and last number that
// remain.
struct NormaliseCase {
    const char* name;
    uint16_t start, end, limit;
    uint32_t count, first, last;
};

void PrintTo(const NormaliseCase& row, std::ostream* out)
{
    *out << row.name;
}

class CrcpRangeNormalise : public ::testing::TestWithParam<NormaliseCase> {};

TEST_P(CrcpRangeNormalise, AgainstTheLimit)
{
    const NormaliseCase& c = GetParam();
    crcp_range range;
    crcp_range_set(&range, c.start, c.end);
    // The odd starting value shows whether the function writes its output even when the count is
    // 0; it must then be 0.
    uint32_t out = 0xDEAD;
    EXPECT_EQ(crcp_util_normalise_range(&range, &out, c.limit), c.count);
    // Both ends are packed into one word, first in the low half and last in the high half. For 2
    // to 3 that is 0x00030002.
    EXPECT_EQ(out, c.count ? (c.first | c.last << 16) : 0u);
}

// An open end or an end above the limit is cut to the limit, so 2 to 9 with limit 4 gives three
// numbers, 2 to 4. A start or single number above the limit leaves nothing. A reversed range is
// empty and is not swapped.
INSTANTIATE_TEST_SUITE_P(
    Ranges, CrcpRangeNormalise,
    ::testing::Values(NormaliseCase{"singleAboveLimit", 0, 7, 4, 0, 0, 0}, NormaliseCase{"openEnd", 2, 0, 4, 3, 2, 4},
                      NormaliseCase{"reversed", 5, 3, 100, 0, 0, 0}, NormaliseCase{"empty", 0, 0, 4, 0, 0, 0},
                      NormaliseCase{"single", 0, 3, 4, 1, 3, 3}, NormaliseCase{"endAboveLimit", 2, 9, 4, 3, 2, 4},
                      NormaliseCase{"startAboveLimit", 5, 0, 4, 0, 0, 0}, NormaliseCase{"within", 2, 3, 4, 2, 2, 3}),
    [](const ::testing::TestParamInfo<NormaliseCase>& caseInfo) { return std::string(caseInfo.param.name); });

// Ids given in ascending order grow the stored range as long as they adjoin it. Number 0 and the
// empty range are refused with 0, unlike the empty range in crcp_range_merge.
TEST(CrcpQueryRange, IdsJoinIntoRanges)
{
    PacketBuffer buffer;
    crcp_query_range_init(buffer.buf());
    for (uint16_t id : {3, 4, 5, 9})
        EXPECT_EQ(crcp_query_range_add_id(buffer.buf(), id), 1);
    EXPECT_EQ(crcp_query_range_add_id(buffer.buf(), 0), 0);
    EXPECT_EQ(crcp_query_range_add_range(buffer.buf(), 0, 0), 0);
    ASSERT_EQ(crcp_query_range_count(buffer.packet()), 2u);
    // 3, 4 and 5 become 3 to 5, and 9 is written as the single form 0, 9. Two entries of 4 bytes
    // after the first 12 give the size 20.
    EXPECT_EQ(toHex(buffer.contents()), "271e001400000000000000020003000500000009");
    EXPECT_EQ(crcp_query_range_validate(buffer.packet()), CRCP_STATUS_SUCCESS);
}

// The count written into the packet, the size claimed by its head and the status expected for that
// pair.
struct QueryValidateCase {
    const char* name;
    uint16_t size;
    uint8_t count;
    uint16_t status;
};

void PrintTo(const QueryValidateCase& row, std::ostream* out)
{
    *out << row.name;
}

class CrcpQueryRangeValidate : public ::testing::TestWithParam<QueryValidateCase> {};

TEST_P(CrcpQueryRangeValidate, SizeAgainstCount)
{
    PacketBuffer buffer;
    crcp_query_range_init(buffer.buf());
    // The count and size are set by hand, because the normal calls keep them in step and could not
    // produce a mismatch. Byte 11 is the low byte of the count.
    buffer.bytes()[11] = GetParam().count;
    ngcp_set_size(buffer.packet(), GetParam().size);
    EXPECT_EQ(crcp_query_range_validate(buffer.packet()), GetParam().status);
    // The accessor has its own bounds check and does not depend on the validator. With size 24 and
    // count 2 the validator objects to the extra bytes, yet the second entry is still handed out.
    EXPECT_EQ(crcp_query_range_at_index(buffer.packet(), 1) != nullptr, GetParam().size >= 20 && GetParam().count >= 2);
}

// Two entries need 12 + 2 * 4 = 20 bytes. Sixteen are too few and 24 too many, and each has its
// own status. A bare 10-byte head counts as too short even with a count of 0.
INSTANTIATE_TEST_SUITE_P(
    Sizes, CrcpQueryRangeValidate,
    ::testing::Values(QueryValidateCase{"shorter", 16, 2, 0x0022}, QueryValidateCase{"longer", 24, 2, 0x0023},
                      QueryValidateCase{"exact", 20, 2, 0x0001}, QueryValidateCase{"headOnly", 10, 0, 0x0022}),
    [](const ::testing::TestParamInfo<QueryValidateCase>& caseInfo) { return std::string(caseInfo.param.name); });

// A long format holds a list of fixed capacity with a footer behind it. Room for both is taken at
// allocation, so adding encodings later does not lengthen the packet.
TEST(CrcpChannelFormat, LongFormWithFooter)
{
    PacketBuffer buffer;
    // A size of 14 is not a multiple of 4, so the format must skip two bytes and start at 16.
    ASSERT_EQ(ngcp_set_msg_size(buffer.buf(), 14), 14);
    crcp_channel_format* format = nullptr;
    uint16_t raw = crcp_channel_format_avail_alloc(buffer.buf(), &format, 2);
    ASSERT_EQ(raw, ngcp_host_to_raw(16));
    crcp_channel_format_set_rate(format, 48000);
    EXPECT_EQ(crcp_channel_format_avail_add_encoding(format, 24), 1u);
    EXPECT_EQ(crcp_channel_format_avail_add_encoding(format, 32), 2u);
    // The call returns the new number of encodings, or 0 when the list is full, as here with a
    // capacity of 2.
    EXPECT_EQ(crcp_channel_format_avail_add_encoding(format, 16), 0u);
    crcp_channel_format_avail_set_native_encoding(format, 24);
    crcp_channel_format_avail_set_pcm(format, 24, 0x000C);
    EXPECT_EQ(buffer.size(), 34);
    // Four bytes of rate, capacity 2 and count 2, the encodings 0x18 and 0x20, then the 8-byte
    // footer with the native encoding and the PCM pair: 4 + 2 + 4 + 8 = 18 bytes, from 16 to 34.
    EXPECT_EQ(toHex(std::vector<uint8_t>(buffer.bytes() + 16, buffer.bytes() + 34)),
              "0000bb8002020018002004000018001800"
              "0c");
}

TEST(CrcpChannelFormat, ReceivedFormatMustHoldItsList)
{
    PacketBuffer buffer;
    ASSERT_EQ(ngcp_set_msg_size(buffer.buf(), 12), 12);
    crcp_channel_format* format = nullptr;
    uint16_t raw = crcp_channel_format_avail_alloc(buffer.buf(), &format, 2);
    ASSERT_NE(raw, 0);
    // Resolving checks the whole format against the packet size before handing out a pointer, so
    // later reads of the list and footer stay inside the packet.
    const crcp_channel_format* read = crcp_channel_format_resolve(buffer.packet(), raw, 0);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(crcp_channel_format_native_encoding(read), 0);
    // The format starts at 12 and the packet ends at 30. With capacity 3 it would need 6 + 3 * 2 +
    // 8 = 20 bytes and end at 32. The count is still 0, so it is the capacity that decides.
    format->capacity = 3; // the footer would now run past the packet
    EXPECT_EQ(crcp_channel_format_resolve(buffer.packet(), raw, 0), nullptr);
    // A short form answers one encoding and no footer, whatever its count says.
    crcp_channel_format shortForm;
    crcp_channel_format_init(&shortForm);
    crcp_channel_format_set_encoding(&shortForm, 24);
    shortForm.count = 5;
    EXPECT_EQ(crcp_channel_format_encoding_at_index(&shortForm, 0), 24);
    EXPECT_EQ(crcp_channel_format_encoding_at_index(&shortForm, 1), 0);
    EXPECT_EQ(crcp_channel_format_pcm_map(&shortForm), 0);
}

// Room is the number of characters allowed without the terminator, and fullLength is the length of
// the uncut text.
struct TextCase {
    const char* name;
    const char* address; // dotted IPv4, or NULL for a NULL record
    bool withPort;
    size_t room;
    const char* text;
    size_t fullLength;
};

void PrintTo(const TextCase& row, std::ostream* out)
{
    *out << row.name;
}

class CrcpSockaddrText : public ::testing::TestWithParam<TextCase> {};

TEST_P(CrcpSockaddrText, Forms)
{
    const TextCase& c = GetParam();
    crcp_sockaddr address;
    // The address is filled even for the null case so that the assertion holds; the null pointer
    // is chosen further down.
    ASSERT_EQ(crcp_sockaddr_init_inet_str(&address, c.address ? c.address : "0.0.0.0", 4440), 1);
    char text[64];
    // The length goes in as the room and comes back as the full length, so a caller can tell a cut
    // text by comparing the two. The values of at most 63 leave a byte of the 64 for the
    // terminator.
    size_t length = c.room;
    const crcp_sockaddr* record = c.address ? &address : nullptr;
    if (c.withPort)
        crcp_sockaddr_to_string(record, text, &length);
    else
        crcp_sockaddr_addr_to_string(record, text, &length);
    EXPECT_STREQ(text, c.text);
    EXPECT_EQ(length, c.fullLength);
}

INSTANTIATE_TEST_SUITE_P(Texts, CrcpSockaddrText,
                         ::testing::Values(TextCase{"withPort", "10.0.0.1", true, 63, "10.0.0.1.4440", 13},
                                           TextCase{"withoutPort", "10.0.0.1", false, 63, "10.0.0.1", 8},
                                           TextCase{"cut", "10.0.0.1", true, 5, "10.0.", 13},
                                           TextCase{"null", nullptr, true, 63, "null", 4}),
                         [](const ::testing::TestParamInfo<TextCase>& caseInfo) {
                             return std::string(caseInfo.param.name);
                         });

// The size depends on the family: 8 bytes for IPv4, 20 for IPv6 and 2 for an unspecified one,
// which has neither port nor address.
TEST(CrcpSockaddr, FamiliesPortsAndComparisons)
{
    crcp_sockaddr a;
    crcp_sockaddr b;
    EXPECT_EQ(crcp_sockaddr_init_inet_str(&a, "10.0.0.256", 1), 0);
    ASSERT_EQ(crcp_sockaddr_init_inet_str(&a, "239.1.2.3", 5004), 1);
    ASSERT_EQ(crcp_sockaddr_init_inet_str(&b, "239.1.2.3", 5005), 1);
    EXPECT_EQ(crcp_sockaddr_size(&a), 8);
    EXPECT_EQ(crcp_sockaddr_port(&a), 5004);
    EXPECT_EQ(crcp_sockaddr_is_multicast(&a), 1);
    EXPECT_EQ(crcp_sockaddr_equal(&a, &b), 0);
    EXPECT_EQ(crcp_sockaddr_equal_addr(&a, &b), 1);
    // Two null records are equal, while a null and a real one are not.
    EXPECT_EQ(crcp_sockaddr_equal(nullptr, nullptr), 1);
    EXPECT_EQ(crcp_sockaddr_equal(&a, nullptr), 0);
    crcp_sockaddr unspec;
    // Family 9 is not one the record supports, so it reads back as 0.
    crcp_sockaddr_init_unspec(&unspec, 9);
    EXPECT_EQ(crcp_sockaddr_family(&unspec), 0);
    EXPECT_EQ(crcp_sockaddr_size(&unspec), 2);
    EXPECT_EQ(crcp_sockaddr_set_port_raw(&unspec, 0x1234), 0);
    EXPECT_EQ(crcp_sockaddr_port(&unspec), 0);
    // A record without an IPv4 address answers all ones, since 0 would look like the address
    // 0.0.0.0.
    EXPECT_EQ(crcp_sockaddr_inaddr_raw(&unspec), 0xFFFFFFFFu);
    // An unspecified record is not equal even to itself, so do not use this comparison to test for
    // identity.
    EXPECT_EQ(crcp_sockaddr_equal(&unspec, &unspec), 0);
    crcp_sockaddr six;
    crcp_sockaddr_init_unspec(&six, CRCP_SOCKADDR_FAMILY_INET6);
    EXPECT_EQ(crcp_sockaddr_size(&six), 20);
    EXPECT_EQ(crcp_sockaddr_is_zero_addr(&six), 1);
    six.address[0] = 0xFF;
    six.address[15] = 1;
    char text[64];
    size_t length = 63;
    crcp_sockaddr_to_string(&six, text, &length);
    // The eight groups are written out in full, without the usual "::" for a run of zeros, and the
    // port 0 is still appended.
    EXPECT_STREQ(text, "ff00:0:0:0:0:0:0:1.0");
    EXPECT_EQ(crcp_sockaddr_is_multicast(&six), 1);
}

// The table remembers where each text lies in the packet, so a repeated label costs neither bytes
// nor a table slot.
TEST(CrcpLabels, EqualTextsAreStoredOnceIgnoringCase)
{
    PacketBuffer buffer;
    crcp_util_labels labels;
    crcp_util_labels_init(&labels, 2);
    uint16_t first = 0;
    uint16_t again = 0;
    uint16_t other = 0;
    // Starting at 1 shows that an empty label succeeds by writing the offset 0 and does not just
    // leave the output alone.
    uint16_t none = 1;
    EXPECT_EQ(crcp_util_add_label(buffer.buf(), &labels, "Stage", &first), 1);
    EXPECT_EQ(crcp_util_add_label(buffer.buf(), &labels, "STAGE", &again), 1);
    EXPECT_EQ(first, again);
    EXPECT_EQ(crcp_util_add_label(buffer.buf(), &labels, "", &none), 1);
    EXPECT_EQ(none, 0);
    EXPECT_EQ(crcp_util_add_label(buffer.buf(), &labels, "Desk", &other), 1);
    EXPECT_EQ(labels.count, 2u);
    // The table was made for two labels, so a third different text fails.
    EXPECT_EQ(crcp_util_add_label(buffer.buf(), &labels, "Third", &other), 0);
    // The packet starts with a 10-byte head, and "Stage" with its terminator fills 10 to 15, so
    // "Desk" lies at 16. The lookup ignores case as well.
    EXPECT_EQ(crcp_util_get_label(buffer.packet(), &labels, "desk"), ngcp_host_to_raw(16));
    // Without a table every text is stored anew.
    EXPECT_EQ(crcp_util_add_label(buffer.buf(), nullptr, "Stage", &other), 1);
    EXPECT_NE(other, first);
}
