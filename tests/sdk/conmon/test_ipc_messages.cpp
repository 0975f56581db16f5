// IPC writers and readers at the edges the message tables name, and the status mapping of this
// program's profile.
#include "conmon/conmon_ipc.h"
#include "platform/zup_profile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Exercises the IPC writers and readers at their size, version and count limits, then the status
// and error mapping. Buffers start as 0xEE, so an untouched first byte shows that a refused write
// changed nothing. Where a writer would not produce the wanted message, the test fills the head
// through the SDK and patches fields with put16, validating the result before reading it. The
// mapping tests depend on ZUP_REFLASHER_BUILD, which decides how "not found" is carried.
std::vector<uint8_t> buffer(uint8_t fill = 0xEE)
{
    return std::vector<uint8_t>(CONMON_IPC_MAX_MESSAGE_SIZE, fill);
}

// Writes in host byte order, as the IPC fields are, and copies bytes so that alignment does not
// matter. There is no bounds check: at + 2 must lie within the buffer.
void put16(std::vector<uint8_t>& msg, size_t at, uint16_t value)
{
    std::memcpy(&msg[at], &value, 2);
}

TEST(ConmonIpcMessages, GlobalSubscribeIsTenBytesBeyondTheEmptyName)
{
    auto msg = buffer();
    conmon_ipc_write_subscribe_request(msg.data(), 0x1500, 0, 1, nullptr, 0);
    // At 0x1500 the name starts at offset 14, so an empty one ends at 15 and ten more bytes make
    // 25. The 0x1000 form below is two bytes shorter, 23. A null name and an empty string both
    // count as the empty name.
    EXPECT_EQ(conmon_ipc_get_size(msg.data()), 25);
    EXPECT_EQ(conmon_ipc_validate(msg.data(), 25), 0);
    conmon_ipc_write_unsubscribe_request(msg.data(), 0x1000, 0, 1, "", 0);
    EXPECT_EQ(conmon_ipc_get_size(msg.data()), 23);
    EXPECT_EQ(conmon_ipc_get_opcode(msg.data()), 0x0311);
}

TEST(ConmonIpcMessages, ConnectRequestFrom0x1400IsAlways44Bytes)
{
    auto msg = buffer();
    conmon_ipc_write_connect_request(msg.data(), 0x1400, 0, "a-client-name-longer-than-thirty-one", 10);
    EXPECT_EQ(conmon_ipc_get_size(msg.data()), 44);
    const char* name = nullptr;
    uint16_t keepalive = 0;
    conmon_ipc_read_connect_request(msg.data(), &name, &keepalive);
    // The name field has 32 bytes, so 31 characters are kept and the last byte stays for the NUL.
    EXPECT_STREQ(name, "a-client-name-longer-than-thirt");
    EXPECT_EQ(keepalive, 10);
    conmon_ipc_write_connect_request(msg.data(), 0x1300, 0, "abc", 10);
    // Before 0x1400 the name has no fixed width and no keepalive follows: 10 head bytes, 3
    // characters and the NUL make 14.
    EXPECT_EQ(conmon_ipc_get_size(msg.data()), 14);
}

TEST(ConmonIpcMessages, ConnectResponseOf0x1300IgnoresItsServerVersionBytes)
{
    auto msg = buffer();
    auto request = buffer();
    // The response takes its version from the request, so 0x1300 here puts both the writer and the
    // reader below the gate.
    conmon_ipc_init_request(request.data(), 0x1300, 4, 0x0100);
    const orvik_version version{5, 6, 7};
    const orvik_instance_id id{};
    conmon_ipc_write_connect_response(msg.data(), request.data(), 1, &version, 99, "dev", "dom", &id, nullptr);
    EXPECT_EQ(msg[316], 5) << "the writer puts them there";
    // The outputs start at 1, so the zeros expected below prove that the reader cleared them
    // rather than left them alone.
    orvik_version read{1, 1, 1};
    uint32_t build = 1;
    uint16_t flags = 0;
    char name[32];
    char domain[256];
    orvik_instance_id readId;
    conmon_networks networks;
    conmon_ipc_read_connect_response(msg.data(), &flags, &read, &build, name, domain, &readId, &networks);
    EXPECT_EQ(read.major + read.minor + read.bugfix, 0);
    EXPECT_EQ(build, 0u);
    EXPECT_EQ(flags, 1);
    EXPECT_STREQ(domain, "dom");
}

