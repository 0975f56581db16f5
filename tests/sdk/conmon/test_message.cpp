// The device message head and the duplicate window.
#include "conmon/conmon_message.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstring>
#include <vector>

namespace {

// Checks the 24-byte head of device messages and the window that recognises repeated copies of a
// message. The head tests compare raw bytes with what the accessors return. The window tests share
// a fixture that makes a window of 32 entries lasting two seconds, and pass the time in by hand,
// so nothing waits on a clock. An add returns 1 for a new message and 0 for a duplicate.
const uint8_t kVendor[8] = {'C', 'o', 'r', 'v', 'e', 'n', 't', 'a'};

TEST(ConmonMessageHead, FieldsAreBigEndianAtTheirOffsets)
{
    conmon_message message{};
    const uint8_t body[3] = {1, 2, 3};
    ASSERT_EQ(conmon_message_init(&message, 0xFFFF, kVendor, body, sizeof body), ZUP_ERR_SUCCESS);
    conmon_message_head_set_seqnum(&message.head, 0x0102);
    const orvik_instance_id id{{{0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7}}, 0x0304};
    conmon_message_head_set_instance_id(&message.head, &id);
    // In order: class, size 27 (24 + 3), sequence number, process id, device id and vendor id. The
    // process id comes before the device id, the reverse of orvik_instance_id.
    const std::vector<uint8_t> expected{0xFF, 0xFF, 0x00, 27,   0x01, 0x02, 0x03, 0x04, 0xA0, 0xA1, 0xA2, 0xA3,
                                        0xA4, 0xA5, 0xA6, 0xA7, 'C',  'o',  'r',  'v',  'e',  'n',  't',  'a'};
    EXPECT_EQ(std::vector<uint8_t>(message.head.bytes, message.head.bytes + 24), expected);
    EXPECT_EQ(std::memcmp(message.body, body, 3), 0);
    EXPECT_EQ(conmon_message_head_get_size(&message.head), 27);
    EXPECT_EQ(conmon_message_head_get_body_size(&message.head), 3);
    EXPECT_EQ(conmon_message_head_get_seqnum(&message.head), 0x0102);
    orvik_instance_id read{};
    conmon_message_head_get_instance_id(&message.head, &read);
    EXPECT_EQ(std::memcmp(&read.device_id, &id.device_id, 8), 0);
    EXPECT_EQ(read.process_id, 0x0304);
    EXPECT_EQ(std::memcmp(conmon_message_head_get_vendor_id(&message.head), kVendor, 8), 0);
}

TEST(ConmonMessageHead, BodySizeOfAShortHeadWrapsAndCallersCheckFirst)
{
    conmon_message_head head{};
    conmon_message_head_set_size(&head, 24);
    EXPECT_EQ(conmon_message_head_get_body_size(&head), 0);
    conmon_message_head_set_size(&head, 10);
    // The subtraction is done in 16 bits: 10 - 24 is -14, which wraps to 65522. Using it unchecked
    // as a length would run far past the body.
    EXPECT_EQ(conmon_message_head_get_body_size(&head), 65522);
}

TEST(ConmonMessageHead, InitTakesAtMost1448BodyBytes)
{
    static conmon_message message;
    std::memset(&message, 0x5A, sizeof message);
    std::vector<uint8_t> body(1449, 7);
    // One byte over the limit is refused before the head is touched, so the 0x5A fill is still
    // there.
    EXPECT_EQ(conmon_message_init(&message, 0xFFFF, kVendor, body.data(), 1449), ZUP_ERR_INVALIDPARAMETER);
    EXPECT_EQ(message.head.bytes[2], 0x5A) << "nothing written";
    EXPECT_EQ(conmon_message_init(&message, 0xFFFF, kVendor, body.data(), 1448), ZUP_ERR_SUCCESS);
    EXPECT_EQ(conmon_message_head_get_size(&message.head), 1472);
    EXPECT_EQ(message.head.bytes[4], 0x5A) << "the seqnum is left as it was";
}

class ConmonMessageWindow : public ::testing::Test {
protected:
    void SetUp() override { window_ = conmon_message_window_new(32, 2); }
    // Also runs when SetUp got no window, which works because deleting null is allowed.
    void TearDown() override { conmon_message_window_delete(window_); }

