// Heads, message preparation, version selection and the status and opcode tables.
#include "ngcp2/ngcp2_message.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Head and body add up to the same 1472 bytes in both known header versions: 20 + 1452 for version
// 2 and 10 + 1462 for version 1.
TEST(Ngcp2Message, PrepareSetsHeadAndBodyByHeaderVersion)
{
    ngcp2_message message;
    // A non-zero fill shows what prepare really writes. In a zeroed message a field left unset
    // could pass unnoticed, and the packet[0] check below would prove nothing.
    std::memset(&message, 0xAB, sizeof message);
    ngcp2_message_prepare(&message, 2);
    EXPECT_EQ(ngcp2_message_get_head_size(&message), 20);
    EXPECT_EQ(ngcp2_message_get_max_body_size(&message), 1452);
    EXPECT_EQ(ngcp2_message_get_body(&message), message.packet + 20);
    EXPECT_EQ(message.packet[0], 0xAB) << "the packet is not touched";
    ngcp2_message_prepare(&message, 1);
    EXPECT_EQ(ngcp2_message_get_head_size(&message), 10);
    EXPECT_EQ(ngcp2_message_get_max_body_size(&message), 1462);
    // An unknown header version is not reported by a status. It shows as head size 0 and a null
    // body, replacing the values of the earlier prepare.
    ngcp2_message_prepare(&message, 3);
    EXPECT_EQ(ngcp2_message_get_head_size(&message), 0);
    EXPECT_EQ(ngcp2_message_get_body(&message), nullptr);
}

