// The client's configuration and the refusals that need no service: defaults, channel set-up
// choices, request limit, and the checks made before a request is sent.
#include "LogCapture.h"
#include "conmonclient/conmon_client.h"
#include "corventa/conmon_corventa.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

// Every test starts with its own local environment in env_ and a null client_. A test that needs a
// client creates it into client_ and leaves the deletion to TearDown, so it may stop at a failed
// ASSERT without cleaning up.
class ClientConfig : public testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(zup_env_setup_local(&env_, capture_.log(), nullptr), ZUP_ERR_SUCCESS); }
    void TearDown() override
    {
        // The client was made on env_, so it goes first, while the environment still exists. Tests
        // that only look at a configuration leave client_ null.
        if (client_)
            conmon_client_delete(client_);
        zup_env_release(env_);
    }

    // The log target is a fixture member, so it outlives TearDown and can still take what is
    // logged while the client and the environment go.
    LogCapture capture_;
    zup_env* env_ = nullptr;
    conmon_client* client_ = nullptr;
};

TEST_F(ClientConfig, DefaultsAndALongNameCut)
{
    conmon_client_config config;
    conmon_client_config_init_defaults(&config, "0123456789012345678901234567890123456789");
    // Of the 40 characters given, the first 31 are kept.
    EXPECT_EQ(std::string(config.name), "0123456789012345678901234567890");
    // The address is compared in network byte order, hence htonl, but the port as a plain
    // host-order number.
    EXPECT_EQ(zup_sockaddr_host_inet(&config.server_address), htonl(INADDR_LOOPBACK));
    EXPECT_EQ(zup_sockaddr_port(&config.server_address), 8900);
    EXPECT_EQ(config.ipc_version, 0x1500);
    EXPECT_EQ(config.enable_mask, 0x15Du);
    EXPECT_EQ(conmon_client_config_set_server_unix_path(&config, "/tmp/x"), ZUP_ERR_NOTSUPPORTED);
    conmon_client_config_set_metering_channel_enabled(&config, 1);
    conmon_client_config_set_serial_channel_enabled(&config, 1);
    conmon_client_config_set_vendor_broadcast_channel_enabled(&config, 1);
    // 0x15D and 0xA2 share no bit, so the three switches only add to the defaults: together 0x1FF.
    EXPECT_EQ(config.enable_mask, 0x15Du | 0xA2u);
    conmon_client_config_set_metering_channel_enabled(&config, 0);
    // Switching metering off clears its own bit 0x02 and leaves the other two additions: 0x1FD.
    EXPECT_EQ(config.enable_mask, 0x15Du | 0xA0u);
}

TEST_F(ClientConfig, VendorBroadcastWithAUnicastAddressMakesNoChannel)
{
    conmon_client_config config;
    conmon_client_config_init_defaults(&config, "x");
    conmon_client_config_set_vendor_broadcast_channel_enabled(&config, 1);
    conmon_client_config_set_vendor_broadcast_channel_address(&config, htonl(0x0A000001));
    ASSERT_EQ(conmon_client_new_config(env_, &config, &client_), ZUP_ERR_SUCCESS);
    EXPECT_EQ(conmon_client_state(client_), CONMON_CLIENT_NO_CONNECTION);
}

TEST_F(ClientConfig, MeteringOnAPortInUseFailsUnlessAllowed)
{
    const int holder = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(holder, 0);
    sockaddr_in any{};
    any.sin_family = AF_INET;
    // The port is still zero here, so the system picks a free one and getsockname reads it back.
    // The socket stays open to keep that port taken during both attempts below.
    ASSERT_EQ(bind(holder, reinterpret_cast<sockaddr*>(&any), sizeof any), 0);
    socklen_t length = sizeof any;
    ASSERT_EQ(getsockname(holder, reinterpret_cast<sockaddr*>(&any), &length), 0);
    conmon_client_config config;
    conmon_client_config_init_defaults(&config, "x");
    conmon_client_config_set_metering_channel_enabled(&config, 1);
    // sin_port is in network byte order; the setter takes the port in host order.
    conmon_client_config_set_metering_channel_port(&config, ntohs(any.sin_port));
    EXPECT_EQ(conmon_client_new_config(env_, &config, &client_), ZUP_ERR_ADDRINUSE);
    // A failed creation leaves no client behind, so the second attempt can use the same pointer
    // and TearDown has nothing extra to delete.
    EXPECT_EQ(client_, nullptr);
    conmon_client_config_allow_metering_channel_init_failure(&config, 1);
    ASSERT_EQ(conmon_client_new_config(env_, &config, &client_), ZUP_ERR_SUCCESS);
    // With the failure allowed, the client exists but reports its metering channel as inactive, so
    // an owner has to ask.
    EXPECT_EQ(conmon_client_is_metering_channel_active(client_), 0);
    close(holder);
}

TEST_F(ClientConfig, RefusalsBeforeSending)
{
    ASSERT_EQ(conmon_client_new(env_, &client_, "x"), ZUP_ERR_SUCCESS);
    // Zero does not lift the limit: the call returns the limit in force, 10 here, while 4 is taken
    // as given.
    EXPECT_EQ(conmon_client_set_request_limit(client_, 0), 10u);
    EXPECT_EQ(conmon_client_set_request_limit(client_, 4), 4u);
    EXPECT_EQ(conmon_client_get_networks(client_), nullptr);
    EXPECT_EQ(conmon_client_get_instance_id(client_), nullptr);
    // It starts non-zero so that the check below proves the call wrote a zero time.
    zup_utime next{1, 1};
    ASSERT_EQ(conmon_client_get_next_action_time(client_, &next), ZUP_ERR_SUCCESS);
    EXPECT_FALSE(zup_utime_nonzero(&next));
    orvik_sockets sockets;
    orvik_sockets_clear(&sockets);
    EXPECT_EQ(conmon_client_get_sockets(client_, &sockets), ZUP_ERR_INVALIDSTATE);

    // This client was made without switching metering on, so there is no channel to register for.
    EXPECT_EQ(
        conmon_client_register_monitoring_messages(client_, nullptr, nullptr, CONMON_CHANNEL_TYPE_METERING, 1, nullptr),
        ZUP_ERR_NOTINITIALISED);
    const std::vector<uint8_t> body(1449, 0);
    // The client is unconnected throughout, so an answer other than NOTCONN shows that the body
    // was checked before the connection. Seven bytes are refused for this vendor id.
    EXPECT_EQ(conmon_client_send_control_message(client_, nullptr, nullptr, "dev", 0xFFFF, CONMON_VENDOR_ID_CORVENTA,
                                                 body.data(), 7, nullptr),
              ZUP_ERR_MSGSIZE);
    EXPECT_EQ(conmon_client_send_control_message(client_, nullptr, nullptr, "dev", 0xFFFF, CONMON_VENDOR_ID_CORVENTA,
                                                 body.data(), 1449, nullptr),
              ZUP_ERR_INVALIDPARAMETER);
    // With another vendor id and an empty body the earlier checks pass, and the missing connection
    // is what refuses the message.
    const uint8_t other[8] = {'O', 't', 'h', 'e', 'r', 'V', 'e', 'n'};
    EXPECT_EQ(
        conmon_client_send_control_message(client_, nullptr, nullptr, "dev", 0xFFFF, other, body.data(), 0, nullptr),
        ZUP_ERR_NOTCONN);
    EXPECT_EQ(conmon_client_send_noop(client_, nullptr, nullptr), ZUP_ERR_NOTCONN);
    EXPECT_STREQ(conmon_client_state_to_string(7), "???");
}

} // namespace
