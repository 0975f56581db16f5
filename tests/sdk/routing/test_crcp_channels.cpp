// Transmit channel, label and reference level bodies; receive channel, subscription and relabel
// bodies.
#include "PacketBuffer.h"
#include "routing/libs/lib_crcp/crcp_rx_channel.h"
#include "routing/libs/lib_crcp/crcp_tx_channel.h"

#include <gtest/gtest.h>

// The table is laid out for its full capacity at once, and formats and names are stored behind it.
// An entry takes the raw offsets of its format and name, so both must be in the packet before the
// entry is allocated.
TEST(CrcpTxChannels, EntriesWithFormatAndName)
{
    PacketBuffer buffer;
    // The returned size is the 10-byte head, 2 bytes of capacity and count, and two slots of 8
    // bytes: 12 + 2 * 8 = 28.
    ASSERT_EQ(crcp_204_tx_channels_init(buffer.buf(), 2), 28);
    crcp_channel_format* format = nullptr;
    uint16_t rawFormat = crcp_channel_format_avail_alloc(buffer.buf(), &format, 1);
    crcp_channel_format_set_rate(format, 48000);
    crcp_channel_format_avail_add_encoding(format, 24);
    uint16_t rawName = ngcp_store_string(buffer.buf(), "Out 1");
    ASSERT_NE(crcp_204_tx_channels_alloc(buffer.buf(), 1, CRCP_TX_CHANNEL_ENABLED, rawFormat, rawName), nullptr);
    const crcp_204_tx_channel* entry = crcp_204_tx_channels_at_index(buffer.packet(), 0);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(crcp_204_tx_channel_id(entry), 1);
    EXPECT_EQ(crcp_204_tx_channel_flags(entry), CRCP_TX_CHANNEL_ENABLED);
    EXPECT_STREQ(crcp_204_tx_channel_label(entry, buffer.packet()), "Out 1");
    const crcp_channel_format* read = crcp_204_tx_channel_format(entry, buffer.packet());
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(crcp_channel_format_rate(read), 48000u);
    // Two slots are reserved but one is filled, so reading is bounded by the count and not by the
    // capacity.
    EXPECT_EQ(crcp_204_tx_channels_at_index(buffer.packet(), 1), nullptr);
}

// A third argument of 0 marks a removal. Its label "gone" is dropped and the entry's text offset
// stays 0, which the reader answers with a null label.
TEST(CrcpTxAliases, RemovalCarriesNoText)
{
    PacketBuffer buffer;
    ASSERT_NE(crcp_tx_aliases_init(buffer.buf(), 2), 0);
    ASSERT_NE(crcp_tx_aliases_alloc_with_label(buffer.buf(), 7, 0, "gone"), nullptr);
    ASSERT_NE(crcp_tx_aliases_alloc_with_label(buffer.buf(), 8, 3, "Vox"), nullptr);
    // Two 6-byte entries follow the 12 bytes of head and counts, so the first text lies at 24, the
    // 0x0018 of the second entry. "Vox" with its terminator takes 4 bytes and ends the packet at
    // 28, the 0x001c in the head.
    EXPECT_EQ(toHex(buffer.contents()), "271e001c0000000000000202000700000000000800030018566f7800");
    EXPECT_EQ(crcp_tx_aliases_validate(buffer.packet()), 1);
    EXPECT_EQ(crcp_tx_alias_label(crcp_tx_aliases_at_index(buffer.packet(), 0), buffer.packet()), nullptr);
    EXPECT_STREQ(crcp_tx_alias_label(crcp_tx_aliases_at_index(buffer.packet(), 1), buffer.packet()), "Vox");
}

// One received packet as hex, head included, with the exact value the validator must return for
// it.
struct AliasValidateCase {
    const char* name;
    const char* hex;
    int valid;
};

// GoogleTest finds this overload when it prints a parameter. Without it a failing case would be
// shown as the raw bytes of the struct.
void PrintTo(const AliasValidateCase& row, std::ostream* out)
{
    *out << row.name;
}

