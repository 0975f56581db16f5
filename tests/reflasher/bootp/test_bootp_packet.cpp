// Replies built from requests: the message type made ACK, yiaddr the device's one address
// whatever its option 50 asks for, pads stepped over, the end option respected, and the host-name option only where it fits.
#include "BootpRequests.h"
#include "Libs/bootp/bootp_packet.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace bootptest;

// An array rather than a pointer, so that sizeof counts the terminator too.
const char kHostName[] = "recoveryhost";

// One request's options and what the reply must hold. The options are compared only over the
// length of replyOptions, so a row may list just the beginning that matters to it.
struct ReplyCase {
    const char* name;
    std::vector<uint8_t> options;
    bootp_reply_result result;
    const char* yiaddr;
    std::vector<uint8_t> replyOptions; // the options as they start in the reply
};

void PrintTo(const ReplyCase& row, std::ostream* out)
{
    *out << row.name;
}

// 53 made ACK, then option 12 with the name and its terminator, then the end.
std::vector<uint8_t> ackAndName(const std::vector<uint8_t>& before = {})
{
    std::vector<uint8_t> options = before + messageType(DHCP_MSG_ACK);
    options.push_back(BOOTP_OPTION_HOST_NAME);
    // 13 for this name: twelve letters and the terminator.
    options.push_back(sizeof kHostName);
    options.insert(options.end(), kHostName, kHostName + sizeof kHostName);
    options.push_back(BOOTP_OPTION_END);
    return options;
}

// A pad is a single byte without a length, so these are three options, not one option with a
// length of 0.
const std::vector<uint8_t> kPads{0, 0, 0};
// Code 55 with two data bytes. After the type in "Discover" it is overwritten by the host name;
// alone in "NoType" it has to come back unchanged.
const std::vector<uint8_t> kParameterList{55, 2, 1, 3};

class BootpReply : public testing::TestWithParam<ReplyCase> {};

// Sends each row's options through encode, has the reply written over the request, and compares
// the result with a copy taken beforehand. The header checks hold for every row, including those
// whose result is not BOOTP_REPLY_OK.
TEST_P(BootpReply, IsBuiltInPlace)
{
    const ReplyCase& c = GetParam();
    Request request;
    request.giaddr = inet_addr("192.0.2.77");
    request.options = c.options;
    std::vector<uint8_t> packet = encode(request);
    // The reply may grow past the request, and bootp_build_reply is given no length, so the buffer
    // must have the full receive size: "Discover" is encoded in only 300 bytes.
    packet.resize(BOOTP_RECEIVE_SIZE, 0);
    const std::vector<uint8_t> sent = packet;
    char hostName[BOOTP_HOST_NAME_SIZE] = {};
    std::strcpy(hostName, kHostName);

    EXPECT_EQ(bootp_build_reply(packet.data(), inet_addr("1.0.0.3"), inet_addr("1.0.0.2"), hostName), c.result);

    EXPECT_EQ(packet[0], BOOTP_OP_REPLY);
    EXPECT_EQ(dotted(packet, BOOTP_OFFSET_YIADDR), c.yiaddr);
    EXPECT_EQ(dotted(packet, BOOTP_OFFSET_SIADDR), "1.0.0.2");
    // Bytes 1 to 15 run from the hardware type through ciaddr; yiaddr and siaddr at 16 to 23 are
    // left out because the reply sets them.
    EXPECT_EQ(std::vector<uint8_t>(packet.begin() + 1, packet.begin() + 16),
              std::vector<uint8_t>(sent.begin() + 1, sent.begin() + 16));
    EXPECT_EQ(std::vector<uint8_t>(packet.begin() + 24, packet.begin() + 44),
              std::vector<uint8_t>(sent.begin() + 24, sent.begin() + 44))
        << "giaddr and chaddr as sent";
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&packet[BOOTP_OFFSET_SNAME])), kHostName);
    EXPECT_EQ(std::vector<uint8_t>(packet.begin() + 240, packet.begin() + 240 + c.replyOptions.size()), c.replyOptions);
}