TEST(Ngcp2Message, RequestHeadIsBigEndianWithEmptyBodyAndClientIdKept)
{
    ngcp2_message message{};
    ngcp2_message_prepare(&message, 2);
    const orvik_instance_id id{{{1, 2, 3, 4, 5, 6, 7, 8}}, 0x1234};
    ngcp2_message_set_instance_id(&message, &id);
    // This 7 must not reach the expected bytes: init_request resets the sequence number but keeps
    // the instance id, so the id may be set beforehand and the number has to be set afterwards.
    ngcp2_message_set_seqnum(&message, 7);
    ngcp2_message_init_request(&message, 0x1001, 0x0110);
    // In order: version 0x1001, size 20, a zero pair, opcode 0x0110, another zero pair, process id
    // 0x1234, then the eight device id bytes. The zero pairs are status and sequence number. The
    // size counts the head itself, so an empty body gives 20, not 0.
    const uint8_t expected[20] = {0x10, 0x01, 0, 20, 0, 0, 0x01, 0x10, 0, 0, 0x12, 0x34, 1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(std::memcmp(message.packet, expected, sizeof expected), 0);
    orvik_instance_id back{};
    ngcp2_head2_get_client_id(ngcp2_message_get_const_head2(&message), &back);
    EXPECT_EQ(back.process_id, 0x1234);
    EXPECT_TRUE(orvik_id64_equals(&back.device_id, &id.device_id));

    ngcp2_message response{};
    ngcp2_message_prepare(&response, 2);
    // Set after init_request, which would have cleared it. The response must carry the request's
    // version, sequence number and opcode, or the requester could not pair the two.
    ngcp2_message_set_seqnum(&message, 0x4321);
    ngcp2_message_init_response(&response, &message, 0);
    EXPECT_EQ(ngcp2_head_get_version(ngcp2_message_get_const_head(&response)), 0x1001);
    EXPECT_EQ(ngcp2_message_get_seqnum(&response), 0x4321);
    EXPECT_EQ(ngcp2_message_get_opcode(&response), 0x0110);
    EXPECT_EQ(ngcp2_message_get_status(&response), NGCP2_SC_RESPONSE);
    // Reusing the response message shows that an event drops the old sequence number 0x4321, as it
    // answers no request.
    ngcp2_message_init_event(&response, 0x1001, 0x0101);
    EXPECT_EQ(ngcp2_message_get_status(&response), NGCP2_SC_EVENT);
    EXPECT_EQ(ngcp2_message_get_seqnum(&response), 0);
}

TEST(Ngcp2Message, BodySizeOfASizeFieldBelowTheHeadIsZero)
{
    ngcp2_message message{};
    ngcp2_message_prepare(&message, 2);
    // 12 - 20 would be negative, or 65528 in 16 unsigned bits, so the body size has to stop at 0.
    ngcp2_head_set_size(ngcp2_message_get_head(&message), 12);
    EXPECT_EQ(ngcp2_message_get_body_size(&message), 0);
    // 0xFFFF + 2 is 0x10001, of which 16 bits keep 1.
    ngcp2_head_set_size(ngcp2_message_get_head(&message), 0xFFFF);
    ngcp2_message_inc_size(&message, 2);
    EXPECT_EQ(ngcp2_message_get_size(&message), 1) << "the size wraps at 16 bits";
}

TEST(Ngcp2Message, VersionSelection)
{
    // Both ends of a range are included. Selection gives the highest version both sides share, and
    // 0 stands for none.
    const ngcp2_version_range ours{0x1000, 0x1001};
    const ngcp2_version_range overlapping{0x1001, 0x1003};
    const ngcp2_version_range above{0x1002, 0x1003};
    EXPECT_EQ(ngcp2_select_request_version(&ours, &overlapping), 0x1001);
    EXPECT_EQ(ngcp2_select_request_version(&ours, &above), 0);
    EXPECT_EQ(ngcp2_select_response_version(&ours, 0x0FFF), 0);
    // A peer above our range is answered with our maximum, while one below our minimum, as in the
    // line before, gets 0.
    EXPECT_EQ(ngcp2_select_response_version(&ours, 0x1003), 0x1001);
    uint16_t version = 0x0FFF;
    EXPECT_EQ(ngcp2_validate_request_version(&ours, &version), 0x0014);
    const ngcp2_version_range minor{0x1002, 0x1003};
    // As a whole number 0x2001 lies above 0x1003, yet the status is the one for a minor part that
    // is too low: 1 against 2.
    version = 0x2001;
    EXPECT_EQ(ngcp2_validate_request_version(&minor, &version), 0x0016) << "minor parts compared whatever the majors";
    version = 0x1005;
    // The version is both input and output: 0x1005 is accepted and lowered in place to our
    // maximum, 0x1001.
    EXPECT_EQ(ngcp2_validate_request_version(&ours, &version), 0x0001);
    EXPECT_EQ(version, 0x1001);
}

struct StatusRow {
    uint16_t status;
    const char* text;
    zup_error_t error;
};

// GoogleTest finds this by argument lookup, so it has to stay in the namespace of StatusRow.
// Without it a failing row would be printed as raw bytes.
void PrintTo(const StatusRow& row, std::ostream* out)
{
    *out << "status " << row.status;
}

class Ngcp2Status : public testing::TestWithParam<StatusRow> {};

TEST_P(Ngcp2Status, TextAndError)
{
    EXPECT_STREQ(ngcp2_status_to_string(GetParam().status), GetParam().text);
    EXPECT_EQ(ngcp2_status_to_error(GetParam().status), GetParam().error);
}

// Text and error are looked up independently: a status whose text is "?" can still have a specific
// error, as 0x0023 does. 0x0011 gives the general system error although 0x0010 and 0x0016 are
// version errors, so the error cannot be derived from the high digits alone.
INSTANTIATE_TEST_SUITE_P(
    Table, Ngcp2Status,
    testing::Values(StatusRow{0x0000, "Request", ZUP_ERR_SUCCESS}, StatusRow{0x0001, "Response", ZUP_ERR_SUCCESS},
                    StatusRow{0x0002, "Event", ZUP_ERR_SUCCESS}, StatusRow{0x0010, "?", ZUP_ERR_VERSION},
                    StatusRow{0x0016, "?", ZUP_ERR_VERSION}, StatusRow{0x0023, "?", ZUP_ERR_MSGSIZE},
                    StatusRow{0x0030, "Opcode error", ZUP_ERR_INVALIDDATA},
                    StatusRow{0x0031, "Unrecognised opcode", ZUP_ERR_INVALIDDATA},
                    StatusRow{0x0032, "Unsupported opcode", ZUP_ERR_NOTSUPPORTED},
                    StatusRow{0x0040, "?", ZUP_ERR_INVALIDDATA}, StatusRow{0x0080, "Server error", ZUP_ERR_SYSTEM},
                    StatusRow{0x0081, "Not connected", ZUP_ERR_NOTCONN},
                    StatusRow{0x0082, "Too many clients", ZUP_ERR_NOBUFS}, StatusRow{0x0011, "?", ZUP_ERR_SYSTEM}));

// An opcode without a name still gives a printable string, so the result can go straight into a
// log line.
TEST(Ngcp2Message, OpcodeTexts)
{
    EXPECT_STREQ(ngcp2_opcode_to_string(0), "Null");
    EXPECT_STREQ(ngcp2_opcode_to_string(1), "Connect");
    EXPECT_STREQ(ngcp2_opcode_to_string(2), "Disconnect");
    EXPECT_STREQ(ngcp2_opcode_to_string(0x0110), "???");
}

} // namespace
