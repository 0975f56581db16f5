// Packet head, statuses and size bookkeeping.
#include "PacketBuffer.h"

#include <gtest/gtest.h>

// Exercises the ten-byte packet head and the size rules of the buffer around it. Head functions
// work on the packet alone, while size functions take the buffer, check its capacity and return
// the new size, or 0 when they refuse. Each test uses its own buffers, so no state passes between
// tests.
TEST(NgcpHead, InitWritesTheTenByteHeadBigEndian)
{
    PacketBuffer buffer;
    ngcp_init(buffer.packet(), 0x271E, 0x0102, 0x2000);
    // The bytes are the version 271e, the size 000a (10), the sequence number 0102, then 2000 and
    // a zero status.
    EXPECT_EQ(toHex(buffer.contents()), "271e000a010220000000");
    EXPECT_TRUE(ngcp_is_request(buffer.packet()));
    EXPECT_EQ(ngcp_pkt_data_size(buffer.packet()), 0);
}

TEST(NgcpHead, VersionParts)
{
    EXPECT_EQ(ngcp_version_generation(0x271E), 2u);
    EXPECT_EQ(ngcp_version_major(0x271E), 7u);
    EXPECT_EQ(ngcp_version_minor(0x271E), 0x1Eu);
    // Bits too wide for a part are dropped: 0x12 gives 2, 0x17 gives 7 and 0x11E gives 0x1E, so
    // none spills into its neighbour.
    EXPECT_EQ(ngcp_version_assemble(0x12, 0x17, 0x11E), 0x271E);
}

struct WarningCase {
    uint16_t status;
    uint16_t code;
    uint16_t expected;
    bool notError;
};

void PrintTo(const WarningCase& row, std::ostream* out)
{
    *out << "status " << row.status << " code " << row.code;
}

class NgcpWarning : public ::testing::TestWithParam<WarningCase> {};

// A warning is the code with the top bit set: 0x0005 becomes 0x8005. An earlier warning is
// replaced, not merged, so 0x8001 with 0x0112 gives 0x8112. An error or a zero status stays as it
// was.
TEST_P(NgcpWarning, OnlyASuccessTakesAWarning)
{
    PacketBuffer buffer;
    ngcp_set_status(buffer.packet(), GetParam().status);
    ngcp_set_warning(buffer.packet(), GetParam().code);
    EXPECT_EQ(ngcp_status(buffer.packet()), GetParam().expected);
    EXPECT_EQ(ngcp_status_is_not_error(buffer.packet()), GetParam().notError);
}

INSTANTIATE_TEST_SUITE_P(Statuses, NgcpWarning,
                         ::testing::Values(WarningCase{0x0001, 0x0005, 0x8005, true},
                                           WarningCase{0x0102, 0x0005, 0x0102, false},
                                           WarningCase{0x8001, 0x0112, 0x8112, true},
                                           WarningCase{0x0000, 0x0005, 0x0000, false}));

TEST(NgcpHead, ResponseMatchesItsRequest)
{
    PacketBuffer request;
    PacketBuffer response;
    ngcp_init(request.packet(), 0x271E, 7, 0x3000);
    EXPECT_EQ(ngcp_init_response_to_msg(response.packet(), request.packet()), 1);
    EXPECT_EQ(ngcp_status(response.packet()), NGCP_STATUS_SUCCESS);
    EXPECT_TRUE(ngcp_is_response_to_msg(response.packet(), request.packet()));
    ngcp_set_seqnum(response.packet(), 8);
    EXPECT_FALSE(ngcp_is_response_to_msg(response.packet(), request.packet()));
    // A request does not match itself, although its sequence number is the same.
    EXPECT_FALSE(ngcp_is_response_to_msg(request.packet(), request.packet()));
}

// A capacity of 0 means not yet set, and the first size call fills in 1400. The refused 1401
// leaves the size at 1400.
TEST(NgcpBuffer, FirstSizeOperationStoresTheDefaultCapacity)
{
    PacketBuffer buffer(0);
    EXPECT_EQ(ngcp_set_msg_size(buffer.buf(), 1400), 1400);
    EXPECT_EQ(buffer.buf()->capacity, 1400u);
    EXPECT_EQ(ngcp_set_msg_size(buffer.buf(), 1401), 0);
    EXPECT_EQ(buffer.size(), 1400);
}

// Size 0 gives the head's 10 bytes even with a capacity of 5, whereas 6 is checked against it and
// refused.
TEST(NgcpBuffer, SizeZeroSetsTheHeadSizeEvenBelowTheCapacity)
{
    PacketBuffer buffer(5);
    EXPECT_EQ(ngcp_set_msg_size(buffer.buf(), 0), 10);
    EXPECT_EQ(buffer.size(), 10);
    EXPECT_EQ(ngcp_set_msg_size(buffer.buf(), 6), 0);
}

TEST(NgcpBuffer, DataSizeAndIncrementStopAtTheCapacity)
{
    PacketBuffer buffer(64);
    EXPECT_EQ(ngcp_set_data_size(buffer.buf(), 4), 14);
    // The head's 10 bytes and 4 of data make 14; 50 more reach 64 exactly, which is still allowed.
    EXPECT_EQ(ngcp_increment_size(buffer.buf(), 50), 64);
    EXPECT_EQ(ngcp_increment_size(buffer.buf(), 1), 0);
    EXPECT_EQ(buffer.size(), 64);
}

TEST(NgcpBuffer, AllocatedBufferRecordsItsCapacity)
{
    EXPECT_EQ(ngcp_packet_buf_alloc(15), nullptr);
    ngcp_packet_buf* buf = ngcp_packet_buf_alloc(0);
    ASSERT_NE(buf, nullptr);
    EXPECT_EQ(buf->capacity, 1400u);
    ngcp_packet_buf_free(buf);
    buf = ngcp_packet_buf_alloc(4000);
    ASSERT_NE(buf, nullptr);
    ngcp_init(ngcp_packet_from_buf(buf), 1, 0, 0);
    // This passes only because the allocation recorded 4000; the default of 1400 would refuse it.
    EXPECT_EQ(ngcp_set_msg_size(buf, 4000), 4000);
    ngcp_packet_buf_free(buf);
}