TEST(ConmonIpcMessages, NetworksChangedAnnouncingThreeYieldsTwo)
{
    auto msg = buffer(0);
    conmon_ipc_init_event(msg.data(), 0x1200, 0, 0x0500);
    // Size 124 is 16 bytes before the records plus three records of 36. Offset 10 holds the count,
    // 12 the record size and 14 the offset of the first record.
    put16(msg, 2, 124);
    put16(msg, 10, 3);
    put16(msg, 12, 36);
    put16(msg, 14, 16);
    for (int i = 0; i < 3; ++i)
        put16(msg, 16 + 36 * i, static_cast<uint16_t>(i + 1));
    ASSERT_EQ(conmon_ipc_validate(msg.data(), 124), 0);
    conmon_networks networks;
    conmon_ipc_read_networks_changed(msg.data(), &networks);
    // Validation accepts all three records, but the reader gives at most two; the third is dropped
    // without an error.
    EXPECT_EQ(networks.count, 2);
    EXPECT_EQ(networks.networks[1].interface_index, 2u);
}

TEST(ConmonIpcMessages, NetworkRecordsOutsideTheMessageStayZero)
{
    auto msg = buffer();
    conmon_ipc_init_event(msg.data(), 0x1500, 0, 0x0500);
    put16(msg, 2, 52);
    put16(msg, 10, 1);
    put16(msg, 12, 36);
    put16(msg, 14, 40000); // validation does not look at the offset
    // The real record area is filled with 0x11, so a reader that ignored the offset would give
    // index 0x1111 instead of 0.
    std::memset(&msg[16], 0x11, 36);
    ASSERT_EQ(conmon_ipc_validate(msg.data(), 52), 0);
    // The copy ends at the received length, so a memory checker can catch a read at offset 40000.
    // The announced count of 1 is still reported, with a zeroed record, so a count does not prove
    // that the record was present.
    std::vector<uint8_t> exact(msg.begin(), msg.begin() + 52);
    conmon_networks networks;
    conmon_ipc_read_networks_changed(exact.data(), &networks);
    EXPECT_EQ(networks.count, 1);
    EXPECT_EQ(networks.networks[0].interface_index, 0u);
}

TEST(ConmonIpcMessages, AResponseToVersion0x1600Carries0x1500)
{
    auto request = buffer();
    auto response = buffer();
    conmon_ipc_init_request(request.data(), 0x1600, 77, 0x0000);
    conmon_ipc_init_response(response.data(), request.data());
    // Versions above 0x1500 are lowered to it, in responses and in events, while the sequence
    // number is copied from the request.
    EXPECT_EQ(conmon_ipc_get_version(response.data()), 0x1500);
    EXPECT_EQ(conmon_ipc_get_seqnum(response.data()), 77);
    EXPECT_EQ(conmon_ipc_get_status(response.data()), 1);
    conmon_ipc_init_event(response.data(), 0x1700, 1, 0x0521);
    EXPECT_EQ(conmon_ipc_get_version(response.data()), 0x1500);
}

