// Node query, node relabel, identity, address list, reload defaults, soft limits, port range.
#include "PacketBuffer.h"
#include "routing/libs/lib_crcp/crcp_common.h"
#include "routing/libs/lib_crcp/crcp_node.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The CrcpNodeQuery tests share this builder. It writes the same fields whatever version it is
// given, so any difference between versions that the tests see comes from the readers, which look
// at the version in the head.
void buildNodeQuery(PacketBuffer* buffer, uint16_t version)
{
    // The head comes first because it carries the version and opcode; the init that follows takes
    // neither.
    crcp_msg_head_init_vers(buffer->packet(), version, 1, CRCP_OPCODE_ROUTER_QUERY);
    // The leading arguments are 64 transmit channels, 32 receive channels, 128 aliases, then 8
    // transmit and 16 receive slots. The call ends with 2 interfaces, flags 0x0A0B and status
    // 0x01020304. Distinct values in the checked fields expose a reader that takes its neighbour's
    // bytes.
    crcp_node_query_response_init(buffer->buf(), 64, 32, 128, 8, 16, 4, 8, 256, 4, 2, 0x0A0B, 0x01020304);
    // The error fields are the router's to fill after the init.
    ngcp_put_u16(buffer->bytes() + 36, 0x0007);
    ngcp_put_u16(buffer->bytes() + 38, 0x001F);
}

} // namespace

// One reply version and what the readers must report for it. A field that the version does not
// have is expected to read as zero, and its "has" function to give 0, even though buildNodeQuery
// put a value there.
struct NodeVersionCase {
    uint16_t version;
    uint16_t interfaces;
    int hasStatus;
    uint32_t status;
    int hasErrors;
    uint16_t errorFlags;
};

// googletest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of NodeVersionCase. Without it a failing row would be shown as raw bytes.
void PrintTo(const NodeVersionCase& row, std::ostream* out)
{
    *out << "version " << row.version << " interfaces " << row.interfaces << (row.hasStatus ? " status" : "")
         << (row.hasErrors ? " errors" : "");
}

class CrcpNodeQuery : public ::testing::TestWithParam<NodeVersionCase> {};

// Size, flags, channel and slot counts must be the same for all versions, while the remaining
// expectations follow the row. For 0x2600 the interface count reads 2, but status and both error
// fields read 0.
TEST_P(CrcpNodeQuery, FieldsByReplyVersion)
{
    const NodeVersionCase& c = GetParam();
    PacketBuffer buffer;
    buildNodeQuery(&buffer, c.version);
    EXPECT_EQ(buffer.size(), 44);
    EXPECT_EQ(crcp_node_query_flags(buffer.packet()), 0x0A0B);
    EXPECT_EQ(crcp_node_query_tx_channels(buffer.packet()), 64);
    EXPECT_EQ(crcp_node_query_rx_slots(buffer.packet()), 16);
    EXPECT_EQ(crcp_node_query_intfs(buffer.packet()), c.interfaces);
    // The alias limit has no column of its own: it appears together with the interface count, so
    // the 0x25FF row expects 0 and the others 256.
    EXPECT_EQ(crcp_node_query_tx_max_aliases(buffer.packet()), c.interfaces ? 256 : 0);
    EXPECT_EQ(crcp_node_query_has_status(buffer.packet()), c.hasStatus);
    EXPECT_EQ(crcp_node_query_status(buffer.packet()), c.status);
    EXPECT_EQ(crcp_node_query_has_rxflow_errors(buffer.packet()), c.hasErrors);
    EXPECT_EQ(crcp_node_query_per_rxflow_error_flags(buffer.packet()), c.errorFlags);
    EXPECT_EQ(crcp_node_query_per_rxflow_error_fields(buffer.packet()), c.hasErrors ? 0x1F : 0);
}

// The first two rows are adjacent versions and pin the exact point where interfaces appear. The
// last two only show that status is there by 0x2703 and the error fields by 0x2711, not the first
// version that has them.
INSTANTIATE_TEST_SUITE_P(Versions, CrcpNodeQuery,
                         ::testing::Values(NodeVersionCase{0x25FF, 0, 0, 0, 0, 0},
                                           NodeVersionCase{0x2600, 2, 0, 0, 0, 0},
                                           NodeVersionCase{0x2703, 2, 1, 0x01020304, 0, 0},
                                           NodeVersionCase{0x2711, 2, 1, 0x01020304, 1, 7}));

