// Transmit and receive flow records, status and AES67 blocks, channel maps, channel lists of the
// template message, and the error query.
#include "PacketBuffer.h"
#include "routing/libs/lib_crcp/crcp_common.h"
#include "routing/libs/lib_crcp/crcp_rx_bundle.h"
#include "routing/libs/lib_crcp/crcp_rx_template.h"
#include "routing/libs/lib_crcp/crcp_tx_bundle.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace {

// Builds a short format, which holds one encoding in place and has no list or footer. Initialising
// must come first, because the setters fill in a format that is already valid.
crcp_channel_format shortFormat(uint32_t rate, uint16_t encoding)
{
    crcp_channel_format format;
    crcp_channel_format_init(&format);
    crcp_channel_format_set_rate(&format, rate);
    crcp_channel_format_set_encoding(&format, encoding);
    return format;
}

} // namespace

// A record has a fixed part of 16 bytes, 2 bytes for each address and each channel, and a 2-byte
// offset of its status block: 16 + 2 * 2 + 4 * 2 + 2 = 30. Address and status blocks are added
// behind it when they are first set.
TEST(CrcpTxFlows, TwoAddressesAndFourChannelsMakeThirtyBytes)
{
    PacketBuffer buffer;
    crcp_msg_head_init_vers(buffer.packet(), 0x2601, 0, CRCP_OPCODE_TX_FLOWS);
    // The table holds one 2-byte record offset after the first 12 bytes, which gives 14. The
    // record itself is aligned to 4 and starts at 16.
    ASSERT_EQ(crcp_204_tx_bundles_init(buffer.buf(), 1), 14);
    crcp_channel_format format = shortFormat(48000, 24);
    crcp_204_tx_bundle* record = crcp_204_tx_bundles_alloc(buffer.buf(), 5, &format, 2, 4);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(buffer.size(), 16 + 30);
    crcp_sockaddr address;
    ASSERT_EQ(crcp_sockaddr_init_inet_str(&address, "239.1.2.3", 5004), 1);
    EXPECT_EQ(crcp_204_tx_bundle_set_addr(record, buffer.buf(), 1, &address), 1);
    // Index 2 lies past the two addresses fixed at allocation. The counts cannot grow later, so
    // the call is refused, as is channel slot 4 below.
    EXPECT_EQ(crcp_204_tx_bundle_set_addr(record, buffer.buf(), 2, &address), 0);
    EXPECT_EQ(crcp_204_tx_bundle_set_chan_id(record, 3, 9), 1);
    EXPECT_EQ(crcp_204_tx_bundle_set_chan_id(record, 4, 9), 0);
    // No status block exists yet, so this call also places one.
    EXPECT_EQ(crcp_tx_bundle_set_fpp(record, buffer.buf(), 8), 1);
    // The status block's offset sits at 28 of the record.
    EXPECT_EQ(ngcp_get_u16(buffer.bytes() + 16 + 28), 56);
    EXPECT_EQ(crcp_204_tx_bundles_validate(buffer.packet()), 1);
    const crcp_204_tx_bundle* read = crcp_204_tx_bundles_at_index(buffer.packet(), 0);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(crcp_204_tx_bundle_id(read), 5);
    EXPECT_EQ(crcp_channel_format_rate(crcp_204_tx_bundle_format(read)), 48000u);
    // Address 0 was never set, so its offset is 0 and the reader answers null.
    EXPECT_EQ(crcp_204_tx_bundle_addr(read, buffer.packet(), 0), nullptr);
    EXPECT_EQ(crcp_sockaddr_port(crcp_204_tx_bundle_addr(read, buffer.packet(), 1)), 5004);
    EXPECT_EQ(crcp_204_tx_bundle_chan_id(read, 3), 9);
    EXPECT_EQ(crcp_tx_bundle_status_fpp(crcp_tx_bundle_status(read, buffer.packet())), 8);
}

// No addresses and no channels make a deletion. The format passed in is ignored, so the 18 bytes
// are the id 7 followed by zeros.
TEST(CrcpTxFlows, DeletionRecordCarriesOnlyItsId)
{
    PacketBuffer buffer;
    ASSERT_NE(crcp_204_tx_bundles_init(buffer.buf(), 2), 0);
    crcp_channel_format format = shortFormat(48000, 24);
    ASSERT_NE(crcp_204_tx_bundles_alloc(buffer.buf(), 7, &format, 0, 0), nullptr);
    EXPECT_EQ(toHex(std::vector<uint8_t>(buffer.bytes() + 16, buffer.bytes() + buffer.size())),
              "000700000000000000000000000000000000");
}