TEST(ConmonIpcMessages, SendMessageRefusesBodiesOver1448AndWritesNothing)
{
    auto msg = buffer();
    std::vector<uint8_t> body(1449, 1);
    const uint8_t vendor[8] = {};
    EXPECT_EQ(
        conmon_ipc_write_send_message(msg.data(), 0x1500, 0, 0, nullptr, nullptr, 0xFFFF, vendor, body.data(), 1449),
        ZUP_ERR_INVALIDPARAMETER);
    EXPECT_EQ(msg[0], 0xEE);
    EXPECT_EQ(
        conmon_ipc_write_send_message(msg.data(), 0x1500, 0, 0, nullptr, nullptr, 0xFFFF, vendor, body.data(), 1448),
        ZUP_ERR_SUCCESS);
    // The embedded message starts at 52 and has a 24-byte head, so its body starts at 76. A body
    // of 1448 brings the embedded message to 1472 bytes.
    EXPECT_EQ(conmon_ipc_get_size(msg.data()), 76 + 1448);
}

TEST(ConmonIpcMessages, SubscriptionIndexBeyondTheCountIsRefusedWithACleanRecord)
{
    auto msg = buffer();
    conmon_client_subscription record;
    const conmon_client_subscription* none = nullptr;
    ASSERT_EQ(conmon_ipc_write_subscriptions_changed(msg.data(), 0x1500, 0, 1, 0, &none), ZUP_ERR_SUCCESS);
    // The record is filled with 0x33 first, so valid reading 0 shows that it is cleared even when
    // the call fails. With a count of 0, index 0 is already out of range.
    std::memset(&record, 0x33, sizeof record);
    EXPECT_EQ(conmon_ipc_read_subscription_change(msg.data(), 0, &record), ZUP_ERR_INVALIDPARAMETER);
    EXPECT_EQ(record.valid, 0u);
}

TEST(ConmonIpcMessages, SubscriptionListsThatWouldNotFitAreRefused)
{
    auto msg = buffer();
    std::vector<conmon_client_subscription> records(200);
    std::vector<const conmon_client_subscription*> pointers;
    for (const auto& r : records)
        pointers.push_back(&r);
    // The size is checked before anything is written, so the 0xEE below survives. 96 records still
    // fit in the buffer.
    EXPECT_EQ(conmon_ipc_write_subscriptions_changed(msg.data(), 0x1500, 0, 1, 200, pointers.data()), ZUP_ERR_NOBUFS);
    EXPECT_EQ(msg[0], 0xEE);
    EXPECT_EQ(conmon_ipc_write_subscriptions_changed(msg.data(), 0x1500, 0, 1, 96, pointers.data()), ZUP_ERR_SUCCESS);
}

TEST(ConmonIpcMessages, LegacyReaderTakesOnlyAddressEntriesInsideTheMessage)
{
    auto msg = buffer(0);
    conmon_ipc_init_event(msg.data(), 0x1500, 0, 0x0520);
    // The layout is 20 bytes, one 16-byte subscription record and two 8-byte addresses: 20 + 16 +
    // 16 = 52.
    put16(msg, 2, 52);
    put16(msg, 14, 1);
    put16(msg, 16, 2);
    put16(msg, 30, 2);  // two addresses
    put16(msg, 32, 44); // the second one would start at 52, past the end
    // This port lies in the address slot at 36, which the record's offset of 44 skips. It would
    // turn up only if the reader ignored that offset.
    put16(msg, 40, 0x1111);
    ASSERT_EQ(conmon_ipc_validate(msg.data(), 52), 0);
    std::vector<uint8_t> exact(msg.begin(), msg.begin() + 52);
    conmon_ipc_legacy_subscription_address entry;
    ASSERT_EQ(conmon_ipc_legacy_read_subscription_address(exact.data(), 0, &entry), ZUP_ERR_SUCCESS);
    // The count stays as announced, while valid tells which entries were really read. Code using
    // the addresses must look at both; the second is left zeroed.
    EXPECT_EQ(entry.addresses.count, 2);
    EXPECT_EQ(entry.addresses.valid, 1);
    EXPECT_EQ(entry.addresses.addresses[1].port, 0);
    EXPECT_EQ(conmon_ipc_legacy_read_subscription_address(exact.data(), 1, &entry), ZUP_ERR_INVALIDPARAMETER);
    char text[128];
    // The refused read of index 1 used the same entry, so index 0 is read again before formatting.
    // The text lists both announced addresses, the absent one as zeros.
    const conmon_ipc_legacy_subscription_address* list[] = {&entry};
    (void)conmon_ipc_legacy_read_subscription_address(exact.data(), 0, &entry);
    EXPECT_STREQ(conmon_subscription_infos_to_string(1, list, text, sizeof text),
                 "  0: 0000000000000000/0000 [0.0.0.0:0,0.0.0.0:0]\n");
}