// The version is the newest of the table, so a zero here can only come from the size check and not
// from the version check.
TEST(CrcpNodeQuery, ShortReplyReadsZeroBeyondItsSize)
{
    PacketBuffer buffer;
    buildNodeQuery(&buffer, 0x2711);
    // Only the size field shrinks; the bytes behind it keep their values. A reader that ignored
    // the size would still return 0x01020304 for the status. The interface count lies inside the
    // first 34 bytes and survives.
    ngcp_set_size(buffer.packet(), 34);
    EXPECT_EQ(crcp_node_query_intfs(buffer.packet()), 2);
    EXPECT_EQ(crcp_node_query_status(buffer.packet()), 0u);
    EXPECT_EQ(crcp_node_query_per_rxflow_error_flags(buffer.packet()), 0);
}

// The label is stored with its terminating NUL after a 10-byte head: 10 + 31 + 1 gives 42, and an
// empty label gives 10 + 0 + 1 = 11.
TEST(CrcpNodeRelabel, ThirtyOneCharactersFitThirtyTwoDoNot)
{
    PacketBuffer buffer;
    EXPECT_EQ(crcp_node_relabel_req_init(buffer.buf(), std::string(31, 'n').c_str()), 1);
    EXPECT_EQ(buffer.size(), 42);
    EXPECT_EQ(std::string(crcp_node_relabel_req_label(buffer.packet())), std::string(31, 'n'));
    EXPECT_EQ(crcp_node_relabel_req_init(buffer.buf(), std::string(32, 'n').c_str()), 0);
    // The refused call must leave the previous message alone, so the size is still that of the
    // 31-character label.
    EXPECT_EQ(buffer.size(), 42);
    EXPECT_EQ(crcp_node_relabel_req_init(buffer.buf(), ""), 1);
    EXPECT_EQ(buffer.size(), 11);
    EXPECT_STREQ(crcp_node_relabel_req_label(buffer.packet()), "");
}

// Passing one pointer three times stores the text once, and the three name words then hold the
// same offset.
TEST(CrcpIdentity, OnePointerForAllNamesPointsAllAtTheName)
{
    PacketBuffer buffer;
    crcp_msg_head_init(buffer.packet(), 0, CRCP_OPCODE_IDENTITY_QUERY);
    crcp_identity_query_response_init(buffer.buf(), 0x04020100, 0x0101);
    const char* name = "stagebox-1";
    EXPECT_EQ(crcp_identity_query_response_set_names(buffer.buf(), name, name, name), 1);
    // The size is 64 bytes past the name's offset 44, although "stagebox-1" and its NUL need just
    // 11.
    EXPECT_EQ(buffer.size(), 108);
    const uint8_t* names = crcp_identity_query_response_names(buffer.packet());
    ASSERT_NE(names, nullptr);
    // Words 1 to 3 of the block are the three names, and 44 is counted from the start of the
    // packet.
    for (unsigned word = 1; word <= 3; ++word)
        EXPECT_EQ(ngcp_extensible_data_value(names, word), 44);
    EXPECT_STREQ(crcp_identity_query_response_name_advertised(buffer.packet(), names), "stagebox-1");
    // A domain that was not set reads as a null pointer, not as an empty string.
    EXPECT_EQ(crcp_identity_query_response_name_domain(buffer.packet(), names), nullptr);
    const uint8_t* versions = crcp_identity_query_response_versions(buffer.packet());
    ASSERT_NE(versions, nullptr);
    EXPECT_EQ(crcp_identity_query_response_version_router(versions), 0x04020100u);
    // No argument of the init supplies this value: the init fills in the library's current
    // protocol version by itself.
    EXPECT_EQ(crcp_identity_query_response_version_crcp_native(versions), k_crcp_version_curr);
}