// The version in the head decides whether a reader looks for the status offset. Transmit records
// have it above 0x2600, receive records already from 0x2600 on. The setters succeed at either
// version, so a sender must choose the version itself or the receiver will not see the block.
TEST(CrcpTxFlows, StatusBlockNeedsAVersionAbove2600)
{
    PacketBuffer buffer;
    crcp_msg_head_init_vers(buffer.packet(), 0x2600, 0, CRCP_OPCODE_RX_FLOWS);
    ASSERT_NE(crcp_204_tx_bundles_init(buffer.buf(), 1), 0);
    crcp_204_tx_bundle* tx = crcp_204_tx_bundles_alloc(buffer.buf(), 1, nullptr, 1, 1);
    ASSERT_EQ(crcp_tx_bundle_set_status(tx, buffer.buf(), 3), 1);
    EXPECT_EQ(crcp_tx_bundle_status(crcp_204_tx_bundles_at_index(buffer.packet(), 0), buffer.packet()), nullptr);
    // Nothing but the version changes here, which shows that the block was in the packet before
    // and was merely not read.
    ngcp_set_version(buffer.packet(), 0x2601);
    EXPECT_NE(crcp_tx_bundle_status(crcp_204_tx_bundles_at_index(buffer.packet(), 0), buffer.packet()), nullptr);

    PacketBuffer rxBuffer;
    crcp_msg_head_init_vers(rxBuffer.packet(), 0x2600, 0, CRCP_OPCODE_RX_FLOWS);
    ASSERT_NE(crcp_204_rx_bundles_init(rxBuffer.buf(), 1), 0);
    crcp_204_rx_bundle* rx = crcp_204_rx_bundles_alloc(rxBuffer.buf(), 1, nullptr, 1, 1, 1);
    ASSERT_EQ(crcp_rx_bundle_set_status(rx, rxBuffer.buf(), 9, 1, 1000000), 1);
    const crcp_rx_bundle_status_block* block =
        crcp_rx_bundle_status(crcp_204_rx_bundles_at_index(rxBuffer.packet(), 0), rxBuffer.packet());
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(crcp_rx_bundle_status_subscription(block), 9);
    EXPECT_EQ(crcp_rx_bundle_status_latency_ns(block), 1000000u);
    // One step below 0x2600 the same receive record no longer yields its status block.
    ngcp_set_version(rxBuffer.packet(), 0x25FF);
    EXPECT_EQ(crcp_rx_bundle_status(crcp_204_rx_bundles_at_index(rxBuffer.packet(), 0), rxBuffer.packet()), nullptr);
}

// The two destination names are stored as a pair. If the second does not fit, the first is taken
// out again, so no record points to half a destination.
TEST(CrcpTxFlows, DestinationNamesRollBackWhenTheSecondDoesNotFit)
{
    // A limit of 80 bytes leaves room for the short pair, but not for the 28 letters and
    // terminator of the long name after it.
    PacketBuffer buffer(80);
    crcp_msg_head_init_vers(buffer.packet(), 0x2701, 0, CRCP_OPCODE_TX_FLOWS_SET);
    ASSERT_NE(crcp_204_tx_bundles_init(buffer.buf(), 1), 0);
    crcp_204_tx_bundle* record = crcp_204_tx_bundles_alloc(buffer.buf(), 1, nullptr, 0, 1);
    ASSERT_EQ(crcp_tx_bundle_set_dest(record, buffer.buf(), "rx-box", "f1"), 1);
    // The size is taken after the first pair is stored, so the failed call has to give back only
    // the bytes it added itself.
    uint16_t sizeBefore = buffer.size();
    EXPECT_EQ(crcp_tx_bundle_set_dest(record, buffer.buf(), "a", "a name too long for the rest"), 0);
    EXPECT_EQ(buffer.size(), sizeBefore);
    const uint8_t* block = crcp_tx_bundle_status(crcp_204_tx_bundles_at_index(buffer.packet(), 0), buffer.packet());
    ASSERT_NE(block, nullptr);
    // The failed call also clears the pair set before it: neither "rx-box" nor "f1" can be read
    // any more, although the status block remains. A caller must not count on the old destination
    // after a failure.
    EXPECT_EQ(crcp_tx_bundle_status_dest_router(block, buffer.packet()), nullptr);
    EXPECT_EQ(crcp_tx_bundle_status_dest_bundle(block, buffer.packet()), nullptr);
}