class CrcpTxAliasesValidate : public ::testing::TestWithParam<AliasValidateCase> {};

TEST_P(CrcpTxAliasesValidate, Packets)
{
    PacketBuffer buffer;
    buffer.load(hexBytes(GetParam().hex));
    EXPECT_EQ(crcp_tx_aliases_validate(buffer.packet()), GetParam().valid);
}

// Entries start at 12 and take 6 bytes. In countPastSize three entries would need 30 bytes where
// the head says 22. In textUnended the size is 27, so the text at 24 has its three letters but no
// terminator inside the packet. Twelve bytes with a count of 0 are a valid empty list, while ten
// bytes lack the count itself. The names become test names, so they must be unique and hold no
// spaces or punctuation.
INSTANTIATE_TEST_SUITE_P(
    Bodies, CrcpTxAliasesValidate,
    ::testing::Values(AliasValidateCase{"sound", "271e001c0000000000000202000700000000000800030018566f7800", 1},
                      AliasValidateCase{"countPastSize", "271e00160000000000000203000700000000000800030000", 0},
                      AliasValidateCase{"textIntoEntries", "271e00160000000000000202000700000000000800030010", 0},
                      AliasValidateCase{"textUnended", "271e001b0000000000000202000700000000000800030018566f78", 0},
                      AliasValidateCase{"empty", "271e000c0000000000000000", 1},
                      AliasValidateCase{"headOnly", "271e000a000000000000", 0}),
    [](const ::testing::TestParamInfo<AliasValidateCase>& caseInfo) { return std::string(caseInfo.param.name); });

// This list has no fixed capacity: the byte at 10 stays 0 and each new entry lengthens the packet.
// A range is joined to the stored one when it adjoins it and has the same level.
TEST(CrcpTxDbu, AppendMergesRangesOfOneLevel)
{
    PacketBuffer buffer;
    crcp_tx_channel_dbu_init(buffer.buf());
    // A range with start and end both 0 names no channel, so nothing is appended.
    EXPECT_EQ(crcp_tx_channel_dbu_append(buffer.buf(), 0, 0, 0), nullptr);
    crcp_tx_channel_dbu_append(buffer.buf(), 1, 4, 0);
    crcp_tx_channel_dbu_append(buffer.buf(), 5, 8, 0);
    // Channel 9 adjoins 5 to 8, but its level 6 differs from 0, so it starts a second entry. The
    // packet is then 12 + 2 * 6 = 24 bytes.
    crcp_tx_channel_dbu_append(buffer.buf(), 9, 9, 6);
    ASSERT_EQ(crcp_tx_channel_dbu_count(buffer.packet()), 2u);
    EXPECT_EQ(toHex(buffer.contents()), "271e00180000000000000002000100080000000900090006");
    crcp_tx_channel_dbu_append(buffer.buf(), 11, 12, 6); // a gap: a new entry
    EXPECT_EQ(crcp_tx_channel_dbu_count(buffer.packet()), 3u);
    // Channel 13 adjoins 12, yet the new level forces a fourth entry. Reading back -4 shows that
    // the level is signed.
    crcp_tx_channel_dbu_append(buffer.buf(), 13, 13, -4);
    EXPECT_EQ(crcp_tx_channel_dbu_level(crcp_tx_channel_dbu_at_index(buffer.packet(), 3)), -4);
}

