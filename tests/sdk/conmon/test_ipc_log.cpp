// The log form of IPC messages.
#include "LogCapture.h"
#include "conmon/conmon_ipc.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <vector>

namespace {

// Checks the text that IPC messages produce in a log. Each test builds messages with the SDK's own
// writers in a zeroed buffer of the largest message size, passes them through logged() and
// compares the whole text or searches it for one line. The buffer is reused within a test, so each
// writer replaces the message before it and the text must be taken before the next write.
std::vector<uint8_t> logBuffer()
{
    return std::vector<uint8_t>(CONMON_IPC_MAX_MESSAGE_SIZE, 0);
}

std::string logged(const std::vector<uint8_t>& msg)
{
    // A fresh capture for each call keeps the text to one message. The log call gets no length, so
    // the message must already carry its size in its head.
    LogCapture capture;
    conmon_ipc_log_message(capture.log(), 5, msg.data(), "| ");
    return capture.text();
}

TEST(ConmonIpcLog, HeadLinesThenTheBody)
{
    auto msg = logBuffer();
    conmon_ipc_write_connect_request(msg.data(), 0x1500, 0x12, "client", 10);
    // Size 0x002c is 44: ten head bytes, a 32-byte name field and the two-byte keepalive.
    EXPECT_EQ(logged(msg), "| vers  =0x1500\n| size  =0x002c\n| seqnum=0x0012\n| opcode=0x0100 (Connect)\n"
                           "| status=0x0000 (Request)\n| name=client\n| =keepalive=10\n");
    conmon_ipc_write_connect_request(msg.data(), 0x1300, 0x12, "client", 10);
    // A 0x1300 request has no keepalive field, so the 10 given to the writer is lost and the log
    // shows 0.
    EXPECT_NE(logged(msg).find("| keepalive=0\n"), std::string::npos);
}

TEST(ConmonIpcLog, ErrorResponsesShowTheHeadOnly)
{
    auto msg = logBuffer();
    // The message is only its ten-byte head. Once the status is an error there is no body to
    // print, although a request with this opcode would carry a name.
    conmon_ipc_init_request(msg.data(), 0x1500, 3, 0x0200);
    conmon_ipc_set_status(msg.data(), 0xF004);
    EXPECT_EQ(logged(msg), "| vers  =0x1500\n| size  =0x000a\n| seqnum=0x0003\n"
                           "| opcode=0x0200 (Set Orvik Device Name)\n| status=0xf004 (Invalid size)\n");
}

TEST(ConmonIpcLog, RequestsOfTheClient)
{
    auto msg = logBuffer();
    conmon_ipc_write_register_messages_request(msg.data(), 0x1500, 1, true, 1, 1, 4455);
    // Channel type 1 with direction 1 gives "metering-rx", followed by the port. Type 0 below logs
    // as plain "control", with neither direction nor port.
    EXPECT_NE(logged(msg).find("| metering-rx/4455\n"), std::string::npos);
    conmon_ipc_write_register_messages_request(msg.data(), 0x1500, 1, false, 0, 0, 0);
    EXPECT_NE(logged(msg).find("| control\n"), std::string::npos);
    conmon_ipc_write_subscribe_request(msg.data(), 0x1500, 1, 5, "tarn", 8705);
    EXPECT_NE(logged(msg).find("| serial@tarn/8705\n"), std::string::npos);
    // The same subscription at 0x1000 loses its port in the log, while at 0x1500 it follows the
    // name after a slash.
    conmon_ipc_write_subscribe_request(msg.data(), 0x1000, 1, 5, "tarn", 8705);
    EXPECT_NE(logged(msg).find("| serial@tarn\n"), std::string::npos);
    const zup_utime timeout{2, 5000};
    const uint8_t vendor[8] = {};
    const uint8_t body[4] = {};
    ASSERT_EQ(conmon_ipc_write_send_message(msg.data(), 0x1500, 1, 0, &timeout, "dev", 0xFFFF, vendor, body, 4), 0);
    // The microseconds are padded to six digits, so 2 s and 5000 us read 2.005000. The size is
    // that of the embedded device message: 24 head bytes plus 4 body bytes is 28, or 0x001c.
    EXPECT_NE(logged(msg).find("| channel=control timeout=2.005000 device_name=dev\n| size=0x001c class=0xffff\n"),
              std::string::npos);
    conmon_ipc_write_set_remote_control_allowed_request(msg.data(), 0x1500, 1, true);
    EXPECT_NE(logged(msg).find("remote_control_allowed=true\n"), std::string::npos);
    conmon_ipc_write_set_orvik_device_name_request(msg.data(), 0x1500, 1, "new");
    EXPECT_NE(logged(msg).find("\norvik_device_name=new\n"), std::string::npos);
}

TEST(ConmonIpcLog, SubscriptionListsAndLegacyAddresses)
{
    auto msg = logBuffer();
    conmon_client_subscription record{};
    conmon_client_rx_subscription_id id;
    conmon_client_rx_subscription_id_initialise(&id, 1, "tarn", 8700);
    conmon_client_subscription_initialise_rx(&record, &id, 0x11);
    // The log puts the active count first, so 1 active of 3 available reads 1/3.
    record.connections_available = 3;
    record.connections_active = 1;
    const conmon_client_subscription* records[] = {&record};
    ASSERT_EQ(conmon_ipc_write_subscriptions_changed(msg.data(), 0x1500, 1, 1, 1, records), 0);
    EXPECT_NE(logged(msg).find("| direction=rx num_subscriptions=1:\n|   'metering@tarn/8700': status=unicast "
                               "instance_id=[N/A] addresses=[N/A] connections=1/3\n"),
              std::string::npos);
    conmon_ipc_legacy_subscription_address entry{};
    entry.instance_id.process_id = 7;
    entry.addresses.count = 1;
    entry.addresses.addresses[0] = {htonl(0x0A000001), 4000, 0};
    const conmon_ipc_legacy_subscription_address* entries[] = {&entry};
    ASSERT_EQ(conmon_ipc_legacy_write_metering_addresses(msg.data(), 0x1500, 1, 0, 1, entries), 0);
    EXPECT_NE(logged(msg).find("| channel=tx-metering subscriptions=1 addresses=1\n"
                               "|   0: id=0000000000000000/0007 addresses=[10.0.0.1:4000]\n"),
              std::string::npos);
}

TEST(ConmonIpcLog, EventsOfTheService)
{
    auto msg = logBuffer();
    conmon_networks networks{};
    networks.count = 1;
    networks.networks[0].interface_index = 4;
    conmon_ipc_write_networks_changed(msg.data(), 0x1500, 1, &networks);
    // Only the interface index was set, so the zeroed rest must read as a link that is down, with
    // speed 0 and empty addresses.
    EXPECT_NE(logged(msg).find("networks=1:\n  0: 4 down/0 00:00:00:00:00:00 addr:0.0.0.0"), std::string::npos);
    conmon_message message{};
    const uint8_t vendor[8] = {};
    ASSERT_EQ(conmon_message_init(&message, 0xFFFF, vendor, nullptr, 0), 0);
    ASSERT_EQ(conmon_ipc_write_named_channel_message(msg.data(), 0x1500, 1, 3, 1, "src", &message), 0);
    // With no body the embedded message is its 24-byte head alone, hence size 0x0018.
    EXPECT_NE(logged(msg).find("| channel=broadcast-rx  source='src' size=0x0018 class=0xffff\n"), std::string::npos);
    ASSERT_EQ(conmon_ipc_write_channel_message(msg.data(), 0x1500, 1, 0, 1, &message), 0);
    EXPECT_NE(logged(msg).find("| channel=control size=0x0018 class=0xffff\n"), std::string::npos);
    conmon_ipc_write_dns_domain_name_changed(msg.data(), 0x1500, 1, "studio.example");
    EXPECT_NE(logged(msg).find("dns_domain_name=studio.example\n"), std::string::npos);
}

} // namespace