// The mask of fields that are present and the size of the block they lead to.
struct Aes67Case {
    const char* name;
    uint32_t present;
    size_t blockBytes;
};

void PrintTo(const Aes67Case& row, std::ostream* out)
{
    *out << row.name;
}

class CrcpAes67 : public ::testing::TestWithParam<Aes67Case> {};

TEST_P(CrcpAes67, BlockSizeByPresentFieldsAndRoundTrip)
{
    PacketBuffer buffer;
    crcp_msg_head_init_vers(buffer.packet(), 0x2710, 0, CRCP_OPCODE_RX_FLOWS);
    ASSERT_NE(crcp_204_rx_bundles_init(buffer.buf(), 1), 0);
    // The record at 16 puts its status block at 40, so the AES67 block starts at 56: 4-aligned in
    // the packet, which lies 4 bytes into the buffer, so its session id is not 8-aligned in memory.
    crcp_204_rx_bundle* record = crcp_204_rx_bundles_alloc(buffer.buf(), 2, nullptr, 1, 0, 0);
    ASSERT_NE(record, nullptr);
    // Every field gets a value, even where the mask leaves it out, so the reads below can tell a
    // field that was skipped from one that was sent.
    crcp_aes67_flow_info info{GetParam().present, 0x0100000A, 0x1122334455667788ull, 0x99AABBCCDDEEFF00ull, 480};
    ASSERT_EQ(crcp_rx_bundle_set_flow_class_aes67(record, buffer.buf(), &info), 1);
    uint16_t before = 56;
    EXPECT_EQ(buffer.size(), before + GetParam().blockBytes);
    // The first byte of the block is its length in 16-bit units, so 16 bytes are stored as 8 and
    // 28 bytes as 14.
    EXPECT_EQ(buffer.bytes()[before], GetParam().blockBytes / 2);
    crcp_aes67_flow_info read{};
    const crcp_rx_bundle_status_block* block =
        crcp_rx_bundle_status(crcp_204_rx_bundles_at_index(buffer.packet(), 0), buffer.packet());
    ASSERT_EQ(crcp_rx_bundle_status_aes67(block, buffer.packet(), &read), 1);
    EXPECT_EQ(read.present, GetParam().present);
    EXPECT_EQ(read.session_id, 0x1122334455667788ull);
    EXPECT_EQ(read.origin, 0x0100000Au);
    // Without bit 8 in the mask the offset is not sent. The 480 given to the writer must not come
    // back, and the reader answers 0.
    EXPECT_EQ(read.media_clock_offset, GetParam().present & 8 ? 480u : 0u);
}

// Mask 0x03 gives 16 bytes. Adding bit 0x08 for the media clock makes 0x0B and lengthens the block
// by 12 bytes to 28.
INSTANTIATE_TEST_SUITE_P(Present, CrcpAes67,
                         ::testing::Values(Aes67Case{"originAndSession", 0x03, 16},
                                           Aes67Case{"withMediaClock", 0x0B, 28}),
                         [](const ::testing::TestParamInfo<Aes67Case>& caseInfo) {
                             return std::string(caseInfo.param.name);
                         });

// An empty mask means there is nothing to store, so the writer returns null and sets the word that
// would point to the block to 0. A reader given the offset 0 reports that there is no block, and
// here it is not even given a place for the result.
TEST(CrcpAes67, WriteWithoutPresentFieldsClearsTheDataWord)
{
    PacketBuffer buffer;
    // The word starts as 0x1234 so that a stale offset left in place would be noticed.
    uint8_t word[2] = {0x12, 0x34};
    crcp_aes67_flow_info info{};
    EXPECT_EQ(crcp_aes67_flow_info_write(buffer.buf(), word, &info), nullptr);
    EXPECT_EQ(ngcp_get_u16(word), 0);
    EXPECT_EQ(crcp_aes67_flow_info_read(buffer.packet(), 0, nullptr), 0);
}