// The status block has one byte per interface up to the highest bit of the supported mask. It is
// placed behind the entries on the first accepted write, and later writes reuse it.
TEST(CrcpRxChannels, ConnectionStatusBytesUpToTheHighestSupportedInterface)
{
    PacketBuffer buffer;
    ASSERT_EQ(crcp_204_rx_channels_init(buffer.buf(), 1), 32);
    crcp_204_rx_channel* entry = crcp_204_rx_channels_alloc(buffer.buf(), 3);
    ASSERT_NE(entry, nullptr);
    // The supported mask 0x05 has bits 0 and 2, so the highest interface is 2 and the block needs
    // 3 bytes.
    crcp_204_rx_channel_set_connections(entry, 0x05, 0x01);
    EXPECT_EQ(crcp_rx_channel_connections_supported_max(entry), 3u);
    // Bit 1 is not in the supported mask, so the write is refused although the block would have a
    // byte for it.
    EXPECT_EQ(crcp_204_rx_channel_set_connection_status_for_intf(entry, buffer.buf(), 0x42, 1), 0);
    EXPECT_EQ(crcp_204_rx_channel_set_connection_status_for_intf(entry, buffer.buf(), 0x07, 2), 1);
    EXPECT_EQ(crcp_204_rx_channel_set_connection_status_for_intf(entry, buffer.buf(), 0x09, 0), 1);
    // The entry table ends at 32, and two accepted writes have added one block of 3 bytes.
    EXPECT_EQ(buffer.size(), 35);
    const crcp_204_rx_channel* read = crcp_204_rx_channels_at_index(buffer.packet(), 0);
    EXPECT_EQ(crcp_204_rx_channel_connection_status_for_intf(read, buffer.packet(), 0), 0x09);
    // The byte of an interface that was not written reads as 0xFF, the same answer a missing block
    // gives below.
    EXPECT_EQ(crcp_204_rx_channel_connection_status_for_intf(read, buffer.packet(), 1), 0xFF);
    EXPECT_EQ(crcp_204_rx_channel_connection_status_for_intf(read, buffer.packet(), 2), 0x07);
    // Three bytes that the packet no longer wholly holds are absent.
    ngcp_set_size(buffer.packet(), 34);
    EXPECT_EQ(crcp_204_rx_channel_connection_status(read, buffer.packet()), nullptr);
    EXPECT_EQ(crcp_204_rx_channel_connection_status_for_intf(read, buffer.packet(), 0), 0xFF);
}

// The first setter called on an entry fixes the length of its extra block. A block placed for a
// level is too short for a physical id, while one placed for a physical id also has room for the
// level. Set the physical id first when both are wanted.
TEST(CrcpRxChannels, ExtraBlockGrowsOnlyWhenPlacedLongEnough)
{
    PacketBuffer buffer;
    ASSERT_NE(crcp_204_rx_channels_init(buffer.buf(), 2), 0);
    crcp_204_rx_channel* levelOnly = crcp_204_rx_channels_alloc(buffer.buf(), 1);
    crcp_204_rx_channel* both = crcp_204_rx_channels_alloc(buffer.buf(), 2);
    EXPECT_EQ(crcp_rx_channel_set_dbu(levelOnly, buffer.buf(), -10), 1);
    // The refusal must leave the level alone; the reads below still find -10 and no physical id.
    EXPECT_EQ(crcp_rx_channel_set_physical_id(levelOnly, buffer.buf(), 5), 0);
    EXPECT_EQ(crcp_rx_channel_set_physical_id(both, buffer.buf(), 17), 1);
    EXPECT_EQ(crcp_rx_channel_set_dbu(both, buffer.buf(), 4), 1);
    const uint8_t* first = crcp_rx_channel_extra(crcp_204_rx_channels_at_index(buffer.packet(), 0), buffer.packet());
    const uint8_t* second = crcp_rx_channel_extra(crcp_204_rx_channels_at_index(buffer.packet(), 1), buffer.packet());
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(crcp_rx_channel_extra_has_dbu(first), 1);
    EXPECT_EQ(crcp_rx_channel_extra_dbu(first), -10);
    EXPECT_EQ(crcp_rx_channel_extra_has_physical_id(first), 0);
    EXPECT_EQ(crcp_rx_channel_extra_dbu(second), 4);
    EXPECT_EQ(crcp_rx_channel_extra_physical_id(second), 17);
}

