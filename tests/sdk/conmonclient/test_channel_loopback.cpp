// The metering channel (REMOTE_ANYCAST, polled) on loopback: the port it announces, the checks
// each datagram passes, the duplicate window and the limit of one processing pass.
#include "ChannelFixture.h"

#include "socket/zup_socket.h"

namespace {

// Runs one metering channel on a real loopback socket and watches what comes out of it. SetUp
// builds a set with that channel alone, binds it to a port the host chooses and registers count,
// which adds the seqnum of each delivered message to delivered_. A test then sends datagrams to
// port_, calls processWhenReadable for one pass and compares delivered_, or looks in the captured
// log for the reason a datagram was dropped. The tables tx_ and rx_ belong to the fixture, and the
// channel works with them until the set is gone.
class MeteringChannel : public ChannelFixture {
protected:
    void SetUp() override
    {
        ChannelFixture::SetUp();
        // The mask has one bit for each channel type, so a shifted 1 asks for this channel and no
        // other.
        makeSet(1u << CONMON_CHANNEL_TYPE_METERING);
        channel_ = conmon_channels_get_channel(channels_, CONMON_CHANNEL_TYPE_METERING);
        ASSERT_NE(channel_, nullptr);
        tx_ = conmon_client_subscriptions_new(4);
        rx_ = conmon_client_subscriptions_new(4);
        // Port 0 leaves the choice to the host, so port_ can only be read after this call.
        ASSERT_EQ(conmon_channel_initialise_remote_unicast(channel_, 0, tx_, rx_), ZUP_ERR_SUCCESS);
        conmon_channel_set_message_callback(channel_, count, &delivered_);
        port_ = conmon_channel_get_unicast_port(channel_);
    }
    void TearDown() override
    {
        // The base class terminates and deletes the channels first. The channel was given both
        // tables and still reads tx_ when it sends, so they have to outlive it.
        ChannelFixture::TearDown();
        conmon_client_subscriptions_delete(tx_);
        conmon_client_subscriptions_delete(rx_);
    }
    // Waits for the channel's socket, then runs one processing pass.
    void processWhenReadable()
    {
        // Five seconds is the upper limit; the wait ends as soon as a datagram is there. The pass
        // must succeed even when it drops a datagram, since a bad message is no processing error.
        const zup_utime limit{5, 0};
        ASSERT_EQ(zup_socket_wait_for_read(conmon_channel_get_normal_socket(channel_), &limit), ZUP_ERR_SUCCESS);
        ASSERT_EQ(conmon_channels_process(channels_), ZUP_ERR_SUCCESS);
    }