// Different texts must come back through their own readers, which the shared name of the previous
// test cannot show.
TEST(CrcpIdentity, DistinctNamesDomainInfoAndDebug)
{
    PacketBuffer buffer;
    crcp_identity_query_response_init(buffer.buf(), 1, 2);
    EXPECT_EQ(crcp_identity_query_response_set_names(buffer.buf(), "box", "default-box", "Box on stage"), 1);
    EXPECT_EQ(crcp_identity_query_response_set_domain(buffer.buf(), "studio"), 1);
    // An empty info text is accepted with 1 but reads back as null further down, so a caller
    // cannot tell an empty text from one that was not set.
    EXPECT_EQ(crcp_identity_query_response_set_info(buffer.buf(), ""), 1);
    EXPECT_EQ(crcp_identity_query_response_set_debug(buffer.buf(), "dbg"), 1);
    const uint8_t* names = crcp_identity_query_response_names(buffer.packet());
    ASSERT_NE(names, nullptr);
    EXPECT_STREQ(crcp_identity_query_response_name(buffer.packet(), names), "box");
    EXPECT_STREQ(crcp_identity_query_response_name_default(buffer.packet(), names), "default-box");
    EXPECT_STREQ(crcp_identity_query_response_name_advertised(buffer.packet(), names), "Box on stage");
    EXPECT_STREQ(crcp_identity_query_response_name_domain(buffer.packet(), names), "studio");
    EXPECT_EQ(crcp_identity_query_response_info(buffer.packet()), nullptr);
    EXPECT_STREQ(crcp_identity_query_response_debug(buffer.packet()), "dbg");
    // A names block of four words has no domain.
    buffer.bytes()[20] = 4;
    // The text "studio" is still in the packet and the names pointer is the one fetched earlier.
    // Lowering the word count alone hides the domain, so the reader has to consult the count on
    // each call.
    EXPECT_EQ(crcp_identity_query_response_name_domain(buffer.packet(), names), nullptr);
}

// Null is allowed for the default and advertised names. Both cuts change the size field only, so
// the readers must refuse because of the size and not because the data is gone.
TEST(CrcpIdentity, ReplyCutBeforeItsBlocksReadsNothing)
{
    PacketBuffer buffer;
    crcp_identity_query_response_init(buffer.buf(), 1, 2);
    ASSERT_EQ(crcp_identity_query_response_set_names(buffer.buf(), "box", nullptr, nullptr), 1);
    ngcp_set_size(buffer.packet(), 29);
    EXPECT_EQ(crcp_identity_query_response_names(buffer.packet()), nullptr);
    EXPECT_EQ(crcp_identity_query_response_versions(buffer.packet()), nullptr);
    // Just three bytes are left after the 10-byte head.
    ngcp_set_size(buffer.packet(), 13);
    EXPECT_EQ(crcp_identity_query_response_names(buffer.packet()), nullptr);
}

// The capacity given to the init limits the list even when the buffer has room. With capacity 2
// the init returns 16: the 10-byte head, 2 bytes of counts and two 2-byte offsets. The addresses
// follow at 16 and 24, 8 bytes apiece, so the full message is 32 bytes, 0x20 in the dump.
TEST(CrcpAddressList, AtMostTwentyAndAtMostItsCapacity)
{
    PacketBuffer buffer;
    EXPECT_EQ(crcp_addr_query_resp_init(buffer.buf(), 21), 0);
    ASSERT_EQ(crcp_addr_query_resp_init(buffer.buf(), 2), 16);
    uint32_t address = 0;
    std::memcpy(&address, "\x0a\x00\x00\x01", 4);
    EXPECT_EQ(crcp_addr_query_resp_inaddr_add(buffer.buf(), nullptr, 4440), 0);
    // The refused null address took no slot, so this one still lands at 16. The result is an
    // offset in wire order, hence the conversion of the expected value.
    EXPECT_EQ(crcp_addr_query_resp_inaddr_add(buffer.buf(), &address, 4440), ngcp_host_to_raw(16));
    EXPECT_EQ(crcp_addr_query_resp_inaddr_add(buffer.buf(), &address, 4441), ngcp_host_to_raw(24));
    EXPECT_EQ(crcp_addr_query_resp_inaddr_add(buffer.buf(), &address, 4442), 0);
    EXPECT_EQ(toHex(buffer.contents()), "271e002000000000000002020010001808021158"
                                        "0a00000108021159"
                                        "0a000001");
    ASSERT_EQ(crcp_addr_query_resp_count(buffer.packet()), 2u);
    EXPECT_EQ(crcp_sockaddr_port(crcp_addr_query_resp_addr(buffer.packet(), 1)), 4441);
    // Indexes start at 0, so 2 is the first one past the end.
    EXPECT_EQ(crcp_addr_query_resp_addr(buffer.packet(), 2), nullptr);
}

