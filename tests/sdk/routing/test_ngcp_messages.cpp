// Array messages and property messages.
#include "PacketBuffer.h"
#include "routing/libs/lib_ngcp/ngcp_property_msg.h"

#include <gtest/gtest.h>

TEST(NgcpArrayMsg, GrowingModeStopsAtTheCapacity)
{
    // Message header and count take 12 bytes, so two 4-byte entries fill the 20 exactly (12 + 2 *
    // 4) and the third is refused.
    PacketBuffer buffer(20);
    ngcp_array_msg_init(buffer.buf());
    EXPECT_EQ(buffer.size(), 12);
    EXPECT_NE(ngcp_array_msg_alloc_entry(buffer.buf(), 4), nullptr);
    EXPECT_NE(ngcp_array_msg_alloc_entry(buffer.buf(), 4), nullptr);
    EXPECT_EQ(ngcp_array_msg_alloc_entry(buffer.buf(), 4), nullptr);
    EXPECT_EQ(ngcp_array_msg_count(buffer.packet()), 2u);
    EXPECT_EQ(ngcp_array_msg_size(buffer.packet(), 4), 20u);
    // Giving back the last entry lowers the count from 2 to 1.
    ngcp_array_msg_decrement(buffer.buf());
    EXPECT_EQ(ngcp_array_msg_count(buffer.packet()), 1u);
}

TEST(NgcpArrayMsg, PreallocatedModeReservesItsEntries)
{
    PacketBuffer buffer;
    // Reserving adds the room up front: 12 + 2 * 6 = 24. Byte 10 then holds the number of reserved
    // entries and byte 11 the number in use.
    EXPECT_EQ(ngcp_array_msg_buffer_init(buffer.buf(), 2, 6), 24);
    EXPECT_EQ(buffer.bytes()[10], 2);
    EXPECT_NE(ngcp_array_msg_buffer_alloc_entry(buffer.buf(), 6), nullptr);
    EXPECT_NE(ngcp_array_msg_buffer_alloc_entry(buffer.buf(), 6), nullptr);
    // Refused by the reservation, since both reserved entries are taken; the buffer itself is not
    // the limit here.
    EXPECT_EQ(ngcp_array_msg_buffer_alloc_entry(buffer.buf(), 6), nullptr);
    // Entry 1 starts after the 12 leading bytes and one 6-byte entry: 12 + 6 = 18. Index 2 equals
    // the count, so it gives null.
    EXPECT_EQ(ngcp_array_msg_entry_at_index(buffer.packet(), 1, 6), buffer.bytes() + 18);
    EXPECT_EQ(ngcp_array_msg_entry_at_index(buffer.packet(), 2, 6), nullptr);
}

TEST(NgcpArrayMsg, EntriesBeyondTheSizeAreNotHandedOut)
{
    PacketBuffer buffer;
    ASSERT_EQ(ngcp_array_msg_buffer_init(buffer.buf(), 3, 6), 30);
    buffer.bytes()[11] = 3; // a count the size does not hold
    // Entry 1 covers bytes 18 to 23 and still fits in 25; entry 2 would cover 24 to 29 and runs
    // past it.
    ngcp_set_size(buffer.packet(), 25);
    EXPECT_NE(ngcp_array_msg_entry_at_index(buffer.packet(), 1, 6), nullptr);
    EXPECT_EQ(ngcp_array_msg_entry_at_index(buffer.packet(), 2, 6), nullptr);
}

TEST(NgcpArrayMsg, HeapItemsBelowTheEntriesDoNotResolve)
{
    PacketBuffer buffer;
    ASSERT_EQ(ngcp_array_msg_buffer_init(buffer.buf(), 2, 4), 20);
    // The reserved entries end at 12 + 2 * 4 = 20, so the string lands at 20, even though no entry
    // is in use yet.
    uint16_t text = ngcp_store_string(buffer.buf(), "name");
    ASSERT_NE(ngcp_array_msg_buffer_alloc_entry(buffer.buf(), 4), nullptr);
    ASSERT_NE(ngcp_array_msg_buffer_alloc_entry(buffer.buf(), 4), nullptr);
    // The entry size is passed so that the lookup can work out where the entries end. Offset 20 is
    // the first one past them; 16 is the start of entry 1.
    EXPECT_STREQ(ngcp_array_msg_buffer_get_string(buffer.packet(), text, 4), "name");
    // An offset into the entries themselves is refused.
    EXPECT_EQ(ngcp_array_msg_buffer_get_string(buffer.packet(), ngcp_host_to_raw(16), 4), nullptr);
}

struct PropAllocCase {
    const char* name;
    uint16_t key;
    bool asValue; // ngcp_props_alloc_value, else ngcp_props_alloc_offset
    bool added;
};