// A subscription needs both names or neither. One without the other is refused, and two nulls
// write an entry with zero offsets.
TEST(CrcpRxSubscriptions, DeviceNameStoredOncePerBatch)
{
    PacketBuffer buffer;
    ASSERT_EQ(crcp_204_rx_sub_req_init(buffer.buf(), 4), 36);
    EXPECT_EQ(crcp_204_rx_sub_req_alloc_str(buffer.buf(), 1, "", "dev"), nullptr);
    EXPECT_EQ(crcp_204_rx_sub_req_alloc_str(buffer.buf(), 1, "ch", nullptr), nullptr);
    ASSERT_NE(crcp_204_rx_sub_req_alloc_str(buffer.buf(), 1, "Out 1", "."), nullptr);
    ASSERT_NE(crcp_204_rx_sub_req_alloc_str(buffer.buf(), 2, "Out 2", "."), nullptr);
    ASSERT_NE(crcp_204_rx_sub_req_alloc_str(buffer.buf(), 3, nullptr, nullptr), nullptr);
    // Four slots of 6 bytes end at 36. "Out 1" lies at 0x24, "." at 0x2a and "Out 2" at 0x2c, and
    // the first two entries share the offset 0x2a. The fourth slot is reserved but unused, so it
    // stays zero and the count is 3 of 4.
    EXPECT_EQ(toHex(buffer.contents()), "271e0032000000000000040300010024002a0002002c002a0003"
                                        "000000000000000000004f75742031002e004f7574203200");
    const crcp_204_rx_subscription* second = crcp_204_rx_sub_req_at_index(buffer.packet(), 1);
    EXPECT_STREQ(crcp_204_rx_subscription_host(second, buffer.packet()), ".");
    EXPECT_STREQ(crcp_204_rx_subscription_channel(second, buffer.packet()), "Out 2");
    // The search ignores case and returns the offset in packet byte order, so it can be stored in
    // an entry as it is. A miss gives 0, where the head lies and no text can start.
    EXPECT_EQ(crcp_204_rx_sub_req_find_name(buffer.buf(), "OUT 1", 0), ngcp_host_to_raw(36));
    EXPECT_EQ(crcp_204_rx_sub_req_find_name(buffer.buf(), "other", 0), 0);
}

TEST(CrcpRxRelabel, NullNameClearsAndChannelZeroIsRefused)
{
    // Three slots of 4 bytes end at 24, so a limit of 26 leaves two bytes: enough for "a" with its
    // terminator, not for "long name".
    PacketBuffer buffer(26);
    ASSERT_EQ(crcp_204_rx_relabel_init(buffer.buf(), 3), 24);
    EXPECT_EQ(crcp_204_rx_relabel_alloc_with_label(buffer.buf(), 0, "x"), nullptr);
    ASSERT_NE(crcp_204_rx_relabel_alloc_with_label(buffer.buf(), 4, nullptr), nullptr);
    const crcp_204_rx_relabel* entry = crcp_204_rx_relabel_at_index(buffer.packet(), 0);
    EXPECT_EQ(crcp_204_rx_relabel_id(entry), 4);
    EXPECT_EQ(crcp_204_rx_relabel_name(entry, buffer.packet()), nullptr);
    EXPECT_EQ(toHex(std::vector<uint8_t>(buffer.bytes() + 12, buffer.bytes() + 16)), "00040000");
    // A name that does not fit is refused rather than sent as "clear the name".
    EXPECT_EQ(crcp_204_rx_relabel_alloc_with_label(buffer.buf(), 5, "long name"), nullptr);
    // The refused call must not use up a slot, so the count is still 1 and the next entry gets
    // index 1.
    EXPECT_EQ(ngcp_array_msg_count(buffer.packet()), 1u);
    ASSERT_NE(crcp_204_rx_relabel_alloc_with_label(buffer.buf(), 5, "a"), nullptr);
    EXPECT_STREQ(crcp_204_rx_relabel_name(crcp_204_rx_relabel_at_index(buffer.packet(), 1), buffer.packet()), "a");
}
