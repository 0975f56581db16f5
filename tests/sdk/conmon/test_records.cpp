// Subscription records and tables, identifier comparisons, and the texts and log lines of the
// shared records.
#include "LogCapture.h"
#include "conmon/conmon_text.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstring>

namespace {

// Checks through the C API how subscription records report changes, how a fixed-size table hands
// them out, how endpoint lists sort and how identifiers, names and networks become text. rxId and
// twoAddresses build input, and each test fills records or buffers of its own, so the tests share
// no state and can run in any order. Record setters answer 1 for a change and 0 for none, while
// record lookups and device id parsers answer null when there is no result. Addresses are held in
// network byte order and ports in host order.
conmon_client_rx_subscription_id rxId(conmon_channel_type type, const char* name, uint16_t port)
{
    conmon_client_rx_subscription_id id;
    conmon_client_rx_subscription_id_initialise(&id, type, name, port);
    return id;
}

conmon_endpoint_addresses twoAddresses()
{
    conmon_endpoint_addresses list{};
    list.count = 2;
    list.valid = 3;
    list.addresses[0] = {htonl(0x0A000001), 4000, 0};
    list.addresses[1] = {htonl(0xC0A80102), 4001, 0};
    return list;
}

// The 35-character name is cut to 31 characters, so the shorter names below still match it in
// other letter case. The port counts only in the plain match, where 8701 fails against 8700.
TEST(ConmonSubscription, RxRecordIsMatchedByTypeNameIgnoringCaseAndPort)
{
    conmon_client_subscription record;
    const auto id = rxId(CONMON_CHANNEL_TYPE_METERING, "Tarn-A-0123456789012345678901234567", 8700);
    conmon_client_subscription_initialise_rx(&record, &id, CONMON_RXSTATUS_PREPARING);
    // A tx record has 0x2D here instead, as the table test shows: the two share 0x25 and differ in
    // bits 0x02 and 0x08.
    EXPECT_EQ(record.valid, 0x27u);
    EXPECT_STREQ(conmon_client_subscription_get_device_name(&record), "Tarn-A-012345678901234567890123");
    EXPECT_EQ(conmon_client_subscription_get_instance_id(&record), nullptr);
    const auto same = rxId(CONMON_CHANNEL_TYPE_METERING, "tarn-a-012345678901234567890123", 8700);
    const auto otherPort = rxId(CONMON_CHANNEL_TYPE_METERING, "TARN-A-012345678901234567890123", 8701);
    EXPECT_TRUE(conmon_client_subscription_matches_rx(&record, &same));
    EXPECT_FALSE(conmon_client_subscription_matches_rx(&record, &otherPort));
    EXPECT_TRUE(conmon_client_subscription_matches_rx_ignore_port(&record, &otherPort));
}

TEST(ConmonSubscription, SettersAnswerWhetherTheRecordChanged)
{
    conmon_client_subscription record;
    const auto id = rxId(CONMON_CHANNEL_TYPE_STATUS, "dev", 0);
    conmon_client_subscription_initialise_rx(&record, &id, 0);
    EXPECT_EQ(conmon_client_subscription_set_device_name(&record, "dev"), 0);
    // Setting compares letter case, unlike matching, so a change of case alone answers 1.
    EXPECT_EQ(conmon_client_subscription_set_device_name(&record, "DEV"), 1);
    // An empty name removes the name and its valid bit. Null does the same, so the later call with
    // nullptr finds nothing to remove and answers 0.
    EXPECT_EQ(conmon_client_subscription_set_device_name(&record, ""), 1);
    EXPECT_EQ(record.valid & CONMON_SUBSCRIPTION_VALID_DEVICE_NAME, 0u);
    EXPECT_EQ(conmon_client_subscription_set_device_name(&record, nullptr), 0);
    const orvik_instance_id instance{{{1, 2, 3, 4, 5, 6, 7, 8}}, 9};
    EXPECT_EQ(conmon_client_subscription_set_instance_id(&record, &instance), 1);
    EXPECT_EQ(conmon_client_subscription_set_instance_id(&record, &instance), 0);
    ASSERT_NE(conmon_client_subscription_get_instance_id(&record), nullptr);
    const conmon_endpoint_addresses list = twoAddresses();
    EXPECT_EQ(conmon_client_subscription_set_addresses(&record, &list), 1);
    EXPECT_EQ(conmon_client_subscription_set_addresses(&record, &list), 0);
    EXPECT_EQ(conmon_client_subscription_set_addresses(&record, nullptr), 1);
    EXPECT_EQ(conmon_client_subscription_set_status(&record, 0x11), 1);
    EXPECT_EQ(conmon_client_subscription_set_status(&record, 0x11), 0);
    EXPECT_EQ(conmon_client_subscription_set_connections_active(&record, 0x7), 1);
    // Active was set to 0x7 before available becomes 0x5, so the getter answers 0x7 & 0x5 = 0x5.
    EXPECT_EQ(conmon_client_subscription_set_connections_available(&record, 0x5), 1);
    EXPECT_EQ(conmon_client_subscription_get_connections_active(&record), 0x5) << "active stays within available";
}

TEST(ConmonSubscription, SocketAddressesComeFromValidEndpointsOnly)
{
    conmon_client_subscription record{};
    conmon_endpoint_addresses list = twoAddresses();
    // Only bit 1 is set, so entry 0 is left out although it holds a full address, and its socket
    // address stays null.
    list.valid = 2;
    list.count = 9; // more than a list holds: two are read
    ASSERT_EQ(conmon_client_subscription_set_addresses(&record, &list), 1);
    // The socket addresses are derived from the stored list, so this call has to follow
    // set_addresses.
    conmon_client_subscription_update_sockaddrs(&record);
    EXPECT_TRUE(zup_sockaddr_is_null(&record.sockaddrs[0]));
    EXPECT_EQ(zup_sockaddr_host_inet(&record.sockaddrs[1]), htonl(0xC0A80102));
    EXPECT_EQ(zup_sockaddr_port(&record.sockaddrs[1]), 4001);
}

// Rx and tx subscriptions share the table's two slots, so the third add fails and gives out no
// record. The pointers that add hands out are the ones later found by id or index.
TEST(ConmonSubscriptions, TableFillsFirstFreeRecordsAndRefusesWhenFull)
{
    conmon_client_subscriptions* table = conmon_client_subscriptions_new(2);
    ASSERT_NE(table, nullptr);
    conmon_client_subscription* first = nullptr;
    const auto a = rxId(1, "a", 1);
    const auto b = rxId(1, "b", 1);
    ASSERT_EQ(conmon_client_subscriptions_add_rx_subscription(table, &a, 0, &first), ZUP_ERR_SUCCESS);
    const conmon_client_tx_subscription_id tx{1, {{{9, 9, 9, 9, 9, 9, 9, 9}}, 3}, 8700};
    conmon_client_subscription* second = nullptr;
    ASSERT_EQ(conmon_client_subscriptions_add_tx_subscription(table, &tx, 0, &second), ZUP_ERR_SUCCESS);
    EXPECT_EQ(second->valid, 0x2Du);
    conmon_client_subscription* none = nullptr;
    EXPECT_EQ(conmon_client_subscriptions_add_rx_subscription(table, &b, 0, &none), ZUP_ERR_NOBUFS);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(conmon_client_subscriptions_get_rx_subscription(table, &a), first);
    EXPECT_EQ(conmon_client_subscriptions_get_tx_subscription(table, &tx), second);
    // Removal frees slot 0 but keeps its storage: the const accessor then answers null, while the
    // other still gives the slot's record. Index 2 is past the end of a table of two.
    conmon_client_subscriptions_remove_subscription(table, first);
    EXPECT_EQ(conmon_client_subscriptions_subscription_at_index_const(table, 0), nullptr);
    EXPECT_EQ(conmon_client_subscriptions_subscription_at_index(table, 0), first);
    EXPECT_EQ(conmon_client_subscriptions_subscription_at_index(table, 2), nullptr);
    conmon_client_subscriptions_clear(table);
    EXPECT_EQ(conmon_client_subscriptions_get_tx_subscription(table, &tx), nullptr);
    conmon_client_subscriptions_delete(table);
}

// b equals a before each change, so a single field decides each result. Count 2 against 1 gives 1,
// and valid 3 against 1 gives 1 because only a has bit 1 set.
TEST(ConmonCompare, EndpointListsOrderByCountThenValidBitsAddressesAndPorts)
{
    conmon_endpoint_addresses a = twoAddresses();
    conmon_endpoint_addresses b = twoAddresses();
    EXPECT_EQ(conmon_endpoint_addresses_compare(&a, &b), 0);
    b.count = 1;
    EXPECT_EQ(conmon_endpoint_addresses_compare(&a, &b), 1);
    b = a;
    b.valid = 1;
    EXPECT_EQ(conmon_endpoint_addresses_compare(&a, &b), 1) << "an unset bit sorts first";
    b = a;
    b.addresses[1].port = 4002;
    EXPECT_EQ(conmon_endpoint_addresses_compare(&a, &b), -1);
    // The address decides before the port: 1 sorts before 2 although its port is the greater.
    const conmon_address low{1, 9, 0};
    const conmon_address high{2, 1, 0};
    EXPECT_EQ(conmon_address_compare(&low, &high), -1);
}

// The text is 16 hex digits, a slash and 4 more digits, 21 characters, so the buffer needs 22 with
// the terminator. Values are zero-padded: 0x2a becomes 002a.
TEST(ConmonText, IdentifierTexts)
{
    const orvik_instance_id id{{{0x00, 0x1d, 0xc1, 0xff, 0xfe, 0x0a, 0x0b, 0x0c}}, 0x2a};
    char text[CONMON_INSTANCE_ID_STRING_SIZE];
    EXPECT_STREQ(conmon_instance_id_to_string(&id, text), "001dc1fffe0a0b0c/002a");
    EXPECT_EQ(std::strlen(text), 21u);
    EXPECT_STREQ(conmon_instance_id_to_string(nullptr, text), "null");
    char device[CONMON_DEVICE_ID_STRING_SIZE];
    EXPECT_STREQ(conmon_vendor_id_to_string(nullptr, device), "null");
    EXPECT_STREQ(conmon_device_id_to_str(id.device_id.data, device), "001dc1fffe0a0b0c");
    uint8_t read[8];
    // Reading accepts leading blanks, a 0x prefix and capital digits, but 16 hex digits must
    // follow; the text with 15 after its prefix fails below.
    EXPECT_NE(conmon_device_id_from_str(read, "  0x001DC1fffe0a0b0c"), nullptr);
    EXPECT_EQ(std::memcmp(read, id.device_id.data, 8), 0);
    EXPECT_NE(conmon_device_id_from_str(read, "001dc1fffe0a0b0c"), nullptr);
    EXPECT_EQ(conmon_device_id_from_str(read, "0x001dc1fffe0a0b0"), nullptr);
    EXPECT_EQ(conmon_device_id_from_str(read, "001dc1fffe0a0b0g"), nullptr);
    EXPECT_EQ(conmon_device_id_from_buf(read, "001dc1fffe0a0b0c", 15), nullptr);
    // The eighth of the 16 characters is a zero byte, not a hex digit, so reading fails. In the
    // next call the length stops the reader before XYZ.
    EXPECT_EQ(conmon_device_id_from_buf(read, "001dc1f\0fe0a0b0c", 16), nullptr);
    EXPECT_NE(conmon_device_id_from_buf(read, "001dc1fffe0a0b0cXYZ", 16), nullptr);
}

TEST(ConmonText, NameTables)
{
    EXPECT_EQ(conmon_channel_type_from_string("vendor_broadcast"), 7);
    EXPECT_EQ(conmon_channel_type_from_string("Metering"), 0xFFFF);
    EXPECT_STREQ(conmon_channel_type_to_string(8), "monitoring");
    EXPECT_EQ(conmon_channel_type_to_string(9), nullptr);
    EXPECT_STREQ(conmon_rxstatus_to_string(0x110), "tx no channel");
    EXPECT_EQ(conmon_rxstatus_to_string(3), nullptr);
    // The last argument is the answer for a name the table lacks. 0 is the real id of "none", so a
    // caller needs another fallback to tell the two apart.
    EXPECT_EQ(conmon_uint16_map_name_to_id("none", CONMON_RXSTATUS_STRINGS, 77), 0);
    EXPECT_EQ(conmon_uint16_map_name_to_id("nothing", CONMON_RXSTATUS_STRINGS, 77), 77);
}

TEST(ConmonText, EndpointAndNetworkTextsAreCutToTheBuffer)
{
    conmon_endpoint_addresses list{};
    char text[64];
    EXPECT_STREQ(conmon_endpoint_addresses_to_string(&list, text, sizeof text), "[]");
    list = twoAddresses();
    EXPECT_STREQ(conmon_endpoint_addresses_to_string(&list, text, sizeof text), "[10.0.0.1:4000,192.168.1.2:4001]");
    char small[8];
    // The fill makes a missing terminator visible: eight bytes hold seven characters and the zero.
    std::memset(small, 'x', sizeof small);
    EXPECT_STREQ(conmon_endpoint_addresses_to_string(&list, small, sizeof small), "[10.0.0");
    conmon_networks networks{};
    networks.count = 1;
    networks.networks[0] = conmon_network{{},
                                          3,
                                          0,
                                          1,
                                          {0, 0x1d, 0xc1, 1, 2, 3},
                                          1000,
                                          htonl(0xC0A8010A),
                                          htonl(0xFFFFFF00),
                                          htonl(0xC0A80101),
                                          htonl(0xC0A80102)};
    char lines[200];
    EXPECT_STREQ(conmon_networks_to_string(&networks, lines, sizeof lines),
                 "  0: 3 up/1000 00:1d:c1:01:02:03 addr:192.168.1.10 mask:255.255.255.0 gw:192.168.1.1 "
                 "dns:192.168.1.2\n");
    // lines still holds the text from above, so the empty result shows that the buffer is written
    // even without networks.
    networks.count = 0;
    EXPECT_STREQ(conmon_networks_to_string(&networks, lines, sizeof lines), "");
}

TEST(ConmonText, MessageHeadLogLines)
{
    conmon_message message{};
    const uint8_t vendor[8] = {'C', 'o', 'r', 'v', 'e', 'n', 't', 'a'};
    // With no body the logged size is the 24-byte head alone. The source is never set and prints
    // as zeros.
    ASSERT_EQ(conmon_message_init(&message, 0xFFFF, vendor, nullptr, 0), ZUP_ERR_SUCCESS);
    conmon_message_head_set_seqnum(&message.head, 5);
    LogCapture capture;
    conmon_log_message(capture.log(), 6, &message.head, "> ");
    EXPECT_EQ(capture.text(), "> size  =24\n> seqnum=5\n> class =65535\n> source=0000000000000000\n> process=0\n"
                              "> vendor=436f7276656e7461\n");
    // Each field is logged as a line of its own: the first 6 is the number of lines, the second
    // the level passed in.
    EXPECT_EQ(capture.levels(), std::vector<int>(6, 6));
}

} // namespace