void PrintTo(const PropAllocCase& row, std::ostream* out)
{
    *out << row.name;
}

class NgcpPropAlloc : public ::testing::TestWithParam<PropAllocCase> {};

TEST_P(NgcpPropAlloc, KeyBit15ChoosesValueOrOffset)
{
    PacketBuffer buffer;
    ASSERT_NE(ngcp_props_init(buffer.buf(), 4), 0);
    const PropAllocCase& c = GetParam();
    // A value is given in host order and an offset in packet order. Both must read back as 0x1234
    // below, which holds only if each call stores its argument in the right order.
    ngcp_prop* entry = c.asValue ? ngcp_props_alloc_value(buffer.buf(), c.key, 0x1234)
                                 : ngcp_props_alloc_offset(buffer.buf(), c.key, ngcp_host_to_raw(0x1234));
    EXPECT_EQ(entry != nullptr, c.added);
    // A refused entry must leave the count at 0, not just return null.
    EXPECT_EQ(ngcp_array_msg_count(buffer.packet()), c.added ? 1u : 0u);
    if (entry) {
        EXPECT_EQ(ngcp_prop_valint(entry), 0x1234);
    }
}

INSTANTIATE_TEST_SUITE_P(Keys, NgcpPropAlloc,
                         ::testing::Values(PropAllocCase{"valueForPlainKey", 0x0003, true, true},
                                           PropAllocCase{"valueForDataKey", 0x8003, true, false},
                                           PropAllocCase{"offsetForDataKey", 0x8003, false, true},
                                           PropAllocCase{"offsetForPlainKey", 0x0003, false, false}),
                         [](const ::testing::TestParamInfo<PropAllocCase>& caseInfo) {
                             return std::string(caseInfo.param.name);
                         });

TEST(NgcpProps, DataEntriesAndLookups)
{
    PacketBuffer buffer;
    // 12 leading bytes and three reserved 4-byte entries make 24, which is where the first data
    // block goes.
    ASSERT_EQ(ngcp_props_init(buffer.buf(), 3), 24);
    ASSERT_NE(ngcp_props_alloc_value(buffer.buf(), 0x0001, 48000), nullptr);
    const uint8_t data[4] = {1, 2, 3, 4};
    ASSERT_NE(ngcp_props_alloc_data(buffer.buf(), 0x8002, 4, NGCP_OFFSET_ALIGN_32, data), nullptr);
    // After the 10-byte header come 03 reserved and 02 used. Entry 0001 holds bb80 (48000), entry
    // 8002 holds offset 0018 (24), the third entry is still zero, and the four data bytes end the
    // packet at 001c (28).
    EXPECT_EQ(toHex(buffer.contents()), "271e001c00000000000003020001bb80800200180000000001020304");
    const ngcp_prop* entry = ngcp_props_by_key(buffer.packet(), 0x8002);
    ASSERT_NE(entry, nullptr);
    const uint8_t* read = ngcp_prop_data(buffer.packet(), entry, NGCP_OFFSET_ALIGN_32, 4);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read[3], 4);
    EXPECT_EQ(ngcp_props_by_valint(buffer.packet(), 48000), ngcp_props_at_index(buffer.packet(), 0));
    EXPECT_EQ(ngcp_props_by_key(buffer.packet(), 0x0009), nullptr);
    // Entry 0 has bit 15 clear, so its 48000 is a plain value and must not be followed as an
    // offset.
    EXPECT_EQ(ngcp_prop_data(buffer.packet(), ngcp_props_at_index(buffer.packet(), 0), 0, 1), nullptr);
}

TEST(NgcpProps, QueryAndAvailabilityAreGrowingMessages)
{
    PacketBuffer buffer;
    ngcp_props_query_init(buffer.buf());
    ngcp_props_query_alloc(buffer.buf(), 0x0001);
    ngcp_props_query_alloc(buffer.buf(), 0x8002);
    // Query entries are bare 2-byte keys: 12 + 2 * 2 = 16, or 0010 in the size field. Byte 10
    // stays 0 because this form reserves nothing.
    EXPECT_EQ(toHex(buffer.contents()), "271e0010000000000000000200018002");
    EXPECT_EQ(ngcp_props_query_key_at_index(buffer.packet(), 1), 0x8002);
    PacketBuffer avail;
    ngcp_props_query_init(avail.buf());
    ngcp_props_avail_resp_alloc(avail.buf(), 0x0001, 7);
    // Here an entry is a key and a second 16-bit number, so one entry gives the same size of 16
    // with a count of 1.
    EXPECT_EQ(toHex(avail.contents()), "271e0010000000000000000100010007");
}