// In the dump, list one starts at 16 (0x0010) with its counts 03 03 and three values, and list two
// at 24 (0x0018) with 01 01 and 002a, which ends the message at 28 bytes.
TEST(CrcpReloadDefaults, CountReportsTheListAndCopiesWhatFits)
{
    PacketBuffer buffer;
    const uint16_t first[3] = {7, 8, 9};
    const uint16_t second[1] = {42};
    ASSERT_EQ(crcp_reload_defaults_response_init(buffer.buf(), 3, first, 1, second), ZUP_ERR_SUCCESS);
    EXPECT_EQ(toHex(buffer.contents()), "271e001c0000000000000202001000180303000700080009010100"
                                        "2a");
    // The counts go in as the capacity of the arrays and come out as the length of the list in the
    // packet. Here 1 becomes 3 with one value copied, and 4 becomes 1. A caller detects a
    // truncated copy by a count larger than the one it passed.
    unsigned count1 = 1;
    unsigned count2 = 4;
    uint16_t values1[1] = {};
    uint16_t values2[4] = {};
    ASSERT_EQ(crcp_reload_defaults_response_parse(buffer.packet(), &count1, values1, &count2, values2),
              ZUP_ERR_SUCCESS);
    EXPECT_EQ(count1, 3u);
    EXPECT_EQ(values1[0], 7);
    EXPECT_EQ(count2, 1u);
    EXPECT_EQ(values2[0], 42);
    EXPECT_EQ(crcp_reload_defaults_response_parse(nullptr, &count1, values1, &count2, values2),
              ZUP_ERR_INVALIDPARAMETER);
    ngcp_set_size(buffer.packet(), 27); // the second list no longer holds its value
    EXPECT_EQ(crcp_reload_defaults_response_parse(buffer.packet(), &count1, values1, &count2, values2),
              ZUP_ERR_INVALIDDATA);
    PacketBuffer empty;
    // A first list of length zero is refused even though the second list has a value.
    EXPECT_EQ(crcp_reload_defaults_response_init(empty.buf(), 0, first, 1, second), ZUP_ERR_NOBUFS);
}

// Only the low three bits of valid and mask are written: 0xFF becomes 7 and 0x0E becomes 6. The
// limits block starts at 16 with two 32-bit words for them, followed by 100, 200 and 300000
// (0x000493e0).
TEST(CrcpSoftLimits, RoundTripAndValidBits)
{
    PacketBuffer buffer;
    crcp_soft_limits limits{0xFF, 0x0E, 100, 200, 300000};
    EXPECT_EQ(crcp_soft_limit_init(buffer.buf(), &limits), 32);
    EXPECT_EQ(toHex(buffer.contents()), "271e00200000000000000000001000000000000700000006"
                                        "006400c8000493e0");
    crcp_soft_limits read{};
    ASSERT_EQ(crcp_soft_limits_from_packet(buffer.packet(), &read), 1);
    EXPECT_EQ(read.valid, 7u);
    EXPECT_EQ(read.mask, 6u);
    EXPECT_EQ(read.third, 300000u);
    // Byte 19 is the lowest byte of the big-endian valid word at 16.
    buffer.bytes()[19] = 0x02; // only the second limit valid
    ASSERT_EQ(crcp_soft_limits_from_packet(buffer.packet(), &read), 1);
    // The packet still holds 100 and 300000, and read still has them from the first call, so the
    // reader must write zeros for limits that are not valid.
    EXPECT_EQ(read.first, 0);
    EXPECT_EQ(read.second, 200);
    EXPECT_EQ(read.third, 0u);
    // The packet now ends before the block at 16, so there is nothing to read and the result is 0.
    ngcp_set_size(buffer.packet(), 14);
    EXPECT_EQ(crcp_soft_limits_from_packet(buffer.packet(), &read), 0);
}

// The message is laid out by hand, with the minimum at 14 and the maximum at 16. Size 17 cuts the
// maximum in half, which must read as 0 and not as its one remaining byte.
TEST(CrcpPortRange, StaticMinimumAndMaximum)
{
    PacketBuffer buffer;
    ASSERT_EQ(ngcp_set_msg_size(buffer.buf(), 18), 18);
    ngcp_put_u16(buffer.bytes() + 14, 14336);
    ngcp_put_u16(buffer.bytes() + 16, 14591);
    EXPECT_EQ(crcp_rx_port_range_static_min(buffer.packet()), 14336);
    EXPECT_EQ(crcp_rx_port_range_static_max(buffer.packet()), 14591);
    ngcp_set_size(buffer.packet(), 17);
    EXPECT_EQ(crcp_rx_port_range_static_max(buffer.packet()), 0);
}