// The channel maps of a record lie in one block that is reserved together with the record. Each
// slot has as many 16-bit words as the map width, and slot maps follow one another without gaps.
TEST(CrcpRxFlows, ThreeSlotsOfWidthTwoShareOneTwelveByteBlock)
{
    PacketBuffer buffer;
    crcp_msg_head_init_vers(buffer.packet(), 0x2600, 0, CRCP_OPCODE_RX_FLOWS_SET);
    ASSERT_EQ(crcp_204_rx_bundles_init(buffer.buf(), 1), 14);
    crcp_channel_format format = shortFormat(96000, 32);
    crcp_204_rx_bundle* record = crcp_204_rx_bundles_alloc(buffer.buf(), 4, &format, 1, 3, 2);
    ASSERT_NE(record, nullptr);
    // The record takes 28 bytes from 16 on, and the block for three slots of two words adds 3 * 2
    // * 2 = 12, so the maps start at 44 and the packet ends at 56.
    EXPECT_EQ(buffer.size(), 16 + 28 + 12);
    uint8_t* first = crcp_204_rx_bundle_chan_map_editable(record, buffer.buf(), 0);
    uint8_t* second = crcp_204_rx_bundle_chan_map_editable(record, buffer.buf(), 1);
    uint8_t* third = crcp_204_rx_bundle_chan_map_editable(record, buffer.buf(), 2);
    ASSERT_NE(first, nullptr);
    // Two words of two bytes set the slots 4 bytes apart.
    EXPECT_EQ(second - first, 4);
    EXPECT_EQ(third - second, 4);
    EXPECT_EQ(first, buffer.bytes() + 44);
    // Channels count from 1, so 17 is bit (17 - 1) % 16 = 0 of word (17 - 1) / 16 = 1, and that
    // word becomes 1.
    crcp_rx_channel_map_set_has_chan(second, 17);
    // Channel 0 does not exist. Setting it must change no bit, so word 0 stays 0.
    crcp_rx_channel_map_set_has_chan(second, 0);
    EXPECT_EQ(crcp_rx_channel_map_get_word(second, 0), 0);
    EXPECT_EQ(crcp_rx_channel_map_get_word(second, 1), 1);
    EXPECT_EQ(crcp_rx_channel_map_has_chan(second, 17), 1);
    EXPECT_EQ(crcp_rx_channel_map_has_chan(second, 0), 0);
    EXPECT_EQ(crcp_204_rx_bundles_validate(buffer.packet()), 1);
    const crcp_204_rx_bundle* read = crcp_204_rx_bundles_at_index(buffer.packet(), 0);
    EXPECT_EQ(crcp_204_rx_bundle_map_width(read), 2);
    // The record has slots 0 to 2, so slot 3 yields null and not the bytes behind the block.
    EXPECT_EQ(crcp_204_rx_bundle_chan_map(read, buffer.packet(), 3), nullptr);
}

// One packet built for either direction and then shortened, with the result expected from that
// direction's validator.
struct FlowValidateCase {
    const char* name;
    bool transmit;
    uint16_t version;
    int cutBy; // bytes taken off the end of the built packet
    int valid;
};

void PrintTo(const FlowValidateCase& row, std::ostream* out)
{
    *out << row.name;
}

class CrcpFlowValidate : public ::testing::TestWithParam<FlowValidateCase> {};

TEST_P(CrcpFlowValidate, RecordsMustLieInsideThePacket)
{
    const FlowValidateCase& c = GetParam();
    PacketBuffer buffer;
    crcp_msg_head_init_vers(buffer.packet(), c.version, 0, c.transmit ? CRCP_OPCODE_TX_FLOWS : CRCP_OPCODE_RX_FLOWS);
    if (c.transmit) {
        ASSERT_NE(crcp_204_tx_bundles_init(buffer.buf(), 2), 0);
        ASSERT_NE(crcp_204_tx_bundles_alloc(buffer.buf(), 1, nullptr, 2, 4), nullptr);
    } else {
        ASSERT_NE(crcp_204_rx_bundles_init(buffer.buf(), 2), 0);
        // Both directions use two addresses and four channels or slots. Map width 0 means no map
        // block follows the receive record, so the cut falls on the record itself.
        ASSERT_NE(crcp_204_rx_bundles_alloc(buffer.buf(), 1, nullptr, 2, 4, 0), nullptr);
    }
    // The bytes stay in the buffer and only the size in the head shrinks, so the validators must
    // go by that size.
    ngcp_set_size(buffer.packet(), static_cast<uint16_t>(buffer.size() - c.cutBy));
    int valid =
        c.transmit ? crcp_204_tx_bundles_validate(buffer.packet()) : crcp_204_rx_bundles_validate(buffer.packet());
    EXPECT_EQ(valid, c.valid);
}