    int add(const orvik_instance_id* source, uint16_t key, uint16_t network, long seconds, long micros)
    {
        const zup_utime now{seconds, micros};
        zup_sockaddr from{};
        (void)zup_sockaddr_init_inet(&from, htonl(0x0A000001 + network), 8700);
        return conmon_message_window_add(window_, source, key, network, &from, &now);
    }

    conmon_message_window* window_ = nullptr;
    // The two sources share a device id and differ only in the process id, so telling them apart
    // needs both parts.
    const orvik_instance_id a_{{{1, 1, 1, 1, 1, 1, 1, 1}}, 10};
    const orvik_instance_id b_{{{1, 1, 1, 1, 1, 1, 1, 1}}, 11};
};

TEST_F(ConmonMessageWindow, ACopyWithinTwoSecondsIsADuplicateAndMarksItsNetwork)
{
    ASSERT_NE(window_, nullptr);
    EXPECT_EQ(add(&a_, 7, 0, 100, 0), 1);
    EXPECT_EQ(add(&a_, 7, 1, 101, 999999), 0);
    // Bits 0 and 1 are set, one for each network the copy arrived on.
    EXPECT_EQ(window_->entries[0].networks, 3);
    EXPECT_EQ(zup_sockaddr_host_inet(&window_->entries[0].from[1]), htonl(0x0A000002));
    // The duplicate at 101.999999 did not extend the entry's life; it still ends two seconds after
    // the first copy.
    EXPECT_EQ(add(&a_, 7, 1, 102, 0), 1) << "two seconds after the first copy the entry has expired";
}

TEST_F(ConmonMessageWindow, SourcesAreTellApartAndANullSourceMatchesAny)
{
    EXPECT_EQ(add(&a_, 7, 0, 100, 0), 1);
    EXPECT_EQ(add(&b_, 7, 0, 100, 500000), 1);
    // Without a source the key alone decides, so key 7 matches an entry of either source and key 8
    // matches none.
    EXPECT_EQ(add(nullptr, 7, 0, 100, 600000), 0);
    EXPECT_EQ(add(nullptr, 8, 0, 100, 600000), 1);
}

TEST_F(ConmonMessageWindow, ExpiryAddsWholeSecondsToTheSecondsPart)
{
    EXPECT_EQ(add(&a_, 9, 0, 10, 999999), 1);
    EXPECT_EQ(add(&a_, 9, 0, 12, 999998), 0);
    // Added at 10.999999, the entry ends at 12.999999. That very moment already counts as expired,
    // one microsecond earlier does not.
    EXPECT_EQ(add(&a_, 9, 0, 12, 999999), 1);
}

TEST_F(ConmonMessageWindow, TheRingKeeps32AndThe33rdOverwritesTheFirst)
{
    // All times here lie within half a second, so no entry expires and only overwriting can make a
    // key new again.
    for (uint16_t key = 0; key < 33; ++key)
        EXPECT_EQ(add(&a_, key, 0, 100, key), 1);
    EXPECT_EQ(window_->entries[0].key, 32);
    EXPECT_EQ(add(&a_, 0, 0, 100, 500000), 1) << "its entry was overwritten, so the repeat counts as new";
    // Adding key 0 again took just one more slot, so key 5 is still held.
    EXPECT_EQ(add(&a_, 5, 0, 100, 500000), 0);
}

TEST(ConmonMessageWindowMemory, ACountOfZeroMakesNoWindow)
{
    EXPECT_EQ(conmon_message_window_new(0, 2), nullptr);
    conmon_message_window_delete(nullptr);
}

} // namespace
