// The channel set's transmit sockets: which build opens them, when their multicast interface is
// set, and that a reconnect sets it again on the new sockets.
#include "ChannelFixture.h"

#include "platform/zup_profile.h"

namespace {

using ChannelSet = ChannelFixture;

// Checks when a channel set opens its transmit sockets and gives them a multicast interface, which
// channels a mask creates and how a push channel delivers without addresses. The socket tests
// adjust networks_ where needed, make a set with an empty mask and initialise it, then read the
// socket, the interface mark and the captured log. This text is the log line for an interface
// being set, and the build profile decides whether an empty mask should produce it.
const char kSet[] = "Set multicast interface for tx multicast socket on network 0";

#if ZUP_REFLASHER_BUILD
TEST_F(ChannelSet, WithoutMulticastSendingChannelsOpensNoTransmitSockets)
{
    makeSet(0);
    ASSERT_EQ(conmon_channels_initialise(channels_), ZUP_ERR_SUCCESS);
    EXPECT_FALSE(zup_socket_is_valid(conmon_channels_get_tx_socket(channels_, 0)));
    EXPECT_EQ(capture_.text().find(kSet), std::string::npos);
}
#else
TEST_F(ChannelSet, EverySetOpensATransmitSocketPerNetwork)
{
    makeSet(0);
    ASSERT_EQ(conmon_channels_initialise(channels_), ZUP_ERR_SUCCESS);
    EXPECT_TRUE(zup_socket_is_valid(conmon_channels_get_tx_socket(channels_, 0)));
    // The function name in front shows that the update made during initialise set the interface.
    EXPECT_NE(capture_.text().find(std::string("conmon_channels_update_sockets: ") + kSet), std::string::npos)
        << capture_.text();
    EXPECT_TRUE(conmon_channels_interface_is_set(channels_, 0));
}

TEST_F(ChannelSet, ReadsTheReportedNetworkNotTheInterface)
{
    // The link state is changed before initialise, which reads it to decide whether to set the
    // interface.
    networks_.networks[0].link_up = 0; // the interface itself is up with an address
    makeSet(0);
    ASSERT_EQ(conmon_channels_initialise(channels_), ZUP_ERR_SUCCESS);
    EXPECT_NE(capture_.text().find("Not setting multicast interface for network 0: no address or link down"),
              std::string::npos);
    EXPECT_FALSE(conmon_channels_interface_is_set(channels_, 0));
}

TEST_F(ChannelSet, AfterAReconnectTheNewSocketGetsItsInterface)
{
    makeSet(0);
    ASSERT_EQ(conmon_channels_initialise(channels_), ZUP_ERR_SUCCESS);
    conmon_channels_terminate(channels_);
    // Terminating has to drop the mark along with the socket; otherwise the next initialise would
    // take the new socket as already set and skip it.
    EXPECT_FALSE(conmon_channels_interface_is_set(channels_, 0));
    ASSERT_EQ(conmon_channels_initialise(channels_), ZUP_ERR_SUCCESS);
    EXPECT_TRUE(conmon_channels_interface_is_set(channels_, 0));
    EXPECT_EQ(capture_.text().find("Already set"), std::string::npos);
    // Collecting the sockets updates again: the mark now stands.
    orvik_sockets sockets;
    // The list is a local without initial values, so it is cleared before sockets are collected
    // into it.
    orvik_sockets_clear(&sockets);
    conmon_channels_get_sockets(channels_, &sockets);
    EXPECT_NE(capture_.text().find("Already set multicast interface for network 0"), std::string::npos);
}
#endif

TEST_F(ChannelSet, MakesOnlyTheChannelsOfItsMask)
{
    // The two types are combined as separate bits; a type outside the mask, or a number such as 9,
    // gives null.
    makeSet((1u << CONMON_CHANNEL_TYPE_METERING) | (1u << CONMON_CHANNEL_TYPE_SERIAL));
    EXPECT_NE(conmon_channels_get_channel(channels_, CONMON_CHANNEL_TYPE_METERING), nullptr);
    EXPECT_NE(conmon_channels_get_channel(channels_, CONMON_CHANNEL_TYPE_SERIAL), nullptr);
    EXPECT_EQ(conmon_channels_get_channel(channels_, CONMON_CHANNEL_TYPE_VENDOR_BROADCAST), nullptr);
    EXPECT_EQ(conmon_channels_get_channel(channels_, 9), nullptr);
}

// Null addresses are allowed on a push channel. The message reaches the callback within the send
// call itself, with no processing pass, and sent is 0 because nothing went to the network.
TEST_F(ChannelSet, PushChannelWithoutAddressesLoopsTheMessageBack)
{
    makeSet(1u << CONMON_CHANNEL_TYPE_LOCAL);
    conmon_channel* channel = conmon_channels_get_channel(channels_, CONMON_CHANNEL_TYPE_LOCAL);
    ASSERT_EQ(conmon_channel_initialise_push(channel, 0), ZUP_ERR_SUCCESS);
    conmon_channel_set_message_callback(channel, count, &delivered_);
    conmon_message m{};
    const std::vector<uint8_t> bytes = message(42);
    std::memcpy(&m, bytes.data(), bytes.size());
    // Starting at 0xFFFF shows that the call really writes the 0.
    uint16_t sent = 0xFFFF;
    ASSERT_EQ(conmon_channel_send_message_to(channel, &m, nullptr, &sent), ZUP_ERR_SUCCESS);
    EXPECT_EQ(sent, 0);
    EXPECT_EQ(delivered_, (std::vector<uint16_t>{42}));
}

} // namespace