// A record ends with the 2-byte status offset. Cutting 2 bytes removes just that field, which is
// invalid where the version requires it (0x2601 for transmit, 0x2600 for receive) and valid one
// version lower. Cutting 3 reaches into the field before it and is invalid at the lower version
// too.
INSTANTIATE_TEST_SUITE_P(Packets, CrcpFlowValidate,
                         ::testing::Values(FlowValidateCase{"txWhole", true, 0x2601, 0, 1},
                                           FlowValidateCase{"txNoStatusField", true, 0x2601, 2, 0},
                                           FlowValidateCase{"txOldVersionNeedsNoStatus", true, 0x2600, 2, 1},
                                           FlowValidateCase{"txChannelsCut", true, 0x2600, 3, 0},
                                           FlowValidateCase{"rxWhole", false, 0x2600, 0, 1},
                                           FlowValidateCase{"rxNoStatusField", false, 0x2600, 2, 0},
                                           FlowValidateCase{"rxOldVersion", false, 0x25FF, 2, 1},
                                           FlowValidateCase{"rxSlotsCut", false, 0x25FF, 3, 0}),
                         [](const ::testing::TestParamInfo<FlowValidateCase>& caseInfo) {
                             return std::string(caseInfo.param.name);
                         });

// The accessor checks the record's own counts against the packet size, so a caller that skips the
// validator still gets no record that runs over the end.
TEST(CrcpFlows, RecordWhoseCountsRunPastThePacketIsNotHandedOut)
{
    PacketBuffer buffer;
    ASSERT_NE(crcp_204_tx_bundles_init(buffer.buf(), 1), 0);
    crcp_204_tx_bundle* record = crcp_204_tx_bundles_alloc(buffer.buf(), 1, nullptr, 1, 1);
    ASSERT_NE(record, nullptr);
    // The channel count lies at 14 of the record. At 2 bytes each, 400 channels would need 800
    // bytes, far beyond the end of this packet.
    ngcp_put_u16(reinterpret_cast<uint8_t*>(record) + 14, 400); // 400 channels claimed
    EXPECT_EQ(crcp_204_tx_bundles_at_index(buffer.packet(), 0), nullptr);
}

// The query has a fixed form: the 10-byte head, then three 16-bit words with the values 1, 1 and
// 0. The head's size field is brought up to 16 by the call.
TEST(CrcpErrorQuery, SixteenBytes)
{
    PacketBuffer buffer;
    crcp_msg_head_init(buffer.packet(), 3, CRCP_OPCODE_RX_FLOW_ERROR_FLAGS);
    EXPECT_EQ(crcp_rx_bundles_error_query_init(buffer.buf(), 1), 16);
    EXPECT_EQ(toHex(buffer.contents()), "271e00100003400000000001"
                                        "00010000");
}

// A channel list is stored whole or not at all. Names go into the packet one by one, so when a
// later one fails, the earlier names, the list and their table entries must all be taken back.
TEST(CrcpTemplates, ChannelListWhoseThirdNameFindsNoRoomLeavesPacketAndTableAsBefore)
{
    PacketBuffer buffer(70);
    crcp_msg_head_init(buffer.packet(), 0, CRCP_OPCODE_RX_FLOW_TEMPLATES_COMMIT);
    crcp_rx_templates_init(buffer.buf());
    crcp_util_labels labels;
    crcp_util_labels_init(&labels, 64);
    auto channels = std::make_unique<crcp_rx_template_chans>();
    channels->count = 3;
    channels->flow_id = 6;
    // The first two names differ only in case and share one text. The third needs 29 bytes with
    // its terminator, more than the 70-byte packet has left.
    const char* names[3] = {"Out 1", "OUT 1", "a name that cannot be stored"};
    for (int i = 0; i < 3; ++i) {
        channels->entries[i] = crcp_rx_template_chan{static_cast<uint16_t>(i + 1), 0, 0, {}};
        // The longest name has 28 characters, so copying up to 31 pads the rest with zeros and the
        // text is terminated.
        std::strncpy(channels->entries[i].tx_channel_name, names[i], 31);
    }
    // One label is stored beforehand, so undoing must go back to this state and not simply empty
    // the table.
    ASSERT_EQ(crcp_util_add_label(buffer.buf(), &labels, "Desk", nullptr), 1);
    PacketBuffer copy = buffer;
    crcp_util_labels labelsCopy = labels;
    crcp_rx_template_chans_wire* list = nullptr;
    EXPECT_EQ(crcp_rx_template_alloc_chans(buffer.buf(), channels.get(), nullptr, &list, &labels), ZUP_ERR_NOMEMORY);
    EXPECT_EQ(buffer.contents(), copy.contents());
    EXPECT_EQ(labels.count, labelsCopy.count);
    // The failed list must not be linked either, or a reader would follow the chain into bytes
    // that were given back.
    EXPECT_EQ(crcp_rx_template_next_chans(buffer.packet(), nullptr), nullptr);
}