TEST(ConmonIpcStatus, ErrorsMapToAndFromStatusesInThisProfile)
{
    // Statuses 0, 1 and 2 mark request, response and event, so they are no error. The mapping is
    // not reversible: an invalid parameter is sent as 7 and comes back as invalid data, and no
    // memory is sent as 8 and comes back as a system error.
    const std::vector<std::pair<uint16_t, zup_error_t>> toError = {
        {0, 0},
        {1, 0},
        {2, 0},
        {3, ZUP_ERR_VERSION},
        {4, ZUP_ERR_INVALIDDATA},
        {7, ZUP_ERR_INVALIDDATA},
        {8, ZUP_ERR_SYSTEM},
        {9, ZUP_ERR_NOTSUPPORTED},
        {10, ZUP_ERR_TIMEDOUT},
        {11, ZUP_ERR_INVALIDSTATE},
        {12, ZUP_ERR_NOBUFS},
        {14, ZUP_ERR_SYSTEM},
        {0xF001, ZUP_ERR_SYSTEM},
        {13, ZUP_REFLASHER_BUILD ? ZUP_ERR_NOTFOUND : ZUP_ERR_SYSTEM}};
    for (const auto& [status, error] : toError)
        EXPECT_EQ(conmon_ipc_status_to_error(status), error) << status;
    const std::vector<std::pair<zup_error_t, uint16_t>> fromError = {
        {ZUP_ERR_SUCCESS, 1},
        {ZUP_ERR_INVALIDPARAMETER, 7},
        {ZUP_ERR_INVALIDDATA, 7},
        {ZUP_ERR_INVALIDSTATE, 11},
        {ZUP_ERR_NOTSUPPORTED, 9},
        {ZUP_ERR_TIMEDOUT, 10},
        {ZUP_ERR_NOBUFS, 12},
        {ZUP_ERR_NOMEMORY, 8},
        {ZUP_ERR_NOTFOUND, static_cast<uint16_t>(ZUP_REFLASHER_BUILD ? 13 : 8)}};
    for (const auto& [error, status] : fromError)
        EXPECT_EQ(conmon_ipc_status_from_error(error, 1), status) << error;
    // The high bits are ignored for the text: 0xF000 reads as status 0, the request.
    EXPECT_STREQ(conmon_ipc_status_to_string(0xF000), "Request");
    EXPECT_STREQ(conmon_ipc_status_to_string(12), "No Buffers");
    if (ZUP_REFLASHER_BUILD)
        EXPECT_STREQ(conmon_ipc_status_to_string(13), "Not Found");
    else
        EXPECT_EQ(conmon_ipc_status_to_string(13), nullptr);
    EXPECT_STREQ(conmon_ipc_opcode_to_string(0x0502), "DNS_DOMAIN_NAME_CHANGED");
    // Unknown opcodes and statuses have no text, so a caller must test for null before printing.
    EXPECT_EQ(conmon_ipc_opcode_to_string(0x0503), nullptr);
}

TEST(ConmonIpcStatus, DeviceNameNeedsANulWithin32Bytes)
{
    char name[32];
    std::memset(name, 'a', sizeof name);
    // Here 1 means valid and 0 invalid, the reverse of conmon_ipc_validate, where 0 means
    // accepted.
    EXPECT_EQ(conmon_ipc_validate_device_name(name), 0);
    name[31] = '\0';
    EXPECT_EQ(conmon_ipc_validate_device_name(name), 1);
}

} // namespace