    conmon_channel* channel_ = nullptr;
    conmon_client_subscriptions* tx_ = nullptr;
    conmon_client_subscriptions* rx_ = nullptr;
    uint16_t port_ = 0;
};

TEST_F(MeteringChannel, PortZeroAnnouncesTheChosenPort)
{
    ASSERT_NE(port_, 0);
    zup_sockaddr bound;
    ASSERT_EQ(zup_socket_get_name(conmon_channel_get_normal_socket(channel_), &bound), ZUP_ERR_SUCCESS);
    EXPECT_EQ(port_, zup_sockaddr_port(&bound));
    const conmon_endpoint_addresses* addresses = conmon_channel_get_unicast_addresses(channel_);
    ASSERT_EQ(addresses->count, 1);
    // valid is a bit mask, and bit 0 stands for network 0, the only one in the set.
    EXPECT_EQ(addresses->valid, 1);
    EXPECT_EQ(addresses->addresses[0].port, port_);
    EXPECT_EQ(addresses->addresses[0].address, htonl(INADDR_LOOPBACK));
    EXPECT_FALSE(conmon_channel_use_alternate_unicast_socket(channel_));
}

// The second 7 has the same source and seqnum as the first and is dropped, while 8 from that
// source passes. The log is checked too, because a datagram lost on the way would leave the same
// list.
TEST_F(MeteringChannel, RepeatWithinTheWindowIsDeliveredOnce)
{
    sendTo(port_, message(7));
    sendTo(port_, message(7));
    sendTo(port_, message(8));
    processWhenReadable();
    EXPECT_EQ(delivered_, (std::vector<uint16_t>{7, 8}));
    EXPECT_NE(capture_.text().find("finished (duplicate message)"), std::string::npos);
}

TEST_F(MeteringChannel, LoopbackCountsAsNetworkZero)
{
    // Network 0 is now some other interface: a metering datagram on loopback still counts as it.
    networks_.networks[0].interface_index = interfaces_[0].index + 1000;
    // With the index raised by 1000 the loopback interface no longer matches network 0 by itself,
    // so 3 can arrive only through the localhost mapping that the log reports.
    sendTo(port_, message(3));
    processWhenReadable();
    EXPECT_EQ(delivered_, (std::vector<uint16_t>{3}));
    EXPECT_NE(capture_.text().find("mapping localhost index"), std::string::npos);
}

// length is the number of bytes really sent, declared the size written into the head, and logged
// the reason expected in the log.
struct BadDatagram {
    const char* name;
    size_t length;
    uint16_t declared;
    const char* logged;
};

// GoogleTest finds this by the argument's type and prints the row's name in its messages instead
// of raw bytes.
void PrintTo(const BadDatagram& row, std::ostream* out)
{
    *out << row.name;
}

class MeteringBadDatagram : public MeteringChannel, public ::testing::WithParamInterface<BadDatagram> {};

TEST_P(MeteringBadDatagram, IsDroppedWithItsReason)
{
    std::vector<uint8_t> bytes = message(1, 0x11, 100 - CONMON_MESSAGE_HEAD_SIZE);
    // Bytes 2 and 3 hold the message size, high byte first: 90 is stored as 0x00 0x5A.
    bytes[2] = static_cast<uint8_t>(GetParam().declared >> 8);
    bytes[3] = static_cast<uint8_t>(GetParam().declared);
    // Cutting comes last so that the size field keeps its declared value. The 20-byte row also
    // disagrees with its declared 100, yet the head size is logged, so that check comes first.
    bytes.resize(GetParam().length);
    sendTo(port_, bytes);
    processWhenReadable();
    EXPECT_TRUE(delivered_.empty());
    EXPECT_NE(capture_.text().find(GetParam().logged), std::string::npos) << capture_.text();
    // The channel goes on: a good message after it still arrives.
    sendTo(port_, message(2));
    processWhenReadable();
    EXPECT_EQ(delivered_, (std::vector<uint16_t>{2}));
}

INSTANTIATE_TEST_SUITE_P(Checks, MeteringBadDatagram,
                         ::testing::Values(BadDatagram{"ShorterThanAHead", 20, 100,
                                                       "size 20 < conmon message head size 24"},
                                           BadDatagram{"SizeFieldDisagrees", 100, 90, "size 100 != expected size 90"}),
                         [](const ::testing::TestParamInfo<BadDatagram>& row) { return std::string(row.param.name); });

// A pass stops at the default of 32, leaving 8 of the 40 for the next. The seqnums all differ, so
// none is lost as a duplicate. The last pass is called directly, because processWhenReadable would
// wait for a datagram and fail.
TEST_F(MeteringChannel, OnePassReadsAtMostMaxPackets)
{
    for (uint16_t seqnum = 0; seqnum < 40; ++seqnum)
        sendTo(port_, message(seqnum));
    processWhenReadable();
    EXPECT_EQ(delivered_.size(), 32u);
    processWhenReadable();
    EXPECT_EQ(delivered_.size(), 40u);
    // Nothing waiting: the socket's turn ends with 0.
    EXPECT_EQ(conmon_channels_process(channels_), ZUP_ERR_SUCCESS);
    EXPECT_EQ(delivered_.size(), 40u);
}

TEST_F(MeteringChannel, SendToGivenAddressesIsForPushChannelsOnly)
{
    conmon_message m{};
    const std::vector<uint8_t> bytes = message(1);
    std::memcpy(&m, bytes.data(), bytes.size());
    uint16_t sent = 0xFFFF;
    EXPECT_EQ(conmon_channel_send_message_to(channel_, &m, nullptr, &sent), ZUP_ERR_INVALIDSTATE);
    EXPECT_TRUE(delivered_.empty());
}

TEST_F(MeteringChannel, MaxPacketsZeroStoresTheDefault)
{
    // Zero asks for the default and doesn't stop reading: it is stored as 32.
    conmon_channel_set_max_packets_per_process(channel_, 0);
    EXPECT_EQ(conmon_channel_get_max_packets_per_process(channel_), 32u);
    conmon_channel_set_max_packets_per_process(channel_, 5);
    EXPECT_EQ(conmon_channel_get_max_packets_per_process(channel_), 5u);
}

TEST_F(MeteringChannel, SendsToTxSubscribersOnTheirNetwork)
{
    // A listener stands for a subscribed device.
    zup_socket_t listener = ZUP_SOCKET_INVALID;
    zup_sockaddr any;
    ASSERT_EQ(zup_sockaddr_init_inet(&any, htonl(INADDR_LOOPBACK), 0), ZUP_ERR_SUCCESS);
    ASSERT_EQ(zup_socket_bind_datagram(&listener, &any), ZUP_ERR_SUCCESS);
    zup_sockaddr bound;
    ASSERT_EQ(zup_socket_get_name(listener, &bound), ZUP_ERR_SUCCESS);
    conmon_client_tx_subscription_id id{};
    id.channel_type = CONMON_CHANNEL_TYPE_METERING;
    conmon_client_subscription* record = nullptr;
    ASSERT_EQ(conmon_client_subscriptions_add_tx_subscription(tx_, &id, 0, &record), ZUP_ERR_SUCCESS);
    conmon_endpoint_addresses addresses{};
    addresses.count = 1;
    // Bit 0 ties the address to network 0, the loopback network of the fixture.
    addresses.valid = 1;
    addresses.addresses[0].address = htonl(INADDR_LOOPBACK);
    addresses.addresses[0].port = zup_sockaddr_port(&bound);
    conmon_client_subscription_set_addresses(record, &addresses);
    // This fills the record's socket address from the list just stored, so it comes after
    // set_addresses.
    conmon_client_subscription_update_sockaddrs(record);

    conmon_message m{};
    const std::vector<uint8_t> bytes = message(0);
    std::memcpy(&m, bytes.data(), bytes.size());
    conmon_channel_prepare_message(channel_, &m);
    // The second call replaces the seqnum with 1. That differs from the 0 that message(0) put in,
    // so the received bytes show that the number came from the channel.
    conmon_channel_prepare_message(channel_, &m);
    ASSERT_EQ(conmon_channel_send_message(channel_, &m), ZUP_ERR_SUCCESS);
    uint8_t received[CONMON_MESSAGE_MAX_SIZE];
    // length goes in as the room in the buffer and comes back as the number of bytes received,
    // here 24 + 4 = 28.
    size_t length = sizeof received;
    const zup_utime limit{5, 0};
    ASSERT_EQ(zup_socket_wait_for_read(listener, &limit), ZUP_ERR_SUCCESS);
    ASSERT_EQ(zup_socket_recv(listener, received, &length), ZUP_ERR_SUCCESS);
    ASSERT_EQ(length, bytes.size());
    // The seqnum travels in bytes 4 and 5, high byte first.
    EXPECT_EQ(received[4], 0);
    EXPECT_EQ(received[5], 1); // the second seqnum the channel handed out
    zup_socket_close(&listener);
}

} // namespace