// Each new list is put at the front of a chain in the packet. Walking starts with null, goes on by
// passing the list just read, and ends with null, so the lists come back in reverse order.
TEST(CrcpTemplates, UnattachedChannelListsNewestFirstAndReadBack)
{
    PacketBuffer buffer;
    crcp_rx_templates_init(buffer.buf());
    EXPECT_EQ(buffer.size(), 18);
    crcp_util_labels labels;
    crcp_util_labels_init(&labels, 64);
    auto channels = std::make_unique<crcp_rx_template_chans>();
    channels->count = 2;
    channels->flow_id = 3;
    channels->entries[0] = crcp_rx_template_chan{1, 0, 0, "Out 1"};
    channels->entries[1] = crcp_rx_template_chan{2, 0, 0, "out 1"};
    ASSERT_EQ(crcp_rx_template_alloc_chans(buffer.buf(), channels.get(), nullptr, nullptr, &labels), ZUP_ERR_SUCCESS);
    channels->flow_id = 4;
    channels->count = 1;
    ASSERT_EQ(crcp_rx_template_alloc_chans(buffer.buf(), channels.get(), nullptr, nullptr, &labels), ZUP_ERR_SUCCESS);
    // Both lists name the same channel in different case, so together they store one text.
    EXPECT_EQ(labels.count, 1u);
    const crcp_rx_template_chans_wire* newest = crcp_rx_template_next_chans(buffer.packet(), nullptr);
    ASSERT_NE(newest, nullptr);
    EXPECT_EQ(crcp_rx_template_chans_flow_id(newest), 4);
    const crcp_rx_template_chans_wire* older = crcp_rx_template_next_chans(buffer.packet(), newest);
    ASSERT_NE(older, nullptr);
    EXPECT_EQ(crcp_rx_template_next_chans(buffer.packet(), older), nullptr);
    auto read = std::make_unique<crcp_rx_template_chans>();
    // The count works both ways: it goes in as the number of entries the caller has room for and
    // comes back as the number read. A longer list is cut without an error.
    read->count = 1; // room for one entry of the two
    ASSERT_EQ(crcp_rx_template_read_chans(buffer.packet(), older, read.get()), ZUP_ERR_SUCCESS);
    EXPECT_EQ(read->count, 1u);
    EXPECT_EQ(read->flow_id, 3);
    EXPECT_STREQ(read->entries[0].tx_channel_name, "Out 1");
    // The pointer was obtained while the packet was longer, so reading must check the list against
    // the current size again.
    ngcp_set_size(buffer.packet(), 30); // the older list's entries no longer fit
    read->count = 2;
    EXPECT_EQ(crcp_rx_template_read_chans(buffer.packet(), older, read.get()), ZUP_ERR_INVALIDDATA);
}

// The format inside a record is a short one with no room for a list. A nonzero capacity there
// would make a reader take the following fields for encodings, so both the accessor and the
// validator refuse the record.
TEST(CrcpFlows, RecordWhoseShortFormatClaimsAListIsRefused)
{
    PacketBuffer buffer;
    ASSERT_NE(crcp_204_rx_bundles_init(buffer.buf(), 1), 0);
    crcp_204_rx_bundle* record = crcp_204_rx_bundles_alloc(buffer.buf(), 1, nullptr, 1, 1, 1);
    ASSERT_NE(record, nullptr);
    // The record is valid before the change, so the refusals below come from that one byte.
    EXPECT_EQ(crcp_204_rx_bundles_validate(buffer.packet()), 1);
    // Byte 8 is the capacity of the format, just after its 4-byte rate. A list of 120 would need 6
    // + 240 + 8 = 254 bytes.
    reinterpret_cast<uint8_t*>(record)[8] = 120; // a list of 120 encodings and a footer
    EXPECT_EQ(crcp_204_rx_bundles_at_index(buffer.packet(), 0), nullptr);
    EXPECT_EQ(crcp_204_rx_bundles_validate(buffer.packet()), 0);
}