INSTANTIATE_TEST_SUITE_P(
    Requests, BootpReply,
    testing::Values(
        ReplyCase{"Discover", messageType(DHCP_MSG_DISCOVER) + kParameterList, BOOTP_REPLY_OK, "1.0.0.3", ackAndName()},
        ReplyCase{"RequestForAnotherAddress", requestedAddress("1.0.0.9") + messageType(DHCP_MSG_REQUEST),
                  BOOTP_REPLY_OK, "1.0.0.3", ackAndName(requestedAddress("1.0.0.9"))},
        ReplyCase{"PadsBeforeType", kPads + messageType(DHCP_MSG_DISCOVER), BOOTP_REPLY_OK, "1.0.0.3",
                  ackAndName(kPads)},
        ReplyCase{"LongAddressOption", requestedAddress("1.0.0.9", 16) + messageType(DHCP_MSG_REQUEST), BOOTP_REPLY_OK,
                  "1.0.0.3", ackAndName(requestedAddress("1.0.0.9", 16))},
        ReplyCase{"OtherTypeKept", messageType(7), BOOTP_REPLY_OK, "1.0.0.3",
                  std::vector<uint8_t>{BOOTP_OPTION_MESSAGE_TYPE, 1, 7, BOOTP_OPTION_HOST_NAME}},
        ReplyCase{"NoType", kParameterList, BOOTP_REPLY_NO_MESSAGE_TYPE, "1.0.0.3",
                  kParameterList + std::vector<uint8_t>{BOOTP_OPTION_END}},
        ReplyCase{"TypeAfterEnd", std::vector<uint8_t>{BOOTP_OPTION_END} + messageType(DHCP_MSG_DISCOVER),
                  BOOTP_REPLY_NO_MESSAGE_TYPE, "1.0.0.3",
                  std::vector<uint8_t>{BOOTP_OPTION_END, BOOTP_OPTION_MESSAGE_TYPE, 1, DHCP_MSG_DISCOVER}},
        // 53 ends at byte 540: its end option fits, the name does not.
        ReplyCase{"NoRoomForName",
                  std::vector<uint8_t>{60, 255} + std::vector<uint8_t>(255, 'v') + std::vector<uint8_t>{60, 40} +
                      std::vector<uint8_t>(40, 'w') + messageType(DHCP_MSG_DISCOVER),
                  BOOTP_REPLY_NO_SPACE, "1.0.0.3", std::vector<uint8_t>{60, 255}}),
    [](const testing::TestParamInfo<ReplyCase>& param) { return std::string(param.param.name); });

// The table row for this case compares only the first two option bytes; here the far end of the
// options is checked. Although the result is BOOTP_REPLY_NO_SPACE, the type must already be ACK
// and the options still closed.
TEST(BootpReplyBounds, NoRoomForNameKeepsTheEndAfterTheType)
{
    Request request;
    request.options = std::vector<uint8_t>{60, 255} + std::vector<uint8_t>(255, 'v') + std::vector<uint8_t>{60, 40} +
                      std::vector<uint8_t>(40, 'w') + messageType(DHCP_MSG_DISCOVER);
    std::vector<uint8_t> packet = encode(request);
    packet.resize(BOOTP_RECEIVE_SIZE, 0);
    char hostName[BOOTP_HOST_NAME_SIZE] = "recoveryhost";
    ASSERT_EQ(bootp_build_reply(packet.data(), 0, 0, hostName), BOOTP_REPLY_NO_SPACE);
    // The cookie ends at 240 and the two filler options take 257 and 42 bytes, so the type option
    // starts at 539, with its value at 541 and the end option at 542.
    const size_t type = 240 + 2 + 255 + 2 + 40;
    EXPECT_EQ(packet[type + 2], DHCP_MSG_ACK);
    EXPECT_EQ(packet[type + 3], BOOTP_OPTION_END);
}

// Written by hand instead of with encode, to place the type option at an exact offset. The bytes
// at 547 to 549 form a complete, valid option, so only the bound on reading can make the lookup
// fail.
TEST(BootpReplyBounds, TypeOptionReachingByte547IsNotRead)
{
    std::vector<uint8_t> packet(BOOTP_RECEIVE_SIZE, 0);
    packet[0] = BOOTP_OP_REQUEST;
    // One option fills 240..546, 53 would need 547..549.
    packet[240] = 60;
    // A length byte holds at most 255, so a second filler is needed: the first covers 240 to 496
    // and the next begins at 497.
    packet[241] = 255;
    packet[242 + 255] = 60;
    // Data from 499 through 546 is 48 bytes, which puts the next option code exactly at 547.
    packet[243 + 255] = 546 - (244 + 255) + 1;
    packet[547] = BOOTP_OPTION_MESSAGE_TYPE;
    packet[548] = 1;
    packet[549] = DHCP_MSG_REQUEST;
    uint8_t type = 0;
    EXPECT_FALSE(bootp_message_type(packet.data(), &type));
}

} // namespace
